// What the shell engine needs of a platform: an event loop, windows with web
// views, and the services behind the facilities. Each backend (GTK +
// WebKitGTK, Win32 + WebView2, the tests' in-memory one) implements it.
//
// Everything is called on the main thread unless said otherwise. Texts are
// UTF-8 throughout (a backend converts at its own edge); sizes and positions
// are logical pixels, which a backend scales by the monitor's factor.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "context/app_context.h"
#include "platform/page_call.h"
#include "platform/tray_icon.h"
#include "platform/web_events.h"
#include "platform/window.h"

namespace zorvo::platform {

// How this process was started.
struct Launch {
  std::vector<std::string> arguments;  // the program path first
  std::string working_directory;       // empty when unknown
};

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

  // The top-level load of `failure.target` in `window` ended without a
  // document of its own. Returns the address to load in its place, the
  // engine's own error page left out; empty: the engine goes on as it would.
  virtual std::string on_load_failed(Window&, const LoadFailure&) { return {}; }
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

enum class HandOff { handed_over, first_instance };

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
  // Runs `task` on the main thread once `delay` has passed, while the loop
  // runs; dropped when it ends first.
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;

  // Opens the address with the desktop's default handler; the error text is
  // shown to the page.
  virtual Status open_url(std::string_view url) = 0;
  // Calls `answer` once, on the main thread, when the desktop has told:
  // possibly after this returns, since asking may take a while and the loop
  // goes on meanwhile.
  using PermissionAnswer = std::function<void(NotificationPermission)>;
  virtual void notification_permission(PermissionAnswer answer) = 0;
  virtual Status show_notification(const Notification& notification) = 0;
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
};

}  // namespace zorvo::platform
