#include "platform/gtk/gtk_backend.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <utility>

#include <gdk/gdkwayland.h>
#include <glib-unix.h>

#include "platform/freedesktop/activation_token.h"
#include "platform/freedesktop/color_scheme.h"
#include "platform/freedesktop/desktop_notifications.h"
#include "platform/freedesktop/file_manager.h"
#include "platform/freedesktop/glib.h"
#include "platform/freedesktop/instance_socket.h"
#include "platform/freedesktop/launcher_entry.h"
#include "platform/freedesktop/status_notifier.h"
#include "platform/freedesktop/scheme_desktop_entry.h"
#include "platform/gtk/asset_scheme.h"
#include "platform/gtk/question_dialog.h"
#include "platform/gtk/download_watch.h"
#include "platform/gtk/web_context.h"

namespace zorvo::gtk {
namespace {

// The engine's network process, by the name /proc keeps for it (15 bytes).
constexpr std::string_view network_process_name = "WebKitNetworkPr";

// Looking for the successor of an ended network process: every 100 ms, for
// at most 5 s.
constexpr guint network_retry_ms = 100;
constexpr int network_retry_limit = 50;

// A child of this process by its name, other than `except` (a process that
// has ended but is not reaped yet still shows); 0 when there is none.
pid_t child_process_named(std::string_view name, pid_t except) {
  g_autoptr(GDir) tasks = g_dir_open("/proc/self/task", 0, nullptr);
  if (tasks == nullptr) return 0;
  while (const char* task = g_dir_read_name(tasks)) {
    g_autofree char* path = g_strdup_printf("/proc/self/task/%s/children", task);
    g_autofree char* children = nullptr;
    if (!g_file_get_contents(path, &children, nullptr, nullptr)) continue;
    g_auto(GStrv) pids = g_strsplit(g_strstrip(children), " ", -1);
    for (char** pid = pids; *pid != nullptr; ++pid) {
      g_autofree char* comm_path = g_strdup_printf("/proc/%s/comm", *pid);
      g_autofree char* comm = nullptr;
      const auto found = pid_t(g_ascii_strtoll(*pid, nullptr, 10));
      if (found > 0 && found != except && g_file_get_contents(comm_path, &comm, nullptr, nullptr) &&
          g_strstrip(comm) == name)
        return found;
    }
  }
  return 0;
}

std::string_view variable(const char* name) {
  const char* value = g_getenv(name);
  return value != nullptr ? value : "";
}

platform::Launch launch_of(int argc, char** argv) {
  platform::Launch launch;
  for (int i = 0; i < argc; ++i) launch.arguments.emplace_back(argv[i]);
  g_autofree char* directory = g_get_current_dir();
  launch.working_directory = directory;
  // The session a later start runs in is the running instance's, and
  // tells which token its window takes.
  launch.activation_token = std::string(freedesktop::chosen_activation_token(
      variable("XDG_ACTIVATION_TOKEN"), variable("DESKTOP_STARTUP_ID"),
      freedesktop::chooses_wayland(g_getenv("GDK_BACKEND"), g_getenv("WAYLAND_DISPLAY"))));
  return launch;
}

std::string no_display_text() {
  const char* name = gdk_get_display_arg_name();
  if (name == nullptr) name = g_getenv("WAYLAND_DISPLAY");
  if (name == nullptr) name = g_getenv("DISPLAY");
  return name != nullptr && *name != '\0' ? std::string("cannot open display ") + name
                                          : "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
}

freedesktop::GObjectPtr<WebKitUserContentManager> make_scripts(const platform::PageSetup& page) {
  freedesktop::GObjectPtr<WebKitUserContentManager> scripts(webkit_user_content_manager_new());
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
  if (image.width == 0 || image.height == 0 || image.rgba.size() < std::size_t(image.width) * image.height * 4)
    return nullptr;
  g_autoptr(GBytes) pixels = g_bytes_new_static(image.rgba.data(), image.rgba.size());
  return freedesktop::GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                                                         int(image.height), int(image.width * 4)));
}

// The application's icon as the desktop's icon theme draws it at each size
// a window list, switcher or overview shows, up to 256 pixels (a window's
// icons travel in one X property, and a larger one would be megabytes);
// the built-in one where the theme has none.
std::vector<freedesktop::GObjectPtr<GdkPixbuf>> window_icons(std::string_view name, const context::Image& fallback) {
  std::vector<freedesktop::GObjectPtr<GdkPixbuf>> icons;
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  const std::string themed(name);
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    g_autoptr(GtkIconInfo) info =
        theme != nullptr ? gtk_icon_theme_lookup_icon(theme, themed.c_str(), size, GTK_ICON_LOOKUP_NO_SVG) : nullptr;
    // Another size scaled to this one would only blur it.
    if (info == nullptr || gtk_icon_info_get_base_size(info) != size) continue;
    if (GdkPixbuf* icon = gtk_icon_info_load_icon(info, nullptr)) icons.emplace_back(icon);
  }
  if (icons.empty())
    if (auto icon = make_icon(fallback)) icons.push_back(std::move(icon));
  return icons;
}

// SIGTERM and SIGINT, as the handler sees them. The loop learns of them
// through a pipe; the flag tells at once, also before the loop has run:
// GLib's own signal sources are told by a thread of its own, which may come
// after the loop's first round.
std::atomic<bool> termination_signalled{false};
int termination_pipe[2] = {-1, -1};
constexpr int termination_signals[] = {SIGTERM, SIGINT};

void on_termination_signal(int) {
  const int saved = errno;
  termination_signalled = true;
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = write(termination_pipe[1], &byte, 1);
  errno = saved;
}

void drain_termination_pipe() {
  char bytes[64];
  while (read(termination_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

// Once per process; the pipe stays for the process's life.
bool termination_pipe_ready() {
  static const bool ready = pipe2(termination_pipe, O_CLOEXEC | O_NONBLOCK) == 0;
  return ready;
}

}  // namespace

Backend::Backend(int argc, char** argv)
    : launch_(launch_of(argc, argv)),
      main_thread_(std::this_thread::get_id()),
      startup_tokens_{std::string(variable("XDG_ACTIVATION_TOKEN")), std::string(variable("DESKTOP_STARTUP_ID"))} {
  // GTK reads DESKTOP_STARTUP_ID itself, and takes it out of the
  // environment, but never XDG_ACTIVATION_TOKEN: that one is taken out here,
  // so that no program started from here claims it.
  g_unsetenv("XDG_ACTIVATION_TOKEN");
  // An orderly end on a signal lets the engine's processes finish writing.
  // Watched before anything slow happens: a session that ends the program
  // while it is still starting must see it end with 0, not die of the signal.
  if (termination_pipe_ready()) {
    drain_termination_pipe();
    termination_signalled = false;
    termination_watch_ = g_unix_fd_add(
        termination_pipe[0], G_IO_IN,
        [](int, GIOCondition, gpointer self) {
          drain_termination_pipe();
          static_cast<Backend*>(self)->request_exit(0);
          return gboolean(G_SOURCE_CONTINUE);
        },
        this);
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : termination_signals) sigaction(signal, &action, nullptr);
  }
  // A closed pipe on standard output (or a peer gone from a socket) must
  // fail the write, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
}

Backend::~Backend() {
  stop_services();
  scripts_.reset();
  // Releasing the last view and the context ends the web engine's processes
  // in order, so they finish writing the browsing data.
  web_context_.reset();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

void Backend::stop_services() {
  *accepting_tasks_ = false;
  if (network_changes_ != 0) g_signal_handler_disconnect(g_network_monitor_get_default(), std::exchange(network_changes_, 0));
  if (web_context_) g_signal_handlers_disconnect_by_data(web_context_.get(), this);
  // The engine ends its network process on the way out: nothing to renew.
  if (network_watch_ != 0) g_source_remove(std::exchange(network_watch_, 0));
  if (network_process_ >= 0) close(std::exchange(network_process_, -1));
  if (termination_watch_ != 0) {
    g_source_remove(std::exchange(termination_watch_, 0));
    for (int signal : termination_signals) std::signal(signal, SIG_DFL);
  }
  // Its name stays taken until the backend goes: a start meanwhile waits for
  // this process to end rather than run beside it.
  if (single_instance_) single_instance_->stop();
  color_scheme_.reset();
  // Both report to the engine.
  notifications_.reset();
  windows_.clear();
}

Result<platform::HandOff> Backend::claim_single_instance(std::string_view identifier, const platform::Launch& launch,
                                                         platform::EventSink& sink) {
  auto claim = freedesktop::claim_single_instance(identifier, launch, [this, sink = &sink](platform::Launch later) {
    if (!later.activation_token.empty()) activation_token_ = later.activation_token;
    sink->on_second_launch(std::move(later));
  });
  if (!claim) return claim.error();
  single_instance_ = std::move(claim->endpoint);
  return claim->hand_off;
}

Status Backend::start(const context::AppContext& context, const platform::PageSetup& page,
                      platform::EventSink& sink) {
  // The window class the desktop entry names, whatever the program file is called.
  g_set_prgname(std::string(freedesktop::window_class).c_str());
  g_set_application_name(std::string(context.config.displayName.value_or("Zorvo")).c_str());
  // GTK takes options from what it is given (--display=, --gtk-module=, ...):
  // it gets the program name alone, so no command line changes what runs.
  static char program_name[] = "zorvo-desktop";
  char* gtk_arguments[] = {program_name, nullptr};
  int gtk_argc = 1;
  char** gtk_argv = gtk_arguments;
  if (!gtk_init_check(&gtk_argc, &gtk_argv)) return Error{no_display_text()};
  // This start's own token, for the first window as it maps, now that the
  // kind of display is known; on X11 GTK has taken DESKTOP_STARTUP_ID itself.
  GdkDisplay* display = gdk_display_get_default();
  launch_.activation_token = std::string(freedesktop::chosen_activation_token(
      startup_tokens_.first, startup_tokens_.second, GDK_IS_WAYLAND_DISPLAY(display)));
  startup_tokens_ = {};
  if (GDK_IS_WAYLAND_DISPLAY(display) && !launch_.activation_token.empty())
    gdk_wayland_display_set_startup_notification_id(display, launch_.activation_token.c_str());
  desktop_entry_ = context.config.identifier;
  auto web_context = make_web_context(page);
  if (!web_context) return web_context.error();
  sink_ = &sink;
  web_context_ = std::move(*web_context);
  scripts_ = make_scripts(page);
  icons_ = window_icons(context.config.identifier, context.defaultWindowIcon);
  watch_downloads(web_context_.get(), *this);
  // GTK 3 reads no portal by itself. Its dark variant draws the title bar
  // dark, and the web view takes the page's prefers-color-scheme from it.
  if (GDBusConnection* bus = session_bus())
    color_scheme_ = std::make_unique<freedesktop::ColorSchemeWatch>(bus, [](bool dark) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", gboolean(dark), nullptr);
    });
  // The default monitor answers from the desktop's network service where
  // there is one, else from the kernel's routes: a hint to try again now,
  // never the only reason to.
  network_changes_ =
      g_signal_connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(on_network_changed), this);
  return Status::success();
}

void Backend::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto* self = static_cast<Backend*>(data);
  if (available && self->serving()) self->sink_->on_network_available();
}

// Only a build that trusts a test certificate has anything to renew.
void Backend::watch_network_process() {
  if (network_watch_ != 0 || !web_context_ || !renews_network_settings()) return;
  const pid_t pid = child_process_named(network_process_name, network_pid_);
  // Debian 12's C library declares pidfd_open for C only.
  if (pid > 0) network_process_ = int(syscall(SYS_pidfd_open, pid, 0));
  if (pid <= 0 || network_process_ < 0) {
    // A successor starts a moment after its predecessor has ended; nothing
    // else would look for it while the page loads nothing new.
    if (network_pid_ != 0 && network_retries_++ < network_retry_limit)
      network_watch_ = g_timeout_add(network_retry_ms, on_network_process_retry, this);
    return;
  }
  // Told again once it runs: what was told as its predecessor ended may
  // have gone to the predecessor's connection before the engine saw it close.
  if (network_pid_ != 0) renew_network_settings(web_context_.get());
  network_pid_ = pid;
  network_retries_ = 0;
  network_watch_ = g_unix_fd_add(network_process_, G_IO_IN, on_network_process_ended, this);
}

gboolean Backend::on_network_process_retry(gpointer data) {
  auto* self = static_cast<Backend*>(data);
  self->network_watch_ = 0;
  self->watch_network_process();
  return G_SOURCE_REMOVE;
}

gboolean Backend::on_network_process_ended(int, GIOCondition, gpointer data) {
  auto* self = static_cast<Backend*>(data);
  close(std::exchange(self->network_process_, -1));
  self->network_watch_ = 0;
  // Telling starts the successor at once, which then hears it first.
  renew_network_settings(self->web_context_.get());
  self->watch_network_process();
  return G_SOURCE_REMOVE;
}

// WebKitGTK creates the view at once: `done` runs before this returns.
void Backend::create_window(const context::WindowConfig& config, WindowCreated done) {
  if (!web_context_) return done(Error{"the web engine has not been started"});
  windows_.push_back(std::make_unique<WebWindow>(*this, config, web_context_.get(), scripts_.get(), icons_));
  done(static_cast<platform::Window*>(windows_.back().get()));
}

void Backend::forget(WebWindow& window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->get() != &window) continue;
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
  if (!exit_code_) {
    loop_ = g_main_loop_new(nullptr, FALSE);
    // A signal that came during start-up is handled in the loop's first
    // round, before this task: the program then ends without a window.
    post_to_main([this, ready = std::move(ready)] {
      if (!exit_code_ && !termination_signalled) ready();
    });
    g_main_loop_run(loop_);
    g_clear_pointer(&loop_, g_main_loop_unref);
  }
  stop_services();
  return exit_code_.value_or(0);
}

// The pages go first, so that what they save as they go (pagehide, unload)
// is saved; a page that takes too long is not waited for.
void Backend::request_exit(int code) {
  exit_code_ = code;
  if (loop_ == nullptr || std::exchange(leaving_, true)) return;
  // A start meanwhile waits for this process to end rather than hand its
  // launch to it.
  if (single_instance_) single_instance_->stop();
  // What a page sent as it went (a beacon, a keepalive fetch) is still on
  // its way in the network process, which ends with the program.
  auto left = std::make_shared<std::size_t>(windows_.size() + 1);
  auto one_left = [this, loop = loop_, left] {
    if (--*left == 0) post_delayed(sending_limit, [loop] { g_main_loop_quit(loop); });
  };
  for (const auto& window : windows_) window->leave_page(one_left);
  post_delayed(page_leaving_limit, [loop = loop_] { g_main_loop_quit(loop); });
  one_left();
}

void Backend::post_to_main(std::function<void()> task) {
  struct Posted {
    std::function<void()> task;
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

WebWindow* Backend::window_labelled(std::string_view label) {
  for (auto& window : windows_)
    if (window->label() == label) return window.get();
  return nullptr;
}

WebWindow* Backend::window_of(WebKitWebView* view) {
  for (auto& window : windows_)
    if (view != nullptr && window->web_view() == view) return window.get();
  return nullptr;
}

void Backend::post_delayed(std::chrono::milliseconds delay, std::function<void()> task) {
  struct Posted {
    std::function<void()> task;
    std::shared_ptr<bool> accepting;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, guint(delay.count()),
      [](gpointer data) {
        auto* posted = static_cast<Posted*>(data);
        if (*posted->accepting) posted->task();
        return gboolean(G_SOURCE_REMOVE);
      },
      new Posted{std::move(task), accepting_tasks_}, [](gpointer data) { delete static_cast<Posted*>(data); });
}

std::vector<platform::Monitor> Backend::monitors() const {
  std::vector<platform::Monitor> monitors;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return monitors;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const char* model = gdk_monitor_get_model(monitor);
    monitors.push_back({model ? model : "", {double(area.x), double(area.y), double(area.width), double(area.height)}});
  }
  return monitors;
}

bool Backend::places_windows() const {
  // By type name: the X11 header's macros clash with ordinary names.
  GdkDisplay* display = gdk_display_get_default();
  const GType x11 = g_type_from_name("GdkX11Display");
  return display != nullptr && x11 != 0 && G_TYPE_CHECK_INSTANCE_TYPE(display, x11);
}

std::filesystem::path Backend::user_state_directory() const { return g_get_user_state_dir(); }

void Backend::ask_user(platform::Window& window, std::string_view title, std::string_view question,
                       std::function<void(bool)> answer) {
  ask_allow_or_deny(static_cast<WebWindow&>(window).gtk_window(), title, question, std::move(answer));
}

// The XDG user directory, which the desktop's user-dirs.dirs names; where
// it names none, the usual folder in the home directory.
Result<std::string> Backend::downloads_folder() {
  const char* named = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  g_autofree char* usual = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  const char* folder = named != nullptr && *named != '\0' ? named : usual;
  if (g_mkdir_with_parents(folder, 0700) != 0)
    return Error{std::string("the downloads folder ") + folder + " cannot be used: " + g_strerror(errno)};
  return std::string(folder);
}

Status Backend::show_in_folder(std::string_view file) {
  freedesktop::show_file(session_bus(), std::string(file), "");
  return Status::success();
}

Status Backend::open_url(std::string_view url) {
  GdkDisplay* display = gdk_display_get_default();
  g_autoptr(GdkAppLaunchContext) launch = display ? gdk_display_get_app_launch_context(display) : nullptr;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), G_APP_LAUNCH_CONTEXT(launch), &error))
    return freedesktop::glib_error("", error);
  return Status::success();
}

GDBusConnection* Backend::session_bus() {
  if (!session_bus_) session_bus_.emplace(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  return session_bus_->get();
}

void Backend::add_init_script(std::string script) {
  g_autoptr(WebKitUserScript) added = webkit_user_script_new(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(scripts_.get(), added);
}

void Backend::notification_permission(PermissionAnswer answer) {
  freedesktop::notification_permission(session_bus(), std::move(answer));
}

void Backend::show_notification(const platform::Notification& notification, NotificationShown shown) {
  if (!notifications_)
    notifications_ = std::make_unique<freedesktop::DesktopNotifications>(
        session_bus(), desktop_entry_, [this](std::uint64_t id, platform::NotificationEvent event, std::string token) {
          if (freedesktop::is_activation_token(token)) activation_token_ = std::move(token);
          sink_->on_notification(id, event);
        });
  notifications_->show(notification, std::move(shown));
}

void Backend::close_notification(std::uint64_t id) {
  if (notifications_) notifications_->close(id);
}

Status Backend::register_url_scheme(std::string_view scheme, const context::ShellConfig& config) {
  return freedesktop::register_url_scheme(scheme, config);
}

void Backend::show_badge(const platform::Badge& badge) {
  freedesktop::send_launcher_count(session_bus(), desktop_entry_, badge);
}

Result<std::unique_ptr<platform::Tray>> Backend::create_tray(platform::TrayIcon icon) {
  return freedesktop::create_status_notifier(std::move(icon), [this](std::string token, std::uint32_t time) {
    if (!token.empty())
      activation_token_ = std::move(token);
    // X11 only: GTK takes an id of "_TIME<n>" alone for the time of the
    // user's action.
    else if (time != 0 && places_windows())
      activation_token_ = "_TIME" + std::to_string(time);
  });
}

}  // namespace zorvo::gtk
