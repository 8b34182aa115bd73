// What the shell engine needs of a platform: an event loop, windows with web
// views, and the services behind the facilities. Each backend (GTK +
// WebKitGTK, Win32 + WebView2, the tests' in-memory one) implements it.
//
// Everything is called on the main thread unless said otherwise. Texts are
// UTF-8 throughout (a backend converts at its own edge); sizes and positions
// are logical pixels, which a backend scales by the monitor's factor.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "context/app_context.h"
#include "platform/page_call.h"
#include "platform/tray_icon.h"
#include "platform/window.h"

namespace zorvo::platform {

// How this process was started.
struct Launch {
  std::vector<std::string> arguments;  // the program path first
  std::string working_directory;       // empty when unknown
};

// What a later start hands over when its launch is too long for the
// transport: the program path alone, which reveals the running instance and
// asks nothing else of it. Any argument left could be taken for a link.
inline Launch program_only(const Launch& launch) {
  return {{launch.arguments.empty() ? std::string() : launch.arguments.front()}, launch.working_directory};
}

// The message a later start sends: `encode(launch)`, or, when that is longer
// than the running instance takes (`limit` bytes), that of program_only().
struct HandOffBytes {
  std::string bytes;
  bool program_only = false;
};
template <class Encode>
HandOffBytes hand_off_bytes(const Launch& launch, std::size_t limit, Encode encode) {
  std::string bytes = encode(launch);
  if (bytes.size() <= limit) return {std::move(bytes), false};
  return {encode(program_only(launch)), true};
}

// What the backend reports to the engine.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void on_page_call(PageCall call) = 0;
  virtual void on_window_event(Window& window, WindowEvent& event) = 0;
  // A later start of the program handed its command line over.
  virtual void on_second_launch(Launch launch) = 0;
  // A navigation in `window` is about to happen, or has just committed (see
  // NavigationRequest); the answer must be given before returning.
  virtual NavigationVerdict on_navigation(Window& window, const NavigationRequest& request) = 0;
  // A page of `window` asked for a new window or tab; none is ever opened.
  virtual void on_new_window(Window& window, const NewWindowRequest& request) = 0;
  // A fatal start-up failure that a backend learns of only after start()
  // returned (an engine that starts asynchronously): the program ends as
  // when start() itself fails.
  virtual void on_start_failure(Error error) = 0;
  // The web engine's process behind the window's page ended (crashed, was
  // killed, went over its memory limit) and took the page with it. Returns
  // the address to load in its place; scripts for the window wait for that
  // load to commit, as they do for the first one.
  virtual std::string on_page_lost(Window& window) = 0;
};

// What pages get from the shell, decided before any web view exists.
struct PageSetup {
  // Scripts run in every frame before the page's own, in this order.
  std::vector<std::string_view> init_scripts;
  // Served on the shell's own asset origin, with this policy as the
  // Content-Security-Policy header.
  const context::AssetTable* assets = nullptr;
  std::string_view content_security_policy;
  // Installed in every document with the backend's transport, ahead of the
  // init scripts (page_call.h).
  std::string_view bridge_script;
};

enum class NotificationPermission { granted, denied, prompt };

struct Notification {
  std::string title;
  std::string body;
  std::string icon;  // empty when the page gave none
};

enum class HandOff {
  handed_over,
  // The launch was too long for the transport: the running instance got
  // program_only(launch) instead.
  handed_over_program_only,
  first_instance,
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual Launch launch() const = 0;

  // Single instance, before start(): either this process handed its launch
  // to the running instance (which has run its second-launch handling by the
  // time this returns) or it is now the instance and receives later launches
  // through EventSink::on_second_launch once the event loop runs.
  virtual Result<HandOff> claim_single_instance(std::string_view identifier, const Launch& launch,
                                                EventSink& sink) = 0;

  // Connects to the display and starts the web engine. Deferred until after
  // the single-instance check, so a second launch never pays for it.
  virtual Status start(const context::AppContext& context, const PageSetup& page, EventSink& sink) = 0;
  // The origin the shell serves its own documents from, e.g. "zorvo-app://localhost".
  virtual std::string_view asset_origin() const = 0;

  // Creates the window with its web view, which starts loading the page.
  // `done` runs exactly once, on the main thread, with the window or the
  // failure: before create_window returns, or later for an engine that
  // creates its views asynchronously.
  using WindowCreated = std::function<void(Result<Window*>)>;
  virtual void create_window(const context::WindowConfig& config, WindowCreated done) = 0;
  virtual Window* find_window(std::string_view label) = 0;

  // Calls `ready` once the loop runs, then dispatches events until
  // request_exit; returns the requested exit code.
  virtual int run_event_loop(std::function<void()> ready) = 0;
  virtual void request_exit(int code) = 0;
  // Thread-safe: runs `task` on the main thread, after tasks posted before it.
  virtual void post_to_main(std::function<void()> task) = 0;
  // Thread-safe.
  virtual bool on_main_thread() const = 0;

  // Opens the address with the desktop's default handler; the error text is
  // shown to the page.
  virtual Status open_url(std::string_view url) = 0;
  // Calls `answer` once, on the main thread, when the desktop has told:
  // possibly after this returns, since asking may take a while and the loop
  // goes on meanwhile.
  using PermissionAnswer = std::function<void(NotificationPermission)>;
  virtual void notification_permission(PermissionAnswer answer) = 0;
  virtual Status show_notification(const Notification& notification) = 0;
  // Makes this program file the current user's handler for links of `scheme`.
  virtual Status register_url_scheme(std::string_view scheme, const context::ShellConfig& config) = 0;
  // Shows the icon and its menu until the returned object is destroyed; the
  // shell destroys it once the event loop has ended, before itself.
  virtual Result<std::unique_ptr<Tray>> create_tray(TrayIcon icon) = 0;
};

}  // namespace zorvo::platform
