#include "platform/win32/desktop/notify_icon.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>

#include "platform/win32/loop/system_error.h"
#include "platform/win32/loop/wide.h"
#include "platform/win32/loop/window_class.h"
#include "platform/win32/window/taskbar_badge.h"
#include "platform/win32/window/program_icon.h"

namespace zorvo::win32 {
namespace {

constexpr wchar_t window_class[] = L"zorvo-tray";
constexpr UINT icon_message = WM_APP + 1;
constexpr UINT icon_id = 1;
constexpr UINT_PTR hover_timer = 1;

using Kind = platform::TrayEvent::Kind;
using Button = platform::TrayEvent::Button;
using ButtonState = platform::TrayEvent::ButtonState;

// Copies `text` into a fixed field, cut short without splitting a pair of
// surrogates.
template <std::size_t N>
void copy_into(wchar_t (&field)[N], std::wstring_view text) {
  std::size_t length = std::min(text.size(), N - 1);
  if (length < text.size() && length > 0 && IS_HIGH_SURROGATE(text[length - 1])) --length;
  std::copy_n(text.data(), length, field);
  field[length] = L'\0';
}

// Menu texts are shown literally: "&" would otherwise mark a mnemonic.
std::wstring menu_text(std::string_view text) {
  std::wstring out;
  for (wchar_t c : widen(text)) {
    out.push_back(c);
    if (c == L'&') out.push_back(L'&');
  }
  return out;
}

}  // namespace

Result<std::unique_ptr<NotifyIcon>> NotifyIcon::create(const platform::TrayIcon& settings,
                                                       bool program_artwork) {
  std::unique_ptr<NotifyIcon> tray(new NotifyIcon());
  tray->program_artwork_ = program_artwork;
  if (Status opened = tray->open(settings); !opened) return opened.error();
  return tray;
}

Status NotifyIcon::open(const platform::TrayIcon& settings) {
  auto icon = icon_from_rgba(settings.rgba, settings.width, settings.height);
  if (!icon) return icon.error();
  image_ = std::move(*icon);
  tooltip_ = widen(settings.tooltip);
  on_menu_ = settings.on_menu;
  on_icon_ = settings.on_icon;

  menu_ = CreatePopupMenu();
  if (menu_ == nullptr) return last_error("cannot create the tray menu");
  for (const platform::MenuItem& item : settings.menu) {
    item_ids_.emplace_back(item.id);
    const UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
    if (!AppendMenuW(menu_, flags, item_ids_.size(), menu_text(item.text).c_str()))
      return last_error("cannot create the tray menu");
  }

  if (Status registered = register_window_class({window_class, window_proc}); !registered) return registered;
  // A hidden top-level window rather than a message-only one: only
  // top-level windows hear that Explorer restarted.
  window_ = CreateWindowExW(WS_EX_TOOLWINDOW, window_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
  if (window_ == nullptr) return window_creation_error("cannot create the tray window");
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  // Without a taskbar (Explorer not running) the icon waits for one.
  if (!add() && FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr)
    return Error{"cannot add the notification-area icon"};
  return Status::success();
}

NotifyIcon::~NotifyIcon() {
  remove();
  if (menu_ != nullptr) DestroyMenu(menu_);
}

void NotifyIcon::remove() {
  if (window_ == nullptr) return;
  KillTimer(window_, hover_timer);
  NOTIFYICONDATAW gone = data(0);
  Shell_NotifyIconW(NIM_DELETE, &gone);
  destroy_window(window_);
  window_ = nullptr;
}

NOTIFYICONDATAW NotifyIcon::data(UINT flags) const {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = window_;
  d.uID = icon_id;
  d.uFlags = flags;
  return d;
}

bool NotifyIcon::size_icons_for(UINT dpi) {
  const int size = small_icon_size(dpi);
  if (!program_artwork_ || size == sized_for_) return false;
  sized_for_ = size;
  sized_ = load_program_icon(size);
  // A balloon shows the large icon.
  sized_large_ = load_program_icon(big_icon_size(dpi));
  if (marked_) marked_icon_ = marked_icon(plain_icon());
  return true;
}

void NotifyIcon::show_mark(bool marked) {
  if (marked == marked_) return;
  marked_ = marked;
  marked_icon_ = marked ? marked_icon(plain_icon()) : Icon();
  if (!added_) return;
  NOTIFYICONDATAW d = data(NIF_ICON);
  d.hIcon = tray_icon();
  Shell_NotifyIconW(NIM_MODIFY, &d);
}

bool NotifyIcon::add() {
  size_icons_for(GetDpiForWindow(window_));
  NOTIFYICONDATAW d = data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  d.uCallbackMessage = icon_message;
  d.hIcon = tray_icon();
  copy_into(d.szTip, tooltip_);
  // After an Explorer restart the icon is gone and is added; where it
  // survived, it is brought up to date instead.
  added_ = Shell_NotifyIconW(NIM_ADD, &d) || Shell_NotifyIconW(NIM_MODIFY, &d);
  if (!added_) return false;
  d.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &d);
  return true;
}

bool NotifyIcon::on_desktop() const {
  return window_ != nullptr && added_ && FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr;
}

void NotifyIcon::hide_balloon() {
  if (window_ == nullptr) return;
  // An empty text takes the balloon away.
  NOTIFYICONDATAW d = data(NIF_INFO);
  Shell_NotifyIconW(NIM_MODIFY, &d);
}

Status NotifyIcon::show_balloon(std::string_view title, std::string_view body) {
  if (window_ == nullptr) return Error{"the notification-area icon is gone"};
  NOTIFYICONDATAW d = data(NIF_INFO);
  copy_into(d.szInfoTitle, widen(title));
  // An empty text would take the balloon away instead of showing it.
  copy_into(d.szInfo, body.empty() ? std::wstring(L" ") : widen(body));
  d.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
  d.hBalloonIcon = balloon_icon();
  if (!Shell_NotifyIconW(NIM_MODIFY, &d)) return Error{"the notification area refused the notification"};
  return Status::success();
}

void NotifyIcon::report(Kind kind, Button button, ButtonState state) {
  if (on_icon_) on_icon_(platform::TrayEvent{kind, button, state});
}

void NotifyIcon::on_icon_message(UINT event, POINT anchor) {
  switch (event) {
    case WM_LBUTTONDOWN: return report(Kind::click, Button::left, ButtonState::down);
    case WM_RBUTTONDOWN: return report(Kind::click, Button::right, ButtonState::down);
    case WM_MBUTTONDOWN: return report(Kind::click, Button::middle, ButtonState::down);
    case WM_MBUTTONUP: return report(Kind::click, Button::middle, ButtonState::up);
    case WM_LBUTTONDBLCLK: return report(Kind::double_click, Button::left, ButtonState::up);
    case WM_RBUTTONDBLCLK: return report(Kind::double_click, Button::right, ButtonState::up);
    case WM_MBUTTONDBLCLK: return report(Kind::double_click, Button::middle, ButtonState::up);
    case WM_LBUTTONUP:
    case NIN_KEYSELECT:  // Enter or Space on the focused icon: a left click
      report(Kind::click, Button::left, ButtonState::up);
      return open_menu(anchor);
    case WM_RBUTTONUP:
      report(Kind::click, Button::right, ButtonState::up);
      // The shell follows a right release with WM_CONTEXTMENU.
      context_menu_due_ = false;
      return open_menu(anchor);
    case WM_CONTEXTMENU:  // from the keyboard (Shift+F10, the menu key), or after a right release
      if (context_menu_due_) open_menu(anchor);
      context_menu_due_ = true;
      return;
    case NIN_BALLOONUSERCLICK:
      if (on_balloon) on_balloon(true);
      return;
    case NIN_BALLOONTIMEOUT:
    case NIN_BALLOONHIDE:
      if (on_balloon) on_balloon(false);
      return;
    case WM_MOUSEMOVE:
      if (!pointer_inside_) {
        pointer_inside_ = true;
        report(Kind::enter, Button::left, ButtonState::up);
        SetTimer(window_, hover_timer, 200, nullptr);
      }
      last_pointer_ = anchor;
      return report(Kind::move, Button::left, ButtonState::up);
    default:
      return;
  }
}

// The shell says when the pointer comes and moves, never when it leaves.
void NotifyIcon::check_pointer_left() {
  POINT pointer{};
  if (!GetCursorPos(&pointer)) return;
  NOTIFYICONIDENTIFIER which{};
  which.cbSize = sizeof which;
  which.hWnd = window_;
  which.uID = icon_id;
  RECT area{};
  if (FAILED(Shell_NotifyIconGetRect(&which, &area))) {
    const int half = GetSystemMetrics(SM_CXSMICON);
    area = {last_pointer_.x - half, last_pointer_.y - half, last_pointer_.x + half, last_pointer_.y + half};
  }
  if (PtInRect(&area, pointer)) return;
  KillTimer(window_, hover_timer);
  pointer_inside_ = false;
  report(Kind::leave, Button::left, ButtonState::up);
}

void NotifyIcon::open_menu(POINT at) {
  if (menu_open_ || item_ids_.empty()) return;
  menu_open_ = true;
  const HWND before = GetForegroundWindow();
  // Without this the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(window_);
  const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
      menu_, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | align, at.x, at.y, window_, nullptr));
  PostMessageW(window_, WM_NULL, 0, 0);
  menu_open_ = false;
  // A window that came to the front before the menu (a click that revealed
  // it) gets the foreground back from the hidden tray window.
  if (GetForegroundWindow() == window_ && before != nullptr && before != window_) SetForegroundWindow(before);
  if (chosen > 0 && chosen <= item_ids_.size() && on_menu_) {
    const std::string id = item_ids_[chosen - 1];
    on_menu_(id);
  }
}

LRESULT CALLBACK NotifyIcon::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = window_owner<NotifyIcon>(window, message, lparam);
  if (self != nullptr) {
    if (message == icon_message) {
      POINT anchor{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
      // Mouse events are answered where the pointer is.
      if (LOWORD(lparam) != NIN_KEYSELECT && LOWORD(lparam) != WM_CONTEXTMENU) GetCursorPos(&anchor);
      self->on_icon_message(LOWORD(lparam), anchor);
      return 0;
    }
    if (message == WM_TIMER && wparam == hover_timer) {
      self->check_pointer_left();
      return 0;
    }
    // The notification area's icon size follows the DPI of the primary
    // display, where this hidden window sits.
    if (message == WM_DPICHANGED || message == WM_DISPLAYCHANGE) {
      const UINT dpi = message == WM_DPICHANGED ? LOWORD(wparam) : GetDpiForWindow(window);
      if (self->size_icons_for(dpi)) {
        NOTIFYICONDATAW d = self->data(NIF_ICON);
        d.hIcon = self->tray_icon();
        Shell_NotifyIconW(NIM_MODIFY, &d);
      }
      return message == WM_DPICHANGED ? 0 : DefWindowProcW(window, message, wparam, lparam);
    }
    if (message == self->taskbar_created_ && message != 0) {
      self->add();
      return 0;
    }
  }
  return hidden_window_procedure(window, message, wparam, lparam);
}

}  // namespace zorvo::win32
