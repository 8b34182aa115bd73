/*
 * Reads the two messages the web extension sends to the view: a bridge call, turned into a page
 * call whose respond sends a reply message back, and the top document's coming navigation. Each
 * function returns nothing unless both the message's name and its parameter type match the bridge
 * protocol.
 */
#include "platform/gtk/page_bridge.h"

#include <memory>

#include "base/utf16.h"
#include "platform/gtk/bridge_protocol.h"

namespace zorvo::gtk {

std::optional<platform::PageCall> page_call_from_message(WebKitUserMessage* message, std::string_view label) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (g_strcmp0(webkit_user_message_get_name(message), bridge::invoke_message) != 0 || parameters == nullptr ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE(bridge::invoke_format)))
    return std::nullopt;
  GVariant* units = nullptr;
  const char *args = nullptr, *origin = nullptr, *document = nullptr;
  gboolean current = FALSE;
  // The @aq part is a new reference, released below, while the &s strings point into the message's
  // parameters and are copied before the call is returned.
  g_variant_get(parameters, "(@aq&s&sb&s)", &units, &args, &origin, &current, &document);
  gsize count = 0;
  // The command name arrives as raw UTF-16 code units and is turned into UTF-8 below; an empty
  // array gives an empty name.
  const auto* data = static_cast<const guint16*>(g_variant_get_fixed_array(units, &count, sizeof(guint16)));
  const std::u16string name(data, data + count);
  g_variant_unref(units);

  platform::PageCall call{base::utf8_of_units(name), args, std::string(label), std::string(label), origin, {}};
  call.current = current;
  // The document name is kept only when the extension found the frame still holding the calling
  // document; otherwise it stays empty.
  if (current) call.document = document;
  // The reply may be sent long after this returns, so the message keeps a reference for as long as
  // any copy of respond lives.
  std::shared_ptr<WebKitUserMessage> held(WEBKIT_USER_MESSAGE(g_object_ref(message)), g_object_unref);
  call.respond = [held](platform::Reply reply) {
    // A GVariant string must be UTF-8; a stray byte must not lose the reply.
    g_autofree char* body = g_utf8_make_valid(reply.body.data(), gssize(reply.body.size()));
    webkit_user_message_send_reply(
        held.get(), webkit_user_message_new(bridge::reply_message,
                                            g_variant_new(bridge::reply_format, gboolean(reply.ok), body)));
  };
  return call;
}

std::optional<std::string> top_navigation_from_message(WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (g_strcmp0(webkit_user_message_get_name(message), bridge::top_navigation_message) != 0 || parameters == nullptr ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE(bridge::top_navigation_format)))
    return std::nullopt;
  const char* address = nullptr;
  g_variant_get(parameters, "(&s)", &address);
  return std::string(address);
}

}  // namespace zorvo::gtk
