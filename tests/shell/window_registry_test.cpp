// What the shell keeps of a window's page, driven through the in-memory
// backend as a backend reports loads: scripts wait for a committed
// document, a refused commit is taken back to what the shell loaded, and a
// destroyed window is out of reach.
#include "shell/window_registry.h"

#include <gtest/gtest.h>

#include "context/shell_pages.h"
#include "memory_backend.h"
#include "running_app.h"
#include "shell/shell_origin.h"
#include "zorvo/build_settings.h"

namespace zorvo::shell {
namespace {

using platform::NavigationFrame;
using platform::NavigationVerdict;
using testing::MemoryBackend;

const std::string home = std::string(build::web_origin) + "/";
const std::string lost_page = shell_origin.serialised() + "/" + std::string(context::page_lost_path);

platform::NavigationRequest top_level(std::string target, bool committed = false) {
  platform::NavigationRequest request{std::move(target), NavigationFrame::top};
  request.committed = committed;
  return request;
}

// The scripts the window ran, in order.
std::vector<std::string> scripts_run(const std::vector<std::string>& requests) {
  std::vector<std::string> scripts;
  for (const std::string& line : requests)
    if (line.starts_with("eval main ")) scripts.push_back(line.substr(10));
  return scripts;
}

TEST(WindowPage, ScriptsWaitForTheFirstCommitThenRunInOrderAndLaterOnesAtOnce) {
  MemoryBackend backend;
  backend.commit_start_page = false;
  std::vector<std::string> before_commit, after_commit;
  auto requests = testing::while_running(backend, Builder(), [&](AppHandle app) {
    auto window = app.get_window("main");
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->evaluate_script("one").ok());
    ASSERT_TRUE(window->evaluate_script("two").ok());
    // Whatever the engine reports before the commit lets nothing run.
    backend.navigate(top_level(home));
    backend.navigate({home, NavigationFrame::unknown});
    before_commit = scripts_run(backend.log);
    EXPECT_EQ(backend.commit(home), NavigationVerdict::allow);
    after_commit = scripts_run(backend.log);
    ASSERT_TRUE(window->evaluate_script("three").ok());
    // A later commit runs nothing again.
    EXPECT_EQ(backend.commit(home + "next"), NavigationVerdict::allow);
  });
  EXPECT_TRUE(before_commit.empty());
  EXPECT_EQ(after_commit, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(scripts_run(requests), (std::vector<std::string>{"one", "two", "three"}));
}

TEST(WindowPage, AfterALostPageScriptsWaitForTheReplacementToCommit) {
  MemoryBackend backend;
  std::vector<std::string> while_lost;
  auto requests = testing::while_running(backend, Builder(), [&](AppHandle app) {
    auto window = app.get_window("main");
    ASSERT_TRUE(window->evaluate_script("before").ok());
    const std::string replacement = backend.sink->on_page_lost(*backend.windows.at("main"));
    ASSERT_TRUE(window->evaluate_script("during").ok());
    while_lost = scripts_run(backend.log);
    backend.commit(replacement);
  });
  EXPECT_EQ(while_lost, std::vector<std::string>{"before"});
  EXPECT_EQ(scripts_run(requests), (std::vector<std::string>{"before", "during"}));
}

// The rules refuse a document already shown: the backend goes back where
// it can, else loads what the shell last loaded, unless that is the very
// document refused. Scripts meanwhile wait for an allowed commit.
TEST(WindowPage, ARefusedCommitIsTakenBackToWhatTheShellLastLoaded) {
  MemoryBackend backend;
  std::vector<platform::NavigationAnswer> answers;
  std::vector<std::string> after_refusal;
  auto requests = testing::while_running(backend, Builder(), [&](AppHandle app) {
    answers.push_back(backend.commit("about:blank"));
    answers.push_back(backend.commit("https://elsewhere.example/"));
    ASSERT_TRUE(app.get_window("main")->evaluate_script("waits").ok());
    after_refusal = scripts_run(backend.log);
    // The reload the answer asked for is the shell's own load.
    answers.push_back(backend.navigate(top_level(home)));
    answers.push_back(backend.commit(home));
    // The shell's page in place of a lost one; committed again later (the
    // engine reloading it), it is no longer the shell's load and is
    // refused, but loading it once more would change nothing.
    for (int i = 0; i < 4; ++i) (void)backend.sink->on_page_lost(*backend.windows.at("main"));
    answers.push_back(backend.commit("https://elsewhere.example/"));
    answers.push_back(backend.commit(lost_page));
    answers.push_back(backend.commit(lost_page));
  });
  ASSERT_EQ(answers.size(), 7u);
  EXPECT_EQ(answers[0].verdict, NavigationVerdict::refuse);
  EXPECT_EQ(answers[0].reload, home);
  EXPECT_EQ(answers[1].reload, home);
  EXPECT_EQ(answers[2].verdict, NavigationVerdict::allow);
  EXPECT_EQ(answers[3].verdict, NavigationVerdict::allow);
  EXPECT_EQ(answers[4].reload, lost_page);
  EXPECT_EQ(answers[5].verdict, NavigationVerdict::allow);
  EXPECT_EQ(answers[6].verdict, NavigationVerdict::refuse);
  EXPECT_EQ(answers[6].reload, "");
  EXPECT_TRUE(after_refusal.empty());
  EXPECT_EQ(scripts_run(requests), std::vector<std::string>{"waits"});
}

// The shell's own pages show at the top level only where the shell loaded
// them, and only for that load: once committed, the same address asked for
// by a page is refused.
TEST(WindowPage, TheShellsOwnPageShowsOnlyForTheShellsOwnLoad) {
  MemoryBackend backend;
  std::vector<NavigationVerdict> verdicts;
  testing::while_running(backend, Builder(), [&](AppHandle) {
    verdicts.push_back(backend.navigate(top_level(lost_page)).verdict);
    std::string replacement;
    for (int i = 0; i < 4; ++i) replacement = backend.sink->on_page_lost(*backend.windows.at("main"));
    ASSERT_EQ(replacement, lost_page);
    verdicts.push_back(backend.navigate({lost_page, NavigationFrame::sub}).verdict);
    verdicts.push_back(backend.navigate(top_level(lost_page)).verdict);
    verdicts.push_back(backend.commit(lost_page).verdict);
    verdicts.push_back(backend.navigate(top_level(lost_page)).verdict);
  });
  EXPECT_EQ(verdicts, (std::vector<NavigationVerdict>{NavigationVerdict::refuse, NavigationVerdict::refuse,
                                                      NavigationVerdict::allow, NavigationVerdict::allow,
                                                      NavigationVerdict::refuse}));
}

TEST(WindowRegistry, ADestroyedWindowIsOutOfReachAndItsLabelFree) {
  MemoryBackend backend;
  std::optional<WindowRef> kept;
  Status shown = Status::success(), evaluated = Status::success();
  bool found_after = true;
  testing::while_running(backend, Builder(), [&](AppHandle app) {
    kept = app.get_window("main");
    backend.destroy("main");
    shown = kept->show();
    evaluated = kept->evaluate_script("x");
    found_after = app.get_window("main").has_value();
  });
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error().text, "window `main` not found");
  ASSERT_FALSE(evaluated.ok());
  EXPECT_EQ(evaluated.error().text, "window `main` not found");
  EXPECT_FALSE(found_after);

  WindowRegistry registry;
  ASSERT_TRUE(registry.reserve("main", home).ok());
  const Status again = registry.reserve("main", home);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text, "a window labelled main exists already");
  EXPECT_EQ(registry.find("main"), nullptr);  // still being made
  registry.release("main");
  EXPECT_TRUE(registry.reserve("main", home).ok());
}

}  // namespace
}  // namespace zorvo::shell
