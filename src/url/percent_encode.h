#pragma once

// Percent-encode sets and the encoder shared by the URL parser and the host parser.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvo::url::detail {

// A set of bytes to percent-encode. Every byte of a non-ASCII code point's
// UTF-8 form is at or above 0x80 and so always in the set.
class EncodeSet {
 public:
  constexpr explicit EncodeSet(std::string_view extra) {
    for (int b = 0; b < 256; ++b) bits_[b] = b < 0x20 || b > 0x7e;
    for (char c : extra) bits_[static_cast<unsigned char>(c)] = true;
  }
  constexpr EncodeSet(const EncodeSet& base, std::string_view extra) : bits_(base.bits_) {
    for (char c : extra) bits_[static_cast<unsigned char>(c)] = true;
  }
  constexpr bool contains(char c) const { return bits_[static_cast<unsigned char>(c)]; }

 private:
  std::array<bool, 256> bits_{};
};

inline constexpr EncodeSet kC0ControlSet{""};
inline constexpr EncodeSet kFragmentSet{" \"<>`"};
inline constexpr EncodeSet kQuerySet{" \"#<>"};
inline constexpr EncodeSet kSpecialQuerySet{kQuerySet, "'"};
inline constexpr EncodeSet kPathSet{kQuerySet, "?^`{}"};
inline constexpr EncodeSet kUserinfoSet{kPathSet, "/:;=@[\\]|"};

inline void append_percent_encoded(std::string& out, std::string_view text, const EncodeSet& set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    if (set.contains(c)) {
      const auto b = static_cast<unsigned char>(c);
      const char escaped[3] = {'%', kHex[b >> 4], kHex[b & 0xf]};
      out.append(escaped, 3);
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace zorvo::url::detail
