// A page that keeps losing its web process: reloads until the limit within
// the span, then the shell's message page, and reloads again once the
// earlier ones have aged out.
#include "shell/crash_backoff.h"

#include <gtest/gtest.h>

#include "context/shell_pages.h"
#include "memory_backend.h"
#include "running_app.h"
#include "zorvo/build_settings.h"

namespace zorvo::shell {
namespace {

using namespace std::chrono_literals;

TEST(CrashBackoff, ReloadsAFewTimesASpanThenShowsTheMessage) {
  const CrashBackoff::Clock::time_point t0{};
  struct Crash {
    std::chrono::milliseconds at;
    Recovery answer;
  };
  const Crash crashes[] = {
      {0s, Recovery::reload},
      {1s, Recovery::reload},
      {2s, Recovery::reload},
      // Dying again and again: no more reloads ...
      {3s, Recovery::show_message},
      {59s, Recovery::show_message},
      // ... until the first reload is a full span old, which frees one place.
      {60s, Recovery::reload},
      {60s + 500ms, Recovery::show_message},
      {61s, Recovery::reload},
      {62s, Recovery::reload},
      {63s, Recovery::show_message},
      // A page that has held for a long while gets its reloads back.
      {30min, Recovery::reload},
      {30min + 1s, Recovery::reload},
      {30min + 2s, Recovery::reload},
      {30min + 3s, Recovery::show_message},
  };
  CrashBackoff backoff;
  for (const Crash& crash : crashes)
    EXPECT_EQ(backoff.on_crash(t0 + crash.at), crash.answer) << crash.at.count() << " ms";
}

TEST(RetryBackoff, DoublesFromTheFirstDelayUpToTheCapAndStartsOverAfterASuccess) {
  RetryBackoff backoff(1s, 60s);
  struct Step {
    bool succeeded;
    std::chrono::milliseconds wait;  // after a failure
  };
  const Step steps[] = {
      {false, 1s}, {false, 2s}, {false, 4s}, {false, 8s}, {false, 16s}, {false, 32s},
      // Held at the cap, not past it.
      {false, 60s}, {false, 60s},
      {true, {}}, {false, 1s}, {false, 2s},
  };
  for (const Step& step : steps) {
    if (step.succeeded)
      backoff.succeeded();
    else
      EXPECT_EQ(backoff.failed(), step.wait);
  }
}

TEST(CrashBackoff, TheEngineReloadsTheWindowsAddressThenLoadsTheMessagePage) {
  testing::MemoryBackend backend;
  std::vector<std::string> answers;
  (void)testing::while_running(backend, Builder(), [&](AppHandle) {
    platform::Window& window = *backend.windows.at("main");
    for (int i = 0; i < 5; ++i) answers.push_back(backend.sink->on_page_lost(window));
  });
  const std::string page = std::string(build::web_origin) + "/";
  const std::string message = "zorvo-shell://localhost/" + std::string(context::page_lost_path);
  EXPECT_EQ(answers, (std::vector<std::string>{page, page, page, message, message}));
}

}  // namespace
}  // namespace zorvo::shell
