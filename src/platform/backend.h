// What the shell engine needs of a platform: an event loop, windows with web
// views, and the services behind the facilities. Each backend (GTK +
// WebKitGTK, Win32 + WebView2, the tests' in-memory one) implements it.
//
// Everything is called on the main thread unless said otherwise. Texts are
// UTF-8 throughout (a backend converts at its own edge); sizes and positions
// are logical pixels, which a backend scales by the monitor's factor.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "context/app_context.h"
#include "platform/badge.h"
#include "platform/media_request.h"
#include "platform/page_call.h"
#include "platform/tray_icon.h"
#include "platform/web_events.h"
#include "platform/window.h"
#include "platform/window_geometry.h"

namespace zorvo::platform {

// How this process was started.
struct Launch {
  std::vector<std::string> arguments;  // the program path first
  std::string working_directory;       // empty when unknown
  // What the desktop gave this start to raise a window with (a Wayland
  // activation token or an X11 startup id); empty when none. A running
  // instance that is handed the launch uses it for its next reveal.
  std::string activation_token = {};
};

enum class NotificationEvent { clicked, closed };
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
  // The desktop destroyed the window (its close went through): nothing
  // reaches it through the shell from here on. The object itself lives until
  // the backend's handling of the destruction has returned.
  virtual void on_window_destroyed(Window& window) = 0;
  // A later start of the program handed its command line over.
  virtual void on_second_launch(Launch launch) = 0;
  // A navigation in `window` is about to happen, or has just committed (see
  // NavigationRequest); the answer must be given before returning.
  virtual NavigationAnswer on_navigation(Window& window, const NavigationRequest& request) = 0;
  // A page of `window` asked for a new window or tab; none is ever opened.
  virtual void on_new_window(Window& window, const NewWindowRequest& request) = 0;
  // A fatal start-up failure that a backend learns of only after start()
  // returned (an engine that starts asynchronously): the program ends as
  // when start() itself fails.
  virtual void on_start_failure(Error error) = 0;
  // The web engine's process behind the window's page ended (crashed, was
  // killed, went over its memory limit) and took the page with it. Returns
  // the address to load in its place.
  virtual std::string on_page_lost(Window& window) = 0;
  // The user clicked a notification the shell showed (Notification::id), or
  // it left the desktop: dismissed, expired, or withdrawn. A backend reports
  // only notifications of this run, and each close once.
  virtual void on_notification(std::uint64_t id, NotificationEvent event) = 0;
  // The window became the desktop's active window.
  virtual void on_window_activated(Window& window) { (void)window; }
  // The window moved, was resized, maximized, minimized, shown or hidden.
  virtual void on_window_geometry(Window& window, const WindowGeometry& geometry) {
    (void)window;
    (void)geometry;
  }
  // A page of `window` asks for the camera, the microphone or the screen;
  // `answer` may be called later (after asking the user).
  virtual void on_media_request(Window& window, const MediaRequest& request, MediaAnswer answer) {
    (void)window;
    (void)request;
    answer(false);
  }

  // The top-level load of `failure.target` in `window` ended without a
  // document of its own. Returns the address to load in its place, the
  // engine's own error page left out; empty: the engine goes on as it would.
  virtual std::string on_load_failed(Window&, const LoadFailure&) { return {}; }
  // The title of the window's top document changed to `page_title` (empty
  // for none). Returns the window's title to show.
  virtual std::string on_title(Window&, std::string_view page_title) { return std::string(page_title); }
  // The user zoomed the page with a key or the wheel, and the page left
  // that to the shell; `keep` when the window is new. Returns the level to
  // show (1 = 100 %).
  virtual double on_zoom(Window&, ZoomChange) { return 1.0; }
  // The desktop reports that the network is available (again, or changed
  // while available).
  virtual void on_network_available() {}
  // A document of `window` started a download. Returns the file to write it
  // to, which exists and is empty; empty: the download is cancelled before
  // anything is written.
  virtual std::string on_download(Window&, const DownloadRequest&) { return {}; }
  // The download into `file` (as on_download named it) has ended: written
  // whole, or failed (the file may hold a part).
  virtual void on_download_finished(std::string_view /*file*/, Status /*outcome*/) {}
};

// Where the shell serves its own documents: `scheme`://`host`, nothing else.
struct AssetOrigin {
  std::string_view scheme;
  std::string_view host;
  std::string serialised() const { return std::string(scheme) + "://" + std::string(host); }
};

// The shell's answer to a request on its asset origin.
struct AssetResponse {
  int status = 404;
  std::string_view reason = "Not Found";
  std::string_view body = "Not Found";
  std::string_view content_type = "text/plain";
  std::string_view content_security_policy;
};

// What pages get from the shell, decided before any web view exists.
struct PageSetup {
  // Scripts run in every frame before the page's own, in this order.
  std::vector<std::string_view> init_scripts;
  // Installed in every document with the backend's transport, ahead of the
  // init scripts (page_call.h).
  std::string_view bridge_script;
  // The backend registers the origin's scheme and hands every request for
  // it, whatever the host, to `respond`, which may be called on any thread
  // and copied; what its answers point to lives as long as any copy.
  AssetOrigin asset_origin;
  std::function<AssetResponse(std::string_view url)> respond;
};

enum class NotificationPermission { granted, denied, prompt };

// Texts are the page's plain text; the desktop shows the program's own icon.
struct Notification {
  std::uint64_t id = 0;  // the shell's, never reused within a run
  std::string title;
  std::string body;
  // The body escaped for a service that reads markup in it.
  std::string body_markup;
  // A notification of this run still on show whose place this one takes
  // (the same tag), or 0. The backend reports nothing further of it.
  std::uint64_t replaces = 0;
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

  // Adds a script that runs in every frame before the page's own and after
  // PageSetup's, in the documents of windows created from now on.
  virtual void add_init_script(std::string script) = 0;

  // Creates the window with its web view, which starts loading the page.
  // `done` runs exactly once, on the main thread, with the window or the
  // failure: before create_window returns, or later for an engine that
  // creates its views asynchronously. The shell never asks for two windows
  // of one label; the backend owns the window until it is destroyed.
  using WindowCreated = std::function<void(Result<Window*>)>;
  virtual void create_window(const context::WindowConfig& config, WindowCreated done) = 0;

  // Calls `ready` once the loop runs, then dispatches events until
  // request_exit; returns the requested exit code.
  virtual int run_event_loop(std::function<void()> ready) = 0;
  virtual void request_exit(int code) = 0;
  // Thread-safe: runs `task` on the main thread, after tasks posted before it.
  virtual void post_to_main(std::function<void()> task) = 0;
  // Thread-safe.
  virtual bool on_main_thread() const = 0;
  // Runs `task` on the main thread once `delay` has passed, unless the loop
  // has ended by then.
  virtual void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // The monitors present now; empty before start().
  virtual std::vector<Monitor> monitors() const = 0;
  // The user's own folder for state that programs keep between runs
  // ($XDG_STATE_HOME, %LOCALAPPDATA%); empty when there is none.
  virtual std::filesystem::path user_state_directory() const = 0;
  // Asks the user a yes-or-no question about `window` in a dialog of the
  // program's own with the buttons "Allow" and "Deny"; `answer` runs once,
  // on the main thread, true for Allow. Closing the dialog denies.
  virtual void ask_user(Window& window, std::string_view title, std::string_view question,
                        std::function<void(bool allowed)> answer) = 0;

  // Opens the address with the desktop's default handler; the error text is
  // shown to the page.
  virtual Status open_url(std::string_view url) = 0;
  // Calls `answer` once, on the main thread, when the desktop has told:
  // possibly after this returns, since asking may take a while and the loop
  // goes on meanwhile.
  using PermissionAnswer = std::function<void(NotificationPermission)>;
  virtual void notification_permission(PermissionAnswer answer) = 0;
  // Hands the notification to the desktop; `shown` runs once, on the main
  // thread, when the desktop has it on show (success) or it will not be
  // (its error): also for one closed in the meantime, and possibly before
  // this returns.
  using NotificationShown = std::function<void(Status)>;
  virtual void show_notification(const Notification& notification, NotificationShown shown) = 0;
  // Withdraws a notification shown earlier from the desktop; nothing
  // further is reported of it. Unknown ids are ignored.
  virtual void close_notification(std::uint64_t id) = 0;
  // The user's own folder for downloaded files (created when missing),
  // as an absolute path.
  virtual Result<std::string> downloads_folder() = 0;
  // Shows the file in the desktop's file manager, selected where the
  // desktop can, else its folder.
  virtual Status show_in_folder(std::string_view file) = 0;
  // Makes this program file the current user's handler for links of `scheme`.
  virtual Status register_url_scheme(std::string_view scheme, const context::ShellConfig& config) = 0;
  // Shows the icon and its menu until the returned object is destroyed; the
  // shell destroys it once the event loop has ended, before itself.
  virtual Result<std::unique_ptr<Tray>> create_tray(TrayIcon icon) = 0;
  // Shows the app's badge where the desktop shows an app's count (the
  // taskbar button, the launcher), replacing the one before; a badge of
  // Kind::none takes it away.
  virtual void show_badge(const Badge& badge) = 0;
  // Whether that place is a shown window's taskbar button, which a hidden
  // window does not have: the tray icon carries the mark meanwhile.
  virtual bool badge_needs_shown_window() const = 0;
};

}  // namespace zorvo::platform
