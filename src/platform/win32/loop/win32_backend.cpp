#include "platform/win32/loop/win32_backend.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <utility>

#include "platform/win32/desktop/allow_deny_dialog.h"
#include "platform/win32/desktop/file_places.h"
#include "platform/win32/desktop/opener.h"
#include "platform/win32/loop/system_error.h"
#include "platform/win32/desktop/program_path.h"
#include "platform/win32/desktop/scheme_registry.h"
#include "platform/win32/web_view/web_view.h"
#include "platform/win32/loop/wide.h"
#include "platform/win32/window/monitor_space.h"

namespace zorvo::win32 {
namespace {

// The tray icon as the shell holds it: shown until the shell destroys it.
class ShownTray final : public platform::Tray {
 public:
  ShownTray(Backend& backend, std::unique_ptr<NotifyIcon> icon) : backend_(backend), icon_(std::move(icon)) {}
  ~ShownTray() override { backend_.forget_tray(*icon_); }
  bool on_desktop() const override { return icon_->on_desktop(); }
  void show_mark(bool marked) override { icon_->show_mark(marked); }

 private:
  Backend& backend_;
  std::unique_ptr<NotifyIcon> icon_;
};

platform::Launch launch_of_process() {
  platform::Launch launch;
  int count = 0;
  if (wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) launch.arguments.push_back(narrow(arguments[i]));
    LocalFree(arguments);
  }
  std::wstring directory(MAX_PATH, L'\0');
  DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data());
  if (length > directory.size()) {
    directory.resize(length);
    length = GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data());
  }
  if (length > 0 && length < directory.size()) {
    directory.resize(length);
    // Empty when it is not valid Unicode, as every version sends it.
    launch.working_directory = narrow_exactly(directory).value_or(std::string());
  }
  return launch;
}

}  // namespace

Backend::Backend()
    : launch_(launch_of_process()), main_thread_(GetCurrentThreadId()), tasks_([this] {
        // Windows may end the process as soon as this returns: nothing may
        // be left behind in the notification area, and the pages go here.
        if (tray_ != nullptr) tray_->remove();
        request_exit(0);
        leave_pages_now();
        finish();
      }) {}

Backend::~Backend() {
  finish();
  windows_.clear();
  opening_.clear();
  instance_.reset();
  if (com_initialised_) CoUninitialize();
}

void Backend::finish() {
  network_changes_.reset();
  tasks_.stop();
  if (instance_) instance_->stop_delivering();
}

Result<platform::HandOff> Backend::claim_single_instance(std::string_view identifier, const platform::Launch& launch,
                                                         platform::EventSink& sink) {
  auto claim = win32::claim_single_instance(identifier, launch, [this, sink = &sink](platform::Launch later) {
    // A start while this instance is itself still starting: the Win32 loop
    // hands sent messages over before posted ones, so this would run ahead
    // of the loop's ready task and its setup. Handled after them instead,
    // in order, and the sender goes on at once.
    if (!ready_ran_)
      return post_to_main([sink, later = std::move(later)]() mutable { sink->on_second_launch(std::move(later)); });
    sink->on_second_launch(std::move(later));
  });
  if (!claim) return claim.error();
  if (!claim->lock)
    return claim->program_only ? platform::HandOff::handed_over_program_only : platform::HandOff::handed_over;
  instance_ = std::move(claim->lock);
  return platform::HandOff::first_instance;
}

Status Backend::start(const context::AppContext& context, const platform::PageSetup& page,
                      platform::EventSink& sink) {
  // In code, since the manifest stays as it is: sizes are logical pixels at
  // the DPI of the monitor each window is on. Fails harmlessly when already set.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // Web engines and the shell's opener expect a single-threaded apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(com)) return Error{"cannot initialise COM: " + hresult_text(com)};
  com_initialised_ = true;
  // Before any window: where the engine cannot run, no window of the
  // program ever shows.
  if (Status prepared = prepare_web_engine(context.config.identifier); !prepared) return prepared;
  if (Status opened = tasks_.open(); !opened) return opened;

  const context::Image& icon = context.defaultWindowIcon;
  default_icon_ = &icon;
  if (icon.width != 0 && icon.height != 0) {
    auto made = icon_from_rgba(icon.rgba, icon.width, icon.height);
    if (!made) return made.error();
    window_icon_ = std::move(*made);
  }
  page_ = page;
  sink_ = &sink;
  // A hint to try an unreachable service again now; the shell's schedule
  // does not depend on it.
  network_changes_ = std::make_unique<NetworkChanges>([this](std::function<void()> task) { tasks_.post(std::move(task)); },
                                                      [this] { sink_->on_network_available(); });
  return Status::success();
}

void Backend::create_window(const context::WindowConfig& config, WindowCreated done) {
  if (sink_ == nullptr) return done(Error{"the backend has not been started"});
  auto made = WebWindow::create(*this, config, window_icon_.get());
  if (!made) return done(made.error());
  WebWindow* window = made->get();
  opening_.push_back(std::move(*made));
  window->open_view(page_, [this, window, done = std::move(done)](Status opened) {
    auto it = std::find_if(opening_.begin(), opening_.end(), [window](const auto& w) { return w.get() == window; });
    if (it == opening_.end()) return;  // destroyed meanwhile
    std::unique_ptr<WebWindow> owned = std::move(*it);
    opening_.erase(it);
    if (!opened) {
      // Called from inside the window's own code: destroyed afterwards.
      std::shared_ptr<WebWindow> failed(std::move(owned));
      tasks_.post([failed] {});
      return done(opened.error());
    }
    windows_.push_back(std::move(owned));
    done(static_cast<platform::Window*>(window));
  });
}

void Backend::forget(WebWindow& window) {
  for (auto* list : {&windows_, &opening_}) {
    auto it = std::find_if(list->begin(), list->end(), [&](const auto& w) { return w.get() == &window; });
    if (it == list->end()) continue;
    std::shared_ptr<WebWindow> gone(std::move(*it));
    list->erase(it);
    // Its own message is still being handled.
    tasks_.post([gone] {});
    return;
  }
}

int Backend::run_event_loop(std::function<void()> ready) {
  if (exit_code_) return *exit_code_;
  loop_running_ = true;
  post_to_main([this, ready = std::move(ready)] {
    ready();
    ready_ran_ = true;
  });
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  loop_running_ = false;
  finish();
  return exit_code_.value_or(0);
}

// The pages go first, so that what they save as they go (pagehide, unload)
// is saved; a page that takes too long is not waited for.
void Backend::request_exit(int code) {
  exit_code_ = code;
  if (!loop_running_ || std::exchange(leaving_, true)) return;
  auto left = std::make_shared<std::size_t>(windows_.size() + 1);
  auto one_left = [left, code] {
    if (--*left == 0) PostQuitMessage(code);
  };
  for (const auto& window : windows_) window->leave_page(one_left);
  tasks_.post_delayed(page_leaving_limit, [code] { PostQuitMessage(code); });
  one_left();
}

// The loop's work, here, until the pages have gone or their time is up.
void Backend::leave_pages_now() {
  const ULONGLONG until = GetTickCount64() + ULONGLONG(page_leaving_limit.count());
  MSG message;
  for (ULONGLONG now = GetTickCount64(); now < until; now = GetTickCount64()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(until - now), QS_ALLINPUT);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return PostQuitMessage(int(message.wParam));
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

Status Backend::open_url(std::string_view url) { return open_with_default_handler(url); }

void Backend::add_init_script(std::string script) {
  page_.init_scripts.push_back(added_scripts_.emplace_back(std::move(script)));
}

void Backend::notification_permission(PermissionAnswer answer) {
  // Pages are set up before the shell makes its icon, which it always does
  // (its start fails without one): a request then answers as it will.
  answer(tray_ || !tray_made_ ? platform::NotificationPermission::granted : platform::NotificationPermission::denied);
}

// One balloon at a time: a later one takes the place of the one on show,
// which is closed then unless the shell replaced it itself. The shell has
// the balloon once Shell_NotifyIconW took it.
void Backend::show_notification(const platform::Notification& notification, NotificationShown shown) {
  if (tray_ == nullptr) return shown(Error{"notifications need the notification-area icon, which does not exist"});
  if (Status balloon = tray_->show_balloon(notification.title, notification.body); !balloon) return shown(balloon);
  const std::uint64_t earlier = std::exchange(balloon_, notification.id);
  if (earlier != 0 && earlier != notification.replaces)
    post_to_main([this, earlier] { sink_->on_notification(earlier, platform::NotificationEvent::closed); });
  shown(Status::success());
}

void Backend::close_notification(std::uint64_t id) {
  if (id == 0 || id != balloon_ || tray_ == nullptr) return;
  balloon_ = 0;
  tray_->hide_balloon();
}

// A clicked balloon is gone from the screen as well.
void Backend::on_balloon(bool clicked) {
  const std::uint64_t id = std::exchange(balloon_, 0);
  if (id == 0) return;
  if (clicked) sink_->on_notification(id, platform::NotificationEvent::clicked);
  sink_->on_notification(id, platform::NotificationEvent::closed);
}

Result<std::string> Backend::downloads_folder() { return win32::downloads_folder(); }

Status Backend::show_in_folder(std::string_view file) { return show_file_in_folder(file); }

Status Backend::register_url_scheme(std::string_view scheme, const context::ShellConfig& config) {
  auto program = program_path();
  if (!program) return program.error();
  return win32::register_url_scheme(scheme, config.identifier, *program);
}

Result<std::unique_ptr<platform::Tray>> Backend::create_tray(platform::TrayIcon icon) {
  // The tray image the program gives is its own icon; the icon resource
  // then has it at every size the notification area may ask for.
  const bool program_artwork = default_icon_ != nullptr && icon.width == default_icon_->width &&
                               icon.height == default_icon_->height &&
                               std::equal(icon.rgba.begin(), icon.rgba.end(), default_icon_->rgba.begin(),
                                          default_icon_->rgba.end());
  auto made = NotifyIcon::create(icon, program_artwork);
  if (!made) return made.error();
  tray_ = made->get();
  tray_made_ = true;
  tray_->on_balloon = [this](bool clicked) { on_balloon(clicked); };
  return std::unique_ptr<platform::Tray>(std::make_unique<ShownTray>(*this, std::move(*made)));
}

void Backend::show_badge(const platform::Badge& badge) {
  for (const auto& window : windows_) window->show_badge(badge);
}

std::vector<platform::Monitor> Backend::monitors() const { return present_monitors(); }

std::filesystem::path Backend::user_state_directory() const {
  PWSTR local = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local);
  std::filesystem::path folder = SUCCEEDED(found) && local != nullptr ? local : L"";
  CoTaskMemFree(local);
  return folder;
}

// The dialog runs a loop of its own until answered: from a task, never from
// inside the handler of an event of the web engine that asked.
void Backend::ask_user(platform::Window& window, std::string_view title, std::string_view question,
                       std::function<void(bool)> answer) {
  post_to_main([this, label = std::string(window.label()), title = std::string(title),
                question = std::string(question), answer = std::move(answer)] {
    HWND owner = nullptr;
    for (const auto& open : windows_)
      if (open->label() == label) owner = open->handle();
    answer(ask_allow_or_deny(owner, title, question));
  });
}

}  // namespace zorvo::win32
