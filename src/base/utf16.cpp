/*
 * Converts UTF-16 units to UTF-8. Each valid surrogate pair is joined into one four-byte sequence,
 * and every other unit, a lone surrogate included, is encoded by its value alone.
 */
#include "base/utf16.h"

namespace zorvo::base {

std::string utf8_of_units(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  auto put = [&out](char32_t c, int shift, unsigned lead) {
    out.push_back(static_cast<char>(lead | (c >> shift)));
    for (shift -= 6; shift >= 0; shift -= 6) out.push_back(static_cast<char>(0x80 | ((c >> shift) & 0x3F)));
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    if (c < 0x80)
      out.push_back(static_cast<char>(c));
    else if (c < 0x800)
      put(c, 6, 0xC0);
    else if (c < 0x10000)
      put(c, 12, 0xE0);
    else
      put(c, 18, 0xF0);
  }
  return out;
}

}  // namespace zorvo::base
