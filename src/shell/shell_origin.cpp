/*
 * Matches addresses against an asset origin and serves the embedded assets. respond_from_assets
 * parses the URL, checks it with on_origin, then looks its path up in the table. asset_responder
 * binds a table and a policy to the shell's origin, for a backend to call per request.
 */
#include "shell/shell_origin.h"

#include "url/url.h"

namespace zorvo::shell {

bool on_origin(const url::Url& address, const platform::AssetOrigin& origin) {
  return address.scheme() == origin.scheme && address.has_host() && address.hostname() == origin.host &&
         !address.port() && address.username().empty() && address.password().empty();
}

platform::AssetResponse respond_from_assets(const context::AssetTable& assets, std::string_view content_security_policy,
                                            const platform::AssetOrigin& origin, std::string_view url) {
  platform::AssetResponse response;
  // The policy is set before the lookup, so a miss carries it too.
  response.content_security_policy = content_security_policy;
  const auto parsed = url::Url::parse(url);
  const bool ours = parsed && on_origin(*parsed, origin);
  // Only the parsed path is looked up, so a query or fragment does not change which asset is
  // found.
  if (const context::Asset* asset = ours ? context::find_asset(assets, parsed->pathname()) : nullptr) {
    response.status = 200;
    response.reason = "OK";
    response.body = {reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size()};
    response.content_type = asset->mime_type;
  }
  return response;
}

std::function<platform::AssetResponse(std::string_view url)> asset_responder(context::AssetTable assets,
                                                                            std::string_view content_security_policy) {
  // The policy is captured as a view, so the text it points at must outlive the responder.
  return [assets = std::move(assets), content_security_policy](std::string_view url) {
    return respond_from_assets(assets, content_security_policy, shell_origin, url);
  };
}

}  // namespace zorvo::shell
