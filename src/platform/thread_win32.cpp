/*
 * Runs a body on a new Win32 thread with the requested stack reservation, names the thread where
 * the system offers thread descriptions, and blocks until the thread ends.
 */
#include "platform/thread.h"

#include <windows.h>

#include <string>

namespace zorvo::platform {
namespace {

DWORD WINAPI run_body(void* body) {
  (*static_cast<const std::function<void()>*>(body))();
  return 0;
}

// SetThreadDescription came with Windows 10 1607; where it is missing the
// thread simply stays unnamed.
void set_name(HANDLE thread, std::string_view name) {
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // Looked up at run time, so the program still loads where kernel32 does not export it.
  const auto set_description = reinterpret_cast<SetThreadDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description == nullptr || name.empty()) return;
  // The first pass only measures the UTF-16 length; the second fills the string.
  const int length = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  if (length <= 0) return;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
  set_description(thread, wide.c_str());
}

}  // namespace

Status run_on_thread(std::string_view name, std::size_t stack_size, const std::function<void()>& body) {
  // The flag makes stack_size the reserved size rather than the initial commit; body is passed by
  // address, and it stays alive until the wait below returns.
  HANDLE thread = CreateThread(nullptr, stack_size, run_body, const_cast<std::function<void()>*>(&body),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return Error{"system error " + std::to_string(GetLastError())};
  set_name(thread, name);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return Status::success();
}

}  // namespace zorvo::platform
