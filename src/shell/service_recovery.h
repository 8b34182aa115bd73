// What a window does when the web app's service cannot be reached: in place
// of a blank window or the engine's error text it shows the shell's own page
// saying so (with "Try again"), tries the address again by itself, ever less
// often, and at once when the network comes back, until a page of the web
// app commits.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/web_events.h"
#include "shell/crash_backoff.h"
#include "url/url.h"

namespace zorvo::shell {

// Whether the shell answers the failure with its own page: a load of the web
// app's own origin (`home`'s) that failed for the network's sake. Anything
// else (a load stopped or replaced, a download, a page the web app serves
// with an error status) is not the shell's to show.
bool answers_load_failure(const platform::LoadFailure& failure, const url::Url& home);

// The shell's page for the failure, on its asset origin.
std::string unreachable_page(std::string_view asset_origin, platform::LoadFailureKind kind);

// One window's recovery while the service cannot be reached.
class ServiceRecovery {
 public:
  using Duration = RetryBackoff::Delay;
  static constexpr Duration first_wait = std::chrono::seconds(5);
  static constexpr Duration last_wait = std::chrono::seconds(60);

  // The load of `address` failed: it is what the next try loads. Returns
  // the wait before that try; the try is the one `generation()` names now.
  Duration failed(std::string address);
  // A try starts (the wait is over, the user asked, the network is back):
  // an earlier wait is void, and until it fails no other try starts.
  const std::string& start_try();
  // An address of the web app is being loaded meanwhile: the deep-link
  // callback page, say. It is what a try loads from now on.
  void loading(std::string address) { address_ = std::move(address); }
  bool trying() const { return trying_; }
  unsigned generation() const { return generation_; }

 private:
  std::string address_;
  RetryBackoff backoff_{first_wait, last_wait};
  unsigned generation_ = 0;
  bool trying_ = false;
};

}  // namespace zorvo::shell
