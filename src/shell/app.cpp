#include "shell/app.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "shell/engine.h"

namespace zorvo::shell {

// --- WindowRef: every operation looks the window up again when it runs.

namespace {

template <class Op>
Status with_window(Engine* engine, const std::string& label, Op op) {
  return engine->on_main([engine, label, op]() -> Status {
    platform::Window* window = engine->backend().find_window(label);
    if (window == nullptr) return Error{"window `" + label + "` not found"};
    return op(*window);
  });
}

}  // namespace

Status WindowRef::show() const { return with_window(engine_, label_, [](platform::Window& w) { return w.show(); }); }
Status WindowRef::hide() const { return with_window(engine_, label_, [](platform::Window& w) { return w.hide(); }); }
Status WindowRef::focus() const { return with_window(engine_, label_, [](platform::Window& w) { return w.focus(); }); }
Status WindowRef::evaluate_script(std::string script) const {
  return with_window(engine_, label_,
                     [script = std::move(script)](platform::Window& w) { return w.evaluate_script(script); });
}

Status DeepLinkState::register_scheme(std::string_view scheme) const {
  return engine_->backend().register_url_scheme(scheme, engine_->context().config);
}

// --- AppHandle

std::optional<WindowRef> AppHandle::get_window(std::string_view label) const {
  platform::Backend& backend = engine_->backend();
  if (backend.on_main_thread()) {
    if (backend.find_window(label) == nullptr) return std::nullopt;
  } else {
    // Off the main thread only the configuration may be read; the posted
    // operations look the window up when they run.
    const auto& windows = engine_->context().config.windows;
    if (std::none_of(windows.begin(), windows.end(), [&](const auto& w) { return w.label == label; }))
      return std::nullopt;
  }
  return WindowRef(engine_, std::string(label));
}

void AppHandle::exit(int code) const {
  Engine* engine = engine_;
  (void)engine->on_main([engine, code] {
    engine->backend().request_exit(code);
    return Status::success();
  });
}

void AppHandle::listen(std::string event, std::function<void(std::string_view)> listener) const {
  engine_->listen(std::move(event), std::move(listener));
}
void AppHandle::emit(std::string_view event, std::string_view payload) const { engine_->emit(event, payload); }
DeepLinkState* AppHandle::deep_link() const { return engine_->deep_link(); }
const context::AppContext& AppHandle::context() const { return engine_->context(); }
Status AppHandle::open_url(std::string_view url) const { return engine_->backend().open_url(url); }
Status AppHandle::create_tray(platform::TrayIcon icon) const { return engine_->backend().create_tray(std::move(icon)); }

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
  auto engine = std::make_unique<Engine>(backend, std::move(context), std::move(facilities_), std::move(setup_),
                                         std::move(window_event_handlers_), std::move(command_handler_));
  auto initialised = engine->initialise();
  if (!initialised) return initialised.error();
  // A process that handed over runs nothing further.
  if (!*initialised) return App(nullptr);
  return App(std::move(engine));
}

// --- The context thread

namespace {

struct ContextJob {
  const std::function<Result<context::AppContext>()>* make;
  std::optional<Result<context::AppContext>> result;
  std::string failure;
};

void* produce(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->result.emplace((*job->make)());
  } catch (const std::exception& e) {
    job->failure = e.what();
  }
  return nullptr;
}

}  // namespace

std::optional<context::AppContext> produce_context(
    const std::function<Result<context::AppContext>()>& make_context) {
  ContextJob job{&make_context, std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  const int error = pthread_create(&thread, &attr, produce, &job);
  pthread_attr_destroy(&attr);
  if (error != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(error));
    return std::nullopt;
  }
  // The OS keeps 15 bytes of a thread's name.
  const std::string os_name(context_thread_name.substr(0, 15));
  pthread_setname_np(thread, os_name.c_str());
  pthread_join(thread, nullptr);

  if (job.result && job.result->ok()) return std::move(job.result->value());
  std::fprintf(stderr, "%s\nthe generated Vexil `Context` panicked during creation\n",
               job.result ? job.result->error().text.c_str() : job.failure.c_str());
  return std::nullopt;
}

}  // namespace zorvo::shell
