/*
 * Implements the fixture that harness.h declares. Registration objects fill a process-wide list of
 * named drivers, which the test macros read back. The sink records page calls, close requests and
 * credited navigations, and answers as the shell would. A Harness makes the driver and then the
 * backend in begin, starts the backend, opens windows and runs scripts, and destroys both in end.
 * Every wait goes through the driver's pump_until.
 */
#include "harness.h"

#include "pages.h"
#include "shell/page_scripts.h"
#include "shell/shell_origin.h"

namespace zorvo::conformance {
namespace {

// A function-local static, so Registration objects in other files can append to it during their
// own static initialisation, whatever order the files are initialised in.
std::vector<NamedDriver>& drivers() {
  static std::vector<NamedDriver> all;
  return all;
}

// Inline scripts and frames of the pages' own.
constexpr std::string_view permissive_policy = "default-src 'self' 'unsafe-inline' data:";

}  // namespace

Registration::Registration(std::string name, MakeDriver make) {
  drivers().push_back({std::move(name), std::move(make)});
}

const std::vector<NamedDriver>& registered_drivers() { return drivers(); }

// Returns copies, so a test can keep the result while more calls are recorded.
std::vector<RecordedCall> RecordingSink::calls_named(std::string_view command) const {
  std::vector<RecordedCall> named;
  for (const auto& call : calls)
    if (call.command == command) named.push_back(call);
  return named;
}

// A call whose document no longer holds its frame is rejected with gone_text; the stale-document
// test reads that rejection in the page as a refusal.
void RecordingSink::on_page_call(platform::PageCall call) {
  calls.push_back({call.command, call.args, call.window_label, call.webview_label, call.origin, call.current, call.document});
  call.respond(call.current ? platform::Reply::resolve("null") : platform::Reply::reject(std::string(gone_text)));
}

// Only close requests are counted; setting veto_close keeps the window open.
void RecordingSink::on_window_event(platform::Window&, platform::WindowEvent& event) {
  if (event.kind != platform::WindowEvent::Kind::close_requested) return;
  ++close_requests;
  if (veto_close) event.veto_close();
}

void RecordingSink::on_window_destroyed(platform::Window& window) {
  ++destroyed;
  windows.forget(window);
}

// The window's page credits the request before it is stored, and the page's own answer is
// returned, so the registry can track commits as the shell does.
platform::NavigationAnswer RecordingSink::on_navigation(platform::Window& window,
                                                        const platform::NavigationRequest& request) {
  shell::WindowPage* page = windows.page(window.label());
  if (page == nullptr) {
    ADD_FAILURE() << "a navigation in a window the shell never asked for";
    return {platform::NavigationVerdict::refuse, {}};
  }
  navigations.push_back(page->credited(request));
  return page->answer(window, navigations.back(), platform::NavigationVerdict::allow);
}

std::string RecordingSink::on_page_lost(platform::Window&) {
  ADD_FAILURE() << "a page was lost";
  return "about:blank";
}

// The driver comes first because it is what makes the backend.
void Harness::begin(const NamedDriver& driver) {
  driver_ = driver.make();
  backend_ = driver_->make_backend();
}

// The backend goes first: it may still call into the driver's display.
void Harness::end() {
  backend_.reset();
  driver_.reset();
}

void Harness::start(std::vector<std::string_view> init_scripts) {
  static const context::AppContext app_context{};
  const platform::PageSetup setup{std::move(init_scripts), shell::bridge_script, shell::shell_origin,
                                  shell::asset_responder(pages, permissive_policy)};
  const Status started = backend_->start(app_context, setup, sink_);
  ASSERT_TRUE(started.ok()) << started.error().text;
}

std::string Harness::address(std::string_view page) const {
  return shell::shell_origin.serialised() + "/" + std::string(page);
}

platform::Window* Harness::open(std::string_view page) {
  // The program's own window definition, on a page of the suite's.
  static const auto built_in = context::make_app_context();
  context::WindowConfig config = built_in->config.windows.at(0);
  config.url = *url::Url::parse(address(page));
  // Shared with the callback: an engine that answers after the timeout
  // must not write into this frame.
  auto created = std::make_shared<std::optional<Result<platform::Window*>>>();
  // The label is reserved before the backend is asked; the callback releases it again if creation
  // fails.
  if (Status reserved = sink_.windows.reserve(config.label, std::string(config.url.href())); !reserved) {
    ADD_FAILURE() << reserved.error().text;
    return nullptr;
  }
  backend_->create_window(config, [created, backend = backend_.get(), &windows = sink_.windows,
                                   label = std::string(config.label)](Result<platform::Window*> window) {
    EXPECT_FALSE(created->has_value()) << "the window's creation was reported twice";
    EXPECT_TRUE(backend->on_main_thread());
    if (window)
      windows.created(**window);
    else
      windows.release(label);
    *created = std::move(window);
  });
  // Waits at most the default 20 seconds; a late callback then writes only into the shared
  // optional.
  if (!wait_for([&] { return created->has_value(); })) {
    ADD_FAILURE() << "the window was never created";
    return nullptr;
  }
  auto& window = **created;
  if (!window.ok()) {
    ADD_FAILURE() << window.error().text;
    return nullptr;
  }
  return window.value();
}

Status Harness::evaluate(platform::Window& window, std::string_view script) {
  shell::WindowPage* page = sink_.windows.page(window.label());
  // An unknown label fails without reaching the backend.
  if (page == nullptr) return Error{"no such window"};
  return page->evaluate_script(window, script);
}

// Delegates to the driver; the memory driver returns as soon as no posted task is left, whatever
// the timeout.
bool Harness::wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return driver_->pump_until(done, timeout);
}

}  // namespace zorvo::conformance
