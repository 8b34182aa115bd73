"""The Linux shell as a user meets it: window, page bridge, links,
notifications, stored cookies and shutdown.

Each test starts zorvo-desktop in a fresh home on the harness's desktop and
drives the demo web app through /e2e.js; see harness.py for the setting.
"""

import json
import unittest

import harness

# Every scenario script runs after the demo's app.js, so zorvoDemo is there.
SIGN_IN_TWICE = """
(async () => {
  const plain = await zorvoDemo.invoke('open_login_in_browser');
  // Arguments are not the page's to choose where sign-in happens.
  const withArgs = await zorvoDemo.invoke('open_login_in_browser', {url: 'https://evil.example/'});
  zorvoDemo.report({name: 'sign-in', plain, withArgs});
})();
"""

UNGRANTED = ["plugin:window|close", "plugin:deep-link|register", "plugin:opener|open_path"]

CALL_UNGRANTED = """
(async () => {
  const results = {};
  for (const command of %s) results[command] = await zorvoDemo.invoke(command, {});
  zorvoDemo.report({name: 'ungranted', results});
})();
""" % json.dumps(UNGRANTED)

# The frame waits for the bridge as the main page does, calls the sign-in
# command and tells the main page what came back; after both frames answered
# the main page makes the same call itself, so that the browser's log shows
# whether any of the frames' calls got through.
FRAME_CALLS = r"""
(() => {
  const frameScript = `<script>
    (async () => {
      const limit = Date.now() + 5000;
      while (!window.zorvoBridge && Date.now() < limit) await new Promise(r => setTimeout(r, 50));
      let r;
      if (!window.zorvoBridge) {
        r = {ok: false, missing: true, error: 'no page bridge in the frame'};
      } else {
        try {
          r = {ok: true, value: await window.zorvoBridge.invoke('open_login_in_browser')};
        } catch (e) {
          r = {ok: false, errorType: typeof e, error: typeof e === 'string' ? e : String(e)};
        }
      }
      parent.postMessage({frame: KIND, result: r}, '*');
    })();
  <\/script>`;
  const results = {};
  window.addEventListener('message', async (ev) => {
    if (!ev.data || !ev.data.frame) return;
    results[ev.data.frame] = ev.data.result;
    if (Object.keys(results).length < 2) return;
    const main = await zorvoDemo.invoke('open_login_in_browser');
    zorvoDemo.report({name: 'frames', results, main});
  });
  const sandboxed = document.createElement('iframe');
  sandboxed.sandbox = 'allow-scripts';
  sandboxed.srcdoc = frameScript.replace('KIND', "'srcdoc'");
  const dataFrame = document.createElement('iframe');
  dataFrame.src = 'data:text/html,' + encodeURIComponent(frameScript.replace('KIND', "'data'"));
  document.body.append(sandboxed, dataFrame);
})();
"""

# Adds links and a button at fixed places, reports where they are, clicks
# the first one from script, and reports that the page is still there a
# second after each click, so a navigation away from it shows.
LINKS = """
(() => {
  const box = document.createElement('div');
  box.style = 'position:fixed;left:0;top:0;padding:20px;background:#fff;z-index:99;font-size:24px';
  box.innerHTML = `
    <p><a id="scripted" href="https://example.com/" target="_blank">scripted</a></p>
    <p><a id="mail" href="mailto:someone@example.com" target="_blank">mail</a></p>
    <p><a id="clicked" href="https://example.net/clicked" target="_blank">clicked</a></p>
    <p><button id="opener" type="button">window.open</button></p>`;
  document.body.append(box);
  let clicks = 0;
  window.addEventListener('click', (ev) => {
    const n = ++clicks;
    setTimeout(() => zorvoDemo.report({name: 'alive-' + n, href: location.href}), 1000);
  }, true);
  document.getElementById('opener').addEventListener('click', () => {
    const w = window.open('https://example.org/');
    zorvoDemo.report({name: 'window.open', returned: w === null ? 'null' : typeof w});
  });
  const rect = (id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return {x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2)};
  };
  const synthetic = (id) => {
    const ev = new MouseEvent('click', {bubbles: true, cancelable: true, view: window, button: 0});
    document.getElementById(id).dispatchEvent(ev);
  };
  window.zorvoE2E = {synthetic};
  zorvoDemo.report({name: 'links', clicked: rect('clicked'), opener: rect('opener')});
  synthetic('scripted');
  setTimeout(() => synthetic('mail'), 1500);
})();
"""

NOTIFICATIONS = """
(async () => {
  const initial = Notification.permission;
  // Made before the page asks: shown when the permission it started with allows.
  new Notification('early', {body: 'before permission'});
  const answer = await Notification.requestPermission();
  new Notification('T', {body: 'B'});
  zorvoDemo.report({name: 'notifications', initial, answer, after: Notification.permission});
})();
"""

DEMO_BUTTONS = """
(() => {
  const rect = (id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return {x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2)};
  };
  zorvoDemo.bridge().then(() =>
    zorvoDemo.report({name: 'buttons', signIn: rect('sign-in'), notify: rect('notify')}));
})();
"""

COOKIES = """
(() => {
  if (!document.cookie.includes('page_cookie=')) {
    document.cookie = 'page_cookie=kept; Max-Age=86400; Path=/; Secure; SameSite=Lax';
  }
  zorvoDemo.report({name: 'cookies', seen: document.cookie});
})();
"""


class ShellTestCase(harness.E2ETestCase):
    def finish(self, program):
        """End the program as the session would and check what it printed."""
        self.stop_program(program)
        self.assert_quiet(program)

    def click_in_page(self, wid, point):
        g = self.display.geometry(wid)
        self.display.click(g["x"] + point["x"], g["y"] + point["y"])

    def size_of(self, wid):
        g = self.display.geometry(wid)
        return g["width"], g["height"]


class WindowTest(ShellTestCase):
    def test_window_maps_at_its_size_and_loads_the_app(self):
        program = self.start_program()
        wid = self.wait_for_window(program)
        self.assertEqual(self.size_of(wid), (1280, 800))
        self.expect_request("/")
        self.expect_request("/e2e.js")
        self.assertEqual(len(self.top_level_windows(program)), 1, self.display.managed_windows())
        self.finish(program)

    def test_window_can_be_resized_but_not_below_800x600(self):
        program = self.start_program()
        wid = self.wait_for_window(program)
        self.expect_request("/")
        cases = [
            ((1000, 700), lambda w, h: (w, h) == (1000, 700)),
            ((400, 300), lambda w, h: w >= 800 and h >= 600),
            ((1100, 300), lambda w, h: w == 1100 and h >= 600),
            ((300, 900), lambda w, h: w >= 800 and h == 900),
        ]
        for asked, fits in cases:
            with self.subTest(asked=asked):
                self.display.resize(wid, *asked)
                # The window manager answers asynchronously; wait for the size
                # to settle on something that fits, then hold it to that.
                harness.wait_until(lambda: fits(*self.size_of(wid)))
                self.assertTrue(fits(*self.size_of(wid)), self.size_of(wid))
        self.finish(program)

    def test_closing_the_window_hides_it_and_the_program_keeps_running(self):
        program = self.start_program()
        wid = self.wait_for_window(program)
        self.expect_request("/")
        loads = len([r for r in self.server.requests if r.path == "/"])
        self.expect_tray(program)
        self.display.request_close(wid)
        hidden = harness.wait_until(lambda: not self.display.windows(pid=program.pid))
        self.assertTrue(hidden, "the window is still on screen after a close request")
        self.assertTrue(program.running(), self.diagnostics(program))
        self.assertTrue(self.display.exists(wid), "the window was destroyed, not hidden")
        self.assertEqual(self.display.geometry(wid)["map_state"], "IsUnMapped")
        # Hidden, not closed: the page was neither unloaded nor loaded again.
        self.assertEqual(len([r for r in self.server.requests if r.path == "/"]), loads)
        self.finish(program)

    def test_sigterm_ends_the_program_with_status_0_in_any_state(self):
        # Right after the window maps the page is still loading; hidden is
        # where the program spends most of its life.
        for state in ("loading", "loaded", "hidden"):
            with self.subTest(state=state):
                start = len(self.server.requests)
                program = self.start_program()
                wid = self.wait_for_window(program)
                if state != "loading":
                    self.expect_request("/", start=start)
                if state == "hidden":
                    self.expect_tray(program)
                    self.display.request_close(wid)
                    if not harness.wait_until(lambda: not self.display.windows(pid=program.pid)):
                        self.fail("the window did not hide" + self.diagnostics(program))
                self.finish(program)


class BridgeTest(ShellTestCase):
    def test_sign_in_opens_the_login_page_in_the_browser_and_resolves_null(self):
        program = self.start_program(SIGN_IN_TWICE)
        self.wait_for_window(program)
        report = self.expect_report("sign-in")
        self.assertEqual(report["plain"], {"ok": True, "value": None})
        self.assertEqual(report["withArgs"], {"ok": True, "value": None})
        login = self.server.origin + "/login"
        harness.wait_until(lambda: len(self.home.opened_urls()) >= 2)
        self.assertEqual(self.home.opened_urls(), [login, login])
        # The browser opens the page; the program's own window stays put.
        self.assertEqual(len([r for r in self.server.requests if r.path == "/login"]), 0)
        self.finish(program)

    def test_commands_the_page_is_not_granted_are_refused_by_name(self):
        program = self.start_program(CALL_UNGRANTED)
        wid = self.wait_for_window(program)
        results = self.expect_report("ungranted")["results"]
        for command in UNGRANTED:
            with self.subTest(command=command):
                self.assertEqual(results[command], {
                    "ok": False, "errorType": "string",
                    "error": f"Command {command} not allowed by ACL"})
        # plugin:window|close did not run.
        self.assertEqual(self.display.windows(pid=program.pid), [wid])
        self.finish(program)

    def test_calls_from_cross_origin_frames_are_refused(self):
        program = self.start_program(FRAME_CALLS)
        self.wait_for_window(program)
        report = self.expect_report("frames")
        for kind in ("srcdoc", "data"):
            with self.subTest(frame=kind):
                self.assertEqual(report["results"][kind], {
                    "ok": False, "errorType": "string",
                    "error": "Command open_login_in_browser not allowed by ACL"})
        self.assertEqual(report["main"], {"ok": True, "value": None})
        login = self.server.origin + "/login"
        self.expect_opened(login)
        self.assertEqual(self.home.opened_urls(), [login])
        self.finish(program)


class LinkTest(ShellTestCase):
    def open_links_page(self):
        """Start on the links page; wait until both scripted clicks landed."""
        program = self.start_program(LINKS)
        wid = self.wait_for_window(program)
        where = self.expect_report("links")
        self.expect_opened("https://example.com/")
        self.expect_opened("mailto:someone@example.com")
        return program, wid, where

    def test_new_tab_links_open_in_the_browser_not_in_a_window(self):
        program, wid, where = self.open_links_page()
        self.click_in_page(wid, where["clicked"])
        self.expect_opened("https://example.net/clicked")
        for n in (1, 2, 3):
            with self.subTest(click=n):
                alive = self.expect_report(f"alive-{n}")
                self.assertEqual(alive["href"], self.server.origin + "/")
        self.assertEqual(self.home.opened_urls(), [
            "https://example.com/", "mailto:someone@example.com", "https://example.net/clicked"])
        self.assertEqual([w[0] for w in self.top_level_windows(program)], [wid])
        self.assertEqual(len([r for r in self.server.requests if r.path == "/"]), 1)
        self.finish(program)

    def test_window_open_never_opens_a_second_window(self):
        program, wid, where = self.open_links_page()
        self.click_in_page(wid, where["opener"])
        self.expect_report("window.open")
        # Give a wrongly created window the time to map before counting.
        self.assertEqual(self.expect_report("alive-3")["href"], self.server.origin + "/")
        self.assertEqual([w[0] for w in self.top_level_windows(program)], [wid])
        self.assertEqual(self.display.windows(pid=program.pid), [wid])
        self.finish(program)

    def test_window_open_from_a_click_reaches_the_browser(self):
        program, wid, where = self.open_links_page()
        self.click_in_page(wid, where["opener"])
        self.expect_opened("https://example.org/")
        self.finish(program)


class NotificationTest(ShellTestCase):
    def test_notifications_reach_the_desktop_as_the_permission_says(self):
        # With a notification service the page starts granted: one made
        # before it asks is shown as well, in order.
        program = self.start_program(NOTIFICATIONS)
        self.wait_for_window(program)
        report = self.expect_report("notifications")
        self.assertEqual((report["initial"], report["answer"], report["after"]),
                         ("granted", "granted", "granted"))
        shown = self.expect_notification(lambda n: n["summary"] == "T")
        self.assertEqual(shown["body"], "B")
        self.assertEqual([n["summary"] for n in self.notifications.notifications], ["early", "T"])
        self.finish(program)

    def test_the_demo_buttons_work_with_real_clicks(self):
        program = self.start_program(DEMO_BUTTONS)
        wid = self.wait_for_window(program)
        where = self.expect_report("buttons")
        self.click_in_page(wid, where["signIn"])
        self.expect_opened(self.server.origin + "/login")
        self.click_in_page(wid, where["notify"])
        shown = self.expect_notification(lambda n: n["summary"] == "Hello from Zorvo")
        self.assertTrue(shown["body"])
        self.finish(program)


class PersistenceTest(ShellTestCase):
    def test_cookies_survive_a_restart(self):
        # One cookie set by the page's script, one by the server's response.
        self.server.extra_headers["/"] = [
            ("Set-Cookie", "server_cookie=kept; Max-Age=86400; Path=/; Secure; HttpOnly")]
        first = self.start_program(COOKIES)
        self.wait_for_window(first)
        self.expect_report("cookies")
        # The web view writes its cookie store in the background: quit once
        # both cookies are in the file (or its write-ahead log).
        store = self.home.data / "zorvo-desktop" / "cookies.sqlite"
        def stored():
            data = b"".join(f.read_bytes() for f in (store, store.with_name(store.name + "-wal")) if f.exists())
            return b"page_cookie" in data and b"server_cookie" in data
        if not harness.wait_until(stored):
            self.fail(f"the cookies never reached {store}" + self.diagnostics(first))
        self.finish(first)

        self.server.extra_headers = {}
        start = len(self.server.requests)
        second = self.start_program(COOKIES)
        self.wait_for_window(second)
        cookies = self.expect_request("/", start=start).cookies()
        for name in ("page_cookie", "server_cookie"):
            with self.subTest(cookie=name):
                self.assertEqual(cookies.get(name), "kept", cookies)
        self.finish(second)


if __name__ == "__main__":
    unittest.main()
