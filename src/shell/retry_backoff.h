// A schedule for trying something again while it keeps failing: the first
// wait is short, each next one twice the last, up to a ceiling that it then
// keeps; a success starts it over.
#pragma once

#include <chrono>

namespace zorvo::shell {

class RetryBackoff {
 public:
  using Duration = std::chrono::milliseconds;
  RetryBackoff(Duration first, Duration last) : first_(first), last_(last), next_(first) {}

  // The wait before the next try; every call moves the schedule on.
  Duration next();
  void reset() { next_ = first_; }

 private:
  Duration first_, last_, next_;
};

}  // namespace zorvo::shell
