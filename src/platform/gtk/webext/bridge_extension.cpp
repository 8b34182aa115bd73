// The web-process half of the page bridge: the one piece that must live in
// the engine's process. Every document of the page's own world gets the
// shell's bridge script, called with a native `send` function that is bound
// to that document and that no page script can reach or replace. At call
// time `send` asks the engine which document its frame holds now and what
// that document's security origin is, so neither a kept function nor
// anything the page sends can make a call speak for another document.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <webkit2/webkit-web-extension.h>

#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/webext/top_navigation.h"

namespace {

using namespace zorvo::gtk;

// The shell's bridge script, handed over by the UI process.
std::string bridge_script;

// A world of the shell's own, which page scripts cannot reach. Each
// document's global object in it carries the number of the installation
// made for that document, and it reads the document's origin with getters
// the page cannot replace. A document replaced by another, with or without
// script, gets a fresh global object there, without the number.
WebKitScriptWorld* shell_world = nullptr;
constexpr char document_mark[] = "zorvoDocument";
double last_installation = 0;
// Installations count from 1 in every web process: a document's name
// carries a number drawn for its process, since the view may move to
// another process and one view's documents must never share a name.
std::string process_name;

struct Installation {
  GWeakRef page;
  GWeakRef frame;
  double number;
  bool asked_while_current = false;

  Installation(WebKitWebPage* p, WebKitFrame* f, double n) : number(n) {
    g_weak_ref_init(&page, p);
    g_weak_ref_init(&frame, f);
  }
  ~Installation() {
    g_weak_ref_clear(&page);
    g_weak_ref_clear(&frame);
  }
};

// The serialisation of the document's origin as the engine computes it
// ("null" for an opaque origin: a sandboxed frame, data:), or nothing when
// the frame no longer holds the document of installation `number`, or holds
// it no longer in a page (the frame was removed).
std::optional<std::string> current_origin(WebKitFrame* frame, double number) {
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, shell_world);
  if (context == nullptr) return std::nullopt;
  g_autoptr(JSCValue) mark = jsc_context_get_value(context, document_mark);
  if (!jsc_value_is_number(mark) || jsc_value_to_double(mark) != number) return std::nullopt;
  g_autoptr(JSCValue) origin = jsc_context_evaluate(context, "self.closed ? null : self.origin", -1);
  if (origin == nullptr || !jsc_value_is_string(origin)) return std::nullopt;
  g_autofree char* text = jsc_value_to_string(origin);
  return std::string(text);
}

// The UI process's permission request names no frame, so a frame's request
// would count as the top-level document's. Only that document may ask for
// camera, microphone or screen: in every other frame the engine's own
// functions are replaced, before any of the frame's scripts run, by ones
// that refuse as a denied request does, and that no script can undo.
constexpr char refuse_media[] = R"js((() => {
  const refuse = function () {
    return Promise.reject(new DOMException('The request is not allowed', 'NotAllowedError'));
  };
  const fixed = { value: refuse, writable: false, configurable: false };
  if (typeof MediaDevices === 'function')
    for (const name of ['getUserMedia', 'getDisplayMedia'])
      if (name in MediaDevices.prototype) Object.defineProperty(MediaDevices.prototype, name, fixed);
  for (const name of ['getUserMedia', 'webkitGetUserMedia'])
    if (name in Navigator.prototype) Object.defineProperty(Navigator.prototype, name, fixed);
})();)js";

// The reply function the bridge script passed, kept until the view answers.
// A reply that comes once the document has gone settles nothing: an answer
// may come long after the call (the next event of a notification), and it
// is for the document that asked, never for a successor or a detached one.
// A call made from a document already gone is answered (refused) as ever.
struct Pending {
  JSCValue* reply;
  GWeakRef frame;
  double number;
  bool asked_while_current = false;

  Pending(JSCValue* r, const Installation& installation) : reply(JSC_VALUE(g_object_ref(r))), number(installation.number) {
    g_autoptr(WebKitFrame) held = static_cast<WebKitFrame*>(g_weak_ref_get(const_cast<GWeakRef*>(&installation.frame)));
    g_weak_ref_init(&frame, held);
  }
  ~Pending() {
    g_weak_ref_clear(&frame);
    g_object_unref(reply);
  }
  void settle(bool ok, const char* body) const {
    g_autoptr(JSCValue) ignored =
        jsc_value_function_call(reply, G_TYPE_BOOLEAN, gboolean(ok), G_TYPE_STRING, body, G_TYPE_NONE);
  }
  bool document_current() {
    if (!asked_while_current) return true;
    g_autoptr(WebKitFrame) held = static_cast<WebKitFrame*>(g_weak_ref_get(&frame));
    return held != nullptr && current_origin(held, number).has_value();
  }
};

void on_reply(GObject* page, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(WebKitUserMessage) reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
  if (!pending->document_current()) return;
  if (reply == nullptr) return pending->settle(false, error->message);
  GVariant* parameters = webkit_user_message_get_parameters(reply);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(bridge::reply_format)))
    return pending->settle(false, "the shell's reply is malformed");
  gboolean ok = FALSE;
  const char* body = nullptr;
  g_variant_get(parameters, "(b&s)", &ok, &body);
  pending->settle(ok, body);
}

// The name's code units as the bridge script hands them over, all of them:
// a C string would end at a NUL, and text conversion stops at a lone
// surrogate.
GVariant* command_units(JSCValue* command) {
  gsize count = 0;
  const void* units = nullptr;
  if (jsc_value_is_typed_array(command) && jsc_value_typed_array_get_type(command) == JSC_TYPED_ARRAY_UINT16)
    units = jsc_value_typed_array_get_data(command, &count);
  if (units == nullptr) count = 0;
  return g_variant_new_fixed_array(G_VARIANT_TYPE_UINT16, units, count, sizeof(guint16));
}

void send(JSCValue* command, const char* args, JSCValue* reply, Installation* installation) {
  auto pending = std::make_unique<Pending>(reply, *installation);
  g_autoptr(WebKitWebPage) page = static_cast<WebKitWebPage*>(g_weak_ref_get(&installation->page));
  if (page == nullptr) return pending->settle(false, "the web view is gone");
  // A removed frame no longer holds the document either: the shell refuses
  // the call as it refuses one from a replaced document.
  g_autoptr(WebKitFrame) frame = static_cast<WebKitFrame*>(g_weak_ref_get(&installation->frame));
  const auto origin = frame != nullptr ? current_origin(frame, installation->number) : std::nullopt;
  pending->asked_while_current = origin.has_value();
  const std::string document = process_name + "/" + std::to_string(static_cast<std::uint64_t>(installation->number));
  WebKitUserMessage* message = webkit_user_message_new(
      bridge::invoke_message, g_variant_new(bridge::invoke_values, command_units(command), args ? args : "",
                                            origin.value_or("").c_str(), gboolean(origin.has_value()),
                                            document.c_str()));
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, pending.release());
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  watch_top_navigations(shell_world, page, frame);
  if (!webkit_frame_is_main_frame(frame)) {
    g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
    g_autoptr(JSCValue) ignored = jsc_context_evaluate(context, refuse_media, -1);
  }
  if (bridge_script.empty()) return;
  const double number = ++last_installation;
  {
    g_autoptr(JSCContext) marks = webkit_frame_get_js_context_for_script_world(frame, shell_world);
    g_autoptr(JSCValue) mark = jsc_value_new_number(marks, number);
    jsc_context_set_value(marks, document_mark, mark);
  }
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
  g_autoptr(JSCValue) native = jsc_value_new_function(
      context, nullptr, G_CALLBACK(send), new Installation(page, frame, number),
      [](gpointer installation) { delete static_cast<Installation*>(installation); }, G_TYPE_NONE, 3,
      JSC_TYPE_VALUE, G_TYPE_STRING, JSC_TYPE_VALUE);
  g_autoptr(JSCValue) install = jsc_context_evaluate(context, bridge_script.data(), gssize(bridge_script.size()));
  g_autoptr(JSCValue) ignored = jsc_value_function_call(install, JSC_TYPE_VALUE, native, G_TYPE_NONE);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                               const GVariant* data) {
  auto* setup = const_cast<GVariant*>(data);
  if (setup != nullptr && g_variant_is_of_type(setup, G_VARIANT_TYPE(bridge::setup_format))) {
    const char* script = nullptr;
    g_variant_get(setup, "(&s)", &script);
    bridge_script = script;
  }
  shell_world = webkit_script_world_new();
  g_autofree char* drawn = g_strdup_printf("%08x%08x", g_random_int(), g_random_int());
  process_name = drawn;
  // Only the page's own world: scripts of other worlds never reach the shell.
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
