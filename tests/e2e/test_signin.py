"""The sign-in round trip as a user makes it: links from the browser reach
Zorvo whether it runs or not, a second start hands over to the running one,
and the page lands on the web app's callback page.
"""

import configparser
import os
import signal
import subprocess
import time
import unittest

import harness

LINK = "zorvo://auth/callback?code=abc&state=xyz"
# Every page the window loads says which it is.
LOADED = "zorvoDemo.report({name: 'loaded', path: location.pathname, search: location.search});"
LOG_LINES = ("[zorvo-desktop] deep link received: zorvo://auth/callback\n"
             "[zorvo-desktop] auth callback deep link \u2014 code present: true\n")


class SignInTestCase(harness.E2ETestCase):
    def finish(self, program):
        """Stop the program; it writes only its deep-link lines, which each test checks."""
        self.stop_program(program)
        self.assertEqual(harness.unexpected_output(program.stderr), [], "stderr")

    def second_start(self, *args):
        """Start the program again in the same home; it must end with 0."""
        second = self.start_program(args=args)
        status = second.wait()
        self.assertEqual(status, 0, "second start" + self.diagnostics(second))
        self.assertEqual(second.stdout, "")
        self.assertEqual(harness.unexpected_output(second.stderr), [])
        return second

    def running_instance(self):
        program = self.start_program()
        wid = self.wait_for_window(program)
        self.expect_request("/")
        return program, wid


class SecondLaunchTest(SignInTestCase):
    def test_a_link_from_a_second_start_lands_in_the_running_window(self):
        program, wid = self.running_instance()
        self.hide_window(program, wid)
        start = len(self.server.requests)
        self.second_start(LINK)
        self.expect_request("/auth/callback?code=abc&state=xyz", start=start)
        self.expect_window_shown(program, wid)
        harness.wait_until(lambda: program.stdout == LOG_LINES)
        self.assertEqual(program.stdout, LOG_LINES)
        # The hand-off never started a window of its own.
        self.assertEqual([w[0] for w in self.top_level_windows(program)], [wid])
        self.finish(program)

    def test_a_link_with_credentials_is_logged_without_them(self):
        program, wid = self.running_instance()
        start = len(self.server.requests)
        self.second_start("zorvo://user:secret@auth/callback?code=abc&state=xyz#part")
        self.expect_request("/auth/callback?code=abc&state=xyz", start=start)
        harness.wait_until(lambda: program.stdout == LOG_LINES)
        self.assertEqual(program.stdout, LOG_LINES)
        self.finish(program)

    def test_a_link_too_long_to_hand_over_still_reveals_the_window_and_is_told(self):
        program, wid = self.running_instance()
        self.hide_window(program, wid)
        start = len(self.server.requests)
        second = self.start_program(args=("zorvo://auth/callback?code=" + "x" * (70 * 1024),))
        status = second.wait()
        self.assertNotEqual(status, 0, "second start" + self.diagnostics(second))
        self.assertIn("the link is too long to hand over to the running instance", second.stderr)
        self.expect_window_shown(program, wid)
        self.assertEqual(program.stdout, "")
        self.assertFalse([r for r in self.server.requests[start:] if r.path.startswith("/auth/callback")])
        self.assertEqual([w[0] for w in self.top_level_windows(program)], [wid])
        self.finish(program)

    def test_a_second_start_without_a_link_only_reveals_the_window(self):
        program, wid = self.running_instance()
        self.hide_window(program, wid)
        loads = len([r for r in self.server.requests if r.path == "/"])
        self.focus_elsewhere()
        self.second_start()
        self.expect_window_shown(program, wid)
        self.expect_focused(program, wid)
        self.assertEqual(program.stdout, "")
        self.assertEqual(len([r for r in self.server.requests if r.path == "/"]), loads)
        self.finish(program)

    def test_a_second_start_brings_a_window_behind_another_to_the_front_with_the_focus(self):
        program, wid = self.running_instance()
        self.focus_elsewhere()
        self.second_start()
        self.expect_focused(program, wid)
        self.finish(program)

    def test_a_pipe_in_the_query_arrives_unchanged(self):
        program, wid = self.running_instance()
        start = len(self.server.requests)
        self.second_start("zorvo://auth/callback?state=a|b&code=1")
        self.expect_request("/auth/callback?state=a|b&code=1", start=start)
        self.finish(program)

    def test_many_starts_at_once_end_in_one_instance(self):
        starts = [self.start_program() for _ in range(4)]
        # All but one hand over and end with 0; whichever won keeps running.
        one_left = harness.wait_until(lambda: sum(p.running() for p in starts) == 1)
        self.assertTrue(one_left, self.diagnostics())
        survivor = next(p for p in starts if p.running())
        self.assertEqual([p.returncode for p in starts if p is not survivor], [0] * (len(starts) - 1))
        self.wait_for_window(survivor)
        self.assertEqual(len(self.top_level_windows(survivor)), 1)
        self.finish(survivor)


class FirstStartTest(SignInTestCase):
    def test_a_link_on_the_first_start_lands_on_the_callback_page(self):
        program = self.start_program(LOADED, args=[LINK])
        self.wait_for_window(program)
        self.expect_request("/auth/callback?code=abc&state=xyz")
        harness.wait_until(lambda: program.stdout == LOG_LINES)
        self.assertEqual(program.stdout, LOG_LINES)
        # The initial load of "/" does not override the callback page: give a
        # late load the time to happen, then look at where the page ended.
        self.expect_report("loaded")
        time.sleep(2)
        pages = [(r["path"], r["search"]) for r in self.server.reports if r.get("name") == "loaded"]
        self.assertEqual(pages[-1], ("/auth/callback", "?code=abc&state=xyz"), pages)
        self.finish(program)


class ClosedOutputTest(SignInTestCase):
    def test_a_closed_standard_output_does_not_stop_the_sign_in(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        env = self.home.env(self.display.name, self.bus.address)
        proc = subprocess.Popen([self.binary, LINK], env=env, cwd=env["HOME"], stdin=subprocess.DEVNULL,
                                stdout=write_end, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        self.expect_request("/auth/callback?code=abc&state=xyz")
        self.assertIsNone(proc.poll(), "the program ended on its first log line")
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(harness.TIMEOUT), 0)


class RegistrationTest(SignInTestCase):
    def test_the_scheme_is_registered_and_gio_open_reaches_the_running_instance(self):
        program, wid = self.running_instance()
        entry = self.home.data / "applications" / "ai.zorvo.desktop.desktop"
        self.assertTrue(harness.wait_until(entry.exists), "no desktop entry written")
        parsed = configparser.ConfigParser(interpolation=None)
        parsed.read(entry)
        self.assertEqual(parsed["Desktop Entry"]["MimeType"], "x-scheme-handler/zorvo;")
        mimeapps = configparser.ConfigParser(interpolation=None, strict=False)
        mimeapps.read(self.home.config / "mimeapps.list")
        defaults = mimeapps["Default Applications"]
        self.assertEqual(defaults["x-scheme-handler/zorvo"].rstrip(";"), "ai.zorvo.desktop.desktop")
        # The browser still handles the web.
        self.assertNotIn("ai.zorvo.desktop", defaults["x-scheme-handler/https"])

        self.hide_window(program, wid)
        start = len(self.server.requests)
        env = self.home.env(self.display.name, self.bus.address)
        subprocess.run(["gio", "open", "zorvo://auth/callback?code=gio"], env=env, check=True,
                       timeout=harness.TIMEOUT, stdout=subprocess.DEVNULL)
        self.expect_request("/auth/callback?code=gio", start=start)
        self.expect_window_shown(program, wid)
        self.finish(program)


if __name__ == "__main__":
    unittest.main()
