/*
 * Rewrites page text byte by byte so that backslashes, control characters, lone surrogates and
 * bytes outside valid UTF-8 become visible escapes, while every other character is copied
 * unchanged.
 */
#include "shell/escaped_text.h"

#include <cstdio>

#include "base/utf8.h"

namespace zorvo::shell {
namespace {

void append_escape(std::string& out, const char* format, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, format, value);
  out += text;
}

// The length of the UTF-8 sequence that `lead` starts, 0 for no lead byte.
std::size_t sequence_length(unsigned char lead) {
  // 0xC0, 0xC1, continuation bytes 0x80-0xBF and 0xF5 upward return 0, so they fall through to the
  // surrogate or "\x" branches.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::string escaped_for_display(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead == '\\') {
      out += "\\\\";
      ++i;
    } else if (lead < 0x20 || lead == 0x7F) {
      append_escape(out, "\\u%04x", lead);
      ++i;
    } else if (lead < 0x80) {
      out += bytes[i++];
    } else if (const std::size_t length = sequence_length(lead);
               length != 0 && base::is_valid_utf8(bytes.substr(i, length))) {
      if (lead == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0)
        append_escape(out, "\\u%04x", static_cast<unsigned char>(bytes[i + 1]));
      else
        out += bytes.substr(i, length);
      i += length;
    } else if (lead == 0xED && i + 2 < bytes.size() && (static_cast<unsigned char>(bytes[i + 1]) & 0xE0) == 0xA0 &&
               (static_cast<unsigned char>(bytes[i + 2]) & 0xC0) == 0x80) {
      const unsigned unit = 0xD000 | (static_cast<unsigned char>(bytes[i + 1]) & 0x3F) << 6 |
                            (static_cast<unsigned char>(bytes[i + 2]) & 0x3F);
      append_escape(out, "\\u%04x", unit);
      i += 3;
    } else {
      append_escape(out, "\\x%02X", lead);
      ++i;
    }
  }
  return out;
}

}  // namespace zorvo::shell
