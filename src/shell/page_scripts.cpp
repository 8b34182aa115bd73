#include "shell/page_scripts.h"

namespace zorvo::shell {

// Listens on window in the bubbling phase, so the page's own handlers have
// run first and a click they handled is left alone. The default is cancelled
// before the call: a refused call leaves the click without any effect.
const std::string_view link_interception_script = R"js((() => {
  const bridge = window.zorvoBridge;
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.button !== 0 || event.metaKey || event.altKey || event.defaultPrevented) return;
    const start = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    const link = start ? start.closest('a[href], area[href]') : null;
    if (!link) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(link.href, document.baseURI); } catch (_) { return; }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    bridge.invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
  });
})();
)js";

// Permission starts "denied" without asking the service and changes only
// through requestPermission. A notification made without permission shows
// nothing and fires "error", as browsers do.
const std::string_view notification_script = R"js((() => {
  const bridge = window.zorvoBridge;
  let permission = 'denied';
  class Notification extends EventTarget {
    constructor(title, options = {}) {
      super();
      if (arguments.length === 0) throw new TypeError('Notification: title required');
      this.title = String(title);
      this.body = options.body === undefined ? '' : String(options.body);
      this.icon = options.icon === undefined ? '' : new URL(String(options.icon), document.baseURI).href;
      this.tag = options.tag === undefined ? '' : String(options.tag);
      this.data = options.data === undefined ? null : options.data;
      this.onclick = this.onshow = this.onerror = this.onclose = null;
      const fire = (type) => {
        const event = new Event(type);
        const handler = this['on' + type];
        if (typeof handler === 'function') handler.call(this, event);
        this.dispatchEvent(event);
      };
      if (permission !== 'granted') {
        queueMicrotask(() => fire('error'));
        return;
      }
      bridge.invoke('plugin:notification|notify', { title: this.title, body: this.body, icon: this.icon })
        .then(() => fire('show'), () => fire('error'));
    }
    static get permission() { return permission; }
    static get maxActions() { return 0; }
    static async requestPermission(callback) {
      try {
        const answer = await bridge.invoke('plugin:notification|request_permission', {});
        permission = answer === 'prompt' ? 'default' : String(answer);
      } catch (_) {
        permission = 'denied';
      }
      if (typeof callback === 'function') callback(permission);
      return permission;
    }
    close() {}
  }
  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });
})();
)js";

}  // namespace zorvo::shell
