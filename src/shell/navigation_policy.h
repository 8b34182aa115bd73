// Where a window's documents may come from. A window shows the origin of its
// start page (scheme, host and port) and nothing else at its top level; an
// address that would replace it goes to the default browser instead when the
// user asked for it, and nowhere otherwise. Frames inside the page may show
// what the engine lets them, except local files.
#pragma once

#include <string>

#include "platform/backend.h"
#include "platform/page_call.h"
#include "url/url.h"

namespace zorvo::shell {

struct NavigationDecision {
  platform::NavigationVerdict verdict = platform::NavigationVerdict::refuse;
  // Handed to the default browser (through the opener's scope) when set.
  std::string open_in_browser;
};

// `home` is the window's start page (null: the window has none, so only
// the shell's own loads of its asset origin are shown); `asset_origin` is
// where the shell serves its own documents.
NavigationDecision decide_navigation(const platform::NavigationRequest& request, const url::Url* home,
                                     const platform::AssetOrigin& asset_origin);

}  // namespace zorvo::shell
