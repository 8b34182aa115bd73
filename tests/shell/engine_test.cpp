// The shell engine's own behaviour: built-in module commands, the opener's
// scope, the context thread.
#include "shell/app.h"

#include <stdexcept>

#if defined(__linux__)
#include <pthread.h>
#endif

#include <gtest/gtest.h>

#include "memory_backend.h"
#include "running_app.h"
#include "zorvo/build_settings.h"

namespace zorvo::shell {
namespace {

using testing::MemoryBackend;

// Calls are made as the shell's own page or as the web origin. The grants give the two different
// commands.
const std::string local_page = "zorvo-shell://localhost/index.html";
const std::string web_page = std::string(build::web_origin) + "/";

// Builds a shell carrying every optional facility, with the opener also set to intercept links.
// The chained builder is moved into the return value.
shell::Builder all_facilities() {
  return std::move(shell::Builder()
                       .plugin(UrlOpener{.intercept_links = true})
                       .plugin(Notifications{})
                       .plugin(SingleInstance{})
                       .plugin(DeepLink{}));
}

// One row for each call: the command, the calling page, the JSON arguments, the expected reply and
// the backend requests it must cause.
struct Call {
  std::string command, from, args;
  bool ok;
  std::string body;
  std::vector<std::string> requests;
};

// The window commands separate three outcomes: a command the grants admit but nothing carries is
// "not found", a command the grants refuse is "not allowed by ACL", and the web origin is refused
// outright. The opener admits https, mailto and tel, and refuses file, javascript and an https
// address with no host. It also trims whitespace, drops a tab, percent-encodes spaces and controls
// and lowercases the scheme and host. A space in the host, or before the scheme, is refused, and
// the error echoes the raw text. A missing url key or a body that is not JSON gives the
// invalid-args reply.
TEST(ModuleCommands, AnswerWhatTheirFacilitiesKnow) {
  const Call calls[] = {
      {"plugin:app|name", local_page, "{}", true, "\"Zorvo\"", {}},
      {"plugin:app|version", local_page, "{}", true, "\"0.1.0\"", {}},
      {"plugin:app|identifier", local_page, "{}", true, "\"ai.zorvo.desktop\"", {}},
      {"plugin:app|bundle_type", local_page, "{}", true, "\"" ZORVO_EXPECTED_BUNDLE_TYPE "\"", {}},
      // Admitted by the table but not carried by this shell.
      {"plugin:window|title", local_page, "{}", false, "Command plugin:window|title not found", {}},
      {"plugin:window|close", local_page, "{}", false, "Command plugin:window|close not allowed by ACL", {}},
      {"plugin:window|title", web_page, "{}", false, "Command plugin:window|title not allowed by ACL", {}},
      {"plugin:deep-link|get_current", local_page, "{}", true, "null", {}},
      // The opener admits only its scope's URLs.
      {"plugin:opener|open_url", web_page, R"({"url":"https://example.com/a"})", true, "null",
       {"open_url https://example.com/a"}},
      {"plugin:opener|open_url", web_page, R"({"url":"mailto:someone@example.com"})", true, "null",
       {"open_url mailto:someone@example.com"}},
      {"plugin:opener|open_url", web_page, R"({"url":"tel:+123"})", true, "null", {"open_url tel:+123"}},
      {"plugin:opener|open_url", web_page, R"({"url":"file:///etc/passwd"})", false,
       "Not allowed to open url file:///etc/passwd", {}},
      {"plugin:opener|open_url", web_page, R"j({"url":"javascript:alert(1)"})j", false,
       "Not allowed to open url javascript:alert(1)", {}},
      {"plugin:opener|open_url", web_page, R"({"url":"https:"})", false, "Not allowed to open url https:", {}},
      // The opener gets the serialised URL, never the page's raw text.
      {"plugin:opener|open_url", web_page, R"({"url":" https://example.com/a b?q=x y#f g\n"})", true, "null",
       {"open_url https://example.com/a%20b?q=x%20y#f%20g"}},
      {"plugin:opener|open_url", web_page, R"({"url":"https://exa\tmple.com/\u0001x\u007f"})", true, "null",
       {"open_url https://example.com/%01x%7F"}},
      {"plugin:opener|open_url", web_page, R"({"url":"HTTPS://Example.COM"})", true, "null",
       {"open_url https://example.com/"}},
      {"plugin:opener|open_url", web_page, R"({"url":"mailto:a b@example.com?subject=x y"})", true, "null",
       {"open_url mailto:a%20b@example.com?subject=x%20y"}},
      {"plugin:opener|open_url", web_page, R"({"url":"https://exa mple.com/"})", false,
       "Not allowed to open url https://exa mple.com/", {}},
      {"plugin:opener|open_url", web_page, R"j({"url":" javascript:alert(1)"})j", false,
       "Not allowed to open url  javascript:alert(1)", {}},
      {"plugin:opener|open_url", web_page, R"({"href":"https://example.com/"})", false,
       "invalid args `url` for command `open_url`", {}},
      {"plugin:opener|open_url", web_page, "not json", false, "invalid args `url` for command `open_url`", {}},
      {"plugin:notification|request_permission", web_page, "{}", true, "\"granted\"", {"notification_permission"}},
      // The page's icon never reaches the desktop, whatever it names.
      {"plugin:notification|notify", web_page, R"({"title":"T","body":"B","icon":"file:///etc/passwd"})", true, "1",
       {"show_notification 1 T | B"}},
  };
  // A fresh backend for each row keeps every notification id starting at 1 and shares no opener
  // state between rows.
  for (const Call& c : calls) {
    MemoryBackend backend;
    platform::Reply reply;
    auto requests = testing::while_running(backend, all_facilities(),
                                           [&](AppHandle) { reply = backend.call(c.command, c.from, c.args); });
    EXPECT_EQ(reply.ok, c.ok) << c.command << " " << c.args;
    EXPECT_EQ(reply.body, c.body) << c.command << " " << c.args;
    EXPECT_EQ(requests, c.requests) << c.command << " " << c.args;
  }
}

TEST(ModuleCommands, PermissionFollowsTheNotificationService) {
  // The service's prompt state is reported to the page as "default". Granted and denied keep their
  // own names.
  const std::pair<platform::NotificationPermission, std::string> cases[] = {
      {platform::NotificationPermission::granted, "\"granted\""},
      {platform::NotificationPermission::denied, "\"denied\""},
      {platform::NotificationPermission::prompt, "\"default\""},
  };
  for (const auto& [permission, answer] : cases) {
    MemoryBackend backend;
    backend.permission = permission;
    platform::Reply reply;
    (void)testing::while_running(backend, all_facilities(), [&](AppHandle) {
      reply = backend.call("plugin:notification|request_permission", web_page);
    });
    EXPECT_EQ(reply.body, answer);
  }
}

TEST(ModuleCommands, WithoutTheirFacilityCommandsAreNotFound) {
  MemoryBackend backend;
  platform::Reply reply;
  (void)testing::while_running(backend, shell::Builder(), [&](AppHandle) {
    // A plain Builder carries no opener, so the command is "not found" rather than refused by the
    // grants.
    reply = backend.call("plugin:opener|open_url", web_page, R"({"url":"https://example.com/"})");
  });
  EXPECT_EQ(reply.body, "Command plugin:opener|open_url not found");
}

TEST(DeepLinkFacility, KeepsTheStartLinkAsCurrentAndHandsItToTheFirstListenerOnce) {
  MemoryBackend backend;
  // The start argument uses an upper-case scheme. Current and the listener both receive it
  // lower-cased, as a one-element JSON array.
  backend.launch_info.arguments = {"zorvo-desktop", "ZORVO://auth/callback?code=1"};
  std::vector<std::string> first, second;
  platform::Reply current;
  (void)testing::while_running(backend, all_facilities(), [&](AppHandle app) {
    app.listen(std::string(deep_link_event), [&](std::string_view p) { first.emplace_back(p); });
    app.listen(std::string(deep_link_event), [&](std::string_view p) { second.emplace_back(p); });
    // The start link arrives through a posted task, so it reaches only the listener registered
    // first and only once run_posted runs.
    backend.run_posted();
    current = backend.call("plugin:deep-link|get_current", local_page);
  });
  EXPECT_EQ(first, std::vector<std::string>{R"(["zorvo://auth/callback?code=1"])"});
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(current.body, R"(["zorvo://auth/callback?code=1"])");
}

// An engine that creates its window late takes hand-overs before the setup
// hook listens: none of those links may be lost, nor their order.
TEST(DeepLinkFacility, HandsEveryLinkHeardBeforeTheFirstListenerOverInOrder) {
  MemoryBackend backend;
  backend.launch_info.arguments = {"zorvo-desktop", "zorvo://auth/callback?code=1"};
  std::vector<std::string> heard;
  (void)testing::while_running(backend, all_facilities(), [&](AppHandle app) {
    // Each second launch passes its arguments and a working directory of "/". The https argument
    // is not a link of the deep-link schemes, so nothing is heard for it.
    backend.sink->on_second_launch({{"zorvo-desktop", "zorvo://auth/callback?code=2"}, "/"});
    backend.sink->on_second_launch({{"zorvo-desktop", "https://not.a.link/"}, "/"});
    backend.sink->on_second_launch({{"zorvo-desktop", "zorvo://auth/callback?code=3"}, "/"});
    app.listen(std::string(deep_link_event), [&](std::string_view p) { heard.emplace_back(p); });
    backend.run_posted();
    // This link comes after the first listener exists and run_posted has run. It still arrives
    // after codes 1 to 3.
    backend.sink->on_second_launch({{"zorvo-desktop", "zorvo://auth/callback?code=4"}, "/"});
  });
  EXPECT_EQ(heard, (std::vector<std::string>{R"(["zorvo://auth/callback?code=1"])",
                                             R"(["zorvo://auth/callback?code=2"])",
                                             R"(["zorvo://auth/callback?code=3"])",
                                             R"(["zorvo://auth/callback?code=4"])"}));
}

// The start-up link check takes one argument, and only a link of a scheme
// that the deep-link settings name.
TEST(DeepLinkFacility, TakesOnlyALinkOfItsSchemes) {
  // Only a lone argument after the program name counts. Its scheme must match exactly, so "zorvox"
  // and a bare "zorvo" give null, and so do two links.
  const std::pair<std::vector<std::string>, std::string_view> cases[] = {
      {{"zorvo-desktop", "zorvo://auth/callback?code=1"}, R"(["zorvo://auth/callback?code=1"])"},
      {{"zorvo-desktop", "https://app.example/"}, "null"},
      {{"zorvo-desktop", "zorvox://auth/callback"}, "null"},
      {{"zorvo-desktop", "zorvo"}, "null"},
      {{"zorvo-desktop", "zorvo://a", "zorvo://b"}, "null"},
  };
  for (const auto& [arguments, current] : cases) {
    MemoryBackend backend;
    backend.launch_info.arguments = arguments;
    platform::Reply reply;
    (void)testing::while_running(backend, all_facilities(), [&](AppHandle) {
      reply = backend.call("plugin:deep-link|get_current", local_page);
    });
    // The last argument labels the failing row.
    EXPECT_EQ(reply.body, current) << arguments.back();
  }
}

TEST(ApplicationEvents, AListenerMaySubscribeMoreListenersWhileCalled) {
  MemoryBackend backend;
  std::vector<std::string> heard;
  (void)testing::while_running(backend, shell::Builder(), [&](AppHandle app) {
    // The listener captures app by value so it can subscribe more listeners from inside its own
    // call.
    app.listen("e", [&, app](std::string_view p) {
      heard.emplace_back(p);
      // Enough subscriptions to move the listener list while this one runs.
      for (int i = 0; i < 64; ++i) app.listen("other", [](std::string_view) {});
      heard.emplace_back("still here");
    });
    app.emit("e", "one");
    app.emit("e", "two");
  });
  // Each emit runs the listener to its end. The 64 "other" listeners added during the call never
  // receive "e".
  EXPECT_EQ(heard, (std::vector<std::string>{"one", "still here", "two", "still here"}));
}

#if defined(__linux__)
// What the factory's thread is, read from inside it.
struct OwnThread {
  std::size_t stack = 0;
  std::string name;
};

// Reads the calling thread's stack size, which stays 0 if pthread_getattr_np fails, and its name.
// The 16-byte buffer holds at most 15 characters plus the terminator.
OwnThread own_thread() {
  OwnThread own;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &own.stack);
    pthread_attr_destroy(&attr);
  }
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  own.name = name;
  return own;
}

// glibc's default thread stack follows the stack limit, 8 MiB on most
// systems: lowered for the test, a thread made without its own size shows.
class SmallDefaultStack {
 public:
  // Saves the process-wide default thread attributes, then lowers the default stack to 256 KiB. A
  // thread that sets no size of its own would then fail the 8 MiB check.
  SmallDefaultStack() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t small;
    pthread_attr_init(&small);
    pthread_attr_setstacksize(&small, 256 * 1024);
    pthread_setattr_default_np(&small);
    pthread_attr_destroy(&small);
  }
  // Puts the saved defaults back for later tests and frees the saved attribute object.
  ~SmallDefaultStack() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }

 private:
  pthread_attr_t saved_;
};
#endif

// A 6 MiB buffer only fits on the 8 MiB thread, not on a default stack
// under the sanitizers' red zones. A function of its own, so the buffer is
// not on the stack before the caller has looked at its size.
[[gnu::noinline]] std::size_t use_six_mib_of_stack() {
  // The volatile write keeps the compiler from removing the buffer, so the 6 MiB really is taken
  // from the stack.
  volatile char buffer[6 * 1024 * 1024];
  buffer[0] = 1;
  return sizeof buffer;
}

TEST(ContextThread, RunsTheFactoryOnABigStackAndReportsFailures) {
  [[maybe_unused]] constexpr std::size_t eight_mib = 8 * 1024 * 1024;
  std::size_t stack_room = 0;
#if defined(__linux__)
  SmallDefaultStack small_default;
  OwnThread seen;
#endif
  // produce_context runs the factory on its own thread. On Linux the factory returns an error when
  // that thread's stack is under 8 MiB, which makes "made" false.
  auto made = produce_context([&]() -> Result<context::AppContext> {
#if defined(__linux__)
    seen = own_thread();
    if (seen.stack < eight_mib) return Error{"too small a stack"};
#endif
    stack_room = use_six_mib_of_stack();
    return context::make_app_context();
  });
  EXPECT_TRUE(made);
  EXPECT_EQ(stack_room, 6u * 1024 * 1024);
#if defined(__linux__)
  // The stack must be exactly 8 MiB: a larger one would also pass the factory's own check.
  EXPECT_EQ(seen.stack, eight_mib);
  // The system keeps 15 bytes of the name.
  EXPECT_EQ(seen.name, context_thread_name.substr(0, 15));
#endif

  ::testing::internal::CaptureStderr();
  // An error from the factory is printed to stderr, followed by a fixed line, and the result is a
  // failure.
  EXPECT_FALSE(produce_context([]() -> Result<context::AppContext> { return Error{"invalid window url `x`"}; }));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "invalid window url `x`\nthe generated Vexil `Context` panicked during creation\n");

  ::testing::internal::CaptureStderr();
  // A thrown exception is caught and reported the same way: its message, then the same fixed line.
  EXPECT_FALSE(produce_context([]() -> Result<context::AppContext> { throw std::runtime_error("out of memory"); }));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "out of memory\nthe generated Vexil `Context` panicked during creation\n");
}

}  // namespace
}  // namespace zorvo::shell
