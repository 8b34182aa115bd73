/*
 * Implements the program-facing handles over Engine. WindowRef and AppHandle forward to the
 * engine, and window operations go through Engine::on_main, which looks the window up by label
 * each time one runs. Builder gathers the facilities, setup hook, window-event handlers and
 * command handler and moves them into one Engine. That engine's initialise decides whether this
 * process runs or has handed its launch over. produce_context builds the application context on a
 * thread of its own and prints any failure to stderr.
 */
#include "shell/app.h"

#include <cstdio>
#include <exception>

#include "platform/thread.h"
#include "shell/engine.h"

namespace zorvo::shell {

// --- WindowRef: every operation looks the window up again when it runs.

namespace {

// The label and op are captured by value because on_main may run the lambda later. The window is
// found when the operation runs rather than when it is asked for, so a window closed in between
// yields a not-found error.
template <class Op>
Status with_window(Engine* engine, const std::string& label, Op op) {
  return engine->on_main([engine, label, op]() -> Status {
    platform::Window* window = engine->find_window(label);
    if (window == nullptr) return Error{"window `" + label + "` not found"};
    return op(*window);
  });
}

}  // namespace

AppHandle WindowRef::app() const { return AppHandle(engine_); }
Status WindowRef::show() const { return with_window(engine_, label_, [](platform::Window& w) { return w.show(); }); }
Status WindowRef::hide() const { return with_window(engine_, label_, [](platform::Window& w) { return w.hide(); }); }
Status WindowRef::restore() const {
  return with_window(engine_, label_, [](platform::Window& w) { return w.restore(); });
}
Status WindowRef::focus() const { return with_window(engine_, label_, [](platform::Window& w) { return w.focus(); }); }
Status WindowRef::evaluate_script(std::string script) const {
  // The engine pointer is copied and the label and script are moved into the lambda, so the posted
  // operation does not refer to this WindowRef.
  Engine* engine = engine_;
  return engine->on_main([engine, label = label_, script = std::move(script)] {
    return engine->evaluate_script(label, script);
  });
}

Status DeepLinkState::register_scheme(std::string_view scheme) const {
  return engine_->backend().register_url_scheme(scheme, engine_->context().config);
}

// --- AppHandle

std::optional<WindowRef> AppHandle::get_window(std::string_view label) const {
  platform::Backend& backend = engine_->backend();
  // On the main thread the live windows decide, so a configured window that is already closed
  // gives nothing.
  if (backend.on_main_thread()) {
    if (engine_->find_window(label) == nullptr) return std::nullopt;
  } else {
    // Off the main thread only the configuration may be read; the posted
    // operations look the window up when they run.
    const auto& windows = engine_->context().config.windows;
    // Off the main thread any configured label is accepted, even one whose window is closed; its
    // operations then find nothing when they run.
    if (std::none_of(windows.begin(), windows.end(), [&](const auto& w) { return w.label == label; }))
      return std::nullopt;
  }
  return WindowRef(engine_, std::string(label));
}

// The exit is posted to the main thread, and the Status from on_main is discarded, so exit reports
// nothing to its caller.
void AppHandle::exit(int code) const {
  Engine* engine = engine_;
  (void)engine->on_main([engine, code] {
    engine->exit(code);
    return Status::success();
  });
}

void AppHandle::listen(std::string event, std::function<void(std::string_view)> listener) const {
  engine_->listen(std::move(event), std::move(listener));
}
void AppHandle::emit(std::string_view event, std::string_view payload) const { engine_->emit(event, payload); }
DeepLinkState* AppHandle::deep_link() const { return engine_->deep_link(); }
const context::AppContext& AppHandle::context() const { return engine_->context(); }
Status AppHandle::open_url(std::string_view url) const { return engine_->open_in_browser(url); }
Status AppHandle::create_tray(platform::TrayIcon icon) const { return engine_->add_tray(std::move(icon)); }
bool AppHandle::tray_on_desktop() const { return engine_->tray_on_desktop(); }

// --- App and Builder

App::App(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

int App::run() { return engine_ ? engine_->run() : 0; }
AppHandle App::handle() const { return AppHandle(engine_.get()); }

Builder& Builder::plugin(Facility facility) {
  facilities_.push_back(std::move(facility));
  return *this;
}
// setup keeps only the last hook given, as invoke_handler does with its handler; plugin and
// on_window_event accumulate.
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
  window_event_handlers_.push_back(std::move(handler));
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  command_handler_ = std::move(handler);
  return *this;
}

Result<App> Builder::build(platform::Backend& backend, context::AppContext context) {
  // Every collected member is moved into the engine, which leaves the builder's members moved-from
  // after build.
  auto engine = std::make_unique<Engine>(backend, std::move(context), std::move(facilities_), std::move(setup_),
                                         std::move(window_event_handlers_), std::move(command_handler_));
  auto initialised = engine->initialise();
  // An error from initialise aborts the build; a false value means the launch went to the running
  // instance.
  if (!initialised) return initialised.error();
  // A process that handed over runs nothing further.
  if (!*initialised) return App(nullptr);
  return App(std::move(engine));
}

// --- The context thread

std::optional<context::AppContext> produce_context(
    const std::function<Result<context::AppContext>()>& make_context) {
  // The result is optional because make_context may throw before producing one; failure keeps the
  // exception's text for that case.
  std::optional<Result<context::AppContext>> result;
  std::string failure;
  // result and failure are captured by reference and read once run_on_thread has returned.
  const Status started = platform::run_on_thread(context_thread_name, 8 * 1024 * 1024, [&] {
    try {
      result.emplace(make_context());
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  if (!started) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", started.error().text.c_str());
    return std::nullopt;
  }
  // Success hands the context over. Otherwise the text printed is the returned error or, when
  // make_context threw, the exception's message.
  if (result && result->ok()) return std::move(result->value());
  std::fprintf(stderr, "%s\nthe generated Vexil `Context` panicked during creation\n",
               result ? result->error().text.c_str() : failure.c_str());
  return std::nullopt;
}

}  // namespace zorvo::shell
