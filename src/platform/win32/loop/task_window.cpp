/*
 * Runs closures on the thread of a hidden top-level window. post() queues a task under mutex_ from
 * any thread and sends a wake-up only when the queue was empty, and run_tasks then empties it.
 * post_after() sets a Win32 timer whose id keys the task in timers_, and window_proc runs the task
 * once when that timer fires. open() must come before any message arrives. stop() clears
 * everything, and the destructor calls it before destroying the window.
 */
#include "platform/win32/loop/task_window.h"

#include "platform/win32/loop/system_error.h"
#include "platform/win32/loop/window_class.h"

namespace zorvo::win32 {
namespace {

constexpr wchar_t window_class[] = L"zorvo-tasks";
// A private WM_APP message that carries no parameters and is used only as the wake-up.
constexpr UINT run_tasks_message = WM_APP + 1;

}  // namespace

TaskWindow::TaskWindow(std::function<void()> on_session_end) : on_session_end_(std::move(on_session_end)) {}

TaskWindow::~TaskWindow() {
  stop();
  if (window_ != nullptr) destroy_window(window_);
}

Status TaskWindow::open() {
  if (Status registered = register_window_class({window_class, window_proc}); !registered) return registered;
  // Top-level and never shown: message-only windows are not told that the
  // session ends.
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, window_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleW(nullptr), this);
  if (window == nullptr) return last_error("cannot create the task window");
  std::lock_guard lock(mutex_);
  window_ = window;
  // Tasks posted before open() sent no wake-up, since window_ was still null, so one is sent now
  // for all of them.
  if (!tasks_.empty()) PostMessageW(window_, run_tasks_message, 0, 0);
  return Status::success();
}

void TaskWindow::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  tasks_.push_back(std::move(task));
  // One wake-up per batch: the window runs every task queued when it wakes.
  if (tasks_.size() == 1 && window_ != nullptr) PostMessageW(window_, run_tasks_message, 0, 0);
}

void TaskWindow::post_after(UINT milliseconds, std::function<void()> task) {
  if (window_ == nullptr || stopped_) return;
  // Ids start at 1 and only grow, so each pending timer has its own key in timers_.
  const UINT_PTR id = next_timer_++;
  // If SetTimer fails the task is never stored, so it never runs.
  if (SetTimer(window_, id, milliseconds, nullptr) != 0) timers_[id] = std::move(task);
}

void TaskWindow::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  tasks_.clear();
  if (window_ != nullptr)
    for (const auto& timer : timers_) KillTimer(window_, timer.first);
  timers_.clear();
}

void TaskWindow::run_tasks() {
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      // The task runs outside the lock, so it may post again without deadlock; this loop then runs
      // the new task too.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

LRESULT CALLBACK TaskWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = window_owner<TaskWindow>(window, message, lparam);
  if (self != nullptr && message == run_tasks_message) {
    self->run_tasks();
    return 0;
  }
  if (self != nullptr && message == WM_TIMER) {
    // The timer is killed first because WM_TIMER repeats. The entry is also erased before the
    // call, so the task may start new timers safely.
    KillTimer(window, wparam);
    const auto found = self->timers_.find(wparam);
    if (found == self->timers_.end()) return 0;
    const auto task = std::move(found->second);
    self->timers_.erase(found);
    task();
    return 0;
  }
  // wparam is FALSE when the session end was cancelled, and then nothing runs.
  if (self != nullptr && message == WM_ENDSESSION && wparam != FALSE) {
    if (self->on_session_end_) self->on_session_end_();
    return 0;
  }
  // Any message not handled above, or one that arrives before the owner is known, gets the default
  // handling.
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace zorvo::win32
