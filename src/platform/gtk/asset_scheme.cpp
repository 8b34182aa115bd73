#include "platform/gtk/asset_scheme.h"

#include <string>

namespace zorvo::gtk {
namespace {

using Responder = std::function<platform::AssetResponse(std::string_view)>;

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& respond = *static_cast<const Responder*>(data);
  const platform::AssetResponse answer = respond(webkit_uri_scheme_request_get_uri(request));
  g_autoptr(GInputStream) stream =
      g_memory_input_stream_new_from_data(answer.body.data(), gssize(answer.body.size()), nullptr);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, gint64(answer.body.size()));
  webkit_uri_scheme_response_set_status(response, guint(answer.status), std::string(answer.reason).c_str());
  webkit_uri_scheme_response_set_content_type(response, std::string(answer.content_type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(answer.content_security_policy).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const platform::PageSetup& page) {
  const std::string scheme(page.asset_origin.scheme);
  // A copy: the web context, and with it this state, may outlive the engine.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, new Responder(page.respond),
                                         [](gpointer responder) { delete static_cast<Responder*>(responder); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // Only documents of the scheme itself may load, show or navigate to its
  // addresses: a remote page can neither read the shell's pages nor put one
  // in a frame, where it would speak to the shell as local.
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
}

}  // namespace zorvo::gtk
