// The default browser opens only at a pace a user could ask for, whatever a
// page calls.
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
          replies.push_back(backend.call("plugin:opener|open_url", web_page, R"({"url":"mailto:a@b.example"})"));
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

}  // namespace
}  // namespace zorvo::shell
