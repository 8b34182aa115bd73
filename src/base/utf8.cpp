#include "base/utf8.h"

#include <cstddef>

namespace zorvo::base {
namespace {

// The length of the valid sequence at the front of `in`, or 0 with `taken`
// set to the length of the maximal invalid subpart there.
std::size_t valid_sequence(std::string_view in, std::size_t& taken) {
  const auto lead = static_cast<unsigned char>(in[0]);
  taken = 1;
  if (lead < 0x80) return 1;
  // The sequence's length and the range of its second byte, which rules out
  // overlong forms, surrogates and values past U+10FFFF.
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
  if (length == 0) return 0;
  for (; taken < length && taken < in.size(); ++taken) {
    const auto next = static_cast<unsigned char>(in[taken]);
    if (next < low || next > high) return 0;
    low = 0x80, high = 0xBF;
  }
  return taken == length ? length : 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t taken = 0;
    if (valid_sequence(bytes, taken) == 0) return false;
    bytes.remove_prefix(taken);
  }
  return true;
}

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t taken = 0;
    if (valid_sequence(bytes, taken) == 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
  }
  return out;
}

}  // namespace zorvo::base
