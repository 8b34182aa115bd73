#include "platform/gtk/asset_scheme.h"

#include <string>

namespace zorvo::gtk {
namespace {

// A copy of the table, not a pointer to the engine's: the web context,
// and with it this state, may outlive the engine.
struct Served {
  context::AssetTable assets;
  std::string csp;
};

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* served = static_cast<const Served*>(data);
  g_autoptr(GUri) uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  const bool ours = uri != nullptr && g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
  const context::Asset* asset = ours ? context::find_asset(served->assets, g_uri_get_path(uri)) : nullptr;

  static constexpr char not_found[] = "Not Found";
  const void* bytes = asset ? static_cast<const void*>(asset->bytes.data()) : not_found;
  const gsize size = asset ? asset->bytes.size() : sizeof not_found - 1;
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(bytes, gssize(size), nullptr);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, gint64(size));
  if (asset) {
    const std::string type(asset->mime_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
  } else {
    webkit_uri_scheme_response_set_status(response, 404, not_found);
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", served->csp.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const context::AssetTable* assets,
                           std::string_view content_security_policy) {
  webkit_web_context_register_uri_scheme(
      context, asset_scheme, serve,
      new Served{assets ? *assets : zorvo::context::AssetTable{}, std::string(content_security_policy)},
      [](gpointer served) { delete static_cast<Served*>(served); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, asset_scheme);
  // Only documents of the scheme itself may load, show or navigate to its
  // addresses: a remote page can neither read the shell's pages nor put one
  // in a frame, where it would speak to the shell as local.
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, asset_scheme);
}

}  // namespace zorvo::gtk
