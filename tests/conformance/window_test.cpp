// A window's presence on the desktop: a close request the shell may veto,
// and hide and show, which keep the page and the window's own state.
#include "harness.h"

namespace zorvo::conformance {
namespace {

// One row of the close-request table; veto goes into the sink before start(), so the shell's
// answer is fixed before the window exists.
struct Close {
  const char* name;
  bool veto;  // what the shell answers
};

// gtest prints a parameter through PrintTo; printing only the name keeps the test names readable.
void PrintTo(const Close& c, std::ostream* out) { *out << c.name; }

// Two rows, so each backend runs the test once with the close allowed and once with it vetoed.
const Close close_cases[] = {{"allowed", false}, {"vetoed", true}};

using CloseRequest = BackendTableTest<Close>;

TEST_P(CloseRequest, AVetoedCloseKeepsTheWindowAndItsPageOtherwiseTheWindowIsGone) {
  ZORVO_REQUIRE(Ability::close_requests);
  const bool vetoed = the_case().veto;
  // Must be set before start() so the answer is in place when the request arrives.
  sink_.veto_close = vetoed;
  start();
  platform::Window* window = open("index.html");
  ASSERT_NE(window, nullptr);
  // Waiting until the window is shown makes the close request act on a window that is on the
  // desktop.
  ASSERT_TRUE(wait_for([&] { return driver_->state(*window).shown; }));
  driver_->request_close(*window);
  // Waits for the first request, then settle() gives a duplicate request or a late destroy time to
  // show before the counts are read.
  ASSERT_TRUE(wait_for([&] { return sink_.close_requests == 1; }));
  settle();
  EXPECT_EQ(sink_.close_requests, 1);
  if (!vetoed) {
    // Reported, so that the shell reaches it no more.
    EXPECT_EQ(sink_.destroyed, 1);
    // The lookup by label is what shows the window is gone; the old pointer is not used after
    // this, hence the return.
    EXPECT_EQ(sink_.windows.find("main"), nullptr);
    return;
  }
  EXPECT_EQ(sink_.destroyed, 0);
  // Vetoed: the same window object is still registered under its label.
  ASSERT_EQ(sink_.windows.find("main"), window);
  EXPECT_TRUE(driver_->state(*window).shown);
  // The page check needs the pages ability; without it the window checks above are all that is
  // tested.
  if (driver_->lacks(Ability::pages)) return;
  ASSERT_TRUE(evaluate(*window, "zorvoBridge.invoke('alive')").ok());
  // Receiving the call shows the page still runs after the veto.
  EXPECT_TRUE(wait_for([&] { return !calls_named("alive").empty(); }));
}

ZORVO_FOR_EACH_BACKEND_AND_CASE(CloseRequest, close_cases);

using Hide = BackendTest;

// The page lives on while hidden (a deep link may arrive then) and is the
// same document when shown again: no reload, its state intact.
TEST_P(Hide, KeepsThePageRunningAndShowBringsBackTheSameDocument) {
  ZORVO_REQUIRE(Ability::pages);
  start();
  platform::Window* window = open("kept.html");
  ASSERT_NE(window, nullptr);
  // Waits for both, so the page's first report and the shown state are in place before the hide.
  ASSERT_TRUE(wait_for([&] { return !calls_named("loaded").empty() && driver_->state(*window).shown; }));
  // The first "loaded" call's arguments stand for this document; the later calls send window.kept,
  // so equal text means the same document.
  const std::string kept = calls_named("loaded")[0].args;

  ASSERT_TRUE(window->hide().ok());
  ASSERT_TRUE(wait_for([&] { return !driver_->state(*window).shown; }));
  settle();
  // Run while hidden: the call only arrives if the page keeps running.
  ASSERT_TRUE(evaluate(*window, "zorvoBridge.invoke('hidden', window.kept)").ok());
  ASSERT_TRUE(wait_for([&] { return !calls_named("hidden").empty(); }));
  EXPECT_EQ(calls_named("hidden")[0].args, kept);

  ASSERT_TRUE(window->show().ok());
  ASSERT_TRUE(wait_for([&] { return driver_->state(*window).shown; }));
  settle();
  ASSERT_TRUE(evaluate(*window, "zorvoBridge.invoke('shown', window.kept)").ok());
  ASSERT_TRUE(wait_for([&] { return !calls_named("shown").empty(); }));
  EXPECT_EQ(calls_named("shown")[0].args, kept);
  // A reload would report "loaded" a second time.
  EXPECT_EQ(calls_named("loaded").size(), 1u);
}

ZORVO_FOR_EACH_BACKEND(Hide);

// One row of the show table; no row sets both minimize and maximize.
struct Presence {
  const char* name;
  bool minimize;
  bool maximize;
  bool hide_first;  // hidden, then shown again, as the tray does
};

void PrintTo(const Presence& c, std::ostream* out) { *out << c.name; }

const Presence presence_cases[] = {
    {"hidden", false, false, true},
    {"minimized", true, false, false},
    {"minimized_then_hidden", true, false, true},
    {"maximized", false, true, false},
    {"maximized_then_hidden", false, true, true},
};

using Show = BackendTableTest<Presence>;

TEST_P(Show, KeepsTheWindowMinimizedOrMaximizedAsTheUserLeftIt) {
  const Presence& c = the_case();
  // Each ability is required only by the rows that use it, so the "hidden" row runs on every
  // backend.
  if (c.minimize) ZORVO_REQUIRE(Ability::minimize);
  if (c.maximize) ZORVO_REQUIRE(Ability::maximize);
  start();
  platform::Window* window = open("index.html");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(wait_for([&] { return driver_->state(*window).shown; }));
  if (c.minimize) {
    ASSERT_TRUE(driver_->minimize(*window)) << "the window did not minimize";
  }
  if (c.maximize) {
    ASSERT_TRUE(driver_->maximize(*window)) << "the window did not maximize";
  }
  if (c.hide_first) {
    ASSERT_TRUE(window->hide().ok());
    ASSERT_TRUE(wait_for([&] { return !driver_->state(*window).shown; }));
  }

  // Show is called even without a hide; then it acts on a shown but minimized or maximized window
  // and must leave that state as it is.
  ASSERT_TRUE(window->show().ok());
  ASSERT_TRUE(wait_for([&] { return driver_->state(*window).shown; }));
  settle();
  // One snapshot, so all three checks see the same state.
  const WindowState state = driver_->state(*window);
  EXPECT_TRUE(state.shown);
  EXPECT_EQ(state.minimized, c.minimize);
  EXPECT_EQ(state.maximized, c.maximize);
}

ZORVO_FOR_EACH_BACKEND_AND_CASE(Show, presence_cases);

}  // namespace
}  // namespace zorvo::conformance
