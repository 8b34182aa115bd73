// A started GTK backend on the test's display, with a sink that records what
// reaches the engine and pages served from the shell's own scheme.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gtk/backend.h"

namespace zorvo::gtk::testing {

struct RecordedCall {
  std::string command, args, window_label, webview_label, origin;
};

class RecordingSink : public platform::EventSink {
 public:
  std::vector<RecordedCall> calls;
  // Every call is answered at once with what this returns.
  std::function<platform::Reply(const RecordedCall&)> answer = [](const RecordedCall&) {
    return platform::Reply::resolve("null");
  };
  bool veto_close = false;
  int close_requests = 0;

  void on_page_call(platform::PageCall call) override {
    calls.push_back({call.command, call.args, call.window_label, call.webview_label, call.origin});
    call.respond(answer(calls.back()));
  }
  void on_window_event(platform::Window&, platform::WindowEvent& event) override {
    if (event.kind != platform::WindowEvent::Kind::close_requested) return;
    ++close_requests;
    if (veto_close) event.veto_close();
  }
  void on_second_launch(platform::Launch) override {}
  void on_start_failure(Error) override {}

  std::vector<RecordedCall> calls_named(std::string_view command) const;
};

// Dispatches events until `done` holds; false after `timeout_ms`.
bool wait_for(const std::function<bool()>& done, int timeout_ms = 15000);

// Lets the fixture's pages use inline scripts and frames of their own.
inline constexpr std::string_view permissive_policy = "default-src 'self' 'unsafe-inline' data:";

class BackendTest : public ::testing::Test {
 protected:
  // Starts the backend; pages are looked up in the fixture's asset table.
  void start(std::string_view policy = permissive_policy, std::vector<std::string_view> init_scripts = {});
  // Opens the window "main" on zorvo-shell://localhost/<page>.
  WebWindow& open(std::string_view page);
  // Dispatches events until the window's current load has finished.
  bool wait_for_load();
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
