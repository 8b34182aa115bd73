"""The window when the web app's service cannot be reached: the shell's own
page stands in for the app, the shell tries again by itself (and at once
when asked), and the app comes back without the user starting anything; a
service whose certificate is not the trusted one is never shown at all.

Set ZORVO_E2E_SCREENSHOTS to a folder to keep a picture of the shell's page.
"""

import os
import pathlib
import subprocess
import time
import unittest

import harness

LOADED = "zorvoDemo.report({name: 'loaded', path: location.pathname, search: location.search});"
LINK = "zorvo://auth/callback?code=abc&state=xyz"


def refused_connections():
    """Connections refused in this network so far, by the kernel's count.

    In the suite's own network only the program connects anywhere, so while
    nothing listens on the web port each of its tries adds one here: the
    tests wait for a try to have failed instead of for a while.
    """
    rows = [line.split() for line in pathlib.Path("/proc/self/net/snmp").read_text().splitlines()
            if line.startswith("Tcp:")]
    return int(rows[1][rows[0].index("AttemptFails")])


def screenshot(display, path):
    """The whole screen as a PNG, through GDK in a child (it needs the display)."""
    code = ("import gi; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk; "
            "root = Gdk.get_default_root_window(); "
            "Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())"
            f".savev({str(path)!r}, 'png', [], [])")
    display.run(["/usr/bin/python3", "-c", code], check=False)


class UnreachableTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        _, cert_dir, _, _ = harness._settings()
        self.good = (os.path.join(cert_dir, "cert.pem"), os.path.join(cert_dir, "key.pem"))
        # Whatever a test did to the server, the next one finds it as it was.
        self.addCleanup(lambda: self.server.restart(*self.good))

    def loads(self):
        return [(r["path"], r["search"]) for r in self.server.reports if r.get("name") == "loaded"]

    def keep_screenshot(self, name):
        folder = os.environ.get("ZORVO_E2E_SCREENSHOTS")
        if folder:
            time.sleep(1)
            screenshot(self.display, pathlib.Path(folder) / f"{name}.png")

    def expect_refused(self, count, program):
        """Wait until COUNT tries (in all) have been refused."""
        if not harness.wait_until(lambda: refused_connections() >= count):
            self.fail(f"{refused_connections()} refused connections, not {count}" + self.diagnostics(program))

    def bad_certificate(self):
        """A certificate for the same host that the build does not trust."""
        folder = pathlib.Path(self.home.root) / "bad-cert"
        folder.mkdir()
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", str(folder / "key.pem"), "-out", str(folder / "cert.pem")],
                       check=True, capture_output=True)
        return str(folder / "cert.pem"), str(folder / "key.pem")

    def test_the_service_down_at_start_gets_the_shells_page_and_the_app_comes_back_by_itself(self):
        self.server.stop()
        refused = refused_connections()
        program = self.start_program(LOADED)
        wid = self.wait_for_window(program)
        self.expect_refused(refused + 1, program)
        self.keep_screenshot("cannot-reach")
        self.assertTrue(program.running())
        self.server.restart(*self.good)
        # The first try again comes a few seconds after the failure.
        if not harness.wait_until(lambda: self.loads(), 2 * harness.TIMEOUT):
            self.fail("the app did not come back by itself" + self.diagnostics(program))
        self.assertEqual(self.loads(), [("/", "")])
        self.assertEqual(self.display.windows(pid=program.pid), [wid])
        self.stop_program(program)

    def test_try_again_loads_the_app_at_once(self):
        self.server.stop()
        refused = refused_connections()
        program = self.start_program(LOADED)
        wid = self.wait_for_window(program)
        # The first try and the one 5 s after it failed: the next one on the
        # schedule is 10 s away.
        self.expect_refused(refused + 2, program)
        self.server.restart(*self.good)
        asked = time.monotonic()
        # The button has the focus.
        self.display.run(["xdotool", "windowactivate", "--sync", str(wid)])
        self.display.run(["xdotool", "key", "Return"])
        self.expect_request("/")
        self.assertLess(time.monotonic() - asked, 6, "the try came with the schedule, not at once")
        self.expect_report("loaded")
        self.stop_program(program)

    @unittest.skipUnless(os.environ.get("ZORVO_E2E_PRIVATE_NETWORK"),
                         "changes the default route: only in a network namespace of its own")
    def test_the_network_coming_back_is_tried_at_once(self):
        # No default route: the desktop's monitor says there is no network.
        subprocess.run(["ip", "route", "del", "default"], capture_output=True)
        self.addCleanup(lambda: subprocess.run(["ip", "route", "del", "default"], capture_output=True))
        self.server.stop()
        refused = refused_connections()
        program = self.start_program(LOADED)
        wid = self.wait_for_window(program)
        # Two tries failed: the next one on the schedule is 10 s away.
        self.expect_refused(refused + 2, program)
        self.server.restart(*self.good)
        back = time.monotonic()
        subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True)
        self.expect_request("/")
        self.assertLess(time.monotonic() - back, 6, "the try came with the schedule, not with the network")
        self.expect_report("loaded")
        self.assertEqual(self.display.windows(pid=program.pid), [wid])
        self.stop_program(program)

    def test_a_link_arriving_while_unreachable_lands_on_its_callback_page_once_the_service_is_back(self):
        self.server.stop()
        refused = refused_connections()
        program = self.start_program(LOADED)
        self.wait_for_window(program)
        self.expect_refused(refused + 1, program)
        second = self.start_program(args=[LINK])
        self.assertEqual(second.wait(), 0, self.diagnostics(second))
        # The callback page is what the next try loads, and it fails too.
        self.expect_refused(refused + 2, program)
        self.server.restart(*self.good)
        callback = ("/auth/callback", "?code=abc&state=xyz")
        if not harness.wait_until(lambda: callback in self.loads(), 2 * harness.TIMEOUT):
            self.fail(f"the callback page did not load: {self.loads()}" + self.diagnostics(program))
        self.assertEqual(self.loads()[0], callback, self.loads())
        self.stop_program(program)

    def test_a_certificate_that_is_not_trusted_never_shows_the_app_and_is_tried_again(self):
        self.server.restart(*self.bad_certificate())
        program = self.start_program(LOADED)
        wid = self.wait_for_window(program)
        # The first try and the one a few seconds later, both refused at the
        # handshake: no request of the app's ever reached the server.
        if not harness.wait_until(lambda: self.server.connections >= 2, 2 * harness.TIMEOUT):
            self.fail(f"{self.server.connections} connections: no second try" + self.diagnostics(program))
        self.keep_screenshot("not-secure")
        self.assertEqual(self.server.requests, [])
        self.assertEqual(self.loads(), [])
        # Once the service has the right certificate again, the app loads.
        self.server.restart(*self.good)
        if not harness.wait_until(lambda: self.loads(), 2 * harness.TIMEOUT):
            self.fail("the app did not come back by itself" + self.diagnostics(program))
        self.assertEqual(self.display.windows(pid=program.pid), [wid])
        self.stop_program(program)

    def test_a_redirect_away_from_the_app_at_start_gets_the_shells_page_not_a_blank_window(self):
        self.server.routes["/"] = (302, [("Location", "https://example.com/elsewhere")], b"")
        program = self.start_program(LOADED)
        self.wait_for_window(program)
        self.expect_request("/")
        first = len(self.server.requests)
        # Tried again on the schedule, and then it is the app.
        self.server.routes.clear()
        if not harness.wait_until(lambda: self.loads(), 2 * harness.TIMEOUT):
            self.fail("the app did not come back" + self.diagnostics(program))
        self.assertGreaterEqual(len(self.server.requests), first)
        self.assertEqual(self.home.opened_urls(), [])
        self.stop_program(program)

    def test_a_redirect_loop_at_start_gets_the_shells_page_and_its_tries_again(self):
        self.server.routes["/"] = (302, [("Location", "/")], b"")
        program = self.start_program(LOADED)
        self.wait_for_window(program)
        # The engine gives up after its limit of redirects.
        if not harness.wait_until(lambda: len([r for r in self.server.requests if r.path == "/"]) > 20, 20):
            self.fail("the redirects did not go on" + self.diagnostics(program))
        self.server.routes.clear()
        # Only the shell's page tries again: the engine's own text would stay.
        if not harness.wait_until(lambda: self.loads(), 30):
            self.fail("the app did not come back after the redirect loop" + self.diagnostics(program))
        self.assertEqual(self.loads()[-1], ("/", ""))
        self.assertEqual(self.home.opened_urls(), [])
        self.stop_program(program)

    def test_an_error_page_of_the_app_itself_stays_the_apps(self):
        self.server.routes["/"] = (503, [("Content-Type", "text/html")],
                                   b"<!doctype html><script src='/static/app.js'></script>"
                                   b"<script src='/e2e.js'></script><p>maintenance")
        program = self.start_program(LOADED)
        self.wait_for_window(program)
        self.expect_report("loaded")
        # No try again: the app's own page stands.
        time.sleep(7)
        self.assertEqual(len([r for r in self.server.requests if r.path == "/"]), 1)
        self.stop_program(program)
