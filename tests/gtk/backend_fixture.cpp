/*
 * Serves a fixed table of pages from the shell's scheme, and each page reports through the bridge
 * so tests can read the calls the sink records. BackendTest makes the backend when needed and
 * starts it with a page setup that answers asset requests from that table under a given policy. It
 * then opens a window on one of those pages. A load-changed handler fills loads_ with committed
 * URIs and a finished flag, and wait_for turns the default main context until a condition holds or
 * time runs out.
 */
#include "backend_fixture.h"

#include <cstdint>
#include <span>

#include "shell/page_scripts.h"
#include "shell/shell_origin.h"

namespace zorvo::gtk::testing {
namespace {

// Views the literal's bytes in place without copying; string literals live for the whole program,
// so the spans kept in pages stay valid.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

constexpr std::string_view html = "text/html";

// Each page reports through the bridge; the tests read the calls.
const context::Asset pages[] = {
    {"index.html", bytes("<!doctype html><title>index</title><p>index"), html},
    {"second.html", bytes("<!doctype html><title>second</title><p>second"), html},
    {"scripted.html", bytes("<!doctype html><script>zorvoBridge.invoke('whoami', {frame: location.href})</script>"),
     html},
    {"replies.html", bytes(R"(<!doctype html><script>
  (async () => {
    const outcomes = [];
    for (let i = 0; i < 5; i++) {
      try { outcomes.push({ ok: await zorvoBridge.invoke('ask', { i }) }); }
      catch (e) { outcomes.push({ err: e }); }
    }
    zorvoBridge.invoke('outcome', outcomes);
  })();
</script>)"),
     html},
    {"csp.html", bytes(R"(<!doctype html><script>zorvoBridge.invoke('inline-ran')</script>
<script src="csp.js"></script>)"),
     html},
    {"csp.js", bytes("zorvoBridge.invoke('external-ran')"), "text/javascript"},
    {"open.html", bytes(R"(<!doctype html>
<form target="_blank" action="https://example.invalid/form"><input name="q" value="1"></form><script>
  window.open('https://example.invalid/new-tab');
  document.forms[0].submit();
  zorvoBridge.invoke('opened');
</script>)"),
     html},
    {"navigate.html", bytes(R"(<!doctype html><iframe src="second.html"></iframe><script>
  document.querySelector('iframe').onload = () => setTimeout(() => { location.href = 'scripted.html?top'; }, 100);
</script>)"),
     html},
};

const context::AssetTable assets{pages, {}};

}  // namespace

// Keeps arrival order; returns an empty vector when no call matches.
std::vector<RecordedCall> RecordingSink::calls_named(std::string_view command) const {
  std::vector<RecordedCall> named;
  for (const auto& call : calls)
    if (call.command == command) named.push_back(call);
  return named;
}

bool wait_for(const std::function<bool()>& done, int timeout_ms) {
  // Monotonic time is in microseconds, so the default 15000 ms sets the deadline 15,000,000 µs
  // ahead.
  const gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    // The iteration does not block; when nothing was dispatched, a 2 ms sleep keeps the loop from
    // spinning hot.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

void BackendTest::make_backend() {
  // Static so argv outlives this call; argc is 1, counting only the program name.
  static char program[] = "zorvo-gtk-tests";
  static char* argv[] = {program, nullptr};
  backend_ = std::make_unique<Backend>(1, argv);
}

void BackendTest::start(std::string_view policy, std::vector<std::string_view> init_scripts,
                        const context::AssetTable* served) {
  if (!backend_) make_backend();
  static const context::AppContext app_context{};
  // The shell's own bridge script: the backend carries it.
  const platform::PageSetup setup{std::move(init_scripts), shell::bridge_script, shell::shell_origin,
                                  shell::asset_responder(served ? *served : assets, policy)};
  ASSERT_TRUE(backend_->start(app_context, setup, sink_).ok());
}

WebWindow& BackendTest::open(std::string_view page) {
  // The program's own window definition, on a page of the fixture's.
  static const auto built_in = context::make_app_context();
  // Copies the first configured window and replaces only its URL; at(0) throws if none is
  // configured.
  context::WindowConfig config = built_in->config.windows.at(0);
  config.url = *url::Url::parse(std::string("zorvo-shell://localhost/") + std::string(page));
  WebWindow* created = nullptr;
  // Set before the window exists so navigations reported during creation are credited; without a
  // page, on_navigation only judges.
  sink_.page.emplace(std::string(config.url.href()));
  backend_->create_window(config, [&](Result<platform::Window*> window) {
    ASSERT_TRUE(window.ok()) << window.error().text;
    created = static_cast<WebWindow*>(window.value());
  });
  EXPECT_NE(created, nullptr);
  auto& opened = *created;
  g_signal_connect(opened.web_view(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, LoadLog* log) {
                     if (event == WEBKIT_LOAD_COMMITTED) log->committed.emplace_back(webkit_web_view_get_uri(view));
                     // Overwritten on every event, so it describes only the latest load: started
                     // gives false, finished gives true.
                     log->finished = event == WEBKIT_LOAD_FINISHED;
                   }),
                   &loads_);
  return opened;
}

bool BackendTest::wait_for_load() {
  return wait_for([&] { return loads_.finished; });
}

}  // namespace zorvo::gtk::testing
