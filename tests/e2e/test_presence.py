"""The app badge and the call for attention on the Linux desktop: what a
page's navigator.setAppBadge shows on the dock (the launcher-entry signal
that Plasma's task manager and the docks read) and the tray icon (its
overlay), who gets the API, and the urgency a notification behind asks for.
"""

import json
import pathlib
import re
import unittest

from gi.repository import Gio, GLib

import harness

LAUNCHER = "com.canonical.Unity.LauncherEntry"
APP_URI = "application://ai.zorvo.desktop.desktop"
ITEM = "org.kde.StatusNotifierItem"

# Waits until the test puts PATH on the server, so each step of a page's
# scenario follows what the test has seen of the step before.
UNTIL = """
const until = async (path) => {
  for (;;) {
    const answer = await fetch(path, {cache: 'no-store'}).catch(() => null);
    if (answer && answer.ok) return;
    await new Promise((done) => setTimeout(done, 200));
  }
};
const outcome = (promise) => promise.then((value) => ({ok: String(value)}),
                                          (error) => ({error: error && error.name, message: String(error)}));
"""

# Each case: what the page passes, and what the launcher then counts
# (count, visible) or the TypeError that leaves it alone.
CASES = [
    ("3", (3, True)),
    ("undefined, 'clear'", (0, False)),  # clearAppBadge(), see the script
    ("3", (3, True)),
    ("0", (0, False)),
    ("-1", "TypeError"),
    ("2 ** 64", "TypeError"),
    ("18446744073709551615", "TypeError"),  # 2^64 - 1 is no exact JS number: 2^64
    ("2 ** 53", "TypeError"),  # past the last exact integer, as [EnforceRange] says
    ("NaN", "TypeError"),
    ("-Infinity", "TypeError"),
    ("10n", "TypeError"),
    ("'many'", "TypeError"),
    ("1.5", (1, True)),
    ("'3'", (3, True)),
    ("250", (250, True)),
    ("-0.5", (0, False)),  # cut to 0, which clears
]

SCENARIO = UNTIL + """
if (window !== top) {
  zorvoDemo.report({name: 'subframe', api: typeof navigator.setAppBadge});
} else (async () => {
  const frame = document.createElement('iframe');
  frame.src = FOREIGN + '/frame.html';
  document.body.append(frame);
  const own = document.createElement('iframe');
  own.src = '/?frame';
  document.body.append(own);
  zorvoDemo.report({name: 'top', api: [typeof navigator.setAppBadge, typeof navigator.clearAppBadge,
                                       navigator.setAppBadge.length]});
  const results = [];
  for (const [i, text] of CASES.entries()) {
    await until('/step' + i);
    const call = text === "undefined, 'clear'" ? navigator.clearAppBadge() : navigator.setAppBadge(eval(text));
    results.push(await outcome(call));
    zorvoDemo.report({name: 'step', i, result: results[i]});
  }
  await until('/mark');
  zorvoDemo.report({name: 'marked', result: await outcome(navigator.setAppBadge())});
  await until('/last');
  zorvoDemo.report({name: 'last', result: await outcome(navigator.setAppBadge(7))});
})();
"""

FRAME = b"""<!doctype html><title>foreign</title><script>
fetch('/report', {method: 'POST', headers: {'Content-Type': 'application/json'},
  body: JSON.stringify({name: 'frame', api: [typeof navigator.setAppBadge, typeof navigator.clearAppBadge]})});
</script>"""

NOTIFY_BEHIND = UNTIL + """
(async () => {
  await Notification.requestPermission();
  for (const i of [1, 2, 3]) {
    await until('/notify' + i);
    const n = new Notification('Message ' + i);
    n.onshow = () => zorvoDemo.report({name: 'shown', i});
  }
})();
"""


class PresenceTest(harness.E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            _, cert_dir, host, _ = harness._settings()
            cls.foreign = harness.serve.DemoServer(
                str(pathlib.Path(cert_dir) / "cert.pem"), str(pathlib.Path(cert_dir) / "key.pem"), host, 0)
            cls.foreign.start()
            cls._stack.append(cls.foreign.stop)
            cls.launcher = harness.SignalRecorder(cls.bus, LAUNCHER).start()
            cls._stack.append(cls.launcher.stop)
            cls.item_signals = harness.SignalRecorder(cls.bus, ITEM).start()
            cls._stack.append(cls.item_signals.stop)
        except BaseException:
            cls._unwind()
            raise

    def setUp(self):
        super().setUp()
        self.foreign.reset()
        self.foreign.routes["/frame.html"] = (200, [("Content-Type", "text/html; charset=utf-8")], FRAME)
        self.launcher.reset()
        self.item_signals.reset()

    def step(self, path):
        self.server.routes[path] = (200, [("Content-Type", "text/plain")], b"go")

    def updates(self, n, program):
        signals = self.launcher.wait_for_count(n)
        if signals is None:
            self.fail(f"the launcher heard {self.launcher.signals}, not {n} updates" + self.diagnostics(program))
        for member, (uri, _) in signals:
            self.assertEqual((member, uri), ("Update", APP_URI))
        return [(props["count"], props["count-visible"]) for _, (_, props) in signals]

    def overlay(self):
        """The tray item's overlay pixmaps, as a host reads them: [(w, h, bytes)]."""
        name, path = self.watcher.items[-1]
        conn = self.bus.connect()
        try:
            reply = conn.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", (ITEM, "OverlayIconPixmap")), GLib.VariantType("(v)"),
                                   Gio.DBusCallFlags.NONE, -1, None)
            return reply.unpack()[0]
        finally:
            conn.close_sync(None)

    def expect_overlay(self, marked, program):
        if not harness.wait_until(lambda: bool(self.overlay()) == marked, 10):
            self.fail(f"the tray overlay is {self.overlay()!r}, not marked={marked}" + self.diagnostics(program))

    def test_the_badge_reaches_the_launcher_and_the_tray_as_the_standard_converts_it(self):
        script = (f"const FOREIGN = {json.dumps(self.foreign.origin)};\n"
                  f"const CASES = {json.dumps([text for text, _ in CASES])};\n" + SCENARIO)
        program = self.start_program(script)
        self.wait_for_window(program)
        self.expect_tray(program)
        self.assertEqual(self.expect_report("top")["api"], ["function", "function", 0])
        # Neither a frame of another origin nor one of the web app's own.
        frame = self.foreign.wait_for_report("frame", harness.TIMEOUT)
        self.assertIsNotNone(frame, "the foreign frame did not report" + self.diagnostics(program))
        self.assertEqual(frame["api"], ["undefined", "undefined"])
        self.assertEqual(self.expect_report("subframe")["api"], "undefined")

        expected = []
        for i, (text, shows) in enumerate(CASES):
            with self.subTest(case=text):
                start = len(self.server.reports)
                self.step(f"/step{i}")
                result = self.expect_report("step", start=start)["result"]
                if shows == "TypeError":
                    self.assertEqual(result.get("error"), "TypeError", result)
                else:
                    self.assertEqual(result, {"ok": "undefined"})
                    expected.append(shows)
                # A rejected count changes nothing: the next update is the next case's.
                self.assertEqual(self.updates(len(expected), program), expected)
                if i == 0:
                    self.expect_overlay(True, program)
                if i == 1:
                    self.expect_overlay(False, program)
        # A mark without a number: the launcher has none to show, the tray does.
        self.step("/mark")
        self.assertEqual(self.expect_report("marked")["result"], {"ok": "undefined"})
        self.assertEqual(self.updates(len(expected) + 1, program)[-1], (0, False))
        self.expect_overlay(True, program)
        (width, height, argb), = self.overlay()
        self.assertEqual((width, height, len(argb)), (32, 32, 32 * 32 * 4))
        self.assertTrue(any(argb[i] == 255 and argb[i + 1] > 200 and argb[i + 2] < 80
                            for i in range(0, len(argb), 4)), "no red in the mark")
        self.assertIn("NewOverlayIcon", [m for m, _ in self.item_signals.signals])

        # The badge is the run's: quitting takes it off the launcher.
        self.step("/last")
        self.expect_report("last")
        self.assertEqual(self.updates(len(expected) + 2, program)[-1], (7, True))
        self.stop_program(program)
        self.assertEqual(self.updates(len(expected) + 3, program)[-1], (0, False))
        self.assert_quiet(program)

    def urgent(self, wid):
        hints = self.display.run(["xprop", "-id", str(wid), "WM_HINTS"], check=False).stdout
        return bool(re.search(r"urgency", hints, re.I))

    def test_a_notification_behind_asks_for_attention_until_the_window_is_activated(self):
        program = self.start_program(NOTIFY_BEHIND)
        wid = self.wait_for_window(program)
        self.expect_focused(program, wid)
        # While the window is the active one a notification asks nothing.
        self.step("/notify1")
        self.expect_report("shown")
        self.assertFalse(self.urgent(wid))
        self.focus_elsewhere()
        self.step("/notify2")
        if not harness.wait_until(lambda: self.urgent(wid), 10):
            self.fail("the window asked for no attention: " +
                      self.display.run(["xprop", "-id", str(wid), "WM_HINTS"], check=False).stdout
                      + self.diagnostics(program))
        self.display.run(["xdotool", "windowactivate", str(wid)], check=False)
        self.expect_focused(program, wid)
        if not harness.wait_until(lambda: not self.urgent(wid), 10):
            self.fail("the urgency stayed after the window was activated" + self.diagnostics(program))
        # A later burst asks again.
        self.focus_elsewhere()
        self.step("/notify3")
        self.assertTrue(harness.wait_until(lambda: self.urgent(wid), 10), "the second burst asked nothing")
        self.stop_program(program)
        self.assert_quiet(program)


if __name__ == "__main__":
    unittest.main()
