"""Notifications that lead back to the program, as a user meets them: a click
on one brings the hidden window to the front and tells the page; closing,
close() and a repeated tag reach the desktop; a page keeps notifying while
hidden. A desktop without a tray host, and a later start handing its
activation token over, are here too.
"""

import subprocess
import time
import unittest

import harness

# Pages report every event of each notification they make, by title.
EVENTS = """
const events = (n) => {
  for (const type of ['show', 'click', 'close', 'error'])
    n.addEventListener(type, () => zorvoDemo.report({name: type, title: n.title}));
  return n;
};
"""

NOTIFIER = EVENTS + """
(async () => {
  await Notification.requestPermission();
  const clicks = {};
  const first = events(new Notification('Click me', {
    body: '<a href="https://evil.example/">x</a> & <b>y</b>', icon: 'file:///etc/passwd', tag: 'first'}));
  first.onclick = () => {
    clicks.first = (clicks.first || 0) + 1;
    zorvoDemo.report({name: 'onclick', count: clicks.first, hidden: document.hidden});
  };
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) events(new Notification('While hidden', {body: 'still running'}));
  });
  zorvoDemo.report({name: 'ready'});
})();
"""

# The first document notifies and then leaves for a successor of the same
# origin, which reports; a click reaching the first would report too.
GONE = """
(async () => {
  if (location.search === '?successor') {
    // Of the same origin, it knows the id the first got and asks for its events.
    zorvoBridge.invoke('plugin:notification|register_listener', {id: 1})
      .then((answer) => zorvoDemo.report({name: 'successor-heard', answer}));
    return zorvoDemo.report({name: 'successor'});
  }
  await Notification.requestPermission();
  const n = new Notification('Old document');
  n.onclick = () => zorvoDemo.report({name: 'onclick'});
  n.onshow = () => { location.href = '/?successor'; };
})();
"""

OPEN_LINK = """
zorvoBridge.invoke('plugin:opener|open_url', {url: 'https://example.org/'});
"""

# A frame of the same origin, and so the same bridge, tries every id it can
# guess: to take the events of its parent's notification, and to close it.
FRAME_THIEF = EVENTS + """
(async () => {
  if (location.search === '?thief') {
    const answers = [];
    for (let id = 1; id <= 4; ++id) {
      await zorvoBridge.invoke('plugin:notification|cancel', {id});
      answers.push(zorvoBridge.invoke('plugin:notification|register_listener', {id}));
    }
    return zorvoDemo.report({name: 'thief', answers: await Promise.all(answers)});
  }
  await Notification.requestPermission();
  const mine = events(new Notification('Mine'));
  mine.onshow = () => {
    const frame = document.createElement('iframe');
    frame.src = '/?thief';
    document.body.append(frame);
  };
})();
"""

# Made before the notification service restarts, and after.
RESTART = EVENTS + """
(async () => {
  await Notification.requestPermission();
  events(new Notification('old'));
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) events(new Notification('new'));
  });
})();
"""

# A second notification with the tag of the first, which it then closes.
REPLACING = EVENTS + """
(async () => {
  await Notification.requestPermission();
  const one = events(new Notification('one', {tag: 'chat'}));
  one.onshow = () => {
    const two = events(new Notification('two', {tag: 'chat'}));
    two.onshow = () => setTimeout(() => two.close(), 300);
  };
  // Closed before the desktop could show it.
  events(new Notification('three')).close();
})();
"""


class NotificationTestCase(harness.E2ETestCase):
    def finish(self, program):
        self.stop_program(program)
        self.assert_quiet(program)

    def reports_named(self, name, title=None):
        return [r for r in self.server.reports
                if r.get("name") == name and (title is None or r.get("title") == title)]

    def startup_id(self, wid):
        """The startup id the window carries (_NET_STARTUP_ID), set from an activation token."""
        out = subprocess.run(["xprop", "-id", str(wid), "_NET_STARTUP_ID"],
                             env={"DISPLAY": self.display.name}, capture_output=True, text=True).stdout
        return out.split("=", 1)[1].strip().strip('"') if "=" in out else None

    def expect_event(self, name, title):
        if not harness.wait_until(lambda: self.reports_named(name, title)):
            self.fail(f"the page heard no {name!r} of {title!r}" + self.diagnostics())


class ClickTest(NotificationTestCase):
    def start_notifier(self):
        program = self.start_program(NOTIFIER)
        wid = self.wait_for_window(program)
        self.expect_report("ready")
        shown = self.expect_notification(lambda n: n["summary"] == "Click me")
        self.expect_event("show", "Click me")
        return program, wid, shown

    def test_what_the_desktop_gets_is_plain_text_with_the_programs_own_icon(self):
        for markup in (False, True):
            with self.subTest(markup=markup):
                self.notifications.reset()
                if markup:
                    self.notifications.capabilities.append("body-markup")
                program, _, shown = self.start_notifier()
                self.assertEqual(shown["app_icon"], "ai.zorvo.desktop")
                self.assertEqual(shown["hint_values"], {"desktop-entry": "ai.zorvo.desktop"})
                self.assertEqual(shown["actions"], ["default", "Open"])
                body = '<a href="https://evil.example/">x</a> & <b>y</b>'
                if markup:
                    body = ("&lt;a href=&quot;https://evil.example/&quot;&gt;x&lt;/a&gt; &amp; "
                            "&lt;b&gt;y&lt;/b&gt;")
                self.assertEqual(shown["body"], body)
                self.finish(program)

    def test_a_click_reveals_the_hidden_window_and_runs_onclick_once_then_close(self):
        program, wid, shown = self.start_notifier()
        self.hide_window(program, wid)
        # The page runs on while hidden, and its notifications reach the desktop.
        self.expect_notification(lambda n: n["summary"] == "While hidden")
        self.focus_elsewhere()
        self.notifications.click(shown["id"], token="zorvo-e2e-click-token")
        self.expect_window_shown(program, wid)
        self.expect_focused(program, wid)
        report = self.expect_report("onclick")
        self.assertEqual(report["count"], 1)
        # The click's token reached GTK: the window carries it.
        self.assertEqual(self.startup_id(wid), "zorvo-e2e-click-token")
        self.notifications.dismiss(shown["id"])
        self.expect_event("close", "Click me")
        time.sleep(0.5)
        self.assertEqual(len(self.reports_named("onclick")), 1)
        self.assertEqual(len(self.reports_named("click", "Click me")), 1)
        self.finish(program)

    def test_a_click_for_a_document_that_has_gone_still_reveals(self):
        program = self.start_program(GONE)
        wid = self.wait_for_window(program)
        shown = self.expect_notification(lambda n: n["summary"] == "Old document")
        self.expect_report("successor")
        self.assertIsNone(self.expect_report("successor-heard")["answer"])
        self.hide_window(program, wid)
        self.notifications.click(shown["id"])
        self.expect_window_shown(program, wid)
        time.sleep(1)
        self.assertEqual(self.reports_named("onclick"), [], self.diagnostics(program))
        self.finish(program)


class TagAndCloseTest(NotificationTestCase):
    def test_a_repeated_tag_replaces_and_close_withdraws(self):
        program = self.start_program(REPLACING)
        self.wait_for_window(program)
        one = self.expect_notification(lambda n: n["summary"] == "one")
        two = self.expect_notification(lambda n: n["summary"] == "two")
        self.assertEqual(one["replaces_id"], 0)
        self.assertEqual(two["replaces_id"], one["id"])
        # The replaced one's page object hears close; the new one is withdrawn by close().
        self.expect_event("close", "one")
        if not self.notifications.wait_for_closed(two["id"]):
            self.fail(f"close() did not reach the desktop: {self.notifications.closed}" + self.diagnostics())
        self.expect_event("close", "two")
        # Closed before the desktop answered: withdrawn once its id was
        # known, and the page hears its close alone.
        self.expect_event("close", "three")
        three = self.expect_notification(lambda n: n["summary"] == "three")
        if not self.notifications.wait_for_closed(three["id"]):
            self.fail("a close() before the show did not withdraw it" + self.diagnostics())
        self.assertEqual(self.reports_named("show", "three"), [])
        # Asked once, not before each of the three.
        self.assertEqual(self.notifications.capabilities_asked, 1)
        self.finish(program)


class OtherDocumentTest(NotificationTestCase):
    def test_a_frame_of_the_same_origin_neither_hears_nor_closes_the_notification(self):
        program = self.start_program(FRAME_THIEF)
        self.wait_for_window(program)
        mine = self.expect_notification(lambda n: n["summary"] == "Mine")
        self.assertEqual(self.expect_report("thief")["answers"], [None] * 4)
        self.notifications.click(mine["id"])
        self.expect_event("click", "Mine")
        self.assertEqual(self.notifications.closed, [])
        self.assertEqual(self.reports_named("close", "Mine"), [])
        self.finish(program)


class RestartedServiceTest(NotificationTestCase):
    def test_a_restarted_service_gets_no_old_id_and_its_click_reaches_the_new_notification(self):
        program = self.start_program(RESTART)
        wid = self.wait_for_window(program)
        old = self.expect_notification(lambda n: n["summary"] == "old")
        self.expect_event("show", "old")
        # The service crashes: what it had on show is gone for the page too.
        self.notifications.stop()
        self.expect_event("close", "old")
        restarted = harness.NotificationServer(self.bus).start()
        self.addCleanup(restarted.stop)
        self.hide_window(program, wid)
        new = restarted.wait_for(lambda n: n["summary"] == "new", harness.TIMEOUT)
        self.assertIsNotNone(new, "the new notification did not reach the restarted service" + self.diagnostics())
        self.assertEqual((new["id"], new["replaces_id"]), (old["id"], 0))
        self.expect_event("show", "new")
        restarted.click(new["id"])
        self.expect_window_shown(program, wid)
        self.expect_event("click", "new")
        restarted.dismiss(new["id"])
        self.expect_event("close", "new")
        self.assertEqual(self.reports_named("click", "old"), [])
        self.assertEqual(len(self.reports_named("close", "old")), 1)
        # Nothing of the old service's was closed at the new one.
        self.assertEqual(restarted.closed, [])
        self.assertEqual(restarted.capabilities_asked, 1)
        self.finish(program)


class NoTrayHostTest(NotificationTestCase):
    tray_host = False

    def test_without_a_tray_host_close_ends_the_program_with_0_and_says_why(self):
        program = self.start_program()
        wid = self.wait_for_window(program)
        self.expect_request("/")
        self.display.request_close(wid)
        status = program.wait()
        self.assertEqual(status, 0, self.diagnostics(program))
        self.assertEqual(harness.unexpected_output(program.stderr),
                         ["There is no tray on this desktop to bring the window back from: "
                          "closing it quits Zorvo."])

    def test_a_host_that_appears_later_brings_close_to_tray_back(self):
        for host_first in (False, True):
            with self.subTest(host_first=host_first):
                program = self.start_program()
                wid = self.wait_for_window(program)
                self.expect_request("/")
                # A watcher without a host first, which then registers one.
                watcher = harness.Watcher(self.bus, host=host_first).start()
                try:
                    if not harness.wait_until(lambda: watcher.items and watcher.host_asked > 0):
                        self.fail("the item did not register with the new watcher" + self.diagnostics(program))
                    if not host_first:
                        asked = watcher.host_asked
                        watcher.set_host(True)
                        harness.wait_until(lambda: watcher.host_asked > asked)
                    self.display.request_close(wid)
                    if not harness.wait_until(lambda: not self.display.windows(pid=program.pid), 10):
                        self.fail("the window did not hide" + self.diagnostics(program))
                    time.sleep(0.5)
                    self.assertTrue(program.running(), self.diagnostics(program))
                    self.finish(program)
                finally:
                    watcher.stop()


class ActivationTokenTest(NotificationTestCase):
    def test_a_later_start_hands_its_token_to_the_reveal_and_no_child_gets_it(self):
        program = self.start_program(OPEN_LINK, env={"XDG_ACTIVATION_TOKEN": "first-start-token"})
        wid = self.wait_for_window(program)
        self.expect_request("/")
        self.hide_window(program, wid)
        self.focus_elsewhere()
        for token, expected in (("not a token", None), ("zorvo-e2e-second-start", "zorvo-e2e-second-start")):
            second = self.start_program(env={"XDG_ACTIVATION_TOKEN": token})
            self.assertEqual(second.wait(), 0, self.diagnostics(second))
            self.expect_window_shown(program, wid)
            self.expect_focused(program, wid)
            if expected is not None:
                self.assertEqual(self.startup_id(wid), expected)
            self.hide_window(program, wid)
        # Nothing this instance starts claims a token that was its own.
        self.expect_opened("https://example.org/")
        self.assertEqual(self.home.browser_tokens(), ["none"])
        self.finish(program)


if __name__ == "__main__":
    unittest.main()
