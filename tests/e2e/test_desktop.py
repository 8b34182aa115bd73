"""Zorvo on a real desktop, as its user meets it: back from the browser's
sign-in in front; brought to the front from a notification or the tray while
another program is in front; back from minimized; a notification clicked
after the notification server restarted reaches its own page object; the
shell still knows the window as Zorvo after a restart; the desktop's dark
style reaches the page.

The desktop is named by ZORVO_E2E_DESKTOP (see desktops.DESKTOPS) and started
once for the class; the ctest registration runs this module once per desktop,
each in a namespace of its own (private_network.sh --desktop). Screenshots of
failed tests are kept in ZORVO_E2E_ARTIFACTS.
"""

import os
import pathlib
import shutil
import subprocess
import tempfile
import time
import unittest

import desktops
import harness
import serve

DESKTOP = os.environ.get("ZORVO_E2E_DESKTOP", "")
ARTIFACTS = os.environ.get("ZORVO_E2E_ARTIFACTS")
CLIENT = str(pathlib.Path(__file__).resolve().parent / "desktop_client.py")
CALLBACK = "zorvo://auth/callback?code=abc&state=xyz"
BROWSER_TITLE = "E2E Browser"

# Each page reports where it is; on the start page it asks for the sign-in.
SIGN_IN = """
zorvoDemo.report({name: 'loaded', path: location.pathname});
if (location.pathname === '/') zorvoBridge.invoke('open_login_in_browser');
"""

# The page notifies when the test asks it to, through a line "// notify: TITLE"
# added to its script, which it reads again and again; every notification
# reports its events under its own title.
NOTIFY_ON_ASK = """
(async () => {
  await Notification.requestPermission();
  const made = new Set();
  const poll = async () => {
    const text = await (await fetch('/e2e.js', {cache: 'no-store'})).text();
    for (const [, title] of text.matchAll(/^\\/\\/ notify: (.*)$/gm)) {
      if (made.has(title)) continue;
      made.add(title);
      const n = new Notification(title, {body: 'Zorvo is behind another window'});
      for (const type of ['show', 'click', 'close'])
        n.addEventListener(type, () => zorvoDemo.report({name: type, title}));
      n.onclick = () => zorvoDemo.report({name: 'onclick', title});
    }
    setTimeout(poll, 250);
  };
  await poll();
  zorvoDemo.report({name: 'ready'});
})();
"""

DARK = """
const dark = matchMedia('(prefers-color-scheme: dark)');
zorvoDemo.report({name: 'scheme', dark: dark.matches});
dark.addEventListener('change', () => zorvoDemo.report({name: 'scheme', dark: dark.matches}));
"""


# A GNOME session without the AppIndicator extension differs from one with it
# only where Zorvo has no tray to go to: its suite runs those rows alone.
SAME_WITHOUT_TRAY = {"gnome-x11-no-tray": "gnome-x11", "gnome-wayland-no-tray": "gnome-wayland"}
TRAY_MATTERS = ("test_a_minimized_window_comes_back_for_a_link_from_the_browser",
                "test_without_a_tray_closing_the_window_quits_zorvo")


class RealDesktopTestCase(harness.E2ETestCase):
    """The desktop for the class; each test starts Zorvo in the desktop's home."""

    @classmethod
    def setUpClass(cls):
        if DESKTOP not in desktops.DESKTOPS:
            raise RuntimeError(f"ZORVO_E2E_DESKTOP names no desktop: {DESKTOP!r}; "
                               f"one of {', '.join(desktops.DESKTOPS)}")
        binary, cert_dir, host, port = harness._settings()
        if not binary or not cert_dir:
            raise unittest.SkipTest("ZORVO_BINARY and ZORVO_E2E_CERT_DIR are needed")
        cls.binary = binary
        cls._stack = []
        harness._adopt_orphans()
        started = time.monotonic()
        try:
            cls.workdir = pathlib.Path(tempfile.mkdtemp(prefix=f"zorvo-{DESKTOP}-"))
            cls._stack.append(lambda: shutil.rmtree(cls.workdir, ignore_errors=True))
            cls._stack.append(harness._end_leftover_children)
            cls.desktop = desktops.DESKTOPS[DESKTOP](cls.workdir, binary)
            cls._stack.append(cls.desktop.stop)
            cls.desktop.start()
            cls.server = serve.DemoServer(os.path.join(cert_dir, "cert.pem"),
                                          os.path.join(cert_dir, "key.pem"), host, port)
            cls.server.start()
            cls._stack.append(cls.server.stop)
        except BaseException:
            cls._unwind()
            raise
        print(f"\n{DESKTOP}: desktop started in {time.monotonic() - started:.1f} s", flush=True)

    def setUp(self):
        if DESKTOP in SAME_WITHOUT_TRAY and self._testMethodName not in TRAY_MATTERS:
            self.skipTest(f"the same as on {SAME_WITHOUT_TRAY[DESKTOP]}, which has the tray")
        self.home = self.desktop.home
        self.server.reset()
        self.programs = []
        self.addCleanup(self._stop_programs)
        self.addCleanup(self._keep_screenshot)
        self._install_browser()

    def _install_browser(self):
        """The default browser: a window that opens the sign-in's callback link when clicked."""
        exe = self.home.bin / "zorvo-e2e-browser"
        exe.write_text(f"#!/bin/sh\nexec /usr/bin/python3 '{CLIENT}' '{BROWSER_TITLE}' --open '{CALLBACK}' "
                       f"--log '{self.home.browser_log}' \"$@\"\n")
        exe.chmod(0o755)

    def _keep_screenshot(self):
        result = self._outcome.result
        failed = [t for t, _ in result.failures + result.errors if getattr(t, "test_case", t) is self]
        if not failed or not ARTIFACTS:
            return
        folder = pathlib.Path(ARTIFACTS)
        folder.mkdir(parents=True, exist_ok=True)
        path = folder / f"{DESKTOP}.{self._testMethodName}.png"
        try:
            self.desktop.screenshot(path)
        except Exception as e:
            print(f"no screenshot: {e}")
        logs = folder / f"{DESKTOP}.{self._testMethodName}.logs"
        shutil.copytree(self.desktop.logs, logs, dirs_exist_ok=True)
        for program in self.programs:
            for f in (program.stdout_path, program.stderr_path):
                if f.exists():
                    shutil.copy(f, logs)
        print(f"kept {path}", flush=True)

    def start_program(self, script=None, args=(), env=None):
        if script is not None:
            self.server.e2e_script = script
        label = f"{self._testMethodName}.run{len(self.programs) + 1}"
        env = dict(self.desktop.env(), **self.desktop.app_env(), **(env or {}))
        program = harness.Program([self.binary, *args], env, self.desktop.logs, label)
        self.programs.append(program)
        return program

    def start_other_app(self, title="Other app"):
        """Another program's window, which takes the focus as a new window does."""
        other = self.desktop.spawn(["/usr/bin/python3", CLIENT, title], f"{title}",
                                   env=self.desktop.app_env())
        self.addCleanup(harness._stop_process, other)
        self.expect_in_front(lambda w: w["pid"] == other.pid, f"the window {title!r}")
        return other

    # -- what the desktop reports

    def describe(self):
        zorvo = [self.desktop.window_of(p.pid) for p in self.programs if p.running()]
        return (f"\nfocus: {self.desktop.focus()}\ntop: {self.desktop.top_window()}\nZorvo: {zorvo}"
                + self.diagnostics())

    def expect_in_front(self, match, what, timeout=harness.TIMEOUT):
        """Wait until the desktop's focused window, also topmost, matches MATCH."""
        def in_front():
            focus, top = self.desktop.focus(), self.desktop.top_window()
            return focus and top and match(focus) and match(top) and not focus["minimized"]
        if not harness.wait_until(in_front, timeout, 0.25):
            self.fail(f"{what} is not in front" + self.describe())

    def expect_zorvo_in_front(self, program):
        self.expect_in_front(lambda w: w["pid"] == program.pid and w["title"] == harness.WINDOW_TITLE,
                             "Zorvo's window")

    def running_zorvo(self, script=None):
        program = self.start_program(script)
        self.expect_zorvo_in_front(program)
        return program

    def notify(self, title):
        """Have the page (NOTIFY_ON_ASK) show a notification titled TITLE."""
        self.server.e2e_script += f"\n// notify: {title}\n"

    def expect_notification(self, summary):
        """The notification the desktop shows titled SUMMARY (or matching it, a function)."""
        match = summary if callable(summary) else lambda n: n["summary"] == summary
        found = harness.wait_until(lambda: [n for n in self.desktop.notifications() if match(n)])
        if not found:
            self.fail(f"the desktop shows no notification {summary!r}: {self.desktop.notifications()}"
                      + self.diagnostics())
        return found[0]

    def reports(self, name, title=None):
        return [r for r in self.server.reports
                if r.get("name") == name and (title is None or r.get("title") == title)]

    def tray_item(self, program):
        items = harness.wait_until(lambda: [i for i in self.desktop.tray_items() if i["title"] == "Zorvo"])
        if not items:
            self.fail(f"the desktop draws no Zorvo tray icon: {self.desktop.tray_items()}"
                      + self.diagnostics(program))
        return items[0]

    def needs_tray(self):
        if not self.desktop.has_tray:
            self.skipTest(f"{DESKTOP} has no tray")


class RealDesktopTest(RealDesktopTestCase):
    def test_back_from_the_browser_sign_in_zorvo_is_in_front(self):
        program = self.running_zorvo(SIGN_IN)
        self.expect_in_front(lambda w: w["title"] == BROWSER_TITLE, "the browser")
        self.assertTrue(any(u.endswith("/login") for u in self.home.opened_urls()), self.home.opened_urls())
        browser = self.desktop.top_window()
        self.desktop.click(*self.center_of(browser))
        self.expect_request("/auth/callback?code=abc&state=xyz")
        self.expect_zorvo_in_front(program)
        self.stop_program(program)

    def center_of(self, window):
        x, y, width, height = window["rect"]
        return x + width / 2, y + height / 2

    def test_a_notification_click_brings_zorvo_to_the_front(self):
        program = self.running_zorvo(NOTIFY_ON_ASK)
        self.expect_report("ready")
        self.start_other_app()
        self.notify("Behind 1")
        self.expect_notification("Behind 1")
        self.desktop.click_notification("Behind 1")
        self.expect_report_titled("onclick", "Behind 1")
        if not self.desktop.notification_click_raises:
            # Without a token the window may not take the focus: the shell
            # tells the user Zorvo is ready, and a click on that brings it.
            ready = self.expect_notification(lambda n: n["body"] == "\u201cZorvo\u201d is ready")
            self.assertEqual(ready["source"], "Zorvo", "the notice names Zorvo's app")
            self.assertNotEqual(self.desktop.focus()["pid"], program.pid)
            self.desktop.click_notification(ready["summary"])
        self.expect_zorvo_in_front(program)
        self.stop_program(program)

    def expect_report_titled(self, name, title):
        if not harness.wait_until(lambda: self.reports(name, title)):
            self.fail(f"the page heard no {name} of {title!r}" + self.describe())

    def test_show_zorvo_in_the_tray_menu_brings_it_to_the_front(self):
        self.needs_tray()
        program = self.running_zorvo()
        item = self.tray_item(program)
        self.start_other_app()
        self.desktop.tray_menu_click(item, "Show Zorvo")
        self.expect_zorvo_in_front(program)
        self.stop_program(program)

    def test_a_minimized_window_comes_back_from_the_tray(self):
        self.needs_tray()
        program = self.running_zorvo()
        item = self.tray_item(program)
        self.desktop.minimize(program.pid)
        if not harness.wait_until(lambda: self.desktop.window_of(program.pid)["minimized"], 10):
            self.fail("the window did not minimize" + self.describe())
        self.desktop.tray_activate(item)
        self.expect_zorvo_in_front(program)
        self.stop_program(program)

    def test_a_minimized_window_comes_back_for_a_link_from_the_browser(self):
        program = self.running_zorvo(SIGN_IN)
        self.expect_in_front(lambda w: w["title"] == BROWSER_TITLE, "the browser")
        browser = self.desktop.top_window()
        self.desktop.minimize(program.pid)
        if not harness.wait_until(lambda: self.desktop.window_of(program.pid)["minimized"], 10):
            self.fail("the window did not minimize" + self.describe())
        self.desktop.click(*self.center_of(browser))
        self.expect_request("/auth/callback?code=abc&state=xyz")
        self.expect_zorvo_in_front(program)
        self.stop_program(program)

    def test_without_a_tray_closing_the_window_quits_zorvo(self):
        if self.desktop.has_tray:
            self.skipTest(f"{DESKTOP} has a tray")
        program = self.running_zorvo()
        self.desktop.request_close(program.pid)
        self.assertEqual(program.wait(), 0, self.describe())
        self.assertEqual(harness.unexpected_output(program.stderr),
                         ["There is no tray on this desktop to bring the window back from: "
                          "closing it quits Zorvo."])

    def test_after_the_notification_server_restarts_a_click_reaches_the_new_notification(self):
        program = self.running_zorvo(NOTIFY_ON_ASK)
        self.expect_report("ready")
        self.start_other_app("Other app 1")
        self.notify("Behind 1")
        self.expect_notification("Behind 1")
        self.expect_report_titled("show", "Behind 1")
        self.desktop.restart_notifications()
        # The old server's notification is gone with it: its page object hears close.
        self.expect_report_titled("close", "Behind 1")
        # The user clicks into Zorvo, right of the other window.
        x, y, width, height = self.desktop.window_of(program.pid)["rect"]
        self.desktop.click(x + width * 0.85, y + height / 2)
        self.expect_zorvo_in_front(program)
        self.start_other_app("Other app 2")
        self.notify("Behind 2")
        self.expect_notification("Behind 2")
        self.desktop.click_notification("Behind 2")
        self.expect_report_titled("onclick", "Behind 2")
        time.sleep(1)
        self.assertEqual(self.reports("onclick", "Behind 1"), [], self.describe())
        self.stop_program(program)

    def test_after_quitting_and_starting_again_the_desktop_still_knows_zorvo(self):
        for run in (1, 2):
            with self.subTest(run=run):
                program = self.running_zorvo()
                try:
                    self.expect_known_as_zorvo(self.desktop.focus())
                    if self.desktop.has_tray:
                        # Hidden to the tray and shown again, it is still the same app.
                        item = self.tray_item(program)
                        self.desktop.request_close(program.pid)
                        if not harness.wait_until(lambda: not self.desktop.window_of(program.pid), 10):
                            self.fail("the window did not hide" + self.describe())
                        self.desktop.tray_menu_click(item, "Show Zorvo")
                        self.expect_zorvo_in_front(program)
                        self.expect_known_as_zorvo(self.desktop.focus())
                finally:
                    self.stop_program(program)

    def expect_known_as_zorvo(self, window):
        if "app" in window:
            self.assertEqual(window["app"], {"id": f"{desktops.APP_ID}.desktop", "name": "Zorvo", "running": True},
                             self.describe())
        else:
            self.assertIn("zorvo-desktop", window["wm_class"], self.describe())

    def test_the_desktops_dark_style_turns_the_page_dark(self):
        self.desktop.set_dark(False)
        program = self.running_zorvo(DARK)
        self.assertEqual(self.expect_report("scheme")["dark"], False)
        self.desktop.set_dark(True)
        if not harness.wait_until(lambda: self.reports("scheme")[-1]["dark"] is True):
            self.fail("the page did not turn dark" + self.describe())
        self.desktop.set_dark(False)
        if not harness.wait_until(lambda: self.reports("scheme")[-1]["dark"] is False):
            self.fail("the page did not turn light again" + self.describe())
        self.stop_program(program)


if __name__ == "__main__":
    unittest.main()
