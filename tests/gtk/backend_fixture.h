// A started GTK backend on the test's display, with a sink that records what
// reaches the engine and pages served from the shell's own scheme.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gtk/gtk_backend.h"
#include "shell/window_registry.h"

namespace zorvo::gtk::testing {

struct RecordedCall {
  std::string command, args, window_label, webview_label, origin;
  bool current;
};

class RecordingSink : public platform::EventSink {
 public:
  std::vector<RecordedCall> calls;
  std::vector<std::string> start_failures;
  // Every call is answered at once with what this returns.
  std::function<platform::Reply(const RecordedCall&)> answer = [](const RecordedCall&) {
    return platform::Reply::resolve("null");
  };
  // What a window loads when its page is lost; each loss is counted.
  std::string lost_page_replacement = "zorvo-shell://localhost/second.html";
  int pages_lost = 0;

  void on_page_call(platform::PageCall call) override {
    calls.push_back({call.command, call.args, call.window_label, call.webview_label, call.origin, call.current});
    call.respond(answer(calls.back()));
  }
  void on_window_event(platform::Window&, platform::WindowEvent&) override {}
  void on_window_destroyed(platform::Window&) override { page.reset(); }
  void on_second_launch(platform::Launch) override {}
  // The page of the window the fixture opened, kept as the shell keeps it.
  std::optional<shell::WindowPage> page;
  // Every navigation is reported here, credited as the shell does, and
  // answered with what `judge` says.
  std::vector<platform::NavigationRequest> navigations;
  std::function<platform::NavigationVerdict(const platform::NavigationRequest&)> judge =
      [](const platform::NavigationRequest&) { return platform::NavigationVerdict::allow; };
  std::vector<platform::NewWindowRequest> new_windows;
  platform::NavigationAnswer on_navigation(platform::Window& window,
                                           const platform::NavigationRequest& request) override {
    if (!page) return {judge(request), {}};
    navigations.push_back(page->credited(request));
    return page->answer(window, navigations.back(), judge(navigations.back()));
  }
  void on_new_window(platform::Window&, const platform::NewWindowRequest& request) override {
    new_windows.push_back(request);
  }
  void on_start_failure(Error error) override { start_failures.push_back(std::move(error.text)); }
  std::string on_page_lost(platform::Window&) override {
    ++pages_lost;
    if (page) page->reload(lost_page_replacement);
    return lost_page_replacement;
  }

  void on_notification(std::uint64_t id, platform::NotificationEvent event) override {
    notification_events.emplace_back(id, event);
  }
  std::vector<std::pair<std::uint64_t, platform::NotificationEvent>> notification_events;

  std::vector<RecordedCall> calls_named(std::string_view command) const;
};

// Dispatches events until `done` holds; false after `timeout_ms`.
bool wait_for(const std::function<bool()>& done, int timeout_ms = 15000);

// Lets the fixture's pages use inline scripts and frames of their own.
inline constexpr std::string_view permissive_policy = "default-src 'self' 'unsafe-inline' data:";

class BackendTest : public ::testing::Test {
 protected:
  // Starts the backend; pages are looked up in the fixture's asset table.
  // Made first unless the test made it already; `served` defaults to the
  // fixture's own pages.
  void start(std::string_view policy = permissive_policy, std::vector<std::string_view> init_scripts = {},
             const context::AssetTable* served = nullptr);
  void make_backend();
  // Opens the window "main" on zorvo-shell://localhost/<page>.
  WebWindow& open(std::string_view page);
  // Dispatches events until the window's current load has finished.
  bool wait_for_load();
  // Runs a script in the opened window's page as the shell does: once its
  // document has committed.
  Status script(WebWindow& window, std::string_view text) { return sink_.page->evaluate_script(window, text); }
  void TearDown() override { backend_.reset(); }

  RecordingSink sink_;
  std::unique_ptr<Backend> backend_;
  // What the opened window's view went through.
  struct LoadLog {
    std::vector<std::string> committed;
    bool finished = false;
  } loads_;
};


}  // namespace zorvo::gtk::testing
