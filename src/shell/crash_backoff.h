// Bringing something back that keeps failing, without spinning.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace zorvo::shell {

enum class Recovery { reload, show_message };

// What a window does when the web engine's process behind its page ends:
// load the page again, unless it keeps ending, in which case reloading
// would only spin; then it shows the shell's own message page, whose
// button lets the user try again.
class CrashBackoff {
 public:
  using Clock = std::chrono::steady_clock;
  // At most this many reloads within any such span.
  static constexpr std::size_t reload_limit = 3;
  static constexpr std::chrono::seconds span{60};

  Recovery on_crash(Clock::time_point now);

 private:
  std::deque<Clock::time_point> reloads_;  // oldest first, within the span
};

// The wait before trying again something that failed (making a web view
// again, reaching a service): it grows from `first`, doubling with each
// failure in a row, up to `cap`, and starts over once a try succeeds.
class RetryBackoff {
 public:
  using Delay = std::chrono::milliseconds;
  RetryBackoff(Delay first, Delay cap) : first_(first), cap_(cap), next_(first) {}

  // A try failed: how long to wait before the next.
  Delay failed();
  void succeeded() { next_ = first_; }

 private:
  Delay first_;
  Delay cap_;
  Delay next_;
};

}  // namespace zorvo::shell
