// The window shell: the platform-neutral engine that every backend shares.
// The program hands it facilities, hooks and handlers; it initialises the
// facilities in registration order, creates the configured windows when the
// event loop is ready, runs the setup hook once, and routes page calls
// through the grant check.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "context/app_context.h"
#include "platform/backend.h"

namespace zorvo::shell {

class Engine;
class AppHandle;

// A window found by its label. Operations requested from a thread other than
// the main thread are posted there and carried out in order; their results
// are then dropped (reported as success).
class WindowRef {
 public:
  WindowRef(Engine* engine, std::string label) : engine_(engine), label_(std::move(label)) {}
  const std::string& label() const { return label_; }
  AppHandle app() const;
  Status show() const;
  Status hide() const;
  Status restore() const;
  Status focus() const;
  Status evaluate_script(std::string script) const;

 private:
  Engine* engine_;
  std::string label_;
};

// The deep-link facility's state, reached through the application handle.
class DeepLinkState {
 public:
  explicit DeepLinkState(Engine* engine) : engine_(engine) {}
  // Makes this program the current user's handler for the scheme.
  Status register_scheme(std::string_view scheme) const;
  // The links of the last qualifying launch (as serialised URLs).
  const std::vector<std::string>& current() const { return current_; }

 private:
  friend class Engine;
  Engine* engine_;
  std::vector<std::string> current_;
  // What the link check announced before anyone listened, oldest first: a
  // start's own link, and links handed over while the window was still
  // being created.
  std::vector<std::string> unheard_;
};

// Cheap, copyable reference to the running application.
class AppHandle {
 public:
  explicit AppHandle(Engine* engine) : engine_(engine) {}
  std::optional<WindowRef> get_window(std::string_view label) const;
  // Thread-safe.
  void exit(int code) const;
  void listen(std::string event, std::function<void(std::string_view payload)> listener) const;
  void emit(std::string_view event, std::string_view payload) const;
  // Facility state; nullptr when the facility was not registered.
  DeepLinkState* deep_link() const;
  const context::AppContext& context() const;
  // The URL opener facility.
  Status open_url(std::string_view url) const;
  // Shows a tray icon, which the application keeps until its loop has ended.
  Status create_tray(platform::TrayIcon icon) const;
  // Whether a tray icon of the application is on the desktop now, where the
  // user can bring a hidden window back from.
  bool tray_on_desktop() const;

 private:
  Engine* engine_;
};

using SecondLaunchCallback = std::function<void(AppHandle, const std::vector<std::string>& arguments,
                                                const std::string& working_directory)>;

// Facilities, with their options.
struct UrlOpener {
  bool intercept_links = false;  // take new-tab link clicks to the default browser
};
struct Notifications {
  // A click on one of the page's notifications, before the page hears of it.
  std::function<void(AppHandle)> on_click;
};
struct SingleInstance {
  SecondLaunchCallback on_second_launch;
};
struct DeepLink {};
using Facility = std::variant<UrlOpener, Notifications, SingleInstance, DeepLink>;

using SetupHook = std::function<Status(AppHandle)>;
using WindowEventHandler = std::function<void(WindowRef, platform::WindowEvent&)>;
// Returns whether the handler knew the command; a handled call has been answered.
using CommandHandler = std::function<bool(platform::PageCall&, AppHandle)>;

// The application event the deep-link facility announces links with.
inline constexpr std::string_view deep_link_event = "deep-link://new-url";

class App {
 public:
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();
  // Runs the event loop; returns the exit status. A process that handed its
  // launch to the running instance returns 0 at once.
  int run();
  AppHandle handle() const;

 private:
  friend class Builder;
  explicit App(std::unique_ptr<Engine> engine);
  std::unique_ptr<Engine> engine_;
};

class Builder {
 public:
  Builder& plugin(Facility facility);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& invoke_handler(CommandHandler handler);
  // Initialises the facilities in registration order.
  Result<App> build(platform::Backend& backend, context::AppContext context);

 private:
  std::vector<Facility> facilities_;
  SetupHook setup_;
  std::vector<WindowEventHandler> window_event_handlers_;
  CommandHandler command_handler_;
};

// Produces the context on a thread of its own with an 8 MiB stack, as the
// context's construction expects. On failure prints the failure and returns
// nothing; the caller ends the process with exit status 101.
std::optional<context::AppContext> produce_context(
    const std::function<Result<context::AppContext>()>& make_context);

// Full name of the thread that produces the context (the OS keeps 15 bytes).
inline constexpr std::string_view context_thread_name = "generated vexil context creation";

}  // namespace zorvo::shell
