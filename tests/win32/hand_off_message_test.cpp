/*
 * Tests encode_hand_off and decode_hand_off, which pass a launch between instances as text: the
 * working directory, then each argument, separated by "|" and ended by one NUL. The cases pin the
 * exact bytes, a round trip where a bar inside an argument becomes %7C, how text from other
 * senders is read (unescaped bars split, missing NUL, text after it, invalid UTF-8), the size
 * limit, and hand_off_bytes falling back to the program alone when a launch is too long.
 */
#include "platform/win32/desktop/hand_off_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zorvo::platform::Launch;
using zorvo::win32::decode_hand_off;
using zorvo::win32::encode_hand_off;
using zorvo::win32::hand_off_limit;
using namespace std::string_literals;

TEST(HandOffMessage, IsTheTextEveryVersionSpeaks) {
  // Directory first, then each argument, bars between every field and a single NUL at the end.
  EXPECT_EQ(encode_hand_off({{"C:\\Program Files\\Zorvo\\zorvo-desktop.exe", "zorvo://auth/callback?code=1"},
                             "C:\\Users\\ann"}),
            "C:\\Users\\ann|C:\\Program Files\\Zorvo\\zorvo-desktop.exe|zorvo://auth/callback?code=1\0"s);
  // An empty launch is the NUL alone; with an empty directory the text still begins with the bar
  // after it.
  EXPECT_EQ(encode_hand_off({{}, ""}), "\0"s);
  EXPECT_EQ(encode_hand_off({{"zorvo-desktop.exe"}, ""}), "|zorvo-desktop.exe\0"s);
}

TEST(HandOffMessage, RoundTripsLinksThatHoldABar) {
  // A bar inside an argument travels as %7C, which the page's query reads
  // as "|": the link is neither split nor dropped.
  const Launch sent{{"C:\\Zorvo\\zorvo-desktop.exe", "zorvo://auth/callback?code=a|b&state=|x|", "", "Zoë 日本"},
                    "D:\\work"};
  const auto received = decode_hand_off(encode_hand_off(sent));
  ASSERT_TRUE(received);
  EXPECT_EQ(received->working_directory, "D:\\work");
  // Bars inside the link come back as %7C, while the empty argument and the non-ASCII UTF-8 come
  // back unchanged.
  EXPECT_EQ(received->arguments,
            (std::vector<std::string>{"C:\\Zorvo\\zorvo-desktop.exe", "zorvo://auth/callback?code=a%7Cb&state=%7Cx%7C",
                                      "", "Zoë 日本"}));
}

TEST(HandOffMessage, DecodesWhatOthersSend) {
  // The first field is always the directory, so "|||" gives an empty directory and three empty
  // arguments, and an older sender's unescaped bar yields an extra argument.
  const struct {
    const char* name;
    std::string data;
    std::string directory;
    std::vector<std::string> arguments;
  } cases[] = {
      {"an older sender's bar splits", "C:\\|prog|zorvo://x?a=1|2\0"s, "C:\\", {"prog", "zorvo://x?a=1", "2"}},
      {"no NUL", "C:\\|prog", "C:\\", {"prog"}},
      {"text after the NUL is ignored", "C:\\|prog\0|evil"s, "C:\\", {"prog"}},
      {"empty", "", "", {}},
      {"NUL only", "\0"s, "", {}},
      {"bars only", "|||", "", {"", "", ""}},
      {"invalid UTF-8", "C:\\\xff|zorvo://x?c=\xc3|\xe2\x82", "C:\\\uFFFD", {"zorvo://x?c=\uFFFD", "\uFFFD"}},
  };
  for (const auto& c : cases) {
    const auto launch = decode_hand_off(c.data);
    ASSERT_TRUE(launch) << c.name;
    EXPECT_EQ(launch->working_directory, c.directory) << c.name;
    EXPECT_EQ(launch->arguments, c.arguments) << c.name;
  }
}

TEST(HandOffMessage, IgnoresMessagesLongerThanAnyCommandLine) {
  // Exactly hand_off_limit bytes decode; one byte more is refused whatever it holds.
  EXPECT_TRUE(decode_hand_off(std::string(hand_off_limit, '|')));
  EXPECT_FALSE(decode_hand_off(std::string(hand_off_limit + 1, 'x')));
  EXPECT_FALSE(decode_hand_off(std::string(10 * 1024 * 1024, '|')));
}

// A link longer than the running instance takes: the hand-off carries the
// program alone, which still reveals the instance.
TEST(HandOffMessage, ALaunchTooLongGoesOverAsTheProgramAlone) {
  const Launch fits{{"C:\\Zorvo\\zorvo-desktop.exe", "zorvo://auth/callback?code=1"}, "C:\\Users\\Jo"};
  const auto kept = zorvo::platform::hand_off_bytes(fits, hand_off_limit, encode_hand_off);
  EXPECT_FALSE(kept.program_only);
  EXPECT_EQ(kept.bytes, encode_hand_off(fits));

  // A link longer than the limit on its own makes the encoded text too long, so only the program
  // path and the directory go over.
  const Launch too_long{{fits.arguments[0], "zorvo://auth/callback?code=" + std::string(hand_off_limit, 'x')},
                        fits.working_directory};
  const auto trimmed = zorvo::platform::hand_off_bytes(too_long, hand_off_limit, encode_hand_off);
  EXPECT_TRUE(trimmed.program_only);
  const auto handed = decode_hand_off(trimmed.bytes);
  ASSERT_TRUE(handed);
  EXPECT_EQ(handed->arguments, std::vector<std::string>{fits.arguments[0]});
  EXPECT_EQ(handed->working_directory, fits.working_directory);
}

}  // namespace
