// A command name reaches the grant check exactly as the page sent it: a
// name that is not valid Unicode is refused, and every refusal names what
// came, escaped so that a reader sees all of it.
#include <gtest/gtest.h>

#include "memory_backend.h"
#include "running_app.h"
#include "shell/app.h"
#include "shell/escaped_text.h"
#include "zorvo/build_settings.h"

namespace zorvo::shell {
namespace {

using namespace std::string_literals;

TEST(EscapedForDisplay, ShowsEveryByteAReaderCouldNotSee) {
  const std::pair<std::string, std::string> cases[] = {
      {"plugin:notification|notify", "plugin:notification|notify"},
      {"open_login_in_browser\0x"s, "open_login_in_browser\\u0000x"},
      {"\t\n\r\x1b\x7f", "\\u0009\\u000a\\u000d\\u001b\\u007f"},
      {"a\\u0000", "a\\\\u0000"},
      {"Z\xC3\xBCrich \xE2\x98\x83 \xF0\x9F\x98\x80", "Z\xC3\xBCrich \xE2\x98\x83 \xF0\x9F\x98\x80"},
      // C1 controls, then the first character past them.
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\\u0080\\u009f\xC2\xA0"},
      // Lone surrogates as a JavaScript string holds them.
      {"notify\xED\xB0\x80", "notify\\udc00"},
      {"\xED\xA0\x80", "\\ud800"},
      {"\xED\xA0\xBD\xED\xB8\x80", "\\ud83d\\ude00"},
      // Bytes that are no part of UTF-8.
      {"\xFF", "\\xFF"},
      {"a\xC3", "a\\xC3"},
      {"\xC0\xAF", "\\xC0\\xAF"},
      {"\xED\xA0", "\\xED\\xA0"},
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"", ""},
  };
  for (const auto& [bytes, shown] : cases) EXPECT_EQ(escaped_for_display(bytes), shown) << shown;
}

const std::string local_page = "zorvo-shell://localhost/index.html";
const std::string web_page = std::string(build::web_origin) + "/";

TEST(CommandNames, AreJudgedAndNamedExactlyAsThePageSentThem) {
  struct Case {
    std::string command, from, body;
  };
  const Case cases[] = {
      {"open_login_in_browser\0x"s, web_page, "Command open_login_in_browser\\u0000x not allowed by ACL"},
      {"plugin:notification|notify\xED\xB0\x80", web_page, "Command plugin:notification|notify\\udc00 not allowed by ACL"},
      {"plugin:notification|notify\0"s, web_page, "Command plugin:notification|notify\\u0000 not allowed by ACL"},
      {"\xED\xA0\x80", web_page, "Command \\ud800 not allowed by ACL"},
      {"plugin:app|name\xFF", local_page, "Command plugin:app|name\\xFF not allowed by ACL"},
      // Not valid Unicode: refused before anything could look it up, also
      // where an own command does not face the check.
      {"own\xED\xB0\x80", local_page, "Command own\\udc00 not allowed by ACL"},
      {"own\n", local_page, "Command own\\u000a not found"},
  };
  for (const Case& c : cases) {
    testing::MemoryBackend backend;
    platform::Reply reply;
    auto requests = testing::while_running(
        backend, std::move(Builder().plugin(UrlOpener{}).plugin(Notifications{})),
        [&](AppHandle) { reply = backend.call(c.command, c.from, R"({"title":"T","body":"B"})"); });
    EXPECT_FALSE(reply.ok) << c.body;
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(requests, std::vector<std::string>{}) << c.body;
  }
}

}  // namespace
}  // namespace zorvo::shell
