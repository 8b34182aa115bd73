// The web-process half of the page bridge. Every frame's page world gets a
// window.zorvoBridge; a call carries the URL of the frame that made it,
// taken from the engine at call time, so a sub-frame of another origin
// cannot pass as the top page and nothing the page sends can change it.
#include <memory>

#include <webkit2/webkit-web-extension.h>

#include "platform/gtk/bridge_protocol.h"

namespace {

using namespace zorvo::gtk;

// Bumped for every new global object of a frame: a bridge function that a
// page kept from an earlier document of the frame must not speak for the
// document that replaced it.
constexpr char generation_key[] = "zorvo-bridge-generation";

guint generation_of(WebKitFrame* frame) {
  return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(frame), generation_key));
}

// What a bridge function knows of the document it was installed in.
struct Caller {
  GWeakRef page;
  GWeakRef frame;
  guint generation;

  Caller(WebKitWebPage* p, WebKitFrame* f) : generation(generation_of(f)) {
    g_weak_ref_init(&page, p);
    g_weak_ref_init(&frame, f);
  }
  ~Caller() {
    g_weak_ref_clear(&page);
    g_weak_ref_clear(&frame);
  }
};

// The promise's settle functions, kept until the view replies.
struct Pending {
  JSCValue* resolve;
  JSCValue* reject;

  Pending(JSCValue* res, JSCValue* rej)
      : resolve(JSC_VALUE(g_object_ref(res))), reject(JSC_VALUE(g_object_ref(rej))) {}
  ~Pending() {
    g_object_unref(resolve);
    g_object_unref(reject);
  }
  void settle(bool ok, const char* body) const {
    JSCContext* context = jsc_value_get_context(resolve);
    g_autoptr(JSCValue) value = ok ? jsc_value_new_from_json(context, body) : nullptr;
    if (ok && value == nullptr) {
      jsc_context_clear_exception(context);
      ok = false;
      body = "the shell's reply is not JSON";
    }
    if (!ok) value = jsc_value_new_string(context, body);
    g_autoptr(JSCValue) ignored = jsc_value_function_call(ok ? resolve : reject, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  }
};

void on_reply(GObject* page, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(WebKitUserMessage) reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
  if (reply == nullptr) return pending->settle(false, error->message);
  GVariant* parameters = webkit_user_message_get_parameters(reply);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(bridge::reply_format)))
    return pending->settle(false, "the shell's reply is malformed");
  gboolean ok = FALSE;
  const char* body = nullptr;
  g_variant_get(parameters, "(b&s)", &ok, &body);
  pending->settle(ok, body);
}

void post(const char* command, const char* args, JSCValue* resolve, JSCValue* reject, Caller* caller) {
  g_autoptr(WebKitWebPage) page = static_cast<WebKitWebPage*>(g_weak_ref_get(&caller->page));
  g_autoptr(WebKitFrame) frame = static_cast<WebKitFrame*>(g_weak_ref_get(&caller->frame));
  auto pending = std::make_unique<Pending>(resolve, reject);
  if (page == nullptr || frame == nullptr || generation_of(frame) != caller->generation)
    return pending->settle(false, "the calling document is gone");
  const char* uri = webkit_frame_get_uri(frame);
  WebKitUserMessage* message = webkit_user_message_new(
      bridge::invoke_message, g_variant_new(bridge::invoke_format, command, args, uri ? uri : ""));
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, pending.release());
}

// Receives the native post function; the page only ever sees invoke.
constexpr char install_script[] = R"js((post) => {
  const invoke = (command, args) => new Promise((resolve, reject) => {
    const text = JSON.stringify(args === undefined ? {} : args);
    if (typeof text !== 'string') throw new TypeError('zorvoBridge.invoke: args must be JSON');
    post(String(command), text, resolve, reject);
  });
  Object.defineProperty(window, 'zorvoBridge', {
    value: Object.freeze({ invoke }), writable: false, configurable: false, enumerable: false,
  });
}
)js";

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  g_object_set_data(G_OBJECT(frame), generation_key, GUINT_TO_POINTER(generation_of(frame) + 1));
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
  g_autoptr(JSCValue) native = jsc_value_new_function(
      context, nullptr, G_CALLBACK(post), new Caller(page, frame),
      [](gpointer caller) { delete static_cast<Caller*>(caller); }, G_TYPE_NONE, 4, G_TYPE_STRING,
      G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  g_autoptr(JSCValue) install = jsc_context_evaluate(context, install_script, -1);
  g_autoptr(JSCValue) ignored = jsc_value_function_call(install, JSC_TYPE_VALUE, native, G_TYPE_NONE);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  // Only the page's own world: scripts of other worlds never reach the shell.
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
