// Any bytes: the escaped text is valid UTF-8 without a control character,
// and undoing its escapes gives back exactly the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "shell/escaped_text.h"

namespace {

// Reads the digits as one hexadecimal number, most significant first. For example, "7f" gives 0x7
// and then 0x7f. Any other character aborts, so a malformed escape fails the run.
unsigned hex(std::string_view digits) {
  unsigned value = 0;
  for (char c : digits) {
    value <<= 4;
    if (c >= '0' && c <= '9') value |= unsigned(c - '0');
    else if (c >= 'a' && c <= 'f') value |= unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value |= unsigned(c - 'A' + 10);
    else std::abort();
  }
  return value;
}

std::string unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    // A lone trailing backslash cannot be a complete escape.
    if (i + 1 >= text.size()) std::abort();
    const char kind = text[i + 1];
    if (kind == '\\') {
      out += '\\';
      i += 2;
    } else if (kind == 'x' && i + 4 <= text.size()) {
      out += char(hex(text.substr(i + 2, 2)));
      i += 4;
    } else if (kind == 'u' && i + 6 <= text.size()) {
      const unsigned unit = hex(text.substr(i + 2, 4));
      if (unit < 0x80) {
        out += char(unit);
      } else if (unit < 0xA0) {
        out += '\xC2';
        out += char(unit);
      } else if (unit >= 0xD800 && unit <= 0xDFFF) {
        out += char(0xE0 | unit >> 12);
        out += char(0x80 | (unit >> 6 & 0x3F));
        out += char(0x80 | (unit & 0x3F));
      } else {
        std::abort();
      }
      i += 6;
    } else {
      std::abort();
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string shown = zorvo::shell::escaped_for_display(bytes);
  if (!zorvo::base::is_valid_utf8(shown)) std::abort();
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto c = static_cast<unsigned char>(shown[i]);
    if (c < 0x20 || c == 0x7f) std::abort();
    // A C2 byte followed by a byte below 0xA0 is a C1 control in UTF-8, which the shown text must
    // carry as an escape instead.
    if (c == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) < 0xA0) std::abort();
  }
  // The round trip proves that no byte was lost or changed by the escaping.
  if (unescaped(shown) != bytes) std::abort();
  return 0;
}
