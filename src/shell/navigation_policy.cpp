#include "shell/navigation_policy.h"

#include "shell/access_check.h"

namespace zorvo::shell {

using platform::NavigationFrame;
using platform::NavigationVerdict;

NavigationDecision decide_navigation(const platform::NavigationRequest& request, const url::Url* home,
                                     const platform::AssetOrigin& asset_origin) {
  const auto target = url::Url::parse(request.target);
  if (!target) return {};
  // A file dropped on the window would otherwise replace the web app with
  // the file; the page still receives the drop events themselves.
  if (target->scheme() == "file") return {};
  const bool shell_page = classify_origin(&*target, asset_origin).context == context::CallContext::local;
  // The shell's own pages speak for the shell: no page shows one inside
  // itself (where the engine tells a frame apart at all).
  if (request.frame == NavigationFrame::sub && shell_page) return {};
  if (request.frame != NavigationFrame::top) return {NavigationVerdict::allow, {}};

  // Redirects are judged by where they end, like any other load.
  if (home != nullptr && url::same_origin(*target, *home)) return {NavigationVerdict::allow, {}};
  if (request.by_shell && shell_page) return {NavigationVerdict::allow, {}};
  // A page may not send the user to the browser on its own (a frame setting
  // top.location from a timer).
  if (!request.user_gesture) return {};
  return {NavigationVerdict::refuse, std::string(target->href())};
}

}  // namespace zorvo::shell
