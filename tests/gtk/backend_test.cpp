// The GTK backend on a real display and web engine: what reaches the engine
// from pages, what pages get back, and how windows and the loop behave.
#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "backend_fixture.h"

namespace zorvo::gtk::testing {
namespace {

using Bridge = BackendTest;

TEST_F(Bridge, EachCallCarriesTheCallingFramesOwnDocument) {
  start();
  open("frames.html");
  ASSERT_TRUE(wait_for([&] { return sink_.calls_named("whoami").size() == 3; }));

  std::vector<std::string> origins;
  for (const auto& call : sink_.calls_named("whoami")) {
    EXPECT_EQ(call.window_label, "main");
    EXPECT_EQ(call.webview_label, "main");
    origins.push_back(call.origin);
  }
  std::sort(origins.begin(), origins.end());
  // The top page's call names its own document although its arguments claim
  // another origin and it tried to replace the bridge first.
  EXPECT_EQ(origins[0], "about:srcdoc");
  EXPECT_TRUE(origins[1].starts_with("data:text/html,")) << origins[1];
  EXPECT_EQ(origins[2], "zorvo-shell://localhost/frames.html");
  const auto top = std::find_if(sink_.calls.begin(), sink_.calls.end(),
                                [](const auto& call) { return call.origin.starts_with("zorvo-shell:"); });
  EXPECT_EQ(top->args, R"({"origin":"https://forged.example/"})");
}

TEST_F(Bridge, BridgeKeptFromAReplacedDocumentIsRefused) {
  start();
  open("stale.html");
  ASSERT_TRUE(wait_for([&] { return !sink_.calls_named("outcome").empty(); }));
  EXPECT_EQ(sink_.calls_named("outcome")[0].args, R"("the calling document is gone")");
  EXPECT_TRUE(sink_.calls_named("whoami").empty());
}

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

TEST_F(BackendTest, InitScriptsRunInOrderInEveryFrameAfterTheBridgeBeforeThePage) {
  start(permissive_policy, {"window.order = ['first', typeof window.zorvoBridge];", "window.order.push('second');"});
  open("order.html");
  ASSERT_TRUE(wait_for([&] { return sink_.calls_named("order").size() == 2; }));
  for (const auto& call : sink_.calls_named("order")) EXPECT_EQ(call.args, R"(["first","object","second"])");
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

using Window = BackendTest;

TEST_F(Window, ScriptsRequestedBeforeTheFirstCommitRunInTheLoadedPageInOrder) {
  start();
  WebWindow& window = open("index.html");
  ASSERT_TRUE(window.evaluate_script("window.seen = [location.href];").ok());
  ASSERT_TRUE(window.evaluate_script("window.seen.push(document.title === '' ? 'early' : 'late');").ok());
  ASSERT_TRUE(window.evaluate_script("zorvoBridge.invoke('seen', window.seen);").ok());
  ASSERT_TRUE(wait_for([&] { return !sink_.calls_named("seen").empty(); }));
  EXPECT_TRUE(sink_.calls_named("seen")[0].args.starts_with(R"(["zorvo-shell://localhost/index.html",)"))
      << sink_.calls_named("seen")[0].args;

  ASSERT_TRUE(window.evaluate_script("zorvoBridge.invoke('later', location.href);").ok());
  ASSERT_TRUE(wait_for([&] { return !sink_.calls_named("later").empty(); }));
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

class CloseRequest : public BackendTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CloseRequest, AVetoedCloseKeepsTheWindowOtherwiseItIsGone) {
  sink_.veto_close = GetParam();
  start();
  WebWindow& window = open("index.html");
  ASSERT_TRUE(wait_for([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.gtk_window())); }));
  gtk_window_close(window.gtk_window());
  ASSERT_TRUE(wait_for([&] { return sink_.close_requests == 1; }));
  ASSERT_TRUE(wait_for([] { return !g_main_context_pending(nullptr); }));
  EXPECT_EQ(backend_->find_window("main") != nullptr, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Vetoed, CloseRequest, ::testing::Bool());

using Navigation = BackendTest;

// main() points the desktop's default browser for http(s) at a script that
// appends each address it is given to this file.
std::string opened_in_browser() {
  std::ifstream log(std::string(g_get_user_data_dir()) + "/opened.log");
  std::stringstream text;
  text << log.rdbuf();
  return text.str();
}

TEST_F(Navigation, NewWindowRequestsGoToTheDefaultBrowserNeverIntoASecondWindow) {
  start();
  WebWindow& window = open("index.html");
  // Popups need no user gesture here, so the page's own window.open reaches
  // the policy.
  g_object_set(webkit_web_view_get_settings(window.web_view()), "javascript-can-open-windows-automatically", TRUE,
               nullptr);
  ASSERT_TRUE(window.evaluate_script("location.href = 'open.html';").ok());
  ASSERT_TRUE(wait_for([&] { return !sink_.calls_named("opened").empty(); }));
  ASSERT_TRUE(wait_for([] { return !opened_in_browser().empty(); }));
  EXPECT_EQ(opened_in_browser(), "https://example.invalid/new-tab\n");
  EXPECT_STREQ(webkit_web_view_get_uri(window.web_view()), "zorvo-shell://localhost/open.html");
  std::vector<std::string> shown;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next)
    if (gtk_widget_get_visible(GTK_WIDGET(item->data))) shown.emplace_back(G_OBJECT_TYPE_NAME(item->data));
  g_list_free(toplevels);
  EXPECT_EQ(shown, std::vector<std::string>{"GtkWindow"});
}

TEST_F(Navigation, FileAddressesNeverReplaceThePage) {
  start();
  WebWindow& window = open("index.html");
  ASSERT_TRUE(wait_for_load());
  // What a file dropped on the view asks for.
  loads_.finished = false;
  webkit_web_view_load_uri(window.web_view(), "file:///etc/hostname");
  wait_for([&] { return loads_.finished; }, 3000);
  EXPECT_EQ(loads_.committed, std::vector<std::string>{"zorvo-shell://localhost/index.html"});
  EXPECT_STREQ(webkit_web_view_get_uri(window.web_view()), "zorvo-shell://localhost/index.html");
}

TEST_F(BackendTest, PostedTasksRunInOrderOnTheMainThreadAndTheLoopReturnsTheExitCode) {
  start();
  std::vector<int> order;
  bool main_thread_everywhere = true;
  std::thread worker([&] {
    EXPECT_FALSE(backend_->on_main_thread());
    for (int i = 0; i < 50; ++i)
      backend_->post_to_main([&, i] {
        main_thread_everywhere = main_thread_everywhere && backend_->on_main_thread();
        order.push_back(i);
      });
  });
  worker.join();
  const int code = backend_->run_event_loop([&] {
    order.push_back(-1);
    backend_->post_to_main([&] { backend_->request_exit(7); });
  });
  EXPECT_EQ(code, 7);
  ASSERT_EQ(order.size(), 51u);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end() - 1));
  EXPECT_EQ(order.back(), -1);
  EXPECT_TRUE(main_thread_everywhere);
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
