// The engine behind App and AppHandle. Internal to the shell.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "shell/browser_opener.h"
#include "shell/crash_backoff.h"
#include "shell/media_permission.h"
#include "shell/notification_book.h"
#include "shell/window_registry.h"
#include "shell/window_state.h"
#include "shell/downloads.h"
#include "shell/service_recovery.h"
#include "url/url.h"

namespace zorvo::shell {

class Engine final : public platform::EventSink {
 public:
  Engine(platform::Backend& backend, context::AppContext context, std::vector<Facility> facilities,
         SetupHook setup, std::vector<WindowEventHandler> window_event_handlers, CommandHandler command_handler);

  // Initialises the facilities in registration order. Returns false when this
  // process handed its launch over to the running instance.
  Result<bool> initialise();
  int run();

  platform::Backend& backend() { return backend_; }
  const context::AppContext& context() const { return context_; }
  DeepLinkState* deep_link() { return deep_link_ ? &*deep_link_ : nullptr; }
  void listen(std::string event, std::function<void(std::string_view)> listener);
  void emit(std::string_view event, std::string_view payload);
  // Runs `operation` on the main thread: now when called there, else posted.
  Status on_main(std::function<Status()> operation);
  Status add_tray(platform::TrayIcon icon);
  // The shell's window of that label; null while it is being made or once
  // the desktop has destroyed it.
  platform::Window* find_window(std::string_view label) const { return windows_.find(label); }
  // Runs `script` in the window's page, or once its document has committed.
  Status evaluate_script(std::string_view label, std::string_view script);
  bool tray_on_desktop() const;
  // Ends the program: the tray goes at once, the pages as the backend lets
  // them go.
  void exit(int code);
  // The one way to the default browser, for the shell and the program alike.
  Status open_in_browser(std::string_view url);
  // The downloads, for what a click on a download's notification does.
  Downloads& downloads() { return downloads_; }

  // platform::EventSink
  void on_page_call(platform::PageCall call) override;
  void on_window_event(platform::Window& window, platform::WindowEvent& event) override;
  void on_window_destroyed(platform::Window& window) override;
  void on_second_launch(platform::Launch launch) override;
  platform::NavigationAnswer on_navigation(platform::Window& window,
                                           const platform::NavigationRequest& request) override;
  void on_new_window(platform::Window& window, const platform::NewWindowRequest& request) override;
  std::string on_page_lost(platform::Window& window) override;
  void on_start_failure(Error error) override;
  void on_notification(std::uint64_t id, platform::NotificationEvent event) override;
  void on_window_geometry(platform::Window& window, const platform::WindowGeometry& geometry) override;
  void on_window_activated(platform::Window& window) override;
  void on_media_request(platform::Window& window, const platform::MediaRequest& request,
                        platform::MediaAnswer answer) override;
  std::string on_load_failed(platform::Window& window, const platform::LoadFailure& failure) override;
  void on_network_available() override;
  std::string on_title(platform::Window& window, std::string_view page_title) override;
  double on_zoom(platform::Window& window, platform::ZoomChange change) override;
  std::string on_download(platform::Window& window, const platform::DownloadRequest& request) override;
  void on_download_finished(std::string_view file, Status outcome) override;

 private:
  template <class F>
  const F* facility() const {
    for (const Facility& f : facilities_)
      if (const F* found = std::get_if<F>(&f)) return found;
    return nullptr;
  }
  void on_ready();
  // Creates the configured windows from `index` on, one after the other,
  // then runs the setup hook.
  void create_windows(std::size_t index);
  void fail_setup(const Error& error);
  // Announces a launch's link when it qualifies.
  void check_launch_link(const std::vector<std::string>& arguments);
  bool run_module_command(platform::PageCall& call, const struct Admission& admission);
  bool run_notification_command(platform::PageCall& call);
  // The opener: `url` goes to the default browser when the opener's scope,
  // or that of an entry of `admission`, allows it.
  Status open_through_opener(std::string_view url, const Admission& admission);
  const context::WindowConfig* window_config(std::string_view label) const;
  // The badge a page of `window` set; the tray's mark follows it.
  void set_badge(platform::Badge badge, std::string window);
  void mark_trays();
  // A notification of a page of the window was shown: a window that is not
  // the active one asks for attention, once until it is activated.
  void notification_shown(const std::string& window);
  // Decides the media requests in turn; the user is asked one at a time.
  void next_media_request();
  // The window's start page, or null for a window the configuration lacks.
  const url::Url* home_of(std::string_view label) const;
  // The window can no longer show the web app: the address to try again
  // later, and the shell's page to show meanwhile.
  std::string show_unreachable(const std::string& label, std::string address, platform::LoadFailureKind kind);
  void try_again(const std::string& label);
  // Every load the shell itself starts in a window: its page is told first,
  // so the load counts as the shell's and scripts wait for its document.
  void load_in(const std::string& label, std::string url);
  // What the navigation tells the window's recovery; called for every
  // verdict given.
  void follow_navigation(const std::string& label, const platform::NavigationRequest& request,
                         platform::NavigationVerdict verdict);

  platform::Backend& backend_;
  context::AppContext context_;
  std::vector<Facility> facilities_;
  SetupHook setup_;
  std::vector<WindowEventHandler> window_event_handlers_;
  CommandHandler command_handler_;
  std::optional<DeepLinkState> deep_link_;
  std::vector<std::string_view> init_scripts_;
  std::vector<std::pair<std::string, std::function<void(std::string_view)>>> listeners_;
  WindowRegistry windows_;
  std::map<std::string, CrashBackoff, std::less<>> crash_backoffs_;  // by window label
  NotificationBook notifications_;
  std::optional<WindowStateKeeper> window_state_;
  MediaPermissions media_permissions_;
  struct MediaAsked {
    std::string window;
    platform::MediaRequest request;
    platform::MediaAnswer answer;
  };
  std::deque<MediaAsked> media_requests_;
  bool asking_user_ = false;
  BrowserOpenLimit browser_openings_;
  // Windows that cannot reach the service, by label, until a page of the web
  // app commits there again; those whose top document is the web app's; and
  // those where the shell's own load of the web app has committed nothing yet.
  std::map<std::string, ServiceRecovery, std::less<>> unreachable_;
  std::set<std::string, std::less<>> showing_app_;
  std::set<std::string, std::less<>> loading_app_;
  Downloads downloads_{backend_, notifications_};
  platform::Badge badge_;
  std::string badge_window_;  // the window whose page set it
  // Windows by label that are hidden now, as their geometry last said.
  std::set<std::string, std::less<>> hidden_;
  // Windows asking for attention until they are activated.
  std::set<std::string, std::less<>> asking_attention_;
  int exit_status_ = 0;
  bool setup_failed_ = false;
  // Their handlers reach this engine: removed when the loop ends, and last
  // in the list so that they go first should the loop never have run.
  std::vector<std::unique_ptr<platform::Tray>> trays_;
};

}  // namespace zorvo::shell
