// What a window does when the web engine's process behind its page ends:
// load the page again, unless it keeps ending, in which case reloading
// would only spin; then it shows the shell's own message page, whose
// button lets the user try again.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace zorvo::shell {

enum class Recovery { reload, show_message };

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

}  // namespace zorvo::shell
