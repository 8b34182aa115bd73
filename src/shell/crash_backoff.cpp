/*
 * Decides from the reloads still within the span whether a crash reloads or shows the message
 * page, and doubles a retry wait up to its cap.
 */
#include "shell/crash_backoff.h"

#include <algorithm>

namespace zorvo::shell {

Recovery CrashBackoff::on_crash(Clock::time_point now) {
  while (!reloads_.empty() && now - reloads_.front() >= span) reloads_.pop_front();
  if (reloads_.size() >= reload_limit) return Recovery::show_message;
  reloads_.push_back(now);
  return Recovery::reload;
}

RetryBackoff::Delay RetryBackoff::failed() {
  const Delay wait = next_;
  next_ = std::min(next_ * 2, cap_);
  return wait;
}

}  // namespace zorvo::shell
