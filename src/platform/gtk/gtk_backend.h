// The Linux platform: GTK 3 windows holding WebKitGTK web views, GLib's
// main loop, and the desktop's services on the session bus.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/backend.h"
#include "platform/freedesktop/color_scheme.h"
#include "platform/freedesktop/desktop_notifications.h"
#include "platform/freedesktop/glib.h"
#include "platform/freedesktop/instance_socket.h"
#include "platform/gtk/gtk_web_window.h"

namespace zorvo::gtk {

class Backend final : public platform::Backend {
 public:
  // Call on the thread that will run the event loop, first thing: from here
  // on a termination signal ends the program in order. The command line is
  // the program's own; GTK never sees its options.
  Backend(int argc, char** argv);
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  ~Backend() override;

  platform::Launch launch() const override { return launch_; }
  Result<platform::HandOff> claim_single_instance(std::string_view identifier, const platform::Launch& launch,
                                                  platform::EventSink& sink) override;
  Status start(const context::AppContext& context, const platform::PageSetup& page,
               platform::EventSink& sink) override;
  void add_init_script(std::string script) override;
  void create_window(const context::WindowConfig& config, WindowCreated done) override;
  int run_event_loop(std::function<void()> ready) override;
  void request_exit(int code) override;
  void post_to_main(std::function<void()> task) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override;
  std::vector<platform::Monitor> monitors() const override;
  std::filesystem::path user_state_directory() const override;
  void ask_user(platform::Window& window, std::string_view title, std::string_view question,
                std::function<void(bool)> answer) override;
  Status open_url(std::string_view url) override;
  void notification_permission(PermissionAnswer answer) override;
  void show_notification(const platform::Notification& notification, NotificationShown shown) override;
  void close_notification(std::uint64_t id) override;
  Result<std::string> downloads_folder() override;
  Status show_in_folder(std::string_view file) override;
  Status register_url_scheme(std::string_view scheme, const context::ShellConfig& config) override;
  Result<std::unique_ptr<platform::Tray>> create_tray(platform::TrayIcon icon) override;
  void show_badge(const platform::Badge& badge) override;
  bool badge_needs_shown_window() const override { return false; }

  // For the windows.
  platform::EventSink& sink() { return *sink_; }
  // Whether the desktop tells where windows are and lets a program place
  // them: X11 does, Wayland does neither.
  bool places_windows() const;
  // The engine starts a new network process when one ends, but tells it
  // nothing that it was told once (the trusted test certificate): watches
  // the running one to tell its successor again. Cheap while watching.
  void watch_network_process();
  // GTK destroyed the window; it is dropped once its signal handlers are done.
  void forget(WebWindow& window);
  // The token the desktop gave with the last user action that asked for a
  // window (a notification's click, a start handed over), for the next
  // reveal; empty when there is none or it was used.
  std::string take_activation_token() { return std::exchange(activation_token_, {}); }
  WebWindow* window_of(WebKitWebView* view);
  WebWindow* window_labelled(std::string_view label);
  // Until the loop has ended: the engine may still be told of events.
  bool serving() const { return *accepting_tasks_; }

 private:
  GDBusConnection* session_bus();
  // Everything that could still call into the engine stops here, when the
  // loop ends: the engine goes right after the loop.
  void stop_services();
  static gboolean on_network_process_ended(int pidfd, GIOCondition, gpointer self);
  static gboolean on_network_process_retry(gpointer self);
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self);

  platform::Launch launch_;
  std::thread::id main_thread_;
  // XDG_ACTIVATION_TOKEN and DESKTOP_STARTUP_ID as the start found them,
  // until the display tells which one counts.
  std::pair<std::string, std::string> startup_tokens_;
  platform::EventSink* sink_ = nullptr;
  freedesktop::GObjectPtr<WebKitWebContext> web_context_;
  freedesktop::GObjectPtr<WebKitUserContentManager> scripts_;
  std::vector<freedesktop::GObjectPtr<GdkPixbuf>> icons_;  // of every window, smallest first
  std::optional<freedesktop::GObjectPtr<GDBusConnection>> session_bus_;  // null inside: there is none
  std::vector<std::unique_ptr<WebWindow>> windows_;
  GMainLoop* loop_ = nullptr;
  std::optional<int> exit_code_;
  // The windows' pages are being let go before the loop ends.
  bool leaving_ = false;
  static constexpr std::chrono::milliseconds page_leaving_limit{2000}, sending_limit{300};
  // Tasks still queued when the loop has ended are dropped: what they would
  // touch is being torn down.
  std::shared_ptr<bool> accepting_tasks_ = std::make_shared<bool>(true);
  guint termination_watch_ = 0;
  int network_process_ = -1;  // a pidfd
  pid_t network_pid_ = 0;     // the one watched, or the last one that ended
  guint network_watch_ = 0;   // the pidfd's watch, or a retry while looking for the successor
  int network_retries_ = 0;
  std::unique_ptr<freedesktop::InstanceEndpoint> single_instance_;
  std::unique_ptr<freedesktop::DesktopNotifications> notifications_;
  std::unique_ptr<freedesktop::ColorSchemeWatch> color_scheme_;
  std::string desktop_entry_;
  std::string activation_token_;
  gulong network_changes_ = 0;  // on the default network monitor
};

}  // namespace zorvo::gtk
