// The default browser opens only at a pace a user could ask for, whatever a
// page calls, and a mail link never asks the mail program to attach files.
#include "shell/browser_opener.h"

#include <gtest/gtest.h>

#include "memory_backend.h"
#include "running_app.h"
#include "shell/app.h"
#include "zorvo/build_settings.h"

namespace zorvo::shell {
namespace {

using namespace std::chrono_literals;

TEST(BrowserOpenLimit, AFewAtOnceThenOneASecond) {
  const BrowserOpenLimit::Clock::time_point t0{};
  struct Opening {
    std::chrono::milliseconds at;
    bool admitted;
  };
  const Opening openings[] = {
      {0ms, true}, {0ms, true}, {100ms, true}, {200ms, true}, {300ms, true},
      // A page's loop: held back ...
      {310ms, false}, {900ms, false}, {1299ms, false},
      // ... to one a second after the last that went ahead.
      {1300ms, true}, {1800ms, false}, {2300ms, true}, {2400ms, false},
      // Refusals do not count: the pace stays one a second.
      {3300ms, true},
      // Once the span is quiet the burst is there again.
      {20s, true}, {20s, true}, {20s + 1ms, true}, {20s + 2ms, true}, {20s + 3ms, true}, {20s + 4ms, false},
  };
  BrowserOpenLimit limit;
  for (const Opening& o : openings) EXPECT_EQ(limit.admit(t0 + o.at), o.admitted) << o.at.count() << " ms";
}

TEST(MailAttachments, DroppedAndTheRestOfTheLinkKept) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"mailto:a@example.com?attach=/etc/passwd", "mailto:a@example.com"},
      {"mailto:a@example.com?subject=Hi&attachment=~/.ssh/id_rsa&body=x", "mailto:a@example.com?subject=Hi&body=x"},
      {"mailto:a@example.com?ATTACH=a&Attachment=b&aTtAcH", "mailto:a@example.com"},
      {"mailto:a@example.com?%61ttach=x&attach%6d%65nt=y&cc=b@example.com", "mailto:a@example.com?cc=b@example.com"},
      {"mailto:a@example.com?attach=x#frag", "mailto:a@example.com#frag"},
      {"mailto:?to=a@example.com&attach=x&subject=attach%3Dy", "mailto:?to=a@example.com&subject=attach%3Dy"},
      // Names that only look alike stay, as do empty parameters.
      {"mailto:a@example.com?attached=1&attachments=2&x-attach=3&=attach&&", "mailto:a@example.com?attached=1&attachments=2&x-attach=3&=attach&&"},
      {"mailto:a@example.com?", "mailto:a@example.com?"},
      {"mailto:a@example.com", "mailto:a@example.com"},
      // Only mail links.
      {"https://example.com/?attach=x", "https://example.com/?attach=x"},
      {"tel:+1?attach=x", "tel:+1?attach=x"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(without_mail_attachments(url), expected) << url;
}

const std::string web_page = std::string(build::web_origin) + "/";

// Every way to the browser shares the one limit, and the page is told.
TEST(BrowserOpening, APageCallingInALoopOpensTheBrowserOnlyAFewTimes) {
  testing::MemoryBackend backend;
  std::vector<platform::Reply> replies;
  auto requests = testing::while_running(
      backend, Builder().plugin(UrlOpener{}), [&](AppHandle app) {
        for (int i = 0; i < 4; ++i)
          replies.push_back(backend.call("plugin:opener|open_url", web_page, R"({"url":"https://example.com/"})"));
        (void)app.open_url("https://example.com/login");
        for (int i = 0; i < 3; ++i)
          replies.push_back(backend.call("plugin:opener|open_url", web_page, R"({"url":"mailto:a@b.example?attach=x"})"));
        const Status refused = app.open_url("https://example.com/login");
        EXPECT_FALSE(refused);
        if (!refused) return;
        EXPECT_EQ(refused.error().text, too_many_openings_text);
      });
  EXPECT_EQ(requests, (std::vector<std::string>{"open_url https://example.com/", "open_url https://example.com/",
                                                "open_url https://example.com/", "open_url https://example.com/",
                                                "open_url https://example.com/login"}));
  ASSERT_EQ(replies.size(), 7u);
  for (std::size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(replies[i].ok, i < 4) << i;
    EXPECT_EQ(replies[i].body, i < 4 ? "null" : std::string(too_many_openings_text)) << i;
  }
}

TEST(BrowserOpening, AMailLinkReachesTheBrowserWithoutAttachments) {
  testing::MemoryBackend backend;
  platform::Reply reply;
  auto requests = testing::while_running(backend, Builder().plugin(UrlOpener{}), [&](AppHandle) {
    reply = backend.call("plugin:opener|open_url", web_page,
                         R"({"url":"mailto:a@example.com?subject=Hi&Attach=%2Fetc%2Fpasswd&body=Yes"})");
  });
  EXPECT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(requests, std::vector<std::string>{"open_url mailto:a@example.com?subject=Hi&body=Yes"});
}

}  // namespace
}  // namespace zorvo::shell
