"""Checks of the harness's own pieces, which need no zorvo-desktop build.

A broken stand-in would make every end-to-end test fail (or, worse, pass) for
reasons of its own, so each piece is tried here the way the program uses it.
"""

import http.client
import json
import os
import re
import ssl
import subprocess
import textwrap
import unittest

import harness

PROBE_WINDOW = textwrap.dedent("""
    import gi
    gi.require_version("Gdk", "3.0")
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gdk, Gtk
    w = Gtk.Window(title="Harness probe")
    w.set_default_size(640, 480)
    hints = Gdk.Geometry()
    hints.min_width, hints.min_height = 500, 400
    w.set_geometry_hints(None, hints, Gdk.WindowHints.MIN_SIZE)
    def closing(*_):
        print("close requested", flush=True)
        w.hide()
        return True
    w.connect("delete-event", closing)
    w.show_all()
    Gtk.main()
""")

# A plain web view that trusts the test certificate; it has no page bridge,
# so it shows what the demo pages do on their own.
PROBE_WEBVIEW = textwrap.dedent("""
    import sys
    import gi
    gi.require_version("Gtk", "3.0")
    gi.require_version("WebKit2", "4.1")
    from gi.repository import Gio, Gtk, WebKit2
    url, cert_file, host = sys.argv[1:4]
    ctx = WebKit2.WebContext.get_default()
    cert = Gio.TlsCertificate.new_from_file(cert_file)
    ctx.allow_tls_certificate_for_host(cert, host)
    w = Gtk.Window(title="Harness probe")
    view = WebKit2.WebView.new_with_context(ctx)
    w.add(view)
    w.show_all()
    view.load_uri(url)
    Gtk.main()
""")


class DemoServerTest(harness.E2ETestCase):
    needs_program = False
    server_port = 0

    def connect(self):
        cafile = os.path.join(os.environ["ZORVO_E2E_CERT_DIR"], "cert.pem")
        context = ssl.create_default_context(cafile=cafile)
        return http.client.HTTPSConnection(self.server.host, self.server.port, context=context)

    def fetch(self, method, target, body=None, headers=None):
        conn = self.connect()
        try:
            conn.request(method, target, body=body, headers=headers or {})
            resp = conn.getresponse()
            return resp.status, dict(resp.getheaders()), resp.read()
        finally:
            conn.close()

    def test_certificate_verifies_for_the_loopback_names(self):
        # Verification fails unless the subjectAltName covers the address.
        for host in ("127.0.0.1", "localhost"):
            with self.subTest(host=host):
                cafile = os.path.join(os.environ["ZORVO_E2E_CERT_DIR"], "cert.pem")
                context = ssl.create_default_context(cafile=cafile)
                conn = http.client.HTTPSConnection(host, self.server.port, context=context)
                conn.request("GET", "/")
                self.assertEqual(conn.getresponse().status, 200)
                conn.close()

    def test_pages_carry_the_test_hook_and_are_not_cached(self):
        for path, marker in (("/", b'id="sign-in"'), ("/login", b'id="continue"'),
                             ("/auth/callback?code=1", b'id="raw-query"')):
            with self.subTest(path=path):
                status, headers, body = self.fetch("GET", path)
                self.assertEqual(status, 200)
                self.assertIn(marker, body)
                self.assertIn(b'<script src="/e2e.js"></script>', body)
                self.assertEqual(headers["Cache-Control"], "no-store")
                self.assertTrue(headers["Content-Type"].startswith("text/html"))

    def test_e2e_script_is_empty_until_a_test_sets_it(self):
        self.assertEqual(self.fetch("GET", "/e2e.js")[2], b"")
        self.server.e2e_script = "zorvoDemo.report({name: 'x'});"
        status, headers, body = self.fetch("GET", "/e2e.js")
        self.assertEqual(body, b"zorvoDemo.report({name: 'x'});")
        self.assertTrue(headers["Content-Type"].startswith("text/javascript"))

    def test_requests_are_recorded_with_query_and_headers(self):
        self.fetch("GET", "/auth/callback?code=a%20b&state=1", headers={"Cookie": "k=v; m=n"})
        req = self.server.wait_for_request("/auth/callback", harness.TIMEOUT)
        self.assertEqual(req.target, "/auth/callback?code=a%20b&state=1")
        self.assertEqual(req.query, "code=a%20b&state=1")
        self.assertEqual(req.cookies(), {"k": "v", "m": "n"})

    def test_reports_are_recorded_and_bad_ones_refused(self):
        status = self.fetch("POST", "/report", json.dumps({"name": "r", "v": [1]}),
                            {"Content-Type": "application/json"})[0]
        self.assertEqual(status, 204)
        self.assertEqual(self.server.wait_for_report("r", 1), {"name": "r", "v": [1]})
        self.assertEqual(self.fetch("POST", "/report", b"{not json")[0], 400)
        self.assertEqual(self.server.reports, [{"name": "r", "v": [1]}])

    def test_unknown_paths_and_escapes_are_not_found(self):
        for path in ("/nope", "/static/../serve.py", "/static/%2e%2e/serve.py", "/webapp/app.js"):
            with self.subTest(path=path):
                self.assertEqual(self.fetch("GET", path)[0], 404)
        self.assertEqual(self.fetch("GET", "/static/app.js")[0], 200)

    def test_extra_headers_ride_on_their_path_only(self):
        self.server.extra_headers["/"] = [("Set-Cookie", "s=1; Max-Age=60; Secure")]
        self.assertEqual(self.fetch("GET", "/")[1].get("Set-Cookie"), "s=1; Max-Age=60; Secure")
        self.assertNotIn("Set-Cookie", self.fetch("GET", "/login")[1])

    def test_a_web_view_runs_the_page_scripts_and_reports(self):
        # The demo's own script must work without the program's bridge: it
        # waits for it, then says it is missing instead of throwing.
        self.server.e2e_script = textwrap.dedent("""
            zorvoDemo.invoke('open_login_in_browser').then((r) =>
              zorvoDemo.report({name: 'probe', result: r, notification: typeof Notification}));
        """)
        cert = os.path.join(os.environ["ZORVO_E2E_CERT_DIR"], "cert.pem")
        env = self.home.env(self.display.name, self.bus.address)
        probe = harness.Program(["/usr/bin/python3", "-c", PROBE_WEBVIEW,
                                 self.server.origin + "/", cert, self.server.host],
                                env, self.home.root, "webview")
        self.programs.append(probe)
        report = self.expect_report("probe")
        self.assertEqual(report["result"], {"ok": False, "missing": True,
                                            "error": "no page bridge"})
        self.assertIsNotNone(self.server.wait_for_request("/static/style.css", harness.TIMEOUT))


class DesktopTest(harness.E2ETestCase):
    needs_program = False
    server_port = 0

    def run_in_home(self, argv):
        env = self.home.env(self.display.name, self.bus.address)
        return subprocess.run(argv, env=env, capture_output=True, text=True,
                              timeout=harness.TIMEOUT)

    def test_default_browser_records_each_link(self):
        # Both ways a program may hand a link to the desktop.
        cases = [
            (["gio", "open", "https://127.0.0.1:8443/login"], "https://127.0.0.1:8443/login"),
            (["gio", "open", "http://example.com/a?b=c"], "http://example.com/a?b=c"),
            (["gio", "open", "mailto:someone@example.com"], "mailto:someone@example.com"),
            (["xdg-open", "https://example.org/"], "https://example.org/"),
        ]
        for argv, url in cases:
            with self.subTest(argv=argv):
                result = self.run_in_home(argv)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.expect_opened(url)
        self.assertEqual(self.home.opened_urls(), [url for _, url in cases])

    def test_homes_do_not_share_the_browser_log(self):
        self.run_in_home(["gio", "open", "https://example.com/"])
        self.expect_opened("https://example.com/")
        other = harness.Home(self.workdir / "other-home")
        self.assertEqual(other.opened_urls(), [])

    def test_notification_server_answers_and_records(self):
        def gdbus(method, *args):
            result = self.run_in_home(
                ["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                 "--object-path", "/org/freedesktop/Notifications",
                 "--method", "org.freedesktop.Notifications." + method, "--", *args])
            self.assertEqual(result.returncode, 0, result.stderr)
            return result.stdout.strip()

        self.assertIn("'body'", gdbus("GetCapabilities"))
        self.assertIn("'1.2'", gdbus("GetServerInformation"))
        first = gdbus("Notify", "Zorvo", "0", "icon", "T", "B", "[]", "{}", "-1")
        second = gdbus("Notify", "Zorvo", "0", "", "T2", "", "[]", "{}", "5000")
        self.assertNotEqual(first, second)
        n = self.expect_notification(lambda n: n["summary"] == "T")
        self.assertEqual((n["app_name"], n["body"], n["app_icon"]), ("Zorvo", "B", "icon"))
        first_id = re.search(r"\d+", first).group()
        gdbus("CloseNotification", first_id)
        self.assertEqual(self.notifications.closed, [int(first_id)])

    def test_programs_see_only_the_private_bus(self):
        self.assertTrue(self.bus.name_has_owner("org.freedesktop.Notifications"))
        result = self.run_in_home(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                   "--object-path", "/org/freedesktop/DBus",
                                   "--method", "org.freedesktop.DBus.GetId"])
        self.assertEqual(result.returncode, 0, result.stderr)
        # Nothing the machine has installed can be started on it: a
        # notification daemon there would stand beside the stand-in.
        result = self.run_in_home(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                   "--object-path", "/org/freedesktop/DBus",
                                   "--method", "org.freedesktop.DBus.ListActivatableNames"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.strip(), "(['org.freedesktop.DBus'],)")
        self.assertTrue(self.home.env("x", "y")["XDG_RUNTIME_DIR"].startswith(str(self.home.root)))
        self.assertEqual(os.stat(self.home.runtime).st_mode & 0o777, 0o700)

    def test_window_manager_sizes_closes_and_lists_windows(self):
        env = self.home.env(self.display.name, self.bus.address)
        probe = harness.Program(["/usr/bin/python3", "-c", PROBE_WINDOW], env,
                                self.home.root, "probe")
        self.programs.append(probe)
        wid = harness.wait_until(
            lambda: (self.display.windows(pid=probe.pid, name="^Harness probe$") or [None])[0])
        self.assertIsNotNone(wid, probe.stderr)
        self.assertEqual([(w[0], w[2]) for w in self.top_level_windows(probe)],
                         [(wid, "Harness probe")])
        g = self.display.geometry(wid)
        self.assertEqual((g["width"], g["height"], g["map_state"]), (640, 480, "IsViewable"))

        # The minimum-size hint holds; a larger size is granted.
        for asked, expected in (((300, 200), (500, 400)), ((900, 700), (900, 700))):
            with self.subTest(asked=asked):
                self.display.resize(wid, *asked)
                got = harness.wait_until(lambda: (lambda g: (g["width"], g["height"]) == expected
                                                  and g)(self.display.geometry(wid)))
                self.assertTrue(got, self.display.geometry(wid))

        self.display.request_close(wid)
        self.assertTrue(harness.wait_until(lambda: "close requested" in probe.stdout))
        self.assertTrue(harness.wait_until(lambda: not self.display.windows(pid=probe.pid)))
        self.assertTrue(probe.running())
        self.assertEqual(probe.terminate(), -15)


class OutputFilterTest(unittest.TestCase):
    def test_library_noise_is_told_apart_from_the_programs_lines(self):
        noise = [
            "(zorvo-desktop:123): Gtk-WARNING **: 10:00:00.000: cannot open display",
            "(WebKitWebProcess:9): GLib-GIO-WARNING **: 10:00:00.000: Some warning",
            "** (zorvo-desktop:1): WARNING **: 10:00:00.000: something",
            "libEGL warning: DRI2: failed to authenticate",
            "MESA-LOADER: failed to open swrast",
            "Fontconfig warning: ignoring UTF-8",
            "",
        ]
        ours = [
            "[zorvo-desktop] deep link received: zorvo://auth/callback",
            "Failed to setup app: no tray",
            "(zorvo-desktop:123): Gtk-CRITICAL **: 10:00:00.000: gtk_widget_show: assertion",
            "Segmentation fault",
        ]
        self.assertEqual(harness.unexpected_output("\n".join(noise + ours)), ours)


if __name__ == "__main__":
    unittest.main()
