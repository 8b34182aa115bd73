/*
 * Runs closures on the thread that owns a hidden top-level window. post() queues a task under
 * mutex_ from any thread and sends one run_tasks_message when the queue goes from empty to
 * non-empty; window_proc then empties the whole queue on the window's thread. post_delayed()
 * stores each task in delayed_ under a new timer id, and WM_TIMER passes that id to run_delayed.
 * open() must create the window before any message can arrive, and stop() drops all pending work
 * and refuses later posts.
 */
#include "platform/win32/loop/main_thread_tasks.h"

#include "platform/win32/loop/window_class.h"

namespace zorvo::win32 {
namespace {

constexpr wchar_t window_class[] = L"zorvo-tasks";
// A private message number in the WM_APP range, which the system does not send itself; its
// parameters are not used.
constexpr UINT run_tasks_message = WM_APP + 1;

}  // namespace

MainThreadTasks::MainThreadTasks(std::function<void()> on_session_end) : on_session_end_(std::move(on_session_end)) {}

MainThreadTasks::~MainThreadTasks() {
  stop();
  if (window_ != nullptr) destroy_window(window_);
}

Status MainThreadTasks::open() {
  if (Status registered = register_window_class({window_class, window_proc}); !registered) return registered;
  // Top-level and never shown: message-only windows are not told that the
  // session ends.
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, window_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleW(nullptr), this);
  if (window == nullptr) return window_creation_error("cannot create the task window");
  std::lock_guard lock(mutex_);
  window_ = window;
  // Tasks posted before the window existed found window_ null and sent no wake-up, so one wake-up
  // is sent here for all of them.
  if (!tasks_.empty()) PostMessageW(window_, run_tasks_message, 0, 0);
  return Status::success();
}

void MainThreadTasks::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  tasks_.push_back(std::move(task));
  // One wake-up per batch: the window runs every task queued when it wakes.
  if (tasks_.size() == 1 && window_ != nullptr) PostMessageW(window_, run_tasks_message, 0, 0);
}

void MainThreadTasks::post_delayed(std::chrono::milliseconds delay, std::function<void()> task) {
  if (stopped_ || window_ == nullptr) return;
  // Ids count up from 1, so a new timer never takes the id of one still waiting in delayed_.
  const UINT_PTR timer = next_timer_++;
  // SetTimer returns 0 when it fails, and the task is then dropped without running.
  if (SetTimer(window_, timer, static_cast<UINT>(delay.count()), nullptr) == 0) return;
  delayed_.emplace(timer, std::move(task));
}

void MainThreadTasks::run_delayed(UINT_PTR timer) {
  // WM_TIMER repeats until the timer is killed, so killing it first makes each delayed task run
  // once.
  KillTimer(window_, timer);
  const auto found = delayed_.find(timer);
  // stop() may have cleared delayed_ while a WM_TIMER was still queued; that message finds no
  // entry and does nothing.
  if (found == delayed_.end()) return;
  // The task is moved out and erased before it runs, so it may call post_delayed or stop without
  // touching a live map entry.
  auto task = std::move(found->second);
  delayed_.erase(found);
  task();
}

void MainThreadTasks::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  tasks_.clear();
  for (const auto& [timer, task] : delayed_)
    if (window_ != nullptr) KillTimer(window_, timer);
  delayed_.clear();
}

void MainThreadTasks::run_tasks() {
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      // The lock is released before each task runs, so a task may post more. This loop picks those
      // up, and any wake-up they send later finds the queue empty.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

LRESULT CALLBACK MainThreadTasks::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = window_owner<MainThreadTasks>(window, message, lparam);
  if (self != nullptr && message == run_tasks_message) {
    self->run_tasks();
    return 0;
  }
  if (self != nullptr && message == WM_TIMER) {
    self->run_delayed(wparam);
    return 0;
  }
  // A FALSE wparam means the session is not ending after all, so the callback runs only for a real
  // end.
  if (self != nullptr && message == WM_ENDSESSION && wparam != FALSE) {
    if (self->on_session_end_) self->on_session_end_();
    return 0;
  }
  // Any other message, and any message that arrives before an owner is found, goes to the shared
  // hidden-window handler.
  return hidden_window_procedure(window, message, wparam, lparam);
}

}  // namespace zorvo::win32
