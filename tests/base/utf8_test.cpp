#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvo::base {
namespace {

struct Case {
  std::string in;
  std::string out;  // what valid_utf8 makes of it
};

TEST(Utf8, ReplacesEachMaximalInvalidSequenceAndKnowsValidText) {
  const Case cases[] = {
      {"", ""},
      {"plain ASCII", "plain ASCII"},
      {"Zoë 日本 🎉", "Zoë 日本 🎉"},
      {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
      {"\x80", "\uFFFD"},                                // lone continuation byte
      {"\xc0\xaf", "\uFFFD\uFFFD"},                      // overlong: C0 never starts a sequence
      {"\xe0\x80\xaf", "\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},            // a UTF-16 surrogate
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},          // U+10FFFF itself
      {"\xe2\x82", "\uFFFD"},                            // truncated at the end: one replacement
      {"\xe2\x82x", "\uFFFDx"},                          // truncated before ASCII
      {"\xf0\x9f\x8e", "\uFFFD"},
      {"a\xffz", "a\uFFFDz"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(valid_utf8(in), out) << in;
    EXPECT_EQ(is_valid_utf8(in), in == out) << in;
    EXPECT_TRUE(is_valid_utf8(valid_utf8(in))) << in;
  }
}

}  // namespace
}  // namespace zorvo::base
