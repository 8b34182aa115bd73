#include "platform/win32/desktop/instance_mutex.h"

#include <algorithm>
#include <utility>

#include "platform/win32/desktop/hand_off_message.h"
#include "platform/win32/loop/system_error.h"
#include "platform/win32/loop/wide.h"
#include "platform/win32/loop/window_class.h"

namespace zorvo::win32 {

HandOffNames hand_off_names(std::string_view identifier) {
  const std::wstring base = widen(identifier);
  return {base + L"-sim", base + L"-sic", base + L"-siw"};
}

InstanceLock::InstanceLock(HANDLE mutex, std::function<void(platform::Launch)> on_launch)
    : mutex_(mutex), on_launch_(std::move(on_launch)) {}

InstanceLock::~InstanceLock() {
  if (window_ != nullptr) destroy_window(window_);
  ReleaseMutex(mutex_);
  CloseHandle(mutex_);
}

Status InstanceLock::open_window(const HandOffNames& names) {
  if (Status registered = register_window_class({names.window_class.c_str(), window_proc}); !registered)
    return registered;
  window_ = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                            names.window_class.c_str(), names.window_title.c_str(), WS_POPUP | WS_VISIBLE, 0, 0, 0,
                            0, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (window_ == nullptr) return window_creation_error("cannot create the hand-off window");
  return Status::success();
}

LRESULT CALLBACK InstanceLock::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = window_owner<InstanceLock>(window, message, lparam);
  if (message != WM_COPYDATA) return hidden_window_procedure(window, message, wparam, lparam);

  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  if (self == nullptr || data == nullptr || data->dwData != hand_off_tag || !self->on_launch_) return TRUE;
  const std::string_view bytes =
      data->lpData == nullptr ? std::string_view() : std::string_view(static_cast<const char*>(data->lpData), data->cbData);
  if (auto launch = decode_hand_off(bytes)) {
    // A copy: the callback may end this lock's delivery while it runs.
    auto on_launch = self->on_launch_;
    on_launch(std::move(*launch));
  }
  return TRUE;
}

namespace {

// Waits for the answer until `deadline` at most, and not at all for an
// instance that Windows sees as hung: a start must never hang with it.
// False when the launch did not arrive: the window went away first, or did
// not answer in time.
bool send_launch(HWND window, const std::string& message, std::chrono::steady_clock::time_point deadline) {
  // The running instance may then bring its window to the front, which
  // Windows grants only to the process the user just started (this one).
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != 0) AllowSetForegroundWindow(owner);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  COPYDATASTRUCT data{hand_off_tag, static_cast<DWORD>(message.size()), const_cast<char*>(message.data())};
  DWORD_PTR answer = 0;
  const LRESULT sent =
      SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                          SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT, static_cast<UINT>(std::max<long long>(left.count(), 1)),
                          &answer);
  return sent != 0;
}

}  // namespace

Result<Claim> claim_single_instance(std::string_view identifier, const platform::Launch& launch,
                                    std::function<void(platform::Launch)> on_launch, std::chrono::milliseconds wait) {
  const HandOffNames names = hand_off_names(identifier);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, names.mutex.c_str());
  if (mutex == nullptr) return last_error("cannot create the single-instance mutex");

  bool owned = GetLastError() != ERROR_ALREADY_EXISTS;
  if (!owned) {
    const platform::HandOffBytes message = platform::hand_off_bytes(launch, hand_off_limit, encode_hand_off);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // The running instance may still be starting, its window not yet made:
    // wait for the window while that instance lives. When it ends, the
    // mutex is abandoned or released, and this process takes it over.
    while (true) {
      if (HWND window = FindWindowW(names.window_class.c_str(), names.window_title.c_str())) {
        if (send_launch(window, message.bytes, deadline)) {
          CloseHandle(mutex);
          Claim handed;
          handed.program_only = message.program_only;
          return handed;
        }
      }
      const DWORD waited = WaitForSingleObject(mutex, 20);
      if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        owned = true;
        break;
      }
      if (waited == WAIT_FAILED || std::chrono::steady_clock::now() >= deadline) break;
    }
  }
  if (!owned) {
    // The holder lives but cannot be reached (hung, too slow to answer, or
    // its window out of this process's sight). A second instance beside it would share its
    // browsing data and tray, and later starts would reach only one of them.
    CloseHandle(mutex);
    return Error{"another instance of the program is running but does not take the launch"};
  }

  auto lock = std::make_unique<InstanceLock>(mutex, std::move(on_launch));
  if (Status opened = lock->open_window(names); !opened) return opened.error();
  return Claim{std::move(lock)};
}

}  // namespace zorvo::win32
