// The plumbing every window of the backend shares: its class, registered
// once per process, and the object behind it.
#pragma once

#include <windows.h>

#include <string_view>

#include "base/result.h"

namespace zorvo::win32 {

struct WindowClass {
  const wchar_t* name;
  WNDPROC procedure;
  UINT style = 0;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
};

// Registers the class for this program; a class registered before is fine.
Status register_window_class(const WindowClass& window_class);

// The object a window was created for (CreateWindowExW's last argument),
// kept from WM_NCCREATE on; null before that and once detached.
template <class T>
T* window_owner(HWND window, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE)
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams));
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Why CreateWindowExW just failed, after `what`: the system's error, or,
// where it gives none, what is known to cause that.
Error window_creation_error(std::string_view what);

// Detaches the window from its object and destroys it.
void destroy_window(HWND window);

// The default procedure of the program's hidden windows. Anyone may post
// WM_CLOSE to a window, and DefWindowProcW answers it by destroying the
// window: a plain `taskkill` would take the hand-off, the tray icon or the
// task queue away from a process that runs on. These windows go only when
// the program destroys them.
LRESULT CALLBACK hidden_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace zorvo::win32
