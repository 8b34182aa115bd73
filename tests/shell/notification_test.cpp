// Notifications as pages and the desktop meet them through the shell: ids,
// the events each page's listener hears, tags, close(), and the reveal on a
// click.
#include <gtest/gtest.h>

#include "memory_backend.h"
#include "running_app.h"
#include "shell/app.h"
#include "shell/notification_book.h"
#include "zorvo/build_settings.h"

namespace zorvo::shell {
namespace {

using platform::NotificationEvent;
using testing::MemoryBackend;

const std::string web_page = std::string(build::web_origin) + "/";
const std::string local_page = "zorvo-shell://localhost/index.html";

// Runs `body` with the notification facility, whose click hook is recorded.
std::vector<std::string> with_notifications(MemoryBackend& backend, const std::function<void(AppHandle)>& body) {
  return testing::while_running(
      backend,
      std::move(Builder().plugin(Notifications{.on_click = [&backend](AppHandle) { backend.record("reveal"); }})),
      body);
}

std::string notify(MemoryBackend& backend, std::string args, const std::string& from = web_page) {
  const auto reply = backend.call("plugin:notification|notify", from, std::move(args));
  return reply.ok ? reply.body : "error: " + reply.body;
}

MemoryBackend::Answer listen(MemoryBackend& backend, std::uint64_t id, const std::string& from = web_page) {
  return backend.send("plugin:notification|register_listener", from, R"({"id":)" + std::to_string(id) + "}");
}

std::string heard(const MemoryBackend::Answer& answer) {
  if (!answer->has_value()) return "<waiting>";
  return (*answer)->ok ? (*answer)->body : "error: " + (*answer)->body;
}

TEST(Notifications, TheListenerHearsEachEventOnceInOrderAndTheClickRevealsFirst) {
  MemoryBackend backend;
  std::vector<std::string> heard_events;
  const auto requests = with_notifications(backend, [&](AppHandle) {
    ASSERT_EQ(notify(backend, R"({"title":"T","body":"<b>B</b> & 'c'"})"), "1");
    auto first = listen(backend, 1);
    heard_events.push_back(heard(first));
    backend.sink->on_notification(1, NotificationEvent::clicked);
    heard_events.push_back(heard(first));
    // Events that come while no listener waits are kept for the next one.
    backend.sink->on_notification(1, NotificationEvent::clicked);
    backend.sink->on_notification(1, NotificationEvent::closed);
    heard_events.push_back(heard(listen(backend, 1)));
    heard_events.push_back(heard(listen(backend, 1)));
    // Closed: the record is gone, and a late report of the desktop is not heard.
    backend.sink->on_notification(1, NotificationEvent::closed);
    heard_events.push_back(heard(listen(backend, 1)));
  });
  EXPECT_EQ(heard_events, (std::vector<std::string>{"<waiting>", "\"click\"", "\"click\"", "\"close\"", "null"}));
  EXPECT_EQ(requests, (std::vector<std::string>{
                          "show_notification 1 T | &lt;b&gt;B&lt;/b&gt; &amp; &apos;c&apos;", "reveal", "reveal"}));
}

TEST(Notifications, AClickRevealsAlsoWhenNoDocumentListensAnyMore) {
  MemoryBackend backend;
  const auto requests = with_notifications(backend, [&](AppHandle) {
    ASSERT_EQ(notify(backend, R"({"title":"T"})"), "1");
    // The document that made it went without listening.
    backend.document = "document 2";
    backend.sink->on_notification(1, NotificationEvent::clicked);
    backend.sink->on_notification(7, NotificationEvent::clicked);
  });
  EXPECT_EQ(requests, (std::vector<std::string>{"show_notification 1 T | ", "reveal", "reveal"}));
}

// Another document, of the same origin or not (a frame, the page the window
// went on to), guessing the id: it is told nothing, takes no event away
// from the one that made it, and cannot close it.
TEST(Notifications, OnlyTheDocumentThatMadeItHearsAndClosesIt) {
  MemoryBackend backend;
  MemoryBackend::Answer own;
  std::vector<std::string> others;
  const auto requests = with_notifications(backend, [&](AppHandle) {
    ASSERT_EQ(notify(backend, R"({"title":"T"})"), "1");
    own = listen(backend, 1);
    for (const auto& [document, origin] : {std::pair{"document 2", web_page}, {"document 2", local_page}, {"", web_page}}) {
      backend.document = document;
      others.push_back(heard(listen(backend, 1, origin)));
      EXPECT_TRUE(backend.call("plugin:notification|cancel", origin, R"({"id":1})").ok);
    }
    backend.document = "document 1";
    backend.sink->on_notification(1, NotificationEvent::clicked);
  });
  EXPECT_EQ(others, (std::vector<std::string>{"null", "null", "null"}));
  EXPECT_EQ(heard(own), "\"click\"");
  EXPECT_EQ(requests, (std::vector<std::string>{"show_notification 1 T | ", "reveal"}));
}

// The page hears "show" from the answer to its call: it comes once the
// desktop has the notification, and tells what became of it.
TEST(Notifications, TheAnswerComesWhenTheDesktopHasIt) {
  MemoryBackend backend;
  backend.defer_notifications = true;
  MemoryBackend::Answer first, second, refused, first_listener;
  const auto requests = with_notifications(backend, [&](AppHandle) {
    first = backend.send("plugin:notification|notify", web_page, R"({"title":"a","tag":"t"})");
    second = backend.send("plugin:notification|notify", web_page, R"({"title":"b","tag":"t"})");
    EXPECT_EQ(heard(first), "<waiting>");
    ASSERT_EQ(backend.notifications_shown.size(), 2u);
    // The first was replaced before the desktop had it: it is answered
    // null (the page hears only its close), and forgotten.
    backend.notifications_shown.front()();
    backend.notifications_shown.pop_front();
    EXPECT_EQ(heard(first), "null");
    EXPECT_EQ(heard(second), "<waiting>");
    first_listener = listen(backend, 1);
    backend.notifications_shown.front()();
    backend.notifications_shown.pop_front();
    backend.failures["show_notification"] = "no service";
    refused = backend.send("plugin:notification|notify", web_page, R"({"title":"c"})");
    backend.notifications_shown.front()();
    EXPECT_EQ(heard(listen(backend, 3)), "null");
  });
  EXPECT_EQ(heard(second), "2");
  EXPECT_EQ(heard(first_listener), "null");
  EXPECT_EQ(heard(refused), "error: no service");
  EXPECT_EQ(requests, (std::vector<std::string>{"show_notification 1 a | ", "show_notification 2 b |  | replaces 1",
                                                "show_notification 3 c | "}));
}

TEST(Notifications, ATagReplacesTheEarlierOneOfItsOriginWhichHearsClose) {
  MemoryBackend backend;
  MemoryBackend::Answer first, other_tag, other_origin;
  const auto requests = with_notifications(backend, [&](AppHandle) {
    ASSERT_EQ(notify(backend, R"({"title":"a1","tag":"a"})"), "1");
    first = listen(backend, 1);
    ASSERT_EQ(notify(backend, R"({"title":"b","tag":"b"})"), "2");
    other_tag = listen(backend, 2);
    ASSERT_EQ(notify(backend, R"({"title":"a","tag":"a"})", local_page), "3");
    other_origin = listen(backend, 3, local_page);
    ASSERT_EQ(notify(backend, R"({"title":"a2","tag":"a"})"), "4");
    // No tag never replaces.
    ASSERT_EQ(notify(backend, R"({"title":"n1"})"), "5");
    ASSERT_EQ(notify(backend, R"({"title":"n2"})"), "6");
    // The desktop says nothing further of a replaced one; were it to, it
    // is not heard.
    backend.sink->on_notification(1, NotificationEvent::clicked);
    ASSERT_EQ(notify(backend, R"({"title":"a3","tag":"a"})"), "7");
  });
  EXPECT_EQ(heard(first), "\"close\"");
  EXPECT_EQ(heard(other_tag), "<waiting>");
  EXPECT_EQ(heard(other_origin), "<waiting>");
  EXPECT_EQ(requests, (std::vector<std::string>{"show_notification 1 a1 | ", "show_notification 2 b | ",
                                                "show_notification 3 a | ", "show_notification 4 a2 |  | replaces 1",
                                                "show_notification 5 n1 | ", "show_notification 6 n2 | ", "reveal",
                                                "show_notification 7 a3 |  | replaces 4"}));
}

TEST(Notifications, CancelWithdrawsItAndClosesItAtOnce) {
  MemoryBackend backend;
  MemoryBackend::Answer listener;
  const auto requests = with_notifications(backend, [&](AppHandle) {
    ASSERT_EQ(notify(backend, R"({"title":"T"})"), "1");
    listener = listen(backend, 1);
    EXPECT_TRUE(backend.call("plugin:notification|cancel", web_page, R"({"id":1})").ok);
    EXPECT_EQ(heard(listener), "\"close\"");
    // Twice, or for an id never shown: nothing more.
    EXPECT_TRUE(backend.call("plugin:notification|cancel", web_page, R"({"id":1})").ok);
    EXPECT_TRUE(backend.call("plugin:notification|cancel", web_page, R"({"id":"1"})").ok);
    backend.sink->on_notification(1, NotificationEvent::closed);
  });
  EXPECT_EQ(requests, (std::vector<std::string>{"show_notification 1 T | ", "close_notification 1"}));
}

TEST(Notifications, OneTheDesktopRefusedIsForgotten) {
  MemoryBackend backend;
  backend.failures["show_notification"] = "no service";
  const auto requests = with_notifications(backend, [&](AppHandle) {
    EXPECT_EQ(notify(backend, R"({"title":"T"})"), "error: no service");
    EXPECT_EQ(heard(listen(backend, 1)), "null");
  });
  EXPECT_EQ(requests, (std::vector<std::string>{"show_notification 1 T | "}));
}

TEST(Notifications, BeyondTheLimitTheOldestOnShowIsWithdrawn) {
  MemoryBackend backend;
  MemoryBackend::Answer oldest, second;
  std::vector<std::string> last;
  (void)with_notifications(backend, [&](AppHandle) {
    for (std::size_t i = 1; i <= NotificationBook::limit; ++i) ASSERT_EQ(notify(backend, "{}"), std::to_string(i));
    oldest = listen(backend, 1);
    second = listen(backend, 2);
    const std::size_t before = backend.log.size();
    notify(backend, "{}");
    last.assign(backend.log.begin() + std::ptrdiff_t(before), backend.log.end());
  });
  EXPECT_EQ(heard(oldest), "\"close\"");
  EXPECT_EQ(heard(second), "<waiting>");
  EXPECT_EQ(last, (std::vector<std::string>{"close_notification 1", "show_notification 129  | "}));
}

}  // namespace
}  // namespace zorvo::shell
