// The scheme the shell serves its own documents from. Deep links use another
// scheme, so a link can never load in the web view as a local page.
#pragma once

#include <string_view>

#include <webkit2/webkit2.h>

#include "context/app_context.h"

namespace zorvo::gtk {

inline constexpr char asset_scheme[] = "zorvo-shell";
inline constexpr std::string_view asset_origin = "zorvo-shell://localhost";

// Serves `assets` (nothing found: 404) with `content_security_policy` as the
// Content-Security-Policy header of every response. Both are copied; the
// bytes the table points to must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const context::AssetTable* assets,
                           std::string_view content_security_policy);

}  // namespace zorvo::gtk
