// The backend's own hidden window: it runs tasks posted from any thread on
// the main thread, in the order they were posted, and hears that the user
// session ends.
#pragma once

#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "base/result.h"

namespace zorvo::win32 {

class MainThreadTasks {
 public:
  // `on_session_end` runs when Windows ends the session (WM_ENDSESSION);
  // the process may be ended as soon as it returns.
  explicit MainThreadTasks(std::function<void()> on_session_end);
  MainThreadTasks(const MainThreadTasks&) = delete;
  MainThreadTasks& operator=(const MainThreadTasks&) = delete;
  ~MainThreadTasks();

  // Creates the window; tasks posted before run once it exists and the
  // message loop runs.
  Status open();
  // Thread-safe.
  void post(std::function<void()> task);
  // Main thread only: runs `task` once `delay` has passed.
  void post_delayed(std::chrono::milliseconds delay, std::function<void()> task);
  // Tasks still queued or waiting for their time, and any posted later, are dropped.
  void stop();

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_tasks();
  void run_delayed(UINT_PTR timer);

  std::function<void()> on_session_end_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::map<UINT_PTR, std::function<void()>> delayed_;  // by timer id, main thread only
  UINT_PTR next_timer_ = 1;
  HWND window_ = nullptr;
  bool stopped_ = false;
};

}  // namespace zorvo::win32
