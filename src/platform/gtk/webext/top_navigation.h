// Tells the view where a click or a submission in the top-level document is
// about to take it. The engine's navigation action names no frame, so
// without this a link to another site would count as any frame's and be
// fetched before its response showed it was the top document's.
#pragma once

#include <webkit2/webkit-web-extension.h>

namespace zorvo::gtk {

// Installs the watch in `frame` when it is the page's main frame; `world`
// is the shell's own, which page scripts cannot reach.
void watch_top_navigations(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame);

}  // namespace zorvo::gtk
