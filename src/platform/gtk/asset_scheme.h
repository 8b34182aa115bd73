// The scheme the shell serves its own documents from (PageSetup).
#pragma once

#include <webkit2/webkit2.h>

#include "platform/backend.h"

namespace zorvo::gtk {

// Hands every request of the page setup's asset scheme to its responder,
// which the context keeps a copy of.
void register_asset_scheme(WebKitWebContext* context, const platform::PageSetup& page);

}  // namespace zorvo::gtk
