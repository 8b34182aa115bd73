// Any suggested name gives one plain file name: never empty, within the
// limit, no folder part, no character Windows forbids, no reordering
// control, no leading or trailing dot or space, valid UTF-8 wherever the
// suggestion was, and made safe once for all (the name of a name is itself).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "shell/download_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvo::shell;
  const std::string_view suggested(reinterpret_cast<const char*>(data), size);
  const std::string name = safe_file_name(suggested);
  if (name.empty() || name.size() > file_name_limit) std::abort();
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || std::string_view(R"(<>:"/\|?*)").find(char(c)) != std::string_view::npos)
      std::abort();
  for (std::string_view control : {"\u061C", "\u200E", "\u200F", "\u202A", "\u202B", "\u202C", "\u202D", "\u202E",
                                   "\u2066", "\u2067", "\u2068", "\u2069"})
    if (name.find(control) != std::string::npos) std::abort();
  if (name.front() == '.' || name.front() == ' ' || name.back() == '.' || name.back() == ' ') std::abort();
  if (zorvo::base::is_valid_utf8(suggested) && !zorvo::base::is_valid_utf8(name)) std::abort();
  if (safe_file_name(name) != name) std::abort();
  return 0;
}
