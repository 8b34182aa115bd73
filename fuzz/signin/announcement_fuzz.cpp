// Fuzzes the deep-link announcement handling: any payload is either dropped
// whole or yields links whose navigation script assigns exactly the callback
// page address, as one single-quoted literal on one line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "signin/signin.h"

namespace {

// Reads back the literal of `window.location.href = '...';`.
std::string literal_of(std::string_view script) {
  constexpr std::string_view head = "window.location.href = '";
  if (!script.starts_with(head) || !script.ends_with("';")) std::abort();
  std::string value;
  for (std::size_t i = head.size(); i < script.size() - 2; ++i) {
    char c = script[i];
    if (c == '\'') std::abort();  // an unescaped quote would end the literal early
    if (c == '\\') c = script[++i];
    value.push_back(c);
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  auto links = zorvo::signin::parse_announcement(payload);
  if (!links) return 0;
  for (const auto& link : *links) {
    const std::string address = zorvo::signin::callback_page_address(link);
    for (unsigned char c : address)
      if (c < 0x20 || c >= 0x7f) std::abort();  // parsed links are printable ASCII
    if (literal_of(zorvo::signin::navigation_script(address)) != address) std::abort();
  }
  return 0;
}
