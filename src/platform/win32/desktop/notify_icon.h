// The notification-area icon with its context menu (Shell_NotifyIconW,
// version 4), and the balloon notifications it shows (as toasts on Windows
// 10 and 11).
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/tray_icon.h"
#include "platform/win32/window/icon.h"

namespace zorvo::win32 {

class NotifyIcon {
 public:
  // Adds the icon; it stays until this is destroyed, and comes back when
  // Explorer restarts. Both handlers run on this thread. With
  // `program_artwork` the image shows the program's own icon, and the icon
  // is drawn from the program's icon resource at the notification area's
  // size for the current DPI, again whenever the DPI changes; the image
  // itself stands in where the program carries no icon resource.
  static Result<std::unique_ptr<NotifyIcon>> create(const platform::TrayIcon& settings, bool program_artwork);
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;
  ~NotifyIcon();

  // A later balloon takes the place of the one on show. `on_balloon` hears
  // what became of the one on show: clicked, or gone unclicked (timed out,
  // dismissed, hidden).
  Status show_balloon(std::string_view title, std::string_view body);
  void hide_balloon();
  std::function<void(bool clicked)> on_balloon;
  // The taskbar shows the icon: it was added, and Explorer's taskbar is
  // there. Without one (Explorer gone) it is added again on TaskbarCreated.
  bool on_desktop() const;
  // Shows the icon with the badge's mark, or without it again.
  void show_mark(bool marked);
  // Takes the icon off the desktop now, for good; neither handler runs
  // afterwards. The session is ending, and the process may go any moment.
  void remove();

  HWND window() const { return window_; }

 private:
  NotifyIcon() = default;
  Status open(const platform::TrayIcon& settings);
  bool add();
  // Makes the icons for `dpi`; true when they changed.
  bool size_icons_for(UINT dpi);
  HICON plain_icon() const { return sized_.get() ? sized_.get() : image_.get(); }
  HICON tray_icon() const { return marked_ && marked_icon_.get() ? marked_icon_.get() : plain_icon(); }
  HICON balloon_icon() const { return sized_large_.get() ? sized_large_.get() : image_.get(); }
  NOTIFYICONDATAW data(UINT flags) const;
  void on_icon_message(UINT event, POINT anchor);
  void report(platform::TrayEvent::Kind kind, platform::TrayEvent::Button button,
              platform::TrayEvent::ButtonState state);
  void open_menu(POINT at);
  void check_pointer_left();
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND window_ = nullptr;
  Icon image_;
  bool program_artwork_ = false;
  int sized_for_ = 0;  // the small icon size the sized icons were made for
  Icon sized_, sized_large_;
  bool marked_ = false;
  Icon marked_icon_;  // plain_icon() with the mark, while marked
  std::wstring tooltip_;
  HMENU menu_ = nullptr;
  std::vector<std::string> item_ids_;  // menu command n is item_ids_[n - 1]
  std::function<void(std::string_view)> on_menu_;
  std::function<void(const platform::TrayEvent&)> on_icon_;
  UINT taskbar_created_ = 0;
  bool added_ = false;
  bool menu_open_ = false;
  bool context_menu_due_ = true;  // the next WM_CONTEXTMENU opens the menu
  bool pointer_inside_ = false;
  POINT last_pointer_{};
};

}  // namespace zorvo::win32
