// The program's assembly, driven through the in-memory backend: what it asks
// of the platform, in which order, and how start-up failures end it.
#include "lib/run.h"

#include <gtest/gtest.h>

#include "memory_backend.h"
#include "zorvo/build_settings.h"

namespace zorvo {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using testing::MemoryBackend;

const std::string window_url = std::string(build::web_origin) + "/";

TEST(Run, AsksThePlatformInOrder) {
  MemoryBackend backend;
  EXPECT_EQ(run(backend), testing::still_running);
  const std::vector<std::string> expected = {
      "claim_single_instance ai.zorvo.desktop",
      "start",
      "run_event_loop",
      // The permission the pages start with, before any page exists.
      "notification_permission",
      "create_window main " + window_url,
      "register_url_scheme zorvo",
      "create_tray Zorvo [show:Show Zorvo] [quit:Quit Zorvo] 32x32",
  };
  EXPECT_EQ(backend.log, expected);
  // Link interception and the shell's app badge from the start; the
  // notification replacement once the permission it starts with is known.
  ASSERT_EQ(backend.page.init_scripts.size(), 3u);
  EXPECT_NE(backend.page.init_scripts[0].find("plugin:opener|open_url"), std::string_view::npos);
  EXPECT_NE(backend.page.init_scripts[1].find("plugin:window|set_badge_count"), std::string_view::npos);
  EXPECT_NE(backend.page.init_scripts[2].find("plugin:notification|notify"), std::string_view::npos);
  EXPECT_NE(backend.page.init_scripts[2].find("})('granted');"), std::string_view::npos);
  EXPECT_NE(backend.page.respond("zorvo-shell://localhost/").content_security_policy.find("default-src 'self'"),
            std::string_view::npos);
}

TEST(Run, ASecondLaunchHandsOverAndEndsWithZeroBeforeAnyWindow) {
  MemoryBackend backend;
  backend.hand_off = platform::HandOff::handed_over;
  backend.launch_info.arguments = {"zorvo-desktop", "zorvo://auth/callback?code=1"};
  EXPECT_EQ(run(backend), 0);
  EXPECT_EQ(backend.log, std::vector<std::string>{"claim_single_instance ai.zorvo.desktop"});
}

struct StartupFailure {
  std::string operation;
  int status;
  std::string message;
  std::vector<std::string> log;
};

void PrintTo(const StartupFailure& f, std::ostream* os) { *os << f.operation; }

class RunFailure : public ::testing::TestWithParam<StartupFailure> {};

TEST_P(RunFailure, EndsStartUpWithTheExactMessage) {
  const StartupFailure& f = GetParam();
  MemoryBackend backend;
  backend.failures[f.operation] = "boom";
  CaptureStderr();
  EXPECT_EQ(run(backend), f.status);
  EXPECT_EQ(GetCapturedStderr(), f.message);
  EXPECT_EQ(backend.log, f.log);
  EXPECT_FALSE(backend.tray);
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, RunFailure,
    ::testing::Values(
        StartupFailure{"claim_single_instance", 1, "error while running vexil application: boom\n",
                       {"claim_single_instance ai.zorvo.desktop"}},
        StartupFailure{"start", 1, "Failed to setup app: boom\n", {"claim_single_instance ai.zorvo.desktop", "start"}},
        // Window creation fails: the setup hook never runs.
        StartupFailure{"create_window", 1, "Failed to setup app: boom\n",
                       {"claim_single_instance ai.zorvo.desktop", "start", "run_event_loop",
                        "notification_permission", "create_window main " + window_url, "request_exit 1"}},
        // The scheme cannot be registered: the window exists, no tray is made.
        StartupFailure{"register_url_scheme", 1, "Failed to setup app: boom\n",
                       {"claim_single_instance ai.zorvo.desktop", "start", "run_event_loop",
                        "notification_permission", "create_window main " + window_url, "register_url_scheme zorvo", "request_exit 1"}},
        StartupFailure{"create_tray", 1, "Failed to setup app: boom\n",
                       {"claim_single_instance ai.zorvo.desktop", "start", "run_event_loop",
                        "notification_permission", "create_window main " + window_url, "register_url_scheme zorvo",
                        "create_tray Zorvo [show:Show Zorvo] [quit:Quit Zorvo] 32x32", "request_exit 1"}}),
    [](const auto& info) { return info.param.operation; });

// An engine that creates its views asynchronously: the setup hook runs only
// once the window exists, and a failure it reports later ends the program as
// a failed start does, with no setup at all.
TEST(Run, TheSetupHookWaitsForAWindowCreatedLater) {
  MemoryBackend backend;
  backend.defer_window_creation = true;
  std::vector<std::string> before_window;
  backend.while_running = [&] {
    before_window = backend.log;
    ASSERT_EQ(backend.pending_windows.size(), 1u);
    backend.pending_windows[0]();
  };
  EXPECT_EQ(run(backend), testing::still_running);
  EXPECT_EQ(before_window, (std::vector<std::string>{"claim_single_instance ai.zorvo.desktop", "start",
                                                     "run_event_loop", "notification_permission",
                                                     "create_window main " + window_url}));
  EXPECT_EQ(backend.log.back(), "create_tray Zorvo [show:Show Zorvo] [quit:Quit Zorvo] 32x32");
}

TEST(Run, AStartFailureReportedLaterEndsWithTheSetupMessage) {
  for (bool window_completes : {false, true}) {
    MemoryBackend backend;
    backend.defer_window_creation = true;
    backend.while_running = [&] {
      backend.sink->on_start_failure(Error{"the web view runtime is missing"});
      backend.sink->on_start_failure(Error{"told once only"});
      if (window_completes) backend.pending_windows.at(0)();
    };
    CaptureStderr();
    EXPECT_EQ(run(backend), 1);
    EXPECT_EQ(GetCapturedStderr(), "Failed to setup app: the web view runtime is missing\n");
    EXPECT_EQ(backend.log.back(), "request_exit 1") << window_completes;
    EXPECT_FALSE(backend.tray);
  }
}

TEST(Run, QuitFromTheTrayEndsWithZero) {
  MemoryBackend backend;
  backend.while_running = [&] { backend.tray->on_menu("quit"); };
  EXPECT_EQ(run(backend), 0);
}

}  // namespace
}  // namespace zorvo
