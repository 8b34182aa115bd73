#include "shell/browser_opener.h"

namespace zorvo::shell {

bool BrowserOpenLimit::admit(Clock::time_point now) {
  while (!opened_.empty() && now - opened_.front() >= span) opened_.pop_front();
  if (opened_.size() >= burst && now - opened_.back() < spacing) return false;
  opened_.push_back(now);
  return true;
}

}  // namespace zorvo::shell
