// The backend's own hidden window: it runs tasks posted from any thread on
// the main thread, in the order they were posted, and hears that the user
// session ends.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "base/result.h"

namespace zorvo::win32 {

class TaskWindow {
 public:
  // `on_session_end` runs when Windows ends the session (WM_ENDSESSION);
  // the process may be ended as soon as it returns.
  explicit TaskWindow(std::function<void()> on_session_end);
  TaskWindow(const TaskWindow&) = delete;
  TaskWindow& operator=(const TaskWindow&) = delete;
  ~TaskWindow();

  // Creates the window; tasks posted before run once it exists and the
  // message loop runs.
  Status open();
  // Thread-safe.
  void post(std::function<void()> task);
  // Main thread only: runs `task` once `milliseconds` have passed, unless
  // stopped first.
  void post_after(UINT milliseconds, std::function<void()> task);
  // Tasks still queued, and any posted later, are dropped.
  void stop();

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_tasks();

  std::function<void()> on_session_end_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  HWND window_ = nullptr;
  bool stopped_ = false;
  std::map<UINT_PTR, std::function<void()>> timers_;  // main thread only
  UINT_PTR next_timer_ = 1;
};

}  // namespace zorvo::win32
