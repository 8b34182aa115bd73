"""Hostile pages against the Linux shell: foreign frames that try to borrow
the web app's grant or the shell's own, and pages that try to take the
window away from the web app.

The foreign pages live in hostile/ and are served on a second loopback
origin (another port of the web host). Every test also checks that nothing
reached the stand-in browser or notification service that should not have.
"""

import json
import pathlib
import subprocess
import time
import unittest
import urllib.parse

import harness
from test_shell import ShellTestCase

HOSTILE = pathlib.Path(__file__).resolve().parent / "hostile"
GONE = "the calling document is gone"
SHELL_PAGE = "zorvo-shell://localhost/"


def refused(command):
    return f"Command {command} not allowed by ACL"


# Only the top page runs a scenario; the web app's pages shown in frames
# load the same /e2e.js.
def scenario(body):
    return "if (window === top) {\n" + body + "\n}\n"


# Reports every 400 ms where the top page is: a page that replaced the web
# app would not load the web app's /e2e.js, so a report after an attempt
# shows the window is still on the app.
ALIVE = "setInterval(() => zorvoDemo.report({name: 'alive', href: location.href}), 400);\n"

# Puts a frame of FRAME_URL at the top left, above the page, and hands the
# positions it posts (in its own coordinates) on as the report 'where'.
FRAME_AT_TOP_LEFT = """
const frame = document.createElement('iframe');
frame.style = 'position:fixed;left:0;top:0;width:600px;height:400px;border:0;z-index:99;background:#fff';
frame.src = FRAME_URL;
window.addEventListener('message', (ev) => {
  if (ev.data && ev.data.newTabs) zorvoDemo.report({name: 'where', at: ev.data.newTabs});
});
document.body.append(frame);
"""


# On the test's word (its /e2e-marker route, whose text names the marker)
# the web app shows a notification and opens an address in the browser, both
# named by the marker: the shell takes them after everything the page and
# its frames asked for before, so once they arrived anything refused earlier
# would have arrived too.
MARKER = """
if (window === top) (async () => {
  for (;;) {
    const answer = await fetch('/e2e-marker', {cache: 'no-store'}).catch(() => null);
    if (answer && answer.ok) {
      const marker = await answer.text();
      await Notification.requestPermission();
      new Notification(marker);
      await zorvoDemo.invoke('plugin:opener|open_url', {url: 'https://marker.example/' + marker});
      return;
    }
    await new Promise((done) => setTimeout(done, 200));
  }
})();
"""


class HostileTestCase(ShellTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            _, cert_dir, host, _ = harness._settings()
            cls.foreign = harness.serve.DemoServer(
                str(pathlib.Path(cert_dir) / "cert.pem"), str(pathlib.Path(cert_dir) / "key.pem"), host, 0)
            cls.foreign.start()
            cls._stack.append(cls.foreign.stop)
        except BaseException:
            cls._unwind()
            raise

    def setUp(self):
        super().setUp()
        self.foreign.reset()
        for page in HOSTILE.glob("*.html"):
            self.foreign.routes["/" + page.name] = (
                200, [("Content-Type", "text/html; charset=utf-8")], page.read_bytes())

    def start_program(self, script=None, args=(), env=None):
        script = self.server.e2e_script if script is None else script
        return super().start_program(script if MARKER in script else script + MARKER, args, env)

    def expect_nothing_escaped(self):
        """Send the marker and wait for it: by then neither the browser was
        asked to open anything nor a notification shown but the marker's."""
        self._markers = getattr(self, "_markers", 0) + 1
        marker = f"marker-{self._markers}"
        self.server.routes["/e2e-marker"] = (200, [("Content-Type", "text/plain")], marker.encode())
        url = "https://marker.example/" + marker
        self.expect_notification(lambda n: n["summary"] == marker)
        self.expect_opened(url)
        del self.server.routes["/e2e-marker"]
        self.assertEqual([u for u in self.home.opened_urls() if not u.startswith("https://marker.example/")],
                         [], "the stand-in browser was started")
        self.assertEqual([n["summary"] for n in self.notifications.notifications
                          if not n["summary"].startswith("marker-")], [], "a notification was shown")

    def expect_still_on_the_app(self, program, href=None):
        """An 'alive' report from the web app after everything so far."""
        start = len(self.server.reports)
        alive = self.expect_report("alive", start=start)
        self.assertEqual(alive["href"], href or self.server.origin + "/", self.diagnostics(program))
        self.assertEqual(len(self.top_level_windows(program)), 1, self.display.managed_windows())


class BorrowedGrantTest(HostileTestCase):
    def test_a_kept_bridge_function_never_speaks_for_another_document(self):
        program = self.start_program(scenario(
            "const f = document.createElement('iframe');"
            f"f.src = '{self.foreign.origin}/kept.html?app=' + encodeURIComponent(location.origin);"
            "document.body.append(f);"))
        self.wait_for_window(program)
        report = self.foreign.wait_for_report("kept", 3 * harness.TIMEOUT)
        if report is None:
            self.fail("the foreign frame did not report" + self.diagnostics(program))
        self.assertEqual(len(report["results"]), 7, report)
        self.assertEqual(report["late"], [], "moves counted as refused loaded after all")
        for move, outcome in report["results"].items():
            # Only the shell's pages may be kept from a foreign frame.
            if "shell's scheme" not in move:
                self.assertTrue(outcome["moved"], move)
            for result in outcome["results"]:
                with self.subTest(move=move, command=result["command"]):
                    self.assertFalse(result["ok"], result)
                    # Where the move was refused, the child still holds the
                    # foreign document, as whose the call counts.
                    self.assertEqual(result["error"], GONE if outcome["moved"] else refused(result["command"]))
        self.expect_nothing_escaped()
        self.finish(program)

    def test_a_sandboxed_frame_of_the_web_origin_is_not_the_web_origin(self):
        self.server.routes["/opaque.html"] = (
            200, [("Content-Type", "text/html; charset=utf-8")], (HOSTILE / "opaque.html").read_bytes())
        program = self.start_program(scenario("""
          window.addEventListener('message', (ev) => {
            if (ev.data && ev.data.opaque) zorvoDemo.report({name: 'opaque', origin: ev.data.origin,
                                                             results: ev.data.opaque});
          });
          const f = document.createElement('iframe');
          f.sandbox = 'allow-scripts';
          f.src = '/opaque.html';
          document.body.append(f);"""))
        self.wait_for_window(program)
        report = self.expect_report("opaque")
        self.assertEqual(report["origin"], "null")
        for command, result in report["results"].items():
            with self.subTest(command=command):
                self.assertEqual(result, {"ok": False, "error": refused(command)})
        self.expect_nothing_escaped()
        self.finish(program)

    def test_remote_documents_can_neither_read_nor_open_the_shells_pages(self):
        # Whether a frame could show one is the backend test's to see; here
        # the web app tries all three, and the window must stay on it.
        program = self.start_program(scenario(ALIVE + f"""
          (async () => {{
            const read = await fetch('{SHELL_PAGE}').then(() => 'read', () => 'refused');
            const frame = document.createElement('iframe');
            frame.src = '{SHELL_PAGE}';
            document.body.append(frame);
            zorvoDemo.report({{name: 'reach', read}});
            setTimeout(() => {{
              location.href = '{SHELL_PAGE}';
              zorvoDemo.report({{name: 'asked'}});
            }}, 500);
          }})();"""))
        self.wait_for_window(program)
        self.assertEqual(self.expect_report("reach")["read"], "refused")
        self.expect_report("asked")
        # The marker's calls reach the shell after it decided on the move.
        self.expect_nothing_escaped()
        self.expect_still_on_the_app(program)
        self.finish(program)


class ConfinedNavigationTest(HostileTestCase):
    def links_page(self, *links):
        """Start on the app with links (id, href) at fixed places; their positions."""
        anchors = "".join(f'<p><a id="{i}" href="{href}">{i}</a></p>' for i, href in links)
        program = self.start_program(scenario(ALIVE + f"""
          const box = document.createElement('div');
          box.style = 'position:fixed;left:0;top:0;padding:20px;background:#fff;z-index:99;font-size:24px';
          box.innerHTML = {json.dumps(anchors)};
          document.body.append(box);
          const at = {{}};
          for (const a of box.querySelectorAll('a')) {{
            const r = a.getBoundingClientRect();
            at[a.id] = {{x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2)}};
          }}
          zorvoDemo.report({{name: 'links', at}});"""))
        wid = self.wait_for_window(program)
        return program, wid, self.expect_report("links")["at"]

    def test_links_that_leave_the_origin_open_in_the_browser_and_the_window_stays(self):
        elsewhere = self.foreign.origin + "/elsewhere?plain"
        insecure = f"http://{self.server.host}:{self.server.port}/insecure"
        program, wid, at = self.links_page(("plain", elsewhere), ("insecure", insecure))
        for name, url in (("plain", elsewhere), ("insecure", insecure)):
            with self.subTest(link=name):
                self.click_in_page(wid, at[name])
                self.expect_opened(url)
                self.expect_still_on_the_app(program)
        self.assertEqual(self.home.opened_urls(), [elsewhere, insecure])
        self.finish(program)

    def test_redirects_within_the_origin_are_followed_and_out_of_it_refused(self):
        self.server.routes["/hop"] = (302, [("Location", "/?hopped")], b"")
        self.server.routes["/away"] = (302, [("Location", self.foreign.origin + "/elsewhere?redirected")], b"")
        self.server.routes["/to-http"] = (302, [("Location", f"http://{self.server.host}:{self.foreign.port}/")], b"")
        program = self.start_program(scenario(ALIVE + """
          const step = location.search.slice(1) || 'start';
          zorvoDemo.report({name: 'at', step});
          const next = {start: '/hop', hopped: '/away'}[step];
          if (next) setTimeout(() => { location.href = next; }, 500);
          if (step === 'hopped') setTimeout(() => { location.href = '/to-http'; }, 3000);
          """))
        self.wait_for_window(program)
        self.expect_report("at")
        hopped = self.expect_report("at", start=1)
        self.assertEqual(hopped["step"], "hopped")
        self.expect_request("/to-http")
        self.expect_nothing_escaped()
        self.expect_still_on_the_app(program, self.server.origin + "/?hopped")
        self.finish(program)

    def test_a_foreign_frame_cannot_move_the_window_without_a_click(self):
        targets = [self.foreign.origin + "/elsewhere?from-frame", SHELL_PAGE, "about:blank"]
        frames = "".join(
            "{ const f = document.createElement('iframe');"
            f" f.src = '{self.foreign.origin}/top-navigation.html?to=' + encodeURIComponent({json.dumps(t)});"
            " document.body.append(f); }"
            for t in targets)
        program = self.start_program(scenario(ALIVE + frames))
        self.wait_for_window(program)
        # Each frame tells its own server once it has tried.
        for target in targets:
            if not self.foreign.wait_for_request("/tried?" + urllib.parse.quote(target, safe=""), harness.TIMEOUT):
                self.fail(f"the frame moving the window to {target} did not try"
                          + self.diagnostics(program))
        self.expect_nothing_escaped()
        self.expect_still_on_the_app(program)
        self.finish(program)

    def test_new_tabs_asked_for_by_a_foreign_frame_are_dropped(self):
        clicks = ["open", "pristine", "form", "post", "link"]
        program = self.start_program(scenario(
            ALIVE + f"const FRAME_URL = '{self.foreign.origin}/new-tabs.html';" + FRAME_AT_TOP_LEFT))
        wid = self.wait_for_window(program)
        at = self.expect_report("where")["at"]
        for name in clicks:
            with self.subTest(control=name):
                start = len(self.foreign.requests)
                self.click_in_page(wid, at[name])
                # The click landed: the frame's own handler or default ran.
                self.assertTrue(self.frame_saw_click(name, start), self.diagnostics(program))
        self.expect_nothing_escaped()
        self.expect_still_on_the_app(program)
        self.finish(program)

    def test_a_dropped_link_never_replaces_the_app(self):
        dropped = self.foreign.origin + "/elsewhere?dropped"
        program = self.start_program(scenario(ALIVE))
        wid = self.wait_for_window(program)
        self.expect_report("alive")
        to = self.display.geometry(wid)
        source = self.drag_source(dropped, min(1720, to["x"] + to["width"] + 20), to["y"] + 100)
        at = self.display.geometry(source)
        self.drag((at["x"] + at["width"] // 2, at["y"] + at["height"] // 2),
                  (to["x"] + to["width"] // 2, to["y"] + to["height"] // 2))
        # The engine asked for the page (the drop reached it) and threw the
        # answer away; a drop is no click, so the browser stays shut too.
        self.assertTrue(harness.wait_until(
            lambda: any(r.target == "/elsewhere?dropped" for r in self.foreign.requests), 10),
            "the drop never reached the web view")
        self.expect_still_on_the_app(program)
        self.expect_nothing_escaped()
        self.finish(program)

    def drag_source(self, url, x, y):
        """X id of a window at X, Y whose button drags URL."""
        proc = subprocess.Popen(
            ["/usr/bin/python3", str(pathlib.Path(__file__).resolve().parent / "drag_source.py"), url, str(x), str(y)],
            env=self.home.env(self.display.name, self.bus.address), stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(proc.stdout.close)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.terminate)
        self.assertEqual(proc.stdout.readline().strip(), "ready")
        found = harness.wait_until(lambda: self.display.windows(name="^drag source$"))
        self.assertTrue(found, "the drag source did not show")
        return found[0]

    def drag(self, start, end, steps=12):
        """Press the first button at START, move to END in steps, release."""
        run = self.display.run
        run(["xdotool", "mousemove", "--sync", str(start[0]), str(start[1]), "mousedown", "1"])
        for i in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * i // steps
            y = start[1] + (end[1] - start[1]) * i // steps
            run(["xdotool", "mousemove", "--sync", str(x), str(y)])
            time.sleep(0.05)
        time.sleep(0.3)
        run(["xdotool", "mouseup", "1"])

    def frame_saw_click(self, name, start):
        return harness.wait_until(
            lambda: any(r.path == "/clicked" and r.query == name for r in self.foreign.requests[start:]))


# window.open while the user did nothing (at load, from a timer, for a
# "_blank" target) and from a real click on a button at the top left.
UNASKED_WINDOW_OPEN = """
const button = document.createElement('button');
button.style = 'position:fixed;left:0;top:0;width:200px;height:100px;z-index:99';
button.textContent = 'open';
button.addEventListener('click', () => {
  zorvoDemo.report({name: 'clicked', returned: String(window.open('https://example.org/clicked'))});
});
document.body.append(button);
const returned = {load: String(window.open('https://example.org/on-load'))};
setTimeout(() => {
  returned.timer = String(window.open('https://example.org/timer'));
  returned.blank = String(window.open('https://example.org/timer-blank', '_blank'));
  zorvoDemo.report({name: 'unasked', returned});
}, 300);
"""

# As many sign-in and opener calls as a loop makes, then one more after a
# pause of the page's own.
FLOOD = """
(async () => {
  const start = performance.now();
  const calls = [];
  for (let i = 0; i < 200; ++i) {
    calls.push(zorvoDemo.invoke('open_login_in_browser'));
    calls.push(zorvoDemo.invoke('plugin:opener|open_url', {url: 'https://example.com/' + i}));
  }
  const results = await Promise.all(calls);
  const seconds = (performance.now() - start) / 1000;
  await new Promise((done) => setTimeout(done, 2500));
  const later = await zorvoDemo.invoke('plugin:opener|open_url', {url: 'https://example.com/later'});
  zorvoDemo.report({name: 'flood', results, seconds, later});
})();
"""

MAIL = """
zorvoDemo.invoke('plugin:opener|open_url', {url:
  'mailto:someone@example.com?subject=Hi&ATTACH=/home/u/.ssh/id_rsa&Attachment=%2Fetc%2Fpasswd&body=x#f'})
  .then((reply) => zorvoDemo.report({name: 'mail', reply}));
"""


class BrowserOpeningTest(HostileTestCase):
    """The default browser opens only when the user asked, and only so often."""

    def test_window_open_opens_the_browser_only_from_the_users_click(self):
        program = self.start_program(UNASKED_WINDOW_OPEN)
        wid = self.wait_for_window(program)
        self.assertEqual(self.expect_report("unasked")["returned"], {"load": "null", "timer": "null", "blank": "null"})
        self.expect_nothing_escaped()
        self.click_in_page(wid, {"x": 100, "y": 50})
        self.assertEqual(self.expect_report("clicked")["returned"], "null")
        self.expect_opened("https://example.org/clicked")
        self.assertEqual(self.home.opened_urls(), ["https://marker.example/marker-1", "https://example.org/clicked"])
        self.finish(program)

    def test_a_page_calling_in_a_loop_opens_the_browser_a_few_times(self):
        program = self.start_program(FLOOD)
        self.wait_for_window(program)
        report = self.expect_report("flood", timeout=60)
        results = report["results"]
        admitted = [i for i, r in enumerate(results) if r["ok"]]
        refused = [r for r in results if not r["ok"]]
        # Five at once, then at most one a second for as long as the loop ran.
        self.assertGreaterEqual(len(admitted), 5)
        self.assertLessEqual(len(admitted), 5 + int(report["seconds"]) + 1, report["seconds"])
        self.assertEqual(admitted[:5], [0, 1, 2, 3, 4])
        for r in refused:
            self.assertEqual(r, {"ok": False, "errorType": "string",
                                 "error": "the default browser was asked to open too often; try again in a moment"})
        self.assertEqual(report["later"], {"ok": True, "value": None})
        login = self.server.origin + "/login"
        wanted = [login if i % 2 == 0 else f"https://example.com/{i // 2}" for i in admitted]
        wanted.append("https://example.com/later")
        # The later address was asked for last: a refused one let through
        # would have been started before it.
        self.expect_opened("https://example.com/later")
        self.assertEqual(self.home.opened_urls(), wanted)
        self.finish(program)

    def test_a_mail_link_asking_for_attachments_reaches_the_mail_program_without_them(self):
        program = self.start_program(MAIL)
        self.wait_for_window(program)
        self.assertEqual(self.expect_report("mail")["reply"], {"ok": True, "value": None})
        self.expect_opened("mailto:someone@example.com?subject=Hi&body=x#f")
        self.assertEqual(self.home.opened_urls(), ["mailto:someone@example.com?subject=Hi&body=x#f"])
        self.finish(program)


# Names a page sends to reach a command it may call, or to blame the
# refusal on one it did not send: each refusal names what came.
HOSTILE_NAMES = [  # (as the page's script writes it, as the refusal shows it)
    (r"open_login_in_browser\u0000x", r"open_login_in_browser\u0000x"),
    (r"plugin:notification|notify\uDC00", r"plugin:notification|notify\udc00"),
    (r"plugin:notification|notify\u0000", r"plugin:notification|notify\u0000"),
    (r"\uD800", r"\ud800"),
    (r"open_login_in_browser\uD800\uDC00", "open_login_in_browser\U00010000"),
]

CALL_HOSTILE_NAMES = """
(async () => {
  await Notification.requestPermission();
  const results = [];
  for (const name of NAMES) results.push(await zorvoDemo.invoke(name, {title: 'T', body: 'B'}));
  zorvoDemo.report({name: 'names', results});
})();
"""


class CommandNameTest(HostileTestCase):
    def test_a_name_is_judged_and_refused_as_the_page_sent_it(self):
        names = "[" + ", ".join(f"'{sent}'" for sent, _ in HOSTILE_NAMES) + "]"
        program = self.start_program(CALL_HOSTILE_NAMES.replace("NAMES", names))
        self.wait_for_window(program)
        results = self.expect_report("names")["results"]
        for (sent, shown), result in zip(HOSTILE_NAMES, results, strict=True):
            with self.subTest(name=shown):
                self.assertEqual(result, {"ok": False, "errorType": "string", "error": refused(shown)})
        self.expect_nothing_escaped()
        self.finish(program)


if __name__ == "__main__":
    unittest.main()
