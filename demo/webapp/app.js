// Shared by every page of the demo. The end-to-end tests drive the pages
// through /e2e.js, which loads after this file and uses window.zorvoDemo.
(function () {
  'use strict';

  const results = document.getElementById('results');

  function show(tag, text, ok) {
    if (!results) return;
    const empty = results.querySelector('.empty');
    if (empty) empty.remove();
    const li = document.createElement('li');
    const t = document.createElement('span');
    t.className = 'tag ' + (ok ? 'ok' : 'fail');
    t.textContent = tag;
    const v = document.createElement('span');
    v.textContent = text;
    li.append(t, v);
    results.prepend(li);
  }

  // Posted with keepalive so a report sent just before a navigation or a
  // shutdown still reaches the server.
  function report(data) {
    return fetch('/report', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(data),
      keepalive: true,
    }).catch(() => {});
  }

  // The program installs the bridge before page scripts run; the short wait
  // only spares a slow start from looking like a missing bridge.
  function bridge(timeoutMs) {
    const limit = Date.now() + (timeoutMs === undefined ? 5000 : timeoutMs);
    return new Promise((resolve) => {
      (function poll() {
        if (window.zorvoBridge && typeof window.zorvoBridge.invoke === 'function') {
          resolve(window.zorvoBridge);
        } else if (Date.now() >= limit) {
          resolve(null);
        } else {
          setTimeout(poll, 50);
        }
      })();
    });
  }

  // Never rejects: tells what the bridge did, including the rejection's type,
  // since the page relies on rejections being plain strings.
  async function invoke(command, args) {
    const b = await bridge();
    if (!b) return { ok: false, missing: true, error: 'no page bridge' };
    try {
      const value = await b.invoke(command, args);
      return { ok: true, value: value === undefined ? '(undefined)' : value };
    } catch (e) {
      return { ok: false, errorType: typeof e, error: typeof e === 'string' ? e : String(e) };
    }
  }

  async function signIn() {
    if (!(await bridge(0))) {
      show('Sign in', 'Not inside Zorvo desktop: opening the sign-in page here.', true);
      location.href = '/login';
      return;
    }
    const r = await invoke('open_login_in_browser');
    show('Sign in', r.ok ? 'Continue in your browser.' : r.error, r.ok);
  }

  async function notifyMe() {
    if (typeof Notification === 'undefined') {
      show('Notify me', 'Notifications are not available here.', false);
      return;
    }
    let permission;
    try {
      permission = await Notification.requestPermission();
    } catch (e) {
      show('Notify me', 'Permission request failed: ' + e, false);
      return;
    }
    if (permission !== 'granted') {
      show('Notify me', 'Permission: ' + permission, false);
      return;
    }
    new Notification('Hello from Zorvo', { body: 'Notifications from the page reach your desktop.' });
    show('Notify me', 'Notification sent.', true);
  }

  function bind(id, handler) {
    const el = document.getElementById(id);
    if (el) el.addEventListener('click', handler);
  }
  bind('sign-in', signIn);
  bind('notify', notifyMe);

  window.zorvoDemo = { report, invoke, bridge, show };
})();
