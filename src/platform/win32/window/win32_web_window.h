// The window holding one web view: a top-level Win32 window sized in
// logical pixels at its monitor's DPI, with the web view filling its client
// area.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/shell_config.h"
#include "platform/backend.h"
#include "platform/win32/web_view/web_view.h"
#include "platform/win32/window/icon.h"
#include "platform/win32/window/taskbar_badge.h"

namespace zorvo::win32 {

class Backend;

class WebWindow final : public platform::Window, private WebViewHost {
 public:
  // The native window, placed but not yet shown. Its icons are the
  // program's own at the window's DPI; `icon`, which may be null and must
  // outlive the window, stands in where the program carries none.
  static Result<std::unique_ptr<WebWindow>> create(Backend& backend, const context::WindowConfig& config,
                                                   HICON icon);
  // Creates the web view; once it exists the page starts loading and the
  // window shows as configured. `done` runs once, now or later, with the
  // outcome; after a failure the window is to be destroyed.
  void open_view(const platform::PageSetup& page, std::function<void(Status)> done);
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;
  ~WebWindow() override;

  std::string_view label() const override { return label_; }
  std::string_view webview_label() const override { return label_; }
  Status show() override;
  Status hide() override;
  Status restore() override;
  Status focus() override;
  Status run_script(std::string_view script) override;
  Status load(std::string_view url) override;
  bool is_active() const override { return window_ != nullptr && GetForegroundWindow() == window_; }
  // Flashes the taskbar button until the window comes to the foreground.
  void request_attention(bool asking) override;
  void show_badge(const platform::Badge& badge) { badge_.show(window_, badge); }
  // Lets the page go (WebView::leave_page), then calls `done`, once.
  void leave_page(std::function<void()> done);

  HWND handle() const { return window_; }

 private:
  WebWindow(Backend& backend, const context::WindowConfig& config);
  Status open(const context::WindowConfig& config, HICON icon);
  void place(const context::WindowConfig& config);
  void use_icons_for(UINT dpi);
  // WebViewHost
  void on_page_call(platform::PageCall call) override;
  platform::NavigationAnswer on_navigation(const platform::NavigationRequest& request) override;
  void on_new_window(const platform::NewWindowRequest& request) override;
  std::string on_page_lost() override;
  void on_media_request(const platform::MediaRequest& request, platform::MediaAnswer answer) override;
  // Tells the shell where the window is now.
  void report_geometry();
  std::string on_load_failed(const platform::LoadFailure& failure) override;
  std::string on_download(const platform::DownloadRequest& request) override;
  void on_download_finished(std::string_view file, Status outcome) override;
  void on_title(std::string_view page_title) override;
  double on_zoom(platform::ZoomChange change) override;
  bool on_fullscreen_key(bool escape) override;

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  void resized(WPARAM kind);
  // Outer size for a client area of `width` x `height` logical pixels.
  SIZE outer_size(double width, double height) const;

  Backend& backend_;
  std::string label_;
  std::string start_url_;
  std::optional<double> min_width_, min_height_, max_width_, max_height_;
  HWND window_ = nullptr;
  HICON fallback_icon_ = nullptr;
  Icon big_icon_, small_icon_;
  bool show_at_start_ = true;
  bool maximized_at_start_ = false;
  bool devtools_ = false;
  bool zoom_hotkeys_ = false;
  std::unique_ptr<WebView> view_;
  TaskbarBadge badge_;
  // While the window fills its monitor: its style and place before.
  struct Windowed {
    LONG_PTR style;
    WINDOWPLACEMENT placement;
  };
  std::optional<Windowed> fullscreen_;
};

// Registered once per process, on the first window.
inline constexpr wchar_t web_window_class[] = L"zorvo-window";

}  // namespace zorvo::win32
