/*
 * Each call hands out the current wait, then doubles it up to the ceiling.
 */
#include "shell/retry_backoff.h"

#include <algorithm>

namespace zorvo::shell {

RetryBackoff::Duration RetryBackoff::next() {
  const Duration wait = next_;
  next_ = std::min(next_ * 2, last_);
  return wait;
}

}  // namespace zorvo::shell
