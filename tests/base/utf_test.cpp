/*
 * Checks three functions from zorvo::base. utf8_of_units must keep every UTF-16 unit, join each
 * surrogate pair into one four-byte character and write each lone surrogate in its three-byte
 * form. is_valid_utf8 must reject exactly the outputs that hold such a lone form. valid_utf8 must
 * replace ill-formed parts with U+FFFD and leave valid text unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/utf16.h"
#include "base/utf8.h"

namespace {

using namespace std::string_literals;
using zorvo::base::is_valid_utf8;
using zorvo::base::utf8_of_units;
using zorvo::base::valid_utf8;

TEST(Utf8OfUnits, KeepsEveryUnitAndOnlyValidUtf16IsValidUtf8) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"", ""},
      {u"a\0b"s, "a\0b"s},
      {u"\u00FC\u20AC\U0001F600", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {{0xD800}, "\xED\xA0\x80"},
      {{u'a', 0xDC00}, "a\xED\xB0\x80"},
      {{0xDE00, 0xD83D}, "\xED\xB8\x80\xED\xA0\xBD"},
      {{0xD83D, 0xD83D, 0xDE00}, "\xED\xA0\xBD\xF0\x9F\x98\x80"},
      {{0xFFFF}, "\xEF\xBF\xBF"},
  };
  for (const auto& [units, bytes] : cases) {
    EXPECT_EQ(utf8_of_units(units), bytes);
    bool lone = false;
    // A high surrogate followed by a low one is skipped as a pair, and any other surrogate is
    // lone. In {0xDE00, 0xD83D} both are lone, because the low surrogate comes first.
    for (std::size_t i = 0; i < units.size(); ++i) {
      const bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF, low = units[i] >= 0xDC00 && units[i] <= 0xDFFF;
      if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) ++i;
      else if (high || low) lone = true;
    }
    EXPECT_EQ(is_valid_utf8(bytes), !lone) << bytes;
  }
}

TEST(ValidUtf8, ReplacesEachMaximalInvalidSequence) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"Zoë 日本 🎉", "Zoë 日本 🎉"},
      {"\x80", "\uFFFD"},                      // lone continuation byte
      {"\xc0\xaf", "\uFFFD\uFFFD"},            // overlong: C0 never starts a sequence
      {"\xe0\x80\xaf", "\uFFFD\uFFFD\uFFFD"},  // overlong three-byte form
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // a UTF-16 surrogate
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xe2\x82", "\uFFFD"},                  // truncated at the end: one replacement
      {"\xe2\x82x", "\uFFFDx"},                // truncated before ASCII
      {"\xf0\x9f\x8e", "\uFFFD"},
      {"a\xffz", "a\uFFFDz"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(valid_utf8(in), out) << in;
    // valid_utf8 changes text exactly when the text is invalid, so comparing input and output
    // stands for validity.
    EXPECT_EQ(is_valid_utf8(in), in == out) << in;
  }
}

}  // namespace
