/*
 * Tests the byte form that a second start sends to the running instance, made by encode_launch and
 * read by decode_launch. Every launch must round-trip byte for byte, and hand_off_bytes must cut a
 * launch over the limit down to the program and the directory. Malformed messages must be refused.
 * An activation token travels under a leading tag of its own, and a malformed token is dropped
 * while the launch is kept.
 */
#include "platform/freedesktop/launch_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zorvo::platform::Launch;
using zorvo::freedesktop::decode_launch;
using zorvo::freedesktop::encode_launch;
using namespace std::string_literals;

TEST(LaunchMessage, RoundTripsEveryByte) {
  // The cases hold separators, line breaks, empty arguments, bytes that are not UTF-8, an empty
  // argument list and a 70,000-byte argument. Embedded NULs are built with the s suffix so the
  // strings keep their full length.
  const Launch cases[] = {
      {{"/opt/zorvo/zorvo-desktop"}, "/home/ann"},
      {{"/opt/zorvo/zorvo-desktop", "zorvo://auth/callback?code=a|b&state=c"}, "/home/a|b"},
      {{"prog", "", "", "last"}, ""},
      {{"prog", "line one\nline two\r\n", "tab\there"}, "/home/new\nline"},
      {{"prog", "zorvo://auth/callback?name=Zoë 日本", "\xff\xfe not UTF-8"}, "/home/zoë"},
      {{"prog", "nul\0inside"s, "\0"s}, "dir\0with nul"s},
      {{}, ""},
      {{std::string(70'000, 'x')}, std::string(300, '/')},
  };
  for (const Launch& launch : cases) {
    auto decoded = decode_launch(encode_launch(launch));
    ASSERT_TRUE(decoded) << launch.working_directory;
    EXPECT_EQ(decoded->arguments, launch.arguments);
    EXPECT_EQ(decoded->working_directory, launch.working_directory);
  }
}

// A link longer than the running instance takes: the hand-off carries the
// program alone, which still reveals the instance.
TEST(LaunchMessage, ALaunchTooLongGoesOverAsTheProgramAlone) {
  using zorvo::freedesktop::launch_message_limit;
  const Launch fits{{"/usr/bin/zorvo-desktop", "zorvo://auth/callback?code=1"}, "/home/jo"};
  // Within the limit the bytes are exactly what encode_launch gives, and the flag stays clear.
  const auto kept = zorvo::platform::hand_off_bytes(fits, launch_message_limit, encode_launch);
  EXPECT_FALSE(kept.program_only);
  EXPECT_EQ(kept.bytes, encode_launch(fits));

  // The link alone is as long as the limit, so with the other fields the encoding goes over it.
  // The decoded result keeps only the program, drops the middle argument too, and keeps the
  // working directory.
  const Launch too_long{{fits.arguments[0], "a", "zorvo://auth/callback?code=" + std::string(launch_message_limit, 'x')},
                        fits.working_directory};
  const auto trimmed = zorvo::platform::hand_off_bytes(too_long, launch_message_limit, encode_launch);
  EXPECT_TRUE(trimmed.program_only);
  const auto handed = decode_launch(trimmed.bytes);
  ASSERT_TRUE(handed);
  EXPECT_EQ(handed->arguments, std::vector<std::string>{fits.arguments[0]});
  EXPECT_EQ(handed->working_directory, fits.working_directory);
}

TEST(LaunchMessage, RefusesMalformedMessages) {
  const std::string valid = encode_launch({{"prog", "zorvo://x"}, "/home"});
  const std::string tag = "\0\0\x06\x06"s;  // 1542
  // Each case breaks one part of the layout: a four-byte tag, a four-byte directory length, a
  // four-byte argument count, then length-prefixed arguments with nothing left over. Counts and
  // lengths that point past the end must make decoding fail.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"tag only", tag},
      {"wrong tag", "\0\0\x06\x08"s + valid.substr(4)},
      {"the token's tag without a token", "\0\0\x06\x07"s + valid.substr(4)},
      {"the old text form", "/home|prog|zorvo://x"},
      {"truncated in a length", valid.substr(0, 6)},
      {"truncated in the directory", valid.substr(0, 10)},
      {"no argument count", tag + "\0\0\0\0"s},
      {"truncated in the last argument", valid.substr(0, valid.size() - 1)},
      {"trailing byte", valid + "x"},
      {"count beyond the message", tag + "\0\0\0\0"s + "\0\0\0\x02"s + "\0\0\0\0"s},
      {"huge count", tag + "\0\0\0\0"s + "\xff\xff\xff\xff"s},
      {"directory length beyond the message", tag + "\0\0\x01\0"s + "abc"},
      {"argument length beyond the message", tag + "\0\0\0\0"s + "\0\0\0\x01"s + "\x7f\xff\xff\xff"s + "abc"},
  };
  for (const auto& [name, message] : cases) EXPECT_FALSE(decode_launch(message)) << name;
}

// A launch without a token reads as every version sends it; one with a
// token takes a tag of its own, which older readers refuse. A malformed
// token is dropped and the launch kept.
TEST(LaunchMessage, CarriesTheActivationTokenUnderATagOfItsOwn) {
  // Each pair gives the token sent and the token read back. Line breaks, tabs, DEL, NUL, bytes
  // that are not UTF-8 and a 1025-byte token all come back empty.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"zorvo-e2e-token_TIME2000", "zorvo-e2e-token_TIME2000"},
      {"a4f1c0de-0fa1-4d2e-9b7c-3f6f2a8c1e55", "a4f1c0de-0fa1-4d2e-9b7c-3f6f2a8c1e55"},
      {"with space_TIME42", "with space_TIME42"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"line\nbreak", ""},
      {"tab\there", ""},
      {"del\x7f", ""},
      {"nul\0"s, ""},
      {"not utf-8 \xff", ""},
      {std::string(1025, 'x'), ""},
  };
  for (const auto& [token, kept] : cases) {
    Launch launch{{"prog", "zorvo://x"}, "/home"};
    launch.activation_token = token;
    const std::string message = encode_launch(launch);
    // Only the tag tells the two forms apart. A launch without a token keeps the plain tag, so
    // older readers still accept it.
    EXPECT_EQ(message.substr(0, 4), token.empty() ? "\0\0\x06\x06"s : "\0\0\x06\x07"s) << token;
    auto decoded = decode_launch(message);
    ASSERT_TRUE(decoded) << token;
    EXPECT_EQ(decoded->arguments, launch.arguments);
    EXPECT_EQ(decoded->activation_token, kept);
  }
}

}  // namespace
