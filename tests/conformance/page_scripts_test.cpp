// Scripts a backend runs in pages: the shell's scripts in every frame ahead
// of the page's own, and scripts asked for at any time in the window's
// current document, never in one that a load replaces.
#include "harness.h"

namespace zorvo::conformance {
namespace {

using PageScripts = BackendTest;

TEST_P(PageScripts, InitScriptsRunInOrderInEveryFrameAfterTheBridgeBeforeThePage) {
  ZORVO_REQUIRE(Ability::pages);
  start({"window.order = ['first', typeof window.zorvoBridge];", "window.order.push('second');"});
  ASSERT_NE(open("order.html"), nullptr);
  ASSERT_TRUE(wait_for([&] { return calls_named("order").size() == 3; }));
  for (const auto& call : calls_named("order")) EXPECT_EQ(call.args, R"(["first","object","second"])") << call.origin;
}

TEST_P(PageScripts, ScriptsRequestedBeforeTheFirstCommitRunInTheLoadedPageInOrder) {
  ZORVO_REQUIRE(Ability::pages);
  start();
  platform::Window* window = open("index.html");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(evaluate(*window, "window.seen = [location.href];").ok());
  ASSERT_TRUE(evaluate(*window, "window.seen.push(document.title === '' ? 'early' : 'late');").ok());
  ASSERT_TRUE(evaluate(*window, "zorvoBridge.invoke('seen', window.seen);").ok());
  ASSERT_TRUE(wait_for([&] { return !calls_named("seen").empty(); }));
  EXPECT_TRUE(calls_named("seen")[0].args.starts_with("[\"" + address("index.html") + "\","))
      << calls_named("seen")[0].args;

  ASSERT_TRUE(evaluate(*window, "zorvoBridge.invoke('later', location.href);").ok());
  ASSERT_TRUE(wait_for([&] { return !calls_named("later").empty(); }));
  EXPECT_EQ(calls_named("later")[0].args, "\"" + address("index.html") + "\"");
}

// What the shell's script queue waits for: the start page's commit, told
// once, at the top level. Backends without pages commit it all the same.
TEST_P(PageScripts, TheStartPageIsReportedCommittedAtTheTopLevelOnceAsTheShellsOwnLoad) {
  start();
  ASSERT_NE(open("index.html"), nullptr);
  const auto commits = [&] {
    std::vector<std::string> seen;
    for (const auto& request : sink_.navigations)
      if (request.committed && request.frame == platform::NavigationFrame::top)
        seen.push_back(request.target + (request.by_shell ? " by the shell" : ""));
    return seen;
  };
  ASSERT_TRUE(wait_for([&] { return !commits().empty(); }));
  settle();
  EXPECT_EQ(commits(), std::vector<std::string>{address("index.html") + " by the shell"});
}

ZORVO_FOR_EACH_BACKEND(PageScripts);

}  // namespace
}  // namespace zorvo::conformance
