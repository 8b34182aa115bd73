// Any bytes as the window-state file: reading never crashes, and what it
// keeps is written out and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/window_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvo::shell;
  const SavedWindows read = parse_saved_windows(std::string_view(reinterpret_cast<const char*>(data), size));
  if (parse_saved_windows(saved_windows_text(read)) != read) std::abort();
  return 0;
}
