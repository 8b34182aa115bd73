#include "base/utf8.h"

#include <cstddef>

namespace zorvo {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// How many bytes from `at` form one well-formed character (its whole
// length), or, when they do not, how many of them make up its maximal
// invalid start, as a negative number.
std::ptrdiff_t next_character(std::string_view in, std::size_t at) {
  const auto lead = static_cast<unsigned char>(in[at]);
  if (lead < 0x80) return 1;
  // Length of the sequence and the range its second byte must lie in
  // (which rules out overlong forms, surrogates and values past U+10FFFF).
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 0) return -1;
  std::size_t taken = 1;
  while (taken < length && at + taken < in.size()) {
    const auto next = static_cast<unsigned char>(in[at + taken]);
    const bool fits = taken == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
    if (!fits) break;
    ++taken;
  }
  const auto signed_taken = static_cast<std::ptrdiff_t>(taken);
  return taken == length ? signed_taken : -signed_taken;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::ptrdiff_t step = next_character(bytes, i);
    if (step < 0) return false;
    i += static_cast<std::size_t>(step);
  }
  return true;
}

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::ptrdiff_t step = next_character(bytes, i);
    const auto length = static_cast<std::size_t>(step < 0 ? -step : step);
    if (step < 0)
      out += replacement;
    else
      out.append(bytes.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace zorvo
