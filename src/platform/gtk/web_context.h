// The web engine's context that every web view of the program shares.
#pragma once

#include <webkit2/webkit2.h>

#include "base/result.h"
#include "platform/backend.h"
#include "platform/freedesktop/glib.h"

namespace zorvo::gtk {

// Persistent browsing data in the per-application default directories, the
// bridge's web-process extension, the sandbox, the shell's own scheme and,
// in a testing build only, the one trusted certificate for the web host.
Result<freedesktop::GObjectPtr<WebKitWebContext>> make_web_context(const platform::PageSetup& page);

// What make_web_context tells the network process once and the engine does
// not pass on to a network process it starts in place of one that ended:
// whether there is any, and telling it again.
bool renews_network_settings();
void renew_network_settings(WebKitWebContext* context);

}  // namespace zorvo::gtk
