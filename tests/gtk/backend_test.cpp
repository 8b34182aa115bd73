// The GTK backend on a real display and web engine: what reaches the engine
// from pages, what pages get back, and how windows and the loop behave.
// What every backend must show is the conformance suite's (tests/conformance).
#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>

#include "backend_fixture.h"
#include "context/shell_pages.h"
#include "zorvo/build_settings.h"

namespace zorvo::gtk::testing {
namespace {

using Bridge = BackendTest;

TEST_F(Bridge, RepliesSettleTheCallersPromise) {
  const std::vector<platform::Reply> replies = {
      platform::Reply::resolve(R"({"a":[1,"two"]})"),
      platform::Reply::resolve("null"),
      platform::Reply::reject("Command plugin:window|close not allowed by ACL"),
      platform::Reply::reject(""),
      platform::Reply::resolve("not json"),
  };
  sink_.answer = [&](const RecordedCall& call) {
    if (call.command != "ask") return platform::Reply::resolve("null");
    return replies.at(std::stoul(call.args.substr(call.args.find(':') + 1)));
  };
  start();
  open("replies.html");
  ASSERT_TRUE(wait_for([&] { return !sink_.calls_named("outcome").empty(); }));
  EXPECT_EQ(sink_.calls_named("outcome")[0].args,
            R"([{"ok":{"a":[1,"two"]}},{"ok":null},{"err":"Command plugin:window|close not allowed by ACL"},)"
            R"({"err":""},{"err":"the shell's reply is not JSON"}])");
}

// WebKit keeps a custom scheme's headers to itself (the response reports
// none), so the policy shows in what it blocks.
TEST_F(BackendTest, TheShellsPagesCarryThePolicy) {
  start("script-src 'self'");
  open("csp.html");
  ASSERT_TRUE(wait_for([&] { return !sink_.calls_named("external-ran").empty(); }));
  ASSERT_TRUE(wait_for_load());
  EXPECT_TRUE(sink_.calls_named("inline-ran").empty());
}

// The shell's own page for a page that keeps dying, under the policy the
// program serves it with: styled, and its retry loads the web app.
TEST_F(BackendTest, ThePageLostPageShowsUnderTheShellsPolicy) {
  start(context::content_security_policy, {}, &context::shell_pages);
  WebWindow& window = open(std::string(context::page_lost_path));
  ASSERT_TRUE(wait_for_load());
  ASSERT_TRUE(script(window, "const retry = document.getElementById('retry');"
                                   "zorvoBridge.invoke('retry', {href: retry.href, text: retry.textContent,"
                                   " background: getComputedStyle(retry).backgroundColor});")
                  .ok());
  ASSERT_TRUE(wait_for([&] { return !sink_.calls_named("retry").empty(); }));
  EXPECT_EQ(sink_.calls_named("retry")[0].args, R"({"href":")" + std::string(build::web_origin) +
                                                    R"j(/","text":"Try again","background":"rgb(51, 88, 212)"})j");
}

struct Served {
  const char* page;
  guint status;
};

class AssetScheme : public BackendTest, public ::testing::WithParamInterface<Served> {};

TEST_P(AssetScheme, ServesTheTableAndNothingElse) {
  start();
  WebWindow& window = open(GetParam().page);
  ASSERT_TRUE(wait_for_load());
  WebKitURIResponse* response = webkit_web_resource_get_response(webkit_web_view_get_main_resource(window.web_view()));
  EXPECT_EQ(webkit_uri_response_get_status_code(response), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Pages, AssetScheme,
                         ::testing::Values(Served{"index.html", 200}, Served{"missing.html", 404},
                                           Served{"index.html/", 404}));

// Registered so that only its own documents reach it: a remote page can
// neither read the shell's pages nor show one, in a frame or in its place.
TEST_F(BackendTest, RemoteDocumentsReachNothingOfTheShellsScheme) {
  start();
  WebWindow& window = open("index.html");
  ASSERT_TRUE(wait_for_load());
  webkit_web_view_load_html(window.web_view(), R"(<!doctype html><body><script>
    fetch('zorvo-shell://localhost/index.html').then(() => 'read', () => 'refused')
      .then((r) => zorvoBridge.invoke('fetch', r));
    const frame = document.createElement('iframe');
    frame.src = 'zorvo-shell://localhost/scripted.html?framed';
    document.body.append(frame);
    setTimeout(() => { location.href = 'zorvo-shell://localhost/scripted.html?top'; }, 300);
  </script>)",
                            "https://remote.example/");
  ASSERT_TRUE(wait_for([&] { return !sink_.calls_named("fetch").empty(); }));
  EXPECT_EQ(sink_.calls_named("fetch")[0].origin, "https://remote.example");
  EXPECT_EQ(sink_.calls_named("fetch")[0].args, R"("refused")");
  // The sink allows every navigation: only the engine stands in the way.
  wait_for([&] { return !sink_.calls_named("whoami").empty(); }, 3000);
  for (const auto& call : sink_.calls_named("whoami")) ADD_FAILURE() << "the shell's page loaded: " << call.args;
  EXPECT_STREQ(webkit_web_view_get_uri(window.web_view()), "https://remote.example/");
}

using Window = BackendTest;

// A script asked for while the page is being replaced (a deep link arriving
// right after a crash) must run in the replacement, not in the dead page.
TEST_F(Window, ALostPageIsReplacedAndScriptsWaitForTheReplacement) {
  start();
  WebWindow& window = open("index.html");
  ASSERT_TRUE(wait_for_load());
  webkit_web_view_terminate_web_process(window.web_view());
  ASSERT_TRUE(script(window, "zorvoBridge.invoke('where', location.href);").ok());
  ASSERT_TRUE(wait_for([&] { return !sink_.calls_named("where").empty(); }));
  EXPECT_EQ(sink_.pages_lost, 1);
  EXPECT_EQ(sink_.calls_named("where")[0].args, R"("zorvo-shell://localhost/second.html")");
  EXPECT_EQ(loads_.committed,
            (std::vector<std::string>{"zorvo-shell://localhost/index.html", "zorvo-shell://localhost/second.html"}));
}

TEST_F(Window, OpensWithItsTitleSizeAndMinimumSize) {
  start();
  WebWindow& window = open("index.html");
  ASSERT_TRUE(wait_for([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.gtk_window())); }));
  EXPECT_STREQ(gtk_window_get_title(window.gtk_window()), "Zorvo");
  int width = 0, height = 0;
  gtk_window_get_size(window.gtk_window(), &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 800);

  gtk_window_resize(window.gtk_window(), 500, 400);
  ASSERT_TRUE(wait_for([&] {
    gtk_window_get_size(window.gtk_window(), &width, &height);
    return width != 1280;
  }));
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
}

// Misspellings are marked in the languages of the user's locale that have a
// dictionary (the test machine has hunspell-en-us only).
TEST_F(Window, SpellCheckingFollowsTheLocalesLanguages) {
  const char* was = g_getenv("LANGUAGE");
  const std::string previous = was ? was : "";
  g_setenv("LANGUAGE", "de_DE:en_US:en:xx_YY", TRUE);
  start();
  WebWindow& window = open("index.html");
  if (was) g_setenv("LANGUAGE", previous.c_str(), TRUE); else g_unsetenv("LANGUAGE");
  WebKitWebContext* context = webkit_web_view_get_context(window.web_view());
  EXPECT_TRUE(webkit_web_context_get_spell_checking_enabled(context));
  const gchar* const* languages = webkit_web_context_get_spell_checking_languages(context);
  std::vector<std::string> kept;
  for (; languages != nullptr && *languages != nullptr; ++languages) kept.emplace_back(*languages);
  EXPECT_EQ(kept, std::vector<std::string>{"en_US"});
}

TEST_F(Window, KeyboardAndScrollZoomAreOff) {
  start();
  WebWindow& window = open("index.html");
  ASSERT_TRUE(wait_for_load());
  GtkWidget* view = GTK_WIDGET(window.web_view());
  for (guint key : {GDK_KEY_plus, GDK_KEY_equal, GDK_KEY_KP_Add, GDK_KEY_minus, GDK_KEY_KP_Subtract, GDK_KEY_0})
    gtk_test_widget_send_key(view, key, GDK_CONTROL_MASK);
  GdkEvent* scroll = gdk_event_new(GDK_SCROLL);
  scroll->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
  scroll->scroll.direction = GDK_SCROLL_UP;
  scroll->scroll.state = GDK_CONTROL_MASK;
  gdk_event_set_device(scroll, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(view, scroll);
  gdk_event_free(scroll);
  wait_for([] { return !g_main_context_pending(nullptr); });
  EXPECT_EQ(webkit_web_view_get_zoom_level(window.web_view()), 1.0);
}

using Navigation = BackendTest;

// main() points the desktop's default browser for http(s) at a script that
// appends each address it is given to this file.
std::string opened_in_browser() {
  std::ifstream log(std::string(g_get_user_data_dir()) + "/opened.log");
  std::stringstream text;
  text << log.rdbuf();
  return text.str();
}

TEST_F(Navigation, NewWindowRequestsAreReportedAndOpenNeitherAWindowNorTheBrowser) {
  start();
  WebWindow& window = open("index.html");
  // Popups need no user gesture here, so the page's own window.open and
  // form reach the engine's new-window path.
  g_object_set(webkit_web_view_get_settings(window.web_view()), "javascript-can-open-windows-automatically", TRUE,
               nullptr);
  ASSERT_TRUE(script(window, "location.href = 'open.html';").ok());
  ASSERT_TRUE(wait_for([&] { return !sink_.calls_named("opened").empty() && sink_.new_windows.size() == 2; }));
  std::vector<std::string> targets;
  for (const auto& request : sink_.new_windows) {
    targets.push_back(request.target);
    EXPECT_FALSE(request.user_gesture);
    // WebKitGTK does not tell which document asked.
    EXPECT_EQ(request.requester_origin, "");
  }
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<std::string>{"https://example.invalid/form?q=1", "https://example.invalid/new-tab"}));
  EXPECT_STREQ(webkit_web_view_get_uri(window.web_view()), "zorvo-shell://localhost/open.html");
  std::vector<std::string> shown;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next)
    if (gtk_widget_get_visible(GTK_WIDGET(item->data))) shown.emplace_back(G_OBJECT_TYPE_NAME(item->data));
  g_list_free(toplevels);
  EXPECT_EQ(shown, std::vector<std::string>{"GtkWindow"});
  EXPECT_EQ(opened_in_browser(), "");
}

// The engine names the frame of a navigation only with its response: the
// top-level document's are reported again as such, a frame's never.
TEST_F(Navigation, TheTopLevelDocumentsNavigationsAreReportedAsTopAndFramesNever) {
  start();
  open("navigate.html");
  ASSERT_TRUE(wait_for([&] { return !sink_.calls_named("whoami").empty(); }));
  std::map<std::string, std::vector<std::string>> reports;
  for (const auto& request : sink_.navigations) {
    const char* frame = request.frame == platform::NavigationFrame::top       ? "top"
                        : request.frame == platform::NavigationFrame::unknown ? "unknown"
                                                                               : "sub";
    reports[request.target].push_back(std::string(frame) + (request.committed ? " committed" : "") +
                                      (request.by_shell ? " by shell" : ""));
  }
  EXPECT_EQ(reports, (std::map<std::string, std::vector<std::string>>{
                         {"zorvo-shell://localhost/navigate.html",
                          {"unknown by shell", "top by shell", "top committed by shell"}},
                         {"zorvo-shell://localhost/second.html", {"unknown"}},
                         {"zorvo-shell://localhost/scripted.html?top", {"unknown", "top", "top committed"}},
                     }));
}

struct Refused {
  const char* name;
  const char* script;  // run in index.html once it has loaded
  std::function<bool(const platform::NavigationRequest&)> refuse;
  std::vector<std::string> committed;
};

class RefusedNavigation : public BackendTest, public ::testing::WithParamInterface<Refused> {};

// What the sink refuses never replaces the page, at whichever report; a
// document refused at its commit is taken back.
TEST_P(RefusedNavigation, LeavesThePageInPlace) {
  sink_.judge = [](const platform::NavigationRequest& request) {
    return GetParam().refuse(request) ? platform::NavigationVerdict::refuse : platform::NavigationVerdict::allow;
  };
  start();
  WebWindow& window = open("index.html");
  ASSERT_TRUE(wait_for_load());
  const std::size_t before = sink_.navigations.size();
  if (std::string_view(GetParam().script).starts_with("file:"))
    webkit_web_view_load_uri(window.web_view(), GetParam().script);  // what a file dropped on the view asks for
  else
    ASSERT_TRUE(script(window, GetParam().script).ok());
  ASSERT_TRUE(wait_for([&] {
    for (std::size_t i = before; i < sink_.navigations.size(); ++i)
      if (GetParam().refuse(sink_.navigations[i])) return true;
    return false;
  }));
  wait_for([&] { return loads_.committed.size() == GetParam().committed.size(); }, 3000);
  ASSERT_TRUE(script(window, "zorvoBridge.invoke('still', location.href)").ok());
  ASSERT_TRUE(wait_for([&] { return !sink_.calls_named("still").empty(); }));
  EXPECT_EQ(sink_.calls_named("still")[0].args, R"("zorvo-shell://localhost/index.html")");
  EXPECT_EQ(loads_.committed, GetParam().committed);
}

const std::string index_page = "zorvo-shell://localhost/index.html";

INSTANTIATE_TEST_SUITE_P(
    Reports, RefusedNavigation,
    ::testing::Values(
        Refused{"FileAtOnce", "file:///etc/hostname",
                [](const platform::NavigationRequest& r) { return r.target.starts_with("file:"); },
                {index_page}},
        Refused{"TopLevelAtItsResponse", "location.href = 'second.html';",
                [](const platform::NavigationRequest& r) {
                  return r.frame == platform::NavigationFrame::top && r.target.ends_with("second.html");
                },
                {index_page}},
        Refused{"BlankAtItsCommit", "location.href = 'about:blank';",
                [](const platform::NavigationRequest& r) { return r.committed && r.target == "about:blank"; },
                {index_page, "about:blank", index_page}}),
    [](const auto& info) { return std::string(info.param.name); });

// A session that ends the program while it starts (the signal comes before
// the loop runs) gets an orderly end with 0, and no window is made.
TEST_F(BackendTest, ATerminationSignalWhileStartingEndsTheLoopBeforeItIsReady) {
  make_backend();
  std::raise(SIGTERM);
  start();
  bool ready = false;
  EXPECT_EQ(backend_->run_event_loop([&] { ready = true; }), 0);
  EXPECT_FALSE(ready);
}

TEST_F(BackendTest, TerminationSignalEndsTheLoopWithStatusZero) {
  start();
  EXPECT_EQ(backend_->run_event_loop([] { std::raise(SIGTERM); }), 0);
}

TEST(NoDisplay, StartFailsSayingSo) {
  if (g_getenv("DISPLAY") != nullptr || g_getenv("WAYLAND_DISPLAY") != nullptr)
    GTEST_SKIP() << "runs only without a display";
  static char program[] = "zorvo-gtk-tests";
  static char* argv[] = {program, nullptr};
  Backend backend(1, argv);
  RecordingSink sink;
  const auto started = backend.start(context::AppContext{}, platform::PageSetup{}, sink);
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.error().text.find("display"), std::string::npos) << started.error().text;
}

}  // namespace
}  // namespace zorvo::gtk::testing
