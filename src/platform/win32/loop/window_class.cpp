#include "platform/win32/loop/window_class.h"

#include <string>

#include "platform/win32/loop/system_error.h"
#include "platform/win32/loop/wide.h"

namespace zorvo::win32 {

Status register_window_class(const WindowClass& window_class) {
  WNDCLASSEXW registered{};
  registered.cbSize = sizeof registered;
  registered.style = window_class.style;
  registered.lpfnWndProc = window_class.procedure;
  registered.hInstance = GetModuleHandleW(nullptr);
  registered.hCursor = window_class.cursor;
  registered.hbrBackground = window_class.background;
  registered.lpszClassName = window_class.name;
  if (RegisterClassExW(&registered) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return last_error("cannot register the window class " + narrow(window_class.name));
  return Status::success();
}

Error window_creation_error(std::string_view what) {
  if (GetLastError() != ERROR_SUCCESS) return last_error(what);
  // Windows' own desktop always belongs to a thread of the system. Wine's is
  // run by its explorer.exe: without that process no top-level window can
  // be made, and the failure sets no error.
  if (GetWindowThreadProcessId(GetDesktopWindow(), nullptr) == 0)
    return Error{std::string(what) + ": there is no desktop to put it on (no process runs the desktop)"};
  return Error{std::string(what) + ": the system refused it without giving a reason"};
}

void destroy_window(HWND window) {
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
}

LRESULT CALLBACK hidden_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) return 0;
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace zorvo::win32
