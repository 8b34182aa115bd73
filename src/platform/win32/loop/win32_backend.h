// The Windows platform: Win32 windows holding a web view behind the seam of
// web_view.h, the Win32 message loop, the notification area, the per-user
// registry classes and the single-instance hand-off.
#pragma once

#include <windows.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include "platform/backend.h"
#include "platform/win32/window/icon.h"
#include "platform/win32/desktop/notify_icon.h"
#include "platform/win32/desktop/instance_mutex.h"
#include "platform/win32/loop/main_thread_tasks.h"
#include "platform/win32/desktop/network_changes.h"
#include "platform/win32/window/win32_web_window.h"

namespace zorvo::win32 {

class Backend final : public platform::Backend {
 public:
  // Call on the thread that will run the event loop. Reads the command line
  // and the working directory, nothing more: a second start must stay cheap.
  Backend();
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
  void post_to_main(std::function<void()> task) override { tasks_.post(std::move(task)); }
  bool on_main_thread() const override { return GetCurrentThreadId() == main_thread_; }
  void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override {
    tasks_.post_delayed(delay, std::move(task));
  }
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
  // On the taskbar button, which only a shown window has.
  void show_badge(const platform::Badge& badge) override;
  bool badge_needs_shown_window() const override { return true; }

  // For the windows.
  platform::EventSink& sink() { return *sink_; }
  // The window was destroyed; it is dropped once its message is handled.
  void forget(WebWindow& window);
  // The shell destroyed the tray it owns.
  void forget_tray(NotifyIcon& tray) {
    if (tray_ == &tray) tray_ = nullptr;
    balloon_ = 0;
  }

 private:
  // Ends everything that could still call into the engine: the loop has
  // ended, or the session ends and the process may go at any moment.
  void finish();
  // At the session's end, where returning lets Windows end the process.
  void leave_pages_now();
  void on_balloon(bool clicked);

  platform::Launch launch_;
  DWORD main_thread_;
  platform::EventSink* sink_ = nullptr;
  platform::PageSetup page_;
  // What page_.init_scripts holds beyond the start's (a deque: the views
  // into it stay valid as it grows).
  std::deque<std::string> added_scripts_;
  std::unique_ptr<InstanceLock> instance_;
  MainThreadTasks tasks_;
  // Posts to tasks_: goes first.
  std::unique_ptr<NetworkChanges> network_changes_;
  Icon window_icon_;
  // The context's, which lives as long as the program.
  const context::Image* default_icon_ = nullptr;
  std::vector<std::unique_ptr<WebWindow>> windows_;
  // Windows whose web view is still being made.
  std::vector<std::unique_ptr<WebWindow>> opening_;
  // The shell owns it; notifications go through it while it exists.
  NotifyIcon* tray_ = nullptr;
  bool tray_made_ = false;
  // The notification the balloon on show stands for, or 0.
  std::uint64_t balloon_ = 0;
  std::optional<int> exit_code_;
  bool leaving_ = false;  // request_exit let the pages go
  static constexpr std::chrono::milliseconds page_leaving_limit{2000};
  bool loop_running_ = false;
  bool ready_ran_ = false;
  bool com_initialised_ = false;
};

}  // namespace zorvo::win32
