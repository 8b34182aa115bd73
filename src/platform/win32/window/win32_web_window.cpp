/*
 * A top-level window holding one web view. create builds the object and opens the native window;
 * open_view later attaches the view, navigates to the start URL and shows the window. The view's
 * callbacks are passed to the backend's sink together with this window. handle_message keeps the
 * view's bounds, visibility and focus in step with the window and reports its logical geometry. It
 * tears everything down on WM_DESTROY, after which window_ is null and the public methods answer
 * with window_gone_text.
 */
#include "platform/win32/window/win32_web_window.h"

#include <cmath>

#include "platform/win32/loop/win32_backend.h"
#include "platform/win32/loop/wide.h"
#include "platform/win32/loop/window_class.h"
#include "platform/win32/window/monitor_space.h"
#include "platform/win32/window/program_icon.h"
#include "platform/win32/window/title_bar.h"

namespace zorvo::win32 {
namespace {

DWORD style_of(const context::WindowConfig& config) {
  // Without decorations the window is a popup that keeps a sizing frame and a system menu. The
  // flags below only take styles away, so a window that is not resizable loses both the frame and
  // the maximize box.
  DWORD style = config.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP | WS_THICKFRAME | WS_SYSMENU;
  if (!config.resizable) style &= ~DWORD(WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (!config.maximizable) style &= ~DWORD(WS_MAXIMIZEBOX);
  if (!config.minimizable) style &= ~DWORD(WS_MINIMIZEBOX);
  return style;
}

DWORD extended_style_of(const context::WindowConfig& config) {
  DWORD style = 0;
  if (config.alwaysOnTop) style |= WS_EX_TOPMOST;
  // A tool window gets no taskbar button.
  if (config.skipTaskbar) style |= WS_EX_TOOLWINDOW;
  return style;
}

// Logical to device pixels, rounded: 800 at 144 DPI is 1200.
int scaled(double logical, UINT dpi) { return static_cast<int>(std::lround(logical * dpi / USER_DEFAULT_SCREEN_DPI)); }

// Foreground changes are granted to the process that had the last input;
// a synthetic Alt press and release counts as such input.
void press_and_release_alt() {
  INPUT inputs[2]{};
  inputs[0].type = INPUT_KEYBOARD;
  inputs[0].ki.wVk = VK_MENU;
  // The second input copies the first, the Alt key, and adds the key-up flag.
  inputs[1] = inputs[0];
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, inputs, sizeof(INPUT));
}

}  // namespace

// Keeps only what is used after creation; the other settings in config are read by open and place
// and are not stored.
WebWindow::WebWindow(Backend& backend, const context::WindowConfig& config)
    : backend_(backend),
      label_(config.label),
      start_url_(config.url.href()),
      min_width_(config.minWidth),
      min_height_(config.minHeight),
      max_width_(config.maxWidth),
      max_height_(config.maxHeight),
      show_at_start_(config.visible),
      maximized_at_start_(config.maximized),
      devtools_(config.devtools.value_or(false)),
      zoom_hotkeys_(config.zoomHotkeysEnabled) {}

Result<std::unique_ptr<WebWindow>> WebWindow::create(Backend& backend, const context::WindowConfig& config,
                                                      HICON icon) {
  std::unique_ptr<WebWindow> window(new WebWindow(backend, config));
  // On failure the unique_ptr deletes the half-made object, and its destructor destroys any native
  // window already made.
  if (Status opened = window->open(config, icon); !opened) return opened.error();
  return window;
}

WebWindow::~WebWindow() {
  // The view goes first, while the window it lives in still exists.
  view_.reset();
  if (window_ != nullptr) destroy_window(window_);
}

Status WebWindow::open(const context::WindowConfig& config, HICON icon) {
  // The class's procedure is DefWindowProcW, so messages sent during CreateWindowExW go there;
  // window_proc takes over only below.
  if (Status registered = register_window_class({web_window_class, DefWindowProcW, CS_HREDRAW | CS_VREDRAW,
                                                  LoadCursorW(nullptr, IDC_ARROW),
                                                  reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)});
      !registered)
    return registered;
  window_ = CreateWindowExW(extended_style_of(config), web_window_class, widen(config.title).c_str(),
                            style_of(config), CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window_ == nullptr) return window_creation_error("cannot create the window " + label_);
  // The object pointer is stored before the procedure is swapped, so window_proc finds it from its
  // first message on.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(window_proc));
  // use_icons_for falls back to this icon, so it must be set first.
  fallback_icon_ = icon;
  use_icons_for(GetDpiForWindow(window_));
  follow_app_theme(window_);
  // Placement comes last because it measures the frame with the styles and DPI the window now has.
  place(config);
  return Status::success();
}

void WebWindow::open_view(const platform::PageSetup& page, std::function<void(Status)> done) {
  create_web_view({window_, label_, &page, devtools_, zoom_hotkeys_}, *this,
                  [this, done = std::move(done)](Result<std::unique_ptr<WebView>> view) {
                    if (!view) return done(view.error());
                    view_ = std::move(*view);
                    view_->navigate(start_url_);
                    if (show_at_start_) ShowWindow(window_, maximized_at_start_ ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
                    resized(IsIconic(window_) ? SIZE_MINIMIZED : SIZE_RESTORED);
                    done(Status::success());
                  });
}

void WebWindow::use_icons_for(UINT dpi) {
  Icon big = load_program_icon(big_icon_size(dpi));
  Icon small = load_program_icon(small_icon_size(dpi));
  // Each size falls back to the given icon on its own when the resource lacks that icon.
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get() ? big.get() : fallback_icon_));
  SendMessageW(window_, WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(small.get() ? small.get() : fallback_icon_));
  // The icons shown until now are destroyed only once replaced.
  big_icon_ = std::move(big);
  small_icon_ = std::move(small);
}

void WebWindow::place(const context::WindowConfig& config) {
  const SIZE size = outer_size(config.width, config.height);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  RECT current{};
  GetWindowRect(window_, &current);
  int x = current.left, y = current.top;
  // Both coordinates are needed; with only one, the window keeps the position Windows gave it.
  if (config.x && config.y) {
    // Moved onto a monitor of another scale, the window is told so
    // (WM_DPICHANGED) and takes the size for it.
    const POINT at = device_point(*config.x, *config.y);
    x = at.x;
    y = at.y;
  } else if (config.center) {
    // Centred in the work area of the monitor holding the window; a window larger than the area is
    // pinned to its top-left corner, so width 2000 in a 1920 area gives offset max(0, −40) = 0.
    x = work.left + std::max<LONG>(0, (work.right - work.left - size.cx) / 2);
    y = work.top + std::max<LONG>(0, (work.bottom - work.top - size.cy) / 2);
  }
  SetWindowPos(window_, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

SIZE WebWindow::outer_size(double width, double height) const {
  const UINT dpi = GetDpiForWindow(window_);
  RECT rect{0, 0, scaled(width, dpi), scaled(height, dpi)};
  // The client size grows by the frame of the current styles at the window's DPI; FALSE means
  // there is no menu bar.
  AdjustWindowRectExForDpi(&rect, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)), dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// These view callbacks go straight to the backend's sink, with this window wherever the sink asks
// for one.
void WebWindow::on_page_call(platform::PageCall call) { backend_.sink().on_page_call(std::move(call)); }

platform::NavigationAnswer WebWindow::on_navigation(const platform::NavigationRequest& request) {
  return backend_.sink().on_navigation(*this, request);
}

void WebWindow::on_new_window(const platform::NewWindowRequest& request) {
  backend_.sink().on_new_window(*this, request);
}

void WebWindow::on_media_request(const platform::MediaRequest& request, platform::MediaAnswer answer) {
  backend_.sink().on_media_request(*this, request, std::move(answer));
}

void WebWindow::report_geometry() {
  // Nothing is reported while full screen; on_fullscreen_key reports once the window is back.
  if (window_ == nullptr || fullscreen_) return;
  platform::WindowGeometry geometry;
  geometry.bounds = logical_place(window_, geometry.monitor);
  geometry.visible = IsWindowVisible(window_) != FALSE;
  geometry.minimized = IsIconic(window_) != FALSE;
  geometry.maximized = IsZoomed(window_) != FALSE;
  backend_.sink().on_window_geometry(*this, geometry);
}

std::string WebWindow::on_page_lost() { return backend_.sink().on_page_lost(*this); }

std::string WebWindow::on_load_failed(const platform::LoadFailure& failure) {
  return backend_.sink().on_load_failed(*this, failure);
}

std::string WebWindow::on_download(const platform::DownloadRequest& request) {
  return backend_.sink().on_download(*this, request);
}

void WebWindow::on_download_finished(std::string_view file, Status outcome) {
  backend_.sink().on_download_finished(file, std::move(outcome));
}

void WebWindow::on_title(std::string_view page_title) {
  // The sink decides the title, with the page's title only as its input.
  if (window_ != nullptr) SetWindowTextW(window_, widen(backend_.sink().on_title(*this, page_title)).c_str());
}

double WebWindow::on_zoom(platform::ZoomChange change) { return backend_.sink().on_zoom(*this, change); }

// The window covers its monitor without a frame, and comes back to where
// it was; its place is not reported meanwhile, so none of this is kept.
bool WebWindow::on_fullscreen_key(bool escape) {
  // Escape can only leave full screen, while the other key toggles it; false tells the caller the
  // key was not used.
  if (window_ == nullptr || (escape && !fullscreen_)) return false;
  if (!fullscreen_) {
    // The style and placement are saved before anything changes, so leaving can put both back.
    Windowed windowed{GetWindowLongPtrW(window_, GWL_STYLE), {}};
    windowed.placement.length = sizeof windowed.placement;
    GetWindowPlacement(window_, &windowed.placement);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
    fullscreen_ = windowed;
    // Clearing the frame bits, followed by SWP_FRAMECHANGED, makes Windows recompute the
    // non-client area as the window covers the whole monitor rectangle, taskbar included.
    SetWindowLongPtrW(window_, GWL_STYLE, windowed.style & ~LONG_PTR(WS_OVERLAPPEDWINDOW));
    const RECT& screen = monitor.rcMonitor;
    SetWindowPos(window_, HWND_TOP, screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top,
                 SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    return true;
  }
  const Windowed windowed = *fullscreen_;
  // Style first, then placement, then a frame-changed pass that moves nothing, so the restored
  // frame is drawn at the restored place.
  SetWindowLongPtrW(window_, GWL_STYLE, windowed.style);
  SetWindowPlacement(window_, &windowed.placement);
  SetWindowPos(window_, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  fullscreen_.reset();
  report_geometry();
  return true;
}

Status WebWindow::load(std::string_view url) {
  if (window_ == nullptr || !view_) return Error{std::string(platform::window_gone_text)};
  view_->navigate(url);
  return Status::success();
}

void WebWindow::leave_page(std::function<void()> done) {
  // With no view there is no page to leave, and done runs at once.
  if (window_ == nullptr || !view_) return done();
  view_->leave_page(std::move(done));
}

Status WebWindow::show() {
  if (window_ == nullptr) return Error{std::string(platform::window_gone_text)};
  if (IsWindowVisible(window_)) return Status::success();
  // A minimized window comes back minimized and inactive; any other in its
  // own size, position and maximized state.
  ShowWindow(window_, IsIconic(window_) ? SW_SHOWMINNOACTIVE : SW_SHOW);
  return Status::success();
}

Status WebWindow::hide() {
  if (window_ == nullptr) return Error{std::string(platform::window_gone_text)};
  ShowWindow(window_, SW_HIDE);
  return Status::success();
}

Status WebWindow::restore() {
  if (window_ == nullptr) return Error{std::string(platform::window_gone_text)};
  // Only a minimized window is restored; a maximized one stays maximized.
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  return Status::success();
}

Status WebWindow::focus() {
  if (window_ == nullptr) return Error{std::string(platform::window_gone_text)};
  // A hidden or minimized window is left as it is, and success is still returned.
  if (!IsWindowVisible(window_) || IsIconic(window_)) return Status::success();
  // When Windows refuses the foreground change, the synthetic Alt counts as input from this
  // process, and the change is tried once more.
  if (GetForegroundWindow() != window_ && !SetForegroundWindow(window_)) {
    press_and_release_alt();
    SetForegroundWindow(window_);
  }
  // The view gets focus only if the window really became the foreground window.
  if (view_ && GetForegroundWindow() == window_) view_->focus();
  return Status::success();
}

Status WebWindow::run_script(std::string_view script) {
  if (window_ == nullptr) return Error{std::string(platform::window_gone_text)};
  // Before the view exists, the script is dropped and success is still returned.
  if (view_) view_->run_script(script);
  return Status::success();
}

void WebWindow::resized(WPARAM kind) {
  if (!view_) return;
  // A minimized window hides the view rather than giving it an empty rectangle.
  if (kind == SIZE_MINIMIZED) return view_->set_visible(false);
  RECT client{};
  GetClientRect(window_, &client);
  view_->set_bounds(client);
  view_->set_visible(IsWindowVisible(window_) != FALSE);
}

void WebWindow::request_attention(bool asking) {
  if (window_ == nullptr) return;
  // FLASHW_TIMERNOFG keeps the taskbar button flashing until the window comes to the foreground;
  // FLASHW_STOP ends the flashing.
  FLASHWINFO flash{sizeof flash, window_, asking ? DWORD(FLASHW_TRAY | FLASHW_TIMERNOFG) : DWORD(FLASHW_STOP), 0, 0};
  FlashWindowEx(&flash);
}

LRESULT CALLBACK WebWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<WebWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // self is null before open stores it and after WM_DESTROY clears it.
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->handle_message(message, wparam, lparam);
}

LRESULT WebWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE: {
      platform::WindowEvent event{platform::WindowEvent::Kind::close_requested};
      backend_.sink().on_window_event(*this, event);
      // The sink may set close_vetoed to keep the window; returning 0 without calling
      // DefWindowProcW means WM_CLOSE never destroys the window by itself.
      if (!event.close_vetoed) DestroyWindow(window_);
      return 0;
    }
    case WM_DESTROY:
      view_.reset();
      // Clearing the pointer sends any later message to DefWindowProcW, and a null window_ makes
      // the public methods report the window gone. forget is the last step, and no member is
      // touched after it.
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      window_ = nullptr;
      backend_.sink().on_window_destroyed(*this);
      backend_.forget(*this);
      return 0;
    case WM_SIZE:
      resized(wparam);
      report_geometry();
      return 0;
    case WM_SHOWWINDOW:
      // Sent before the change, so the window's own state is still the old one.
      if (view_) view_->set_visible(wparam != FALSE && !IsIconic(window_));
      return DefWindowProcW(window_, message, wparam, lparam);
    case WM_MOVE:
      if (view_) view_->parent_moved();
      report_geometry();
      return 0;
    case WM_SETFOCUS:
      if (view_) view_->focus();
      return 0;
    case WM_ACTIVATE:
      // Every activation except WA_INACTIVE, by a click or otherwise, is reported.
      if (LOWORD(wparam) != WA_INACTIVE) backend_.sink().on_window_activated(*this);
      return DefWindowProcW(window_, message, wparam, lparam);
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      // Each configured limit is a client size turned into a frame size at the window's DPI. An
      // unset dimension is measured as 0 but never written, so the system's own limit stays.
      if (min_width_ || min_height_) {
        const SIZE min = outer_size(min_width_.value_or(0), min_height_.value_or(0));
        if (min_width_) limits->ptMinTrackSize.x = min.cx;
        if (min_height_) limits->ptMinTrackSize.y = min.cy;
      }
      if (max_width_ || max_height_) {
        const SIZE max = outer_size(max_width_.value_or(0), max_height_.value_or(0));
        if (max_width_) limits->ptMaxTrackSize.x = max.cx;
        if (max_height_) limits->ptMaxTrackSize.y = max.cy;
      }
      return 0;
    }
    case WM_DPICHANGED: {
      // LOWORD holds the new DPI; the icons and the overlay are redrawn for it before the system's
      // suggested rectangle is applied as it is.
      use_icons_for(LOWORD(wparam));
      badge_.refresh(window_);
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETTINGCHANGE:
      // is_theme_change returns false for a null lparam, so any WM_SETTINGCHANGE can be passed to
      // it.
      if (is_theme_change(message, lparam)) follow_app_theme(window_);
      return DefWindowProcW(window_, message, wparam, lparam);
    default:
      // The button is new (the window was shown again, Explorer restarted)
      // and carries no overlay yet.
      if (message == TaskbarBadge::button_created_message()) badge_.refresh(window_);
      return DefWindowProcW(window_, message, wparam, lparam);
  }
}

}  // namespace zorvo::win32
