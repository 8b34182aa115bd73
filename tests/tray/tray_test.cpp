/*
 * Tests the tray module by running an app built with create_tray as setup and on_window_event as
 * the window handler on the in-memory backend. Each test drives tray menu, icon or window-close
 * events, or calls reveal_main_window, and then compares the platform requests logged during the
 * test body. The tests cover exact menu ids, which icon events reveal the window, the icon images,
 * the tray's lifetime, and close-to-tray with and without an icon on the desktop.
 */
#include "tray/tray.h"

#include <gtest/gtest.h>

#include "memory_backend.h"
#include "running_app.h"

namespace zorvo::tray {
namespace {

using platform::TrayEvent;
using testing::MemoryBackend;

shell::Builder with_tray() {
  return std::move(shell::Builder().setup(create_tray).on_window_event(on_window_event));
}

// Only the exact ids "show" and "quit" act; a different case, a trailing space or an empty id does
// nothing.
TEST(Tray, MenuRuleComparesIdsExactly) {
  struct Case {
    std::string id;
    std::vector<std::string> requests;
  } cases[] = {
      {"show", {"show main", "restore main", "focus main"}},
      {"quit", {"request_exit 0"}},
      {"QUIT", {}},
      {"Show", {}},
      {"show ", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    MemoryBackend backend;
    // backend.tray is the icon the app asked for, and its handler is called as the desktop would.
    // A fresh backend per case keeps one case's log out of the next.
    auto requests = testing::while_running(backend, with_tray(), [&](shell::AppHandle) { backend.tray->on_menu(c.id); });
    EXPECT_EQ(requests, c.requests) << c.id;
  }
}

// Only a single click of the left button, on its release, reveals the window. A press, other
// buttons, a double click, enter and move do nothing.
TEST(Tray, OnlyALeftButtonReleaseReveals) {
  const std::vector<std::string> reveal = {"show main", "restore main", "focus main"};
  struct Case {
    TrayEvent event;
    bool reveals;
  } cases[] = {
      {{TrayEvent::Kind::click, TrayEvent::Button::left, TrayEvent::ButtonState::up}, true},
      {{TrayEvent::Kind::click, TrayEvent::Button::left, TrayEvent::ButtonState::down}, false},
      {{TrayEvent::Kind::click, TrayEvent::Button::right, TrayEvent::ButtonState::up}, false},
      {{TrayEvent::Kind::click, TrayEvent::Button::middle, TrayEvent::ButtonState::up}, false},
      {{TrayEvent::Kind::double_click, TrayEvent::Button::left, TrayEvent::ButtonState::up}, false},
      {{TrayEvent::Kind::enter, TrayEvent::Button::left, TrayEvent::ButtonState::up}, false},
      {{TrayEvent::Kind::move, TrayEvent::Button::left, TrayEvent::ButtonState::up}, false},
  };
  for (const Case& c : cases) {
    MemoryBackend backend;
    auto requests = testing::while_running(backend, with_tray(), [&](shell::AppHandle) { backend.tray->on_icon(c.event); });
    EXPECT_EQ(requests, c.reveals ? reveal : std::vector<std::string>{});
  }
}

// The main icon is 32x32 and byte for byte the context's default window icon.
TEST(Tray, IconIsTheDecodedTrayImage) {
  MemoryBackend backend;
  (void)testing::while_running(backend, with_tray(), [](shell::AppHandle) {});
  ASSERT_TRUE(backend.tray);
  EXPECT_EQ(backend.tray->width, 32u);
  EXPECT_EQ(backend.tray->height, 32u);
  const auto& icon = backend.tray->rgba;
  const auto context = context::make_app_context();
  const auto window_icon = context->defaultWindowIcon.rgba;
  EXPECT_TRUE(std::equal(icon.begin(), icon.end(), window_icon.begin(), window_icon.end()));
  // Drawn for each size a tray uses, not scaled from the one.
  std::vector<std::uint32_t> sizes;
  for (const auto& other : backend.tray->other_sizes) {
    EXPECT_EQ(other.width, other.height);
    // There are 4 bytes per pixel, so the 16-pixel size needs 16*16*4 = 1024 bytes.
    EXPECT_EQ(other.rgba.size(), std::size_t{other.width} * other.height * 4);
    sizes.push_back(other.width);
  }
  // The sizes must come in exactly this order.
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 22, 24, 48}));
  EXPECT_EQ(backend.tray->theme_name, "ai.zorvo.desktop");
}

// The icon's handlers reach the application: it is removed as the loop
// ends, while the application still exists.
TEST(Tray, IconIsRemovedWhenTheLoopEnds) {
  MemoryBackend backend;
  // The app is built by hand rather than through while_running so that `trays_shown` can be read
  // after run returns.
  auto app = with_tray().build(backend, std::move(context::make_app_context().value()));
  ASSERT_TRUE(app);
  int shown_while_running = 0;
  backend.while_running = [&] { shown_while_running = backend.trays_shown; };
  (void)app->run();
  // One tray is live during the loop and none after it, so the tray is destroyed before run
  // returns.
  EXPECT_EQ(shown_while_running, 1);
  EXPECT_EQ(backend.trays_shown, 0);
}

TEST(RevealMainWindow, DropsFailuresAndSkipsAMissingWindow) {
  MemoryBackend backend;
  // The first reveal still logs show, restore and focus despite the refused show. After the
  // destroy, the second reveal logs nothing.
  backend.failures["show"] = "refused";
  auto requests = testing::while_running(backend, with_tray(), [&](shell::AppHandle app) {
    reveal_main_window(app);
    backend.destroy("main");
    reveal_main_window(app);
  });
  EXPECT_EQ(requests, (std::vector<std::string>{"show main", "restore main", "focus main"}));
}

// Shown and focused but left minimized, the window would not come back.
TEST(RevealMainWindow, RestoresAMinimizedWindowBeforeFocusingIt) {
  MemoryBackend backend;
  auto requests = testing::while_running(backend, with_tray(), [&](shell::AppHandle app) {
    // Hiding and minimizing first proves that the reveal itself resets both flags.
    backend.windows.at("main")->visible = false;
    backend.windows.at("main")->minimized = true;
    reveal_main_window(app);
  });
  EXPECT_EQ(requests, (std::vector<std::string>{"show main", "restore main", "focus main"}));
  EXPECT_TRUE(backend.windows.at("main")->visible);
  EXPECT_FALSE(backend.windows.at("main")->minimized);
}

TEST(RevealMainWindow, OffTheMainThreadRequestsArePostedInOrder) {
  MemoryBackend backend;
  std::vector<std::string> at_once;
  auto requests = testing::while_running(backend, with_tray(), [&](shell::AppHandle app) {
    const std::size_t before = backend.log.size();
    backend.main_thread = false;
    reveal_main_window(app);
    // Nothing is logged at once off the main thread; run_posted later replays the three requests
    // in order.
    at_once.assign(backend.log.begin() + static_cast<std::ptrdiff_t>(before), backend.log.end());
    backend.main_thread = true;
    backend.run_posted();
  });
  EXPECT_TRUE(at_once.empty());
  EXPECT_EQ(requests, (std::vector<std::string>{"show main", "restore main", "focus main"}));
}

TEST(CloseToTray, EveryCloseRequestIsVetoedAndHides) {
  MemoryBackend backend;
  platform::WindowEvent close{platform::WindowEvent::Kind::close_requested};
  platform::WindowEvent other{platform::WindowEvent::Kind::other};
  auto requests = testing::while_running(backend, with_tray(), [&](shell::AppHandle) {
    backend.sink->on_window_event(*backend.windows.at("main"), other);
    backend.sink->on_window_event(*backend.windows.at("main"), close);
  });
  // Only a close request is vetoed; other events leave the flag alone.
  EXPECT_FALSE(other.close_vetoed);
  EXPECT_TRUE(close.close_vetoed);
  EXPECT_EQ(requests, std::vector<std::string>{"hide main"});
  EXPECT_FALSE(backend.windows.at("main")->visible);
}

TEST(CloseToTray, AFailedHideStillVetoes) {
  MemoryBackend backend;
  // The veto does not depend on hide succeeding.
  backend.failures["hide"] = "refused";
  platform::WindowEvent close{platform::WindowEvent::Kind::close_requested};
  (void)testing::while_running(backend, with_tray(), [&](shell::AppHandle) {
    backend.sink->on_window_event(*backend.windows.at("main"), close);
  });
  EXPECT_TRUE(close.close_vetoed);
}

// Nothing would bring a hidden window back: the close ends the program, and
// where the desktop shows the icon, close-to-tray holds. (Each in a run of
// its own: quitting takes the icon off the desktop at once.)
TEST(CloseToTray, WithoutATrayOnTheDesktopACloseQuitsWithStatus0AndSaysWhy) {
  // With no icon shown, the close logs request_exit 0 and prints no_tray_text to stderr. With an
  // icon, it hides silently. The close is vetoed in both cases.
  for (const bool shown : {false, true}) {
    MemoryBackend backend;
    backend.tray_on_desktop = shown;
    platform::WindowEvent close{platform::WindowEvent::Kind::close_requested};
    std::vector<std::string> done;
    ::testing::internal::CaptureStderr();
    (void)testing::while_running(backend, with_tray(), [&](shell::AppHandle) {
      const std::size_t start = backend.log.size();
      backend.sink->on_window_event(*backend.windows.at("main"), close);
      done.assign(backend.log.begin() + std::ptrdiff_t(start), backend.log.end());
    });
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(done, std::vector<std::string>{shown ? "hide main" : "request_exit 0"}) << shown;
    EXPECT_EQ(said, shown ? std::string() : std::string(no_tray_text) + "\n") << shown;
    EXPECT_TRUE(close.close_vetoed);
  }
}

TEST(CloseToTray, WithoutAnyTrayACloseQuits) {
  MemoryBackend backend;
  platform::WindowEvent close{platform::WindowEvent::Kind::close_requested};
  ::testing::internal::CaptureStderr();
  // The builder has no create_tray setup, so no tray exists and the close quits. Stderr is
  // captured only to discard the message.
  const auto requests = testing::while_running(
      backend, std::move(shell::Builder().on_window_event(on_window_event)),
      [&](shell::AppHandle) { backend.sink->on_window_event(*backend.windows.at("main"), close); });
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(requests, std::vector<std::string>{"request_exit 0"});
}

}  // namespace
}  // namespace zorvo::tray
