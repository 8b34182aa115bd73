/*
 * Runs the program on GTK and WebKitGTK: it records the launch from argv, hands single-instance,
 * notifications, URL schemes and the tray to the freedesktop helpers, and owns the web context,
 * shared user scripts, the window icon and every WebWindow. start has to succeed before
 * create_window can make windows, since each one shares the context, scripts and icon it sets up.
 * Work reaches the main thread through idle sources that check a shared accepting flag, which the
 * destructor and the end of the event loop clear so late tasks are dropped. Destruction releases
 * windows before the context and then drains pending sources.
 */
#include "platform/gtk/backend.h"

#include <csignal>

#include <glib-unix.h>

#include "platform/freedesktop/desktop_notifications.h"
#include "platform/freedesktop/glib.h"
#include "platform/freedesktop/single_instance.h"
#include "platform/freedesktop/status_notifier.h"
#include "platform/freedesktop/url_scheme_registration.h"
#include "platform/gtk/asset_scheme.h"
#include "platform/gtk/web_context.h"

namespace zorvo::gtk {
namespace {

platform::Launch launch_of(int argc, char** argv) {
  platform::Launch launch;
  // Every argument, argv[0] included, goes into the launch unchanged.
  for (int i = 0; i < argc; ++i) launch.arguments.emplace_back(argv[i]);
  g_autofree char* directory = g_get_current_dir();
  launch.working_directory = directory;
  return launch;
}

std::string no_display_text() {
  // Prefers the display GTK was asked to use, then Wayland, then X11; an empty name counts as
  // none.
  const char* name = gdk_get_display_arg_name();
  if (name == nullptr) name = g_getenv("WAYLAND_DISPLAY");
  if (name == nullptr) name = g_getenv("DISPLAY");
  return name != nullptr && *name != '\0' ? std::string("cannot open display ") + name
                                          : "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
}

freedesktop::GObjectPtr<WebKitUserContentManager> make_scripts(const platform::PageSetup& page) {
  freedesktop::GObjectPtr<WebKitUserContentManager> scripts(webkit_user_content_manager_new());
  // Each init script runs in every frame at document start, before the page's own scripts.
  for (std::string_view text : page.init_scripts) {
    const std::string source(text);
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts.get(), script);
  }
  return scripts;
}

// Null while the context carries no icon yet.
freedesktop::GObjectPtr<GdkPixbuf> make_icon(const context::Image& image) {
  // Rejects empty images and pixel buffers too short for the size, so a 32 by 32 icon needs at
  // least 4096 bytes.
  if (image.width == 0 || image.height == 0 || image.rgba.size() < std::size_t(image.width) * image.height * 4)
    return nullptr;
  // The bytes borrow the image's pixels without copying them, so the context's image must outlive
  // the pixbuf.
  g_autoptr(GBytes) pixels = g_bytes_new_static(image.rgba.data(), image.rgba.size());
  // Rows are packed with no padding: the stride is four bytes per pixel times the width.
  return freedesktop::GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                                                         int(image.height), int(image.width * 4)));
}

}  // namespace

Backend::Backend(int argc, char** argv)
    : argc_(argc), argv_(argv), launch_(launch_of(argc, argv)), main_thread_(std::this_thread::get_id()) {
  // A closed pipe on standard output (or a peer gone from a socket) must
  // fail the write, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
}

// Clearing the shared flag first makes any task still queued by post_to_main a no-op during the
// teardown below.
Backend::~Backend() {
  *accepting_tasks_ = false;
  for (guint watch : signal_watches_) g_source_remove(watch);
  windows_.clear();
  scripts_.reset();
  // Releasing the last view and the context ends the web engine's processes
  // in order, so they finish writing the browsing data.
  web_context_.reset();
  // Dispatches ready sources without blocking until none is left, including the deferred window
  // deletions from forget.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

Result<platform::HandOff> Backend::claim_single_instance(std::string_view identifier, const platform::Launch& launch,
                                                         platform::EventSink& sink) {
  return freedesktop::claim_single_instance(
      identifier, launch, [sink = &sink](platform::Launch later) { sink->on_second_launch(std::move(later)); });
}

Status Backend::start(const context::AppContext& context, const platform::PageSetup& page,
                      platform::EventSink& sink) {
  // The window class the desktop entry names, whatever the program file is called.
  g_set_prgname("zorvo-desktop");
  g_set_application_name(std::string(context.config.displayName.value_or("Zorvo")).c_str());
  // May remove GTK's own options from argc_ and argv_.
  if (!gtk_init_check(&argc_, &argv_)) return Error{no_display_text()};
  auto web_context = make_web_context(page);
  if (!web_context) return web_context.error();
  // The sink and context are stored only after GTK and the web context both started.
  sink_ = &sink;
  web_context_ = std::move(*web_context);
  scripts_ = make_scripts(page);
  icon_ = make_icon(context.defaultWindowIcon);
  // An orderly end on a signal lets the engine's processes finish writing.
  for (int signal : {SIGTERM, SIGINT}) {
    signal_watches_.push_back(g_unix_signal_add(
        signal,
        [](gpointer self) {
          static_cast<Backend*>(self)->request_exit(0);
          // The watch stays installed, so a repeated signal requests exit again.
          return gboolean(G_SOURCE_CONTINUE);
        },
        this));
  }
  return Status::success();
}

std::string_view Backend::asset_origin() const { return gtk::asset_origin; }

// WebKitGTK creates the view at once: `done` runs before this returns.
void Backend::create_window(const context::WindowConfig& config, WindowCreated done) {
  if (!web_context_) return done(Error{"the web engine has not been started"});
  // Labels are unique, since find_window returns the first match.
  if (find_window(config.label) != nullptr)
    return done(Error{"a window labelled " + std::string(config.label) + " exists already"});
  windows_.push_back(std::make_unique<WebWindow>(*this, config, web_context_.get(), scripts_.get(), icon_.get()));
  done(static_cast<platform::Window*>(windows_.back().get()));
}

platform::Window* Backend::find_window(std::string_view label) {
  for (auto& window : windows_)
    if (window->label() == label) return window.get();
  return nullptr;
}

void Backend::forget(WebWindow& window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->get() != &window) continue;
    // Ownership moves to an idle source, so the window is deleted only after the current callback
    // returns; the emptied pointer is then erased.
    g_idle_add(
        [](gpointer gone) {
          delete static_cast<WebWindow*>(gone);
          return gboolean(G_SOURCE_REMOVE);
        },
        it->release());
    windows_.erase(it);
    return;
  }
}

int Backend::run_event_loop(std::function<void()> ready) {
  // An exit requested before the loop started returns its code without running ready.
  if (exit_code_) return *exit_code_;
  loop_ = g_main_loop_new(nullptr, FALSE);
  // Queued before the loop runs, so ready is among the first tasks dispatched.
  post_to_main(std::move(ready));
  g_main_loop_run(loop_);
  g_clear_pointer(&loop_, g_main_loop_unref);
  *accepting_tasks_ = false;
  return exit_code_.value_or(0);
}

void Backend::request_exit(int code) {
  // The code is kept even before the loop exists, for run_event_loop to return at once.
  exit_code_ = code;
  if (loop_ != nullptr) g_main_loop_quit(loop_);
}

void Backend::post_to_main(std::function<void()> task) {
  struct Posted {
    std::function<void()> task;
    // Shares the backend's flag, so a task left queued after the backend stops is skipped rather
    // than run.
    std::shared_ptr<bool> accepting;
  };
  // Idle sources of one priority run in the order they were added.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        auto* posted = static_cast<Posted*>(data);
        if (*posted->accepting) posted->task();
        return gboolean(G_SOURCE_REMOVE);
      },
      new Posted{std::move(task), accepting_tasks_}, [](gpointer data) { delete static_cast<Posted*>(data); });
}

Status Backend::open_url(std::string_view url) {
  GdkDisplay* display = gdk_display_get_default();
  // Without a display the launch has no launch context.
  g_autoptr(GdkAppLaunchContext) launch = display ? gdk_display_get_app_launch_context(display) : nullptr;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), G_APP_LAUNCH_CONTEXT(launch), &error))
    return freedesktop::glib_error("", error);
  return Status::success();
}

GDBusConnection* Backend::session_bus() {
  // The first call connects; later calls return what it got, including null.
  if (!session_bus_) session_bus_.emplace(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  return session_bus_->get();
}

platform::NotificationPermission Backend::notification_permission() {
  return freedesktop::notification_permission(session_bus());
}

Status Backend::show_notification(const platform::Notification& notification) {
  return freedesktop::show_notification(session_bus(), notification);
}

Status Backend::register_url_scheme(std::string_view scheme, const context::ShellConfig& config) {
  return freedesktop::register_url_scheme(scheme, config);
}

Status Backend::create_tray(platform::TrayIcon icon) { return freedesktop::create_status_notifier(std::move(icon)); }

}  // namespace zorvo::gtk
