/*
 * Decides when a failed load gets the shell's own error page and which page it is. It also tracks
 * one window's retries: the address to load, whether a try is running, and a generation count that
 * voids stale waits.
 */
#include "shell/service_recovery.h"

#include "context/shell_pages.h"

namespace zorvo::shell {

bool answers_load_failure(const platform::LoadFailure& failure, const url::Url& home) {
  if (failure.kind == platform::LoadFailureKind::other) return false;
  const auto target = url::Url::parse(failure.target);
  // A target that does not parse is never answered.
  return target && url::same_origin(*target, home);
}

std::string unreachable_page(std::string_view asset_origin, platform::LoadFailureKind kind) {
  const std::string_view page =
      kind == platform::LoadFailureKind::insecure ? context::not_secure_path : context::cannot_reach_path;
  return std::string(asset_origin) + "/" + std::string(page);
}

ServiceRecovery::Duration ServiceRecovery::failed(std::string address) {
  address_ = std::move(address);
  trying_ = false;
  ++generation_;
  return backoff_.failed();
}

const std::string& ServiceRecovery::start_try() {
  trying_ = true;
  // The bump voids any wait armed under the previous generation.
  ++generation_;
  return address_;
}

}  // namespace zorvo::shell
