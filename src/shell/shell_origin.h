// The origin the shell serves its own documents from, and its answer to a
// request there. The origin is a scheme of its own with one host; deep
// links use another scheme, so a link never loads in a window as a local
// page. Backends learn both through PageSetup.
#pragma once

#include <functional>
#include <string_view>

#include "context/app_context.h"
#include "platform/backend.h"
#include "url/url.h"

namespace zorvo::shell {

inline constexpr platform::AssetOrigin shell_origin{"zorvo-shell", "localhost"};

// Whether `address` is on `origin`: its scheme and host, with no port and no
// user name or password. The one answer for the grant check, the asset
// responder and every backend that tells the shell's documents apart.
bool on_origin(const url::Url& address, const platform::AssetOrigin& origin);

// The asset at the path of `url`, or 404; both with the policy as their
// Content-Security-Policy. Only `origin` itself counts: another host, a
// port or credentials in the address, or another scheme get the 404.
platform::AssetResponse respond_from_assets(const context::AssetTable& assets, std::string_view content_security_policy,
                                            const platform::AssetOrigin& origin, std::string_view url);

// A PageSetup::respond for `assets` on the shell's origin. It keeps its own
// copy of the table (whose bytes are the program's constant data), so a web
// engine may keep it past the shell's own end.
std::function<platform::AssetResponse(std::string_view url)> asset_responder(context::AssetTable assets,
                                                                            std::string_view content_security_policy);

}  // namespace zorvo::shell
