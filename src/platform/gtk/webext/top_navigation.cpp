/*
 * Lets the main frame's document tell the view which address a link click or form submission is
 * about to load at the top level. watch_top_navigations wraps announce in a native JavaScript
 * function that holds a weak reference to the page, and hands that function to the watch script.
 * The script's listeners call it with each address, and announce turns that address into a user
 * message for the view. Each install allocates its own weak reference, which is freed only when
 * the JavaScript function is destroyed.
 */
#include "platform/gtk/webext/top_navigation.h"

#include "platform/gtk/bridge_protocol.h"

namespace zorvo::gtk {
namespace {

// Capture phase: the page cannot stop the watch by stopping propagation. A
// click the page then cancels leads nowhere, so the view only ever acts on
// an address that a user-initiated navigation of the engine also names.
constexpr char watch_script[] = R"js((announce) => {
  const topTarget = (name) => {
    const base = document.querySelector('base[target]');
    const target = (name || (base ? base.target : '') || '').toLowerCase();
    return target === '' || target === '_self' || target === '_top' || target === '_parent';
  };
  window.addEventListener('click', (event) => {
    if (event.button !== 0 || event.ctrlKey || event.shiftKey || event.metaKey) return;
    const start = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    const link = start ? start.closest('a[href], area[href]') : null;
    if (link && topTarget(link.target)) announce(link.href);
  }, true);
  window.addEventListener('submit', (event) => {
    const form = event.target;
    if (!(form instanceof HTMLFormElement)) return;
    const by = event.submitter && event.submitter.form === form ? event.submitter : null;
    if (!topTarget(by && by.hasAttribute('formtarget') ? by.formTarget : form.getAttribute('target'))) return;
    let url;
    try { url = new URL(by && by.hasAttribute('formaction') ? by.formAction : form.action); } catch (_) { return; }
    if ((by && by.hasAttribute('formmethod') ? by.formMethod : form.method) === 'get')
      url.search = new URLSearchParams(new FormData(form, by || undefined)).toString();
    announce(url.href);
  }, true);
})js";

void announce(const char* address, GWeakRef* page_ref) {
  // A strong reference, dropped at the end of the scope; it is null once the page is gone, so a
  // late click sends nothing.
  g_autoptr(WebKitWebPage) page = static_cast<WebKitWebPage*>(g_weak_ref_get(page_ref));
  if (page == nullptr || address == nullptr) return;
  // No reply callback is given, so the view's answer, if any, is not awaited.
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(bridge::top_navigation_message, g_variant_new(bridge::top_navigation_format, address)),
      nullptr, nullptr, nullptr);
}

}  // namespace

void watch_top_navigations(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) {
  // Sub-frames get no watch, so every announced address comes from the top-level document.
  if (!webkit_frame_is_main_frame(frame)) return;
  auto* page_ref = g_new0(GWeakRef, 1);
  g_weak_ref_init(page_ref, page);
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
  // The destroy notify clears and frees the weak reference when the function is collected; the
  // function takes one string argument, the address.
  g_autoptr(JSCValue) native = jsc_value_new_function(
      context, nullptr, G_CALLBACK(announce), page_ref,
      [](gpointer data) {
        g_weak_ref_clear(static_cast<GWeakRef*>(data));
        g_free(data);
      },
      G_TYPE_NONE, 1, G_TYPE_STRING);
  g_autoptr(JSCValue) install = jsc_context_evaluate(context, watch_script, -1);
  // The evaluated script is itself a function; calling it with the native function as its argument
  // installs both listeners.
  g_autoptr(JSCValue) ignored = jsc_value_function_call(install, JSC_TYPE_VALUE, native, G_TYPE_NONE);
}

}  // namespace zorvo::gtk
