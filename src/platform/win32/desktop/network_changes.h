// Hears that the machine's IP addresses change (a network comes or goes),
// through NotifyAddrChange, and says so on the main thread.
#pragma once

#include <windows.h>

#include <functional>

namespace zorvo::win32 {

class NetworkChanges {
 public:
  // `post` runs a task on the main thread and is thread-safe; `changed`
  // then runs there once per change.
  NetworkChanges(std::function<void(std::function<void()>)> post, std::function<void()> changed);
  NetworkChanges(const NetworkChanges&) = delete;
  NetworkChanges& operator=(const NetworkChanges&) = delete;
  // Waits for a callback in progress.
  ~NetworkChanges();

 private:
  static void CALLBACK on_signalled(void* self, BOOLEAN timed_out);
  void arm();

  std::function<void(std::function<void()>)> post_;
  std::function<void()> changed_;
  OVERLAPPED overlapped_{};
  HANDLE handle_ = nullptr;
  HANDLE wait_ = nullptr;
};

}  // namespace zorvo::win32
