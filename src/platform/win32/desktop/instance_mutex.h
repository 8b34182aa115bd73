// One running instance of the program per user session, in the form every
// version of the program speaks on Windows: a named mutex that the first
// instance owns for its whole life, and a hidden top-level window (found by
// class and title with FindWindowW, which never finds message-only windows)
// that receives later launches as WM_COPYDATA.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/backend.h"

namespace zorvo::win32 {

struct HandOffNames {
  std::wstring mutex;         // identifier + "-sim"
  std::wstring window_class;  // identifier + "-sic"
  std::wstring window_title;  // identifier + "-siw"
};
HandOffNames hand_off_names(std::string_view identifier);

// The first instance's end: owns the mutex and the hand-off window, both
// released when this is destroyed.
class InstanceLock {
 public:
  InstanceLock(HANDLE mutex, std::function<void(platform::Launch)> on_launch);
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  // Creates the hand-off window; later launches reach `on_launch` on this
  // thread, from inside the sender's send, whenever the thread dispatches
  // messages.
  Status open_window(const HandOffNames& names);
  // From now on hand-offs are answered and dropped: what they would reach
  // is being torn down.
  void stop_delivering() { on_launch_ = nullptr; }
  HWND window() const { return window_; }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  HANDLE mutex_;
  HWND window_ = nullptr;
  std::function<void(platform::Launch)> on_launch_;
};

struct Claim {
  // Null when this process handed its launch over; the process then ends.
  std::unique_ptr<InstanceLock> lock;
  // The launch was too long for the hand-off, which carried
  // platform::program_only(launch) instead.
  bool program_only = false;
};

// How long a start that finds the mutex waits for the running instance's
// window and its answer, as long as that instance lives.
inline constexpr std::chrono::milliseconds hand_off_wait{5000};

// Either sends `launch` to the running instance and returns once it has
// handled it (Claim::lock empty), or makes this process the instance. While
// another process holds the mutex this one never becomes an instance: when
// no hand-off window of that holder has answered within `wait` (none shown,
// hung, or answering too late), the claim fails.
// Touches nothing but the mutex, FindWindowW and SendMessageTimeoutW on the
// way to a hand-off, so a second start stays cheap.
Result<Claim> claim_single_instance(std::string_view identifier, const platform::Launch& launch,
                                    std::function<void(platform::Launch)> on_launch,
                                    std::chrono::milliseconds wait = hand_off_wait);

}  // namespace zorvo::win32
