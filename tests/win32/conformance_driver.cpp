// The Win32 backend with the recording stand-in web view, on a Wine
// desktop. The desktop's actions are the system commands its title bar and
// taskbar send; the state is read back from Windows, not from the backend.
#include <windows.h>

#include "driver.h"
#include "platform/win32/loop/win32_backend.h"

namespace zorvo::conformance {
namespace {

class Win32Driver final : public Driver {
 public:
  std::unique_ptr<platform::Backend> make_backend() override { return std::make_unique<win32::Backend>(); }

  std::optional<std::string> lacks(Ability ability) const override {
    if (ability == Ability::pages) return "the stand-in web view runs no pages (WebView2 does)";
    return std::nullopt;
  }

  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    MSG message;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      } else {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
      }
    }
    return true;
  }

  bool minimize(platform::Window& window) override {
    command(window, SC_MINIMIZE);
    return pump_until([&] { return IsIconic(hwnd(window)) != FALSE; }, std::chrono::seconds(5));
  }
  bool maximize(platform::Window& window) override {
    command(window, SC_MAXIMIZE);
    return pump_until([&] { return IsZoomed(hwnd(window)) != FALSE; }, std::chrono::seconds(5));
  }
  void request_close(platform::Window& window) override { command(window, SC_CLOSE); }

  WindowState state(platform::Window& window) override {
    HWND handle = hwnd(window);
    if (handle == nullptr) return {};
    return {IsWindowVisible(handle) != FALSE, IsIconic(handle) != FALSE, IsZoomed(handle) != FALSE};
  }

 private:
  static HWND hwnd(platform::Window& window) { return static_cast<win32::WebWindow&>(window).handle(); }
  static void command(platform::Window& window, WPARAM which) { PostMessageW(hwnd(window), WM_SYSCOMMAND, which, 0); }
};

const Registration registered{"win32", [] { return std::make_unique<Win32Driver>(); }};

}  // namespace
}  // namespace zorvo::conformance
