#include "shell/page_scripts.h"

namespace zorvo::shell {

// Runs before the page's own scripts, so the built-ins it keeps are the
// engine's: a page that replaces JSON, String or Promise later changes
// nothing for the bridge. Only invoke is visible; `send` stays in the closure.
// The command name goes as its code units (see platform/page_call.h).
const std::string_view bridge_script = R"js((send) => {
  const text = String, stringify = JSON.stringify, parse = JSON.parse;
  const Pending = Promise, Failure = TypeError, Units = Uint16Array;
  const apply = Reflect.apply, unitAt = String.prototype.charCodeAt;
  const unitsOf = (name) => {
    const units = new Units(name.length);
    for (let i = 0; i < name.length; ++i) units[i] = apply(unitAt, name, [i]);
    return units;
  };
  const invoke = (command, args) => new Pending((resolve, reject) => {
    const json = stringify(args === undefined ? {} : args);
    if (typeof json !== 'string') throw new Failure('zorvoBridge.invoke: args must be JSON');
    send(unitsOf(text(command)), json, (ok, body) => {
      if (!ok) return reject(body);
      let value;
      try { value = parse(body); } catch (_) { return reject("the shell's reply is not JSON"); }
      resolve(value);
    });
  });
  Object.defineProperty(window, 'zorvoBridge', {
    value: Object.freeze({ invoke }), writable: false, configurable: false, enumerable: false,
  });
}
)js";

// Clicks and submissions are taken on window in the bubbling phase, so the
// page's own handlers have run first and what they handled is left alone.
// The default is cancelled before the call: a refused call leaves the click
// without any effect. What this script does not take (a window.open of a
// pristine realm, a form posted to a new tab) reaches the backend as a
// new-window request that names no document, and is dropped.
const std::string_view link_interception_script = R"js((() => {
  const bridge = window.zorvoBridge;
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  const openable = (address, base) => {
    let url;
    try { url = new URL(address, base); } catch (_) { return null; }
    return schemes.includes(url.protocol) ? url.href : null;
  };
  const open = (url) => bridge.invoke('plugin:opener|open_url', { url }).catch(() => {});

  window.addEventListener('click', (event) => {
    if (event.button !== 0 || event.metaKey || event.altKey || event.defaultPrevented) return;
    const start = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    const link = start ? start.closest('a[href], area[href]') : null;
    if (!link) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    const url = openable(link.href, document.baseURI);
    if (!url) return;
    event.preventDefault();
    open(url);
  });

  // A form meant for a new tab: the address of a GET goes to the browser,
  // anything else it would send is dropped.
  window.addEventListener('submit', (event) => {
    const form = event.target;
    if (event.defaultPrevented || !(form instanceof HTMLFormElement)) return;
    const by = event.submitter && event.submitter.form === form ? event.submitter : null;
    const target = by && by.hasAttribute('formtarget') ? by.formTarget : form.getAttribute('target') || '';
    if (target.toLowerCase() !== '_blank') return;
    event.preventDefault();
    const method = by && by.hasAttribute('formmethod') ? by.formMethod : form.method;
    if (method !== 'get') return;
    const action = by && by.hasAttribute('formaction') ? by.formAction : form.action;
    let url;
    try { url = new URL(action); } catch (_) { return; }
    url.search = new URLSearchParams(new FormData(form, by || undefined)).toString();
    if (openable(url.href)) open(url.href);
  });

  // A new tab is the default browser; a named frame, _self, _parent or
  // _top stays the engine's. As a browser's pop-up rule, a new tab needs
  // the page's transient user activation: a timer or a load handler opens
  // nothing. What tells it is taken now, before a page can replace it.
  const activation = navigator.userActivation;
  const activeOf = typeof UserActivation === 'function'
    ? Object.getOwnPropertyDescriptor(UserActivation.prototype, 'isActive').get : undefined;
  const apply = Reflect.apply;
  const engineOpen = window.open;
  window.open = function (url, target) {
    const name = target === undefined ? '' : String(target);
    if (name !== '' && name !== '_blank') return engineOpen.apply(this, arguments);
    if (activeOf === undefined || !activation || apply(activeOf, activation, []) !== true) return null;
    const href = openable(url === undefined ? '' : String(url), document.baseURI);
    if (href) open(href);
    return null;
  };
})();
)js";

// Permission starts as the shell found it (notification_page_script) and
// changes through requestPermission. A notification made without permission
// shows nothing and fires "error", as browsers do. "show" comes when the
// desktop has it on show; one closed before that (by close(), or by a later
// one of its tag) hears only "close", once it is gone from the desktop. Once
// shown, the document asks the shell for each next event of it (a click,
// then at last its close) with a call of its own bridge, so only this
// document hears of it.
constexpr std::string_view notification_script = R"js((() => {
  const bridge = window.zorvoBridge;
  // A frame of another origin than the top document's is not the web app,
  // whose permission this is; a request tells such a frame its own.
  const foreign = (() => {
    try { return window.top.location.origin !== window.location.origin; } catch (_) { return true; }
  })();
  let permission = foreign ? 'denied' : startingPermission;
  class Notification extends EventTarget {
    #id = null;
    #closing = false;
    #closed = false;
    constructor(title, options = {}) {
      super();
      if (arguments.length === 0) throw new TypeError('Notification: title required');
      this.title = String(title);
      this.body = options.body === undefined ? '' : String(options.body);
      this.icon = options.icon === undefined ? '' : new URL(String(options.icon), document.baseURI).href;
      this.tag = options.tag === undefined ? '' : String(options.tag);
      this.data = options.data === undefined ? null : options.data;
      this.onclick = this.onshow = this.onerror = this.onclose = null;
      if (permission !== 'granted') {
        this.#closed = true;
        queueMicrotask(() => this.#fire('error'));
        return;
      }
      bridge.invoke('plugin:notification|notify', { title: this.title, body: this.body, tag: this.tag })
        .then((id) => {
          if (id === null) {
            this.#closed = true;
            return this.#fire('close');
          }
          this.#id = id;
          if (this.#closing) this.#cancel();
          else this.#fire('show');
          this.#listen();
        }, () => {
          this.#closed = true;
          this.#fire('error');
        });
    }
    #fire(type) {
      const event = new Event(type, { cancelable: type === 'click' });
      const handler = this['on' + type];
      if (typeof handler === 'function') handler.call(this, event);
      this.dispatchEvent(event);
    }
    #listen() {
      bridge.invoke('plugin:notification|register_listener', { id: this.#id }).then((event) => {
        if (event === 'click') {
          this.#fire('click');
          this.#listen();
        } else if (event === 'close') {
          this.#closed = true;
          this.#fire('close');
        }
      }, () => {});
    }
    #cancel() {
      bridge.invoke('plugin:notification|cancel', { id: this.#id }).catch(() => {});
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
    close() {
      if (this.#closed || this.#closing) return;
      this.#closing = true;
      if (this.#id !== null) this.#cancel();
    }
  }
  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });

  // The engine's own answer knows nothing of the shell's permission: its
  // status for notifications reads this one, as browsers keep the two equal.
  const permissions = window.navigator.permissions;
  const query = permissions && permissions.query;
  if (typeof query !== 'function') return;
  const stateOf = () => (permission === 'default' ? 'prompt' : permission);
  permissions.query = function (descriptor) {
    const answer = Reflect.apply(query, this, arguments);
    if (!descriptor || descriptor.name !== 'notifications') return answer;
    return answer.then((status) => {
      Object.defineProperty(status, 'state', { get: stateOf, configurable: true, enumerable: true });
      return status;
    });
  };
})();
)js";

std::string notification_page_script(platform::NotificationPermission permission) {
  const char* starting = permission == platform::NotificationPermission::granted  ? "granted"
                         : permission == platform::NotificationPermission::denied ? "denied"
                                                                                  : "default";
  return "((startingPermission) => {\n" + std::string(notification_script) + "})('" + starting + "');\n";
}

// The Badging API, for the documents the grants let set the badge: a
// top-level document of one of `origins`. Everywhere else the engine's own
// is taken away, so no frame finds a badge that goes nowhere. Arguments are
// converted as the standard's [EnforceRange] unsigned long long: a count
// that is no finite number, or out of range once its fraction is cut,
// rejects with a TypeError before anything reaches the shell.
const std::string_view app_badge_script = R"js((origins) => {
  const proto = Navigator.prototype;
  if (window.top !== window || !origins.includes(self.origin)) {
    delete proto.setAppBadge;
    delete proto.clearAppBadge;
    return;
  }
  const bridge = window.zorvoBridge;
  const Failure = TypeError, Pending = Promise, finite = Number.isFinite, cut = Math.trunc;
  const largest = 2 ** 53 - 1;
  const badge = (args) => bridge.invoke('plugin:window|set_badge_count', args).then(() => undefined);
  const methods = {
    // An optional argument: none, or undefined, asks for a mark.
    setAppBadge(...given) {
      const contents = given[0];
      if (contents === undefined) return badge({});
      let count;
      try { count = +contents; } catch (error) { return Pending.reject(error); }
      if (!finite(count)) return Pending.reject(new Failure('setAppBadge: the count is not a finite number'));
      count = cut(count);
      if (count < 0 || count > largest)
        return Pending.reject(new Failure("setAppBadge: the count is outside the 'unsigned long long' range"));
      return badge({ count: count + 0 });
    },
    clearAppBadge() { return badge({ count: 0 }); },
  };
  for (const name of ['setAppBadge', 'clearAppBadge'])
    Object.defineProperty(proto, name, { value: methods[name], writable: true, enumerable: true, configurable: true });
}
)js";

}  // namespace zorvo::shell
