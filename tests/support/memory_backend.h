// A backend that keeps everything in memory and records, in order, every
// request the program makes of the platform, so the program's logic can be
// driven and observed without a display.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace zorvo::testing {

class MemoryBackend;

class MemoryWindow final : public platform::Window {
 public:
  MemoryWindow(MemoryBackend& backend, std::string label) : backend_(backend), label_(std::move(label)) {}
  std::string_view label() const override { return label_; }
  std::string_view webview_label() const override { return label_; }
  Status show() override;
  Status hide() override;
  Status restore() override;
  Status focus() override;
  Status run_script(std::string_view script) override;
  Status load(std::string_view url) override;
  bool is_active() const override { return active; }
  // Records "attention <label> on" or "... off".
  void request_attention(bool asking) override;

  bool visible = true;
  bool minimized = false;
  bool active = true;  // the desktop's active window

 private:
  MemoryBackend& backend_;
  std::string label_;
};

class MemoryBackend final : public platform::Backend {
 public:
  // What happened, one line per request: "create_window main", "show main", ...
  std::vector<std::string> log;

  // Knobs for the next requests. An operation named here fails with the text.
  std::map<std::string, std::string> failures;
  platform::Launch launch_info{{"zorvo-desktop"}, "/home/user"};
  platform::HandOff hand_off = platform::HandOff::first_instance;
  platform::NotificationPermission permission = platform::NotificationPermission::granted;
  bool main_thread = true;
  bool tray_on_desktop = true;  // what every tray says of itself
  // Window creation completes only when the test calls the callback kept
  // here, as with an engine that creates its views asynchronously.
  bool defer_window_creation = false;
  std::vector<std::function<void()>> pending_windows;
  // A new window's start page commits as soon as the window exists, as an
  // engine's would a moment later; without, the test commits it (commit).
  bool commit_start_page = true;
  // What downloads_folder answers (empty: fails).
  std::string downloads = "/home/user/Downloads";
  // What the test does while the event loop runs, after start-up.
  std::function<void()> while_running;
  std::vector<platform::Monitor> monitor_list{{"screen", {0, 0, 1920, 1080}}};
  std::filesystem::path state_directory;  // empty: the user has none
  // The document that the next page calls come from (PageCall::document).
  std::string document = "document 1";
  // Notifications are on show as soon as they are asked for; with this set
  // the desktop answers only when the test calls what is kept in
  // `notifications_shown`, in order.
  bool defer_notifications = false;
  std::deque<std::function<void()>> notifications_shown;

  // State a test reads back.
  platform::EventSink* sink = nullptr;
  platform::PageSetup page;
  std::deque<std::string> added_scripts;  // what page.init_scripts holds beyond the start's
  std::optional<platform::TrayIcon> tray;  // the last icon asked for
  int trays_shown = 0;                      // tray objects not yet destroyed
  bool tray_marked = false;                 // what the trays were last told, logged as it changes
  platform::Badge badge;                    // the last one shown, logged as "badge ..."
  bool badge_on_window = false;             // what badge_needs_shown_window answers
  std::map<std::string, std::unique_ptr<MemoryWindow>> windows;
  std::map<std::string, context::WindowConfig> window_configs;  // as each window was created
  // Tasks posted with a delay, in the order posted; run_delayed() runs them.
  std::vector<std::function<void()>> delayed;
  // The user's answers still to give, in the order asked (see ask_user).
  std::vector<std::function<void(bool)>> questions;
  std::optional<int> exit_code;

  // Drains posted tasks; true when any ran.
  bool run_posted();
  // A page call from `origin` in window "main"; returns the reply.
  platform::Reply call(std::string command, std::string origin, std::string args = "{}",
                       std::string window = "main");
  // The same, for a reply that may come later: empty until it has.
  using Answer = std::shared_ptr<std::optional<platform::Reply>>;
  Answer send(std::string command, std::string origin, std::string args = "{}", std::string window = "main");
  // What the engine says of a navigation or a new-window request in the
  // window `window` (which must exist).
  platform::NavigationAnswer navigate(const platform::NavigationRequest& request, const std::string& window = "main");
  // The top-level document at `url` committed in the window.
  platform::NavigationAnswer commit(const std::string& url, const std::string& window = "main");
  // The desktop destroyed the window.
  void destroy(const std::string& window = "main");
  void new_window(const platform::NewWindowRequest& request, const std::string& window = "main");
  // Runs the delayed tasks posted so far (and those they post); true when any ran.
  bool run_delayed();
  // The window `window` reports where it is.
  void report_geometry(const platform::WindowGeometry& geometry, const std::string& window = "main");
  // The window becomes the active one, and says so.
  void activate(const std::string& window = "main");
  void record(std::string line) { log.push_back(std::move(line)); }
  Status maybe_fail(const std::string& operation);

  platform::Launch launch() const override { return launch_info; }
  Result<platform::HandOff> claim_single_instance(std::string_view identifier, const platform::Launch& launch,
                                                  platform::EventSink& sink) override;
  Status start(const context::AppContext& context, const platform::PageSetup& page,
               platform::EventSink& sink) override;
  void add_init_script(std::string script) override;
  void create_window(const context::WindowConfig& config, WindowCreated done) override;
  int run_event_loop(std::function<void()> ready) override;
  void request_exit(int code) override;
  void post_to_main(std::function<void()> task) override;
  bool on_main_thread() const override { return main_thread; }
  void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override;
  std::vector<platform::Monitor> monitors() const override { return monitor_list; }
  std::filesystem::path user_state_directory() const override { return state_directory; }
  // Records "ask_user <window> <title>: <question>" and keeps the answer for
  // the test to give through `questions`.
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
  // Records "badge <text or mark or none> <description>".
  void show_badge(const platform::Badge& badge) override;
  bool badge_needs_shown_window() const override { return badge_on_window; }

 private:
  std::deque<std::function<void()>> posted_;
};

// The loop's answer while no exit was requested.
inline constexpr int still_running = -1;

}  // namespace zorvo::testing
