// The suite's fixture: a backend from the test's driver, started with the
// suite's pages and the shell's own bridge script, and a sink that records
// what reaches the engine. Pages report what they saw through the bridge.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "driver.h"
#include "shell/window_registry.h"

namespace zorvo::conformance {

// Test parameters print as their names.
inline void PrintTo(const NamedDriver& driver, std::ostream* out) { *out << driver.name; }

struct RecordedCall {
  std::string command, args, window_label, webview_label, origin;
  bool current = true;
  std::string document = {};
};

// Answers as the shell does: a call whose document is gone is refused,
// every other one resolves with null; every navigation is allowed, and the
// shell's own window registry holds scripts back until a commit.
class RecordingSink final : public platform::EventSink {
 public:
  std::vector<RecordedCall> calls;
  std::vector<platform::NavigationRequest> navigations;  // as the shell credits them
  bool veto_close = false;
  int close_requests = 0;
  int destroyed = 0;
  shell::WindowRegistry windows;

  std::vector<RecordedCall> calls_named(std::string_view command) const;

  void on_page_call(platform::PageCall call) override;
  void on_window_event(platform::Window&, platform::WindowEvent& event) override;
  void on_window_destroyed(platform::Window& window) override;
  void on_second_launch(platform::Launch) override {}
  platform::NavigationAnswer on_navigation(platform::Window& window,
                                           const platform::NavigationRequest& request) override;
  void on_new_window(platform::Window&, const platform::NewWindowRequest&) override {}
  void on_start_failure(Error error) override { ADD_FAILURE() << "start-up failed later: " << error.text; }
  std::string on_page_lost(platform::Window&) override;
  void on_notification(std::uint64_t, platform::NotificationEvent) override {}
};

inline constexpr std::string_view gone_text = "the calling document is gone";

class Harness {
 protected:
  void begin(const NamedDriver& driver);
  void end();

  // Starts the backend with the suite's pages; `init_scripts` run in every frame.
  void start(std::vector<std::string_view> init_scripts = {});
  // Opens the window "main" on the page of the suite's table, once the
  // backend says it exists; null when it failed.
  platform::Window* open(std::string_view page);
  // The address of the suite's page on the shell's asset origin.
  std::string address(std::string_view page) const;
  // Runs a script in the window's page as the shell does: once the page's
  // document has committed.
  Status evaluate(platform::Window& window, std::string_view script);

  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Lets events run for a while, for a check that nothing more happens.
  void settle() { wait_for([] { return false; }, std::chrono::milliseconds(400)); }
  std::vector<RecordedCall> calls_named(std::string_view command) const { return sink_.calls_named(command); }

  std::unique_ptr<Driver> driver_;
  RecordingSink sink_;
  std::unique_ptr<platform::Backend> backend_;
};

// Skips the test when the driver's backend cannot show the behaviour.
#define ZORVO_REQUIRE(ability)                                          \
  do {                                                                  \
    if (auto missing = driver_->lacks(ability)) GTEST_SKIP() << *missing; \
  } while (false)

// Tests that run once with each registered driver.
class BackendTest : public ::testing::TestWithParam<NamedDriver>, protected Harness {
 protected:
  void SetUp() override { begin(GetParam()); }
  void TearDown() override { end(); }
};

// Tests that run with each registered driver for each case of a table; a
// case names itself with a `name` member.
template <typename Case>
class BackendTableTest : public ::testing::TestWithParam<std::tuple<NamedDriver, Case>>, protected Harness {
 protected:
  void SetUp() override { begin(std::get<0>(this->GetParam())); }
  void TearDown() override { end(); }
  const Case& the_case() const { return std::get<1>(this->GetParam()); }
};

// "<driver>" or "<driver>_<case>".
struct TestName {
  std::string operator()(const ::testing::TestParamInfo<NamedDriver>& info) const { return info.param.name; }
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<std::tuple<NamedDriver, Case>>& info) const {
    return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
  }
};

// Instantiates `suite` for every registered driver, or for every driver
// and each case of `table`.
#define ZORVO_FOR_EACH_BACKEND(suite) \
  INSTANTIATE_TEST_SUITE_P(Backend, suite, ::testing::ValuesIn(registered_drivers()), TestName{})
#define ZORVO_FOR_EACH_BACKEND_AND_CASE(suite, table)                                                           \
  INSTANTIATE_TEST_SUITE_P(                                                                                 \
      Backend, suite, ::testing::Combine(::testing::ValuesIn(registered_drivers()), ::testing::ValuesIn(table)), \
      TestName{})

}  // namespace zorvo::conformance
