"""The shell holding up when what it stands on fails: the web engine's
processes dying under the window, and start-ups on a broken desktop or
with a careless command line.
"""

import os
import pathlib
import shutil
import signal
import time
import unittest

import harness
from test_tray import TrayHostTestCase

LINK = "zorvo://auth/callback?code=abc&state=xyz"
# Every page the window loads says which it is.
LOADED = "zorvoDemo.report({name: 'loaded', path: location.pathname, search: location.search});"
# The web engine's helpers, by their (truncated) process names.
WEB_PROCESS = "WebKitWebProces"
NETWORK_PROCESS = "WebKitNetworkPr"


def process_name(pid):
    try:
        return pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return None


def helpers(program, name):
    return [pid for pid in harness.descendants(program.pid) if process_name(pid) == name]


def signal_mask(pid, field):
    """The set of signal numbers in the /proc status FIELD (SigIgn, SigCgt)."""
    try:
        status = pathlib.Path(f"/proc/{pid}/status").read_text()
    except OSError:
        return set()
    for line in status.splitlines():
        if line.startswith(field + ":"):
            mask = int(line.split()[1], 16)
            return {n for n in range(1, 65) if mask & (1 << (n - 1))}
    return set()


class ResilienceTestCase(TrayHostTestCase):
    def finish(self, program):
        self.stop_program(program)
        self.assertEqual(harness.unexpected_output(program.stderr), [], "stderr")

    def loads(self):
        return [(r["path"], r["search"]) for r in self.server.reports if r.get("name") == "loaded"]

    def expect_loads(self, count, program):
        if not harness.wait_until(lambda: len(self.loads()) >= count):
            self.fail(f"{count} page loads expected, saw {self.loads()}" + self.diagnostics(program))

    def kill_helpers(self, program, name):
        """SIGKILL every helper process NAME of PROGRAM; returns their ids."""
        pids = harness.wait_until(lambda: helpers(program, name))
        if not pids:
            self.fail(f"no {name} process below the program" + self.diagnostics(program))
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        return pids

    def running_with_tray(self):
        program = self.start_program(LOADED)
        wid = self.wait_for_window(program)
        self.expect_loads(1, program)
        item = self.watcher.wait_for_item()
        self.assertIsNotNone(item, "no tray item" + self.diagnostics(program))
        return program, wid, item

    def second_start(self, *args):
        second = self.start_program(args=args)
        self.assertEqual(second.wait(), 0, "second start" + self.diagnostics(second))
        return second


class WebProcessTest(ResilienceTestCase):
    def test_a_killed_web_process_loads_the_app_again_in_the_same_window(self):
        program, wid, item = self.running_with_tray()
        killed = self.kill_helpers(program, WEB_PROCESS)
        self.expect_loads(2, program)
        self.assertEqual(self.loads()[-1], ("/", ""))
        self.assertTrue(program.running())
        self.assertEqual([w[0] for w in self.top_level_windows(program)], [wid])
        self.assertEqual(self.display.windows(pid=program.pid), [wid])
        self.assertTrue(set(helpers(program, WEB_PROCESS)).isdisjoint(killed))
        # The tray and the single instance went through it too.
        self.assertTrue(self.bus.name_has_owner(item[0]))
        self.hide_window(program, wid)
        self.second_start()
        self.expect_window_shown(program, wid)
        self.finish(program)

    def test_a_link_arriving_while_the_page_reloads_lands_on_the_callback_page(self):
        program, wid, _ = self.running_with_tray()
        # The reload's page is slow to come, so the link arrives before it.
        self.server.delays["/"] = 3
        start = len(self.server.requests)
        self.kill_helpers(program, WEB_PROCESS)
        self.expect_request("/", start=start)
        self.second_start(LINK)
        self.expect_request("/auth/callback?code=abc&state=xyz", start=start)
        callback = ("/auth/callback", "?code=abc&state=xyz")
        self.assertTrue(harness.wait_until(lambda: callback in self.loads()), self.loads())
        # Give a late load of "/" the time to replace the callback page.
        time.sleep(4)
        self.assertEqual(self.loads()[-1], callback, self.loads())
        self.finish(program)

    def test_a_page_that_keeps_dying_ends_on_the_message_page_whose_button_reloads(self):
        program, wid, _ = self.running_with_tray()
        for reload in (2, 3, 4):
            with self.subTest(reload=reload):
                self.kill_helpers(program, WEB_PROCESS)
                self.expect_loads(reload, program)
        requests = len(self.server.requests)
        self.kill_helpers(program, WEB_PROCESS)
        # No further reload: the shell's own page stands in the window.
        self.assertIsNone(self.server.wait_for_request("/", 5, start=requests), self.loads())
        self.assertEqual(self.display.windows(pid=program.pid), [wid])

        # The user asks for another try; the one link on the page is it.
        self.display.run(["xdotool", "windowactivate", "--sync", str(wid)])
        self.display.run(["xdotool", "key", "--delay", "100", "Tab", "Return"])
        self.expect_request("/", start=requests)
        self.expect_loads(5, program)
        self.assertEqual(self.loads()[-1], ("/", ""))
        self.finish(program)


# A page that keeps a value in memory (a reload would lose it), a cookie,
# and reports every half second.
TICKS = LOADED + r"""
window.zorvoE2EValue = window.zorvoE2EValue || Math.random().toString(36).slice(2);
document.cookie = 'kept=1; Max-Age=86400; Path=/; Secure; SameSite=Lax';
let tick = 0;
setInterval(() => zorvoDemo.report({name: 'tick', n: tick++, value: window.zorvoE2EValue}), 500);
"""


class NetworkProcessTest(ResilienceTestCase):
    def ticks(self, start=0):
        return [r for r in self.server.reports[start:] if r.get("name") == "tick"]

    def test_a_killed_network_process_leaves_the_page_working_as_it_was(self):
        program = self.start_program(TICKS)
        self.wait_for_window(program)
        self.expect_report("tick")
        value = self.ticks()[0]["value"]
        for round in (1, 2):
            with self.subTest(round=round):
                killed = self.kill_helpers(program, NETWORK_PROCESS)
                start = len(self.server.reports)
                # The page goes on reaching its server, without a reload.
                if not harness.wait_until(lambda: len(self.ticks(start)) >= 2):
                    self.fail("the page reached its server no more" + self.diagnostics(program))
                self.assertEqual({t["value"] for t in self.ticks(start)}, {value})
                self.assertTrue(set(helpers(program, NETWORK_PROCESS)).isdisjoint(killed))
        self.assertEqual(self.loads(), [("/", "")])
        # A link still lands, and the stored cookie went along.
        requests = len(self.server.requests)
        self.second_start(LINK)
        callback = self.expect_request("/auth/callback?code=abc&state=xyz", start=requests)
        self.assertEqual(callback.cookies().get("kept"), "1")
        self.stop_program(program)
        # The web process reports the loads that the network process took
        # with it, in its own words.
        webkit_report = ("ERROR: WebKit encountered an internal error", "Source/WebKit/")
        self.assertEqual([line for line in harness.unexpected_output(program.stderr)
                          if not line.startswith(webkit_report)], [], "stderr")

# The page asks the opener to open an address typed the careless way: the
# browser must get the standard's serialisation, each of its characters
# safe to hand to another program.
OPEN_RAW = r"""
(async () => {
  const result = await zorvoDemo.invoke('plugin:opener|open_url',
                                        {url: ' https://example.com/a b\n\tc?x y#\u0007z '});
  zorvoDemo.report({name: 'opened', result});
})();
"""

# Waits for the test's go (served in /e2e.js once the bus is frozen), then
# asks for the notification permission and, right after, for something that
# needs nothing but the shell: which answer comes first tells whether the
# permission's question held up the shell meanwhile.
FROZEN_BUS = r"""
(async () => {
  while (!(await (await fetch('/e2e.js', {cache: 'no-store'})).text()).includes('//' + ' go')) {
    await new Promise((r) => setTimeout(r, 100));
  }
  const order = [];
  const permission = Notification.requestPermission().then((answer) => order.push('permission ' + answer));
  const opened = zorvoDemo.invoke('plugin:opener|open_url', {url: 'https://example.com/while-frozen'})
      .then(() => order.push('opened'));
  await Promise.all([permission, opened]);
  zorvoDemo.report({name: 'order', order});
})();
"""


class StartUpTest(ResilienceTestCase):
    def test_toolkit_options_on_the_command_line_change_nothing(self):
        for option in ("--display=:98", "--gtk-module=zorvo-e2e-missing-module", "--sync"):
            with self.subTest(option=option):
                program = self.start_program(args=[option])
                self.wait_for_window(program)
                self.finish(program)
                self.assert_quiet(program)

    def test_sigterm_while_starting_ends_with_status_0(self):
        for delay in (0, 0.1, 0.3):
            with self.subTest(delay=delay):
                program = self.start_program()
                # Ignoring SIGPIPE is the program's first act of its own:
                # from there on it is no longer the dynamic loader's.
                started = harness.wait_until(lambda: signal.SIGPIPE in signal_mask(program.pid, "SigIgn"),
                                             interval=0.001)
                self.assertTrue(started, self.diagnostics(program))
                time.sleep(delay)
                program.proc.send_signal(signal.SIGTERM)
                self.assertEqual(program.wait(), 0, self.diagnostics(program))
                self.assertEqual(harness.unexpected_output(program.stderr), [], "stderr")

    def test_a_data_or_cache_directory_that_is_a_file_stops_the_start_in_words(self):
        for kind, root in (("data", self.home.data), ("cache", self.home.cache)):
            with self.subTest(kind=kind):
                blocker = root / "zorvo-desktop"
                # What an earlier start made there is replaced by the file.
                shutil.rmtree(blocker, ignore_errors=True)
                blocker.write_text("not a directory\n")
                try:
                    program = self.start_program()
                    self.assertEqual(program.wait(), 1, self.diagnostics(program))
                    self.assertEqual(
                        harness.unexpected_output(program.stderr),
                        [f"Failed to setup app: the {kind} directory {blocker} cannot be used: Not a directory"])
                    self.assertEqual(self.display.windows(pid=program.pid), [])
                finally:
                    blocker.unlink()

    def test_the_browser_gets_a_serialised_url_never_the_pages_raw_text(self):
        program = self.start_program(OPEN_RAW)
        self.wait_for_window(program)
        self.assertEqual(self.expect_report("opened")["result"], {"ok": True, "value": None})
        self.expect_opened("https://example.com/a%20bc?x%20y#%07z")
        self.assertEqual(self.home.opened_urls(), ["https://example.com/a%20bc?x%20y#%07z"])
        self.finish(program)

    def test_a_frozen_session_bus_holds_up_only_the_permission(self):
        program = self.start_program(FROZEN_BUS)
        self.wait_for_window(program)
        self.expect_request("/e2e.js")
        os.kill(self.bus.proc.pid, signal.SIGSTOP)
        try:
            self.server.e2e_script = FROZEN_BUS + "\n// go\n"
            self.expect_opened("https://example.com/while-frozen")
        finally:
            os.kill(self.bus.proc.pid, signal.SIGCONT)
        order = self.expect_report("order")["order"]
        self.assertEqual(order[0], "opened", order)
        self.finish(program)


if __name__ == "__main__":
    unittest.main()
