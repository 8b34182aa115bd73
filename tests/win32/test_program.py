"""The Windows program under Wine, started as a user (or the browser) would.

One Wine suite for the module: its own prefix, wineserver and display
(Xvfb + openbox). Each test starts zorvo-desktop.exe afresh with the
recording stand-in web view, reads what the stand-in logged, and looks at
and pokes the program from outside with zorvo-win32-probe.exe.

Settings come from the environment, which the ctest registration fills in:

    ZORVO_BINARY        zorvo-desktop.exe of a build with the stand-in web view
    ZORVO_WIN32_PROBE   zorvo-win32-probe.exe
    ZORVO_WIN32_CONFORMANCE  the backend conformance suite with the Win32 driver
    ZORVO_WIN32_STATE   folder for the suite's prefix and TMPDIR

Run with Debian's interpreter:  /usr/bin/python3 -m unittest -v test_program
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "wine"))
import harness  # noqa: E402
from harness import wait_until, windows_path  # noqa: E402

BINARY = pathlib.Path(os.environ.get("ZORVO_BINARY", "zorvo-desktop.exe")).resolve()
PROBE = pathlib.Path(os.environ.get("ZORVO_WIN32_PROBE", "zorvo-win32-probe.exe")).resolve()
CONFORMANCE = os.environ.get("ZORVO_WIN32_CONFORMANCE")
STATE = pathlib.Path(os.environ.get("ZORVO_WIN32_STATE", tempfile.gettempdir() + "/zorvo-win32-wine"))
TIMEOUT = 30
ORIGIN = "https://app.zorvo.example"  # the build's default web host
IDENTIFIER = "ai.zorvo.desktop"
HAND_OFF = (IDENTIFIER + "-sic", IDENTIFIER + "-siw")

# Notification-area messages (version 4: the event in the low word).
WM_LBUTTONUP, WM_RBUTTONUP, WM_LBUTTONDBLCLK = 0x202, 0x205, 0x203
VK_RETURN, VK_ESCAPE, VK_UP = 13, 27, 38
WS_EX_NOACTIVATE, WS_EX_LAYERED, WS_EX_TOOLWINDOW, WS_EX_TRANSPARENT = 0x08000000, 0x80000, 0x80, 0x20
WS_POPUP, WS_VISIBLE = 0x80000000, 0x10000000


class Win32ProgramTest(harness.DesktopTestCase):
    state = STATE

    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="test-", dir=self.suite.tmp))
        self.log = self.work / "stand-in.log"
        self.programs = []
        self.opened.unlink(missing_ok=True)
        self.assertIsNone(self.probe("main"), "an instance from an earlier test still runs")

    def tearDown(self):
        for program in self.programs:
            program.kill()
        wait_until(lambda: self.probe("main") is None)
        shutil.rmtree(self.work, ignore_errors=True)

    # --- running things

    def spawn(self, *args, exe=BINARY):
        program = self.suite.spawn([exe, *args], env={"ZORVO_STAND_IN_LOG": windows_path(self.log)})
        self.programs.append(program)
        return program

    def start(self, *args, exe=BINARY):
        """The first instance, once its page has committed (the setup hook has run)."""
        program = self.spawn(*args, exe=exe)
        self.assertTrue(wait_until(lambda: self.events("commit") or not program.running()),
                        "the program did not load its page")
        self.assertTrue(program.running(), f"ended with {program.proc.poll()}: {program.output().stderr}")
        return program

    def probe(self, *args, data=None):
        argv = [PROBE, *args]
        if data is not None:
            payload = self.work / f"payload-{time.monotonic_ns()}"
            payload.write_bytes(data)
            argv.append(payload)
        result = self.suite.run(argv)
        self.assertEqual(result.returncode, 0, f"probe {args}: {result.stderr}")
        return json.loads(result.stdout) if result.stdout.strip() else None

    def events(self, kind=None):
        if not self.log.exists():
            return []
        entries = [json.loads(line) for line in self.log.read_text(encoding="utf-8").splitlines() if line]
        return [e for e in entries if kind is None or e["event"] == kind]

    def scripts(self):
        return [e["script"] for e in self.events("script")]

    def page_call(self, command, origin, args=None):
        call_id = time.monotonic_ns()
        request = {"id": call_id, "origin": origin, "command": command, "args": args or {}}
        self.probe("page-call", data=json.dumps(request).encode())
        replies = wait_until(lambda: [e for e in self.events("reply") if e["id"] == call_id])
        self.assertTrue(replies, f"no reply to {command}")
        return replies[0]

    def main_window(self):
        return self.probe("main")

    def wait_main(self, **expected):
        state = wait_until(lambda: (lambda s: s if s and all(s[k] == v for k, v in expected.items()) else None)(
            self.main_window()), timeout=10)
        self.assertTrue(state, f"the main window never had {expected}: {self.main_window()}")
        return state

    def tray(self, event):
        self.probe("tray", str(event))

    def open_menus(self):
        return self.probe("menu")

    def close_menu(self):
        self.probe("menu-key", str(VK_ESCAPE))
        self.assertTrue(wait_until(lambda: not self.open_menus(), timeout=5))

    # --- single instance

    def test_hand_off_window_is_a_hidden_top_level_window(self):
        program = self.start()
        mine = [w for w in self.probe("windows") if (w["class"], w["title"]) == HAND_OFF]
        self.assertEqual(len(mine), 1, mine)
        window = mine[0]
        # Wine's FindWindowW also finds message-only windows; Windows' does not.
        self.assertFalse(window["message_only"])
        self.assertTrue(window["top_level"])
        extended = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT
        self.assertEqual(window["exstyle"] & extended, extended)
        self.assertEqual(window["style"] & 0xFFFFFFFF & (WS_POPUP | WS_VISIBLE), WS_POPUP | WS_VISIBLE)
        self.assertEqual(window["rect"][2] - window["rect"][0], 0)
        self.assertEqual(window["rect"][3] - window["rect"][1], 0)
        self.assertTrue(program.running())

    def test_second_start_hands_over_and_reveals_with_the_link_intact(self):
        program = self.start()
        self.probe("close")
        self.wait_main(visible=False)
        link = "zorvo://auth/callback?code=a|b&state=x"
        second = self.suite.run([BINARY, link], env={"ZORVO_STAND_IN_LOG": windows_path(self.log)})
        self.assertEqual(second.returncode, 0, second.stderr)
        self.wait_main(visible=True)
        navigations = [s for s in self.scripts() if "/auth/callback?" in s]
        self.assertEqual(len(navigations), 1, self.scripts())
        address = navigations[0].split("'")[1]
        self.assertTrue(address.startswith(ORIGIN + "/auth/callback?"), address)
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(address).query)
        self.assertEqual(query, {"code": ["a|b"], "state": ["x"]})
        # The listener's log lines, without the query.
        self.assertTrue(wait_until(lambda: "deep link received: zorvo://auth/callback\n" in program.output().stdout),
                        program.output().stdout)
        # One page and one window all along: the second process made none.
        self.assertEqual(len(self.events("navigate")), 1)
        self.assertEqual(len([w for w in self.probe("windows") if w["class"] == "zorvo-window"]), 1)

    def test_ten_simultaneous_starts_end_in_one_instance_with_every_link(self):
        programs = [self.spawn(f"zorvo://auth/callback?code=start{i}") for i in range(10)]
        self.assertTrue(wait_until(lambda: sum(p.running() for p in programs) == 1, timeout=60),
                        [p.proc.poll() for p in programs])
        ended = [p.wait() for p in programs if not p.running()]
        self.assertEqual([r.returncode for r in ended], [0] * 9, [r.stderr for r in ended])
        codes = lambda: {urllib.parse.parse_qs(urllib.parse.urlsplit(s.split("'")[1]).query)["code"][0]
                         for s in self.scripts() if "/auth/callback?" in s}
        self.assertTrue(wait_until(lambda: len(codes()) == 10), codes())
        self.assertEqual(codes(), {f"start{i}" for i in range(10)})
        self.assertEqual(len([w for w in self.probe("windows") if w["class"] == "zorvo-window"]), 1)

    def test_foreign_copydata_is_answered_and_harmless(self):
        program = self.start()
        cases = [
            ("another tag", "7", b"C:\\|prog|zorvo://auth/callback?code=other\0"),
            ("no NUL", "1542", b"C:\\|prog"),
            ("nothing", "1542", None),
            ("only bars", "1542", b"|" * 100_000),
            ("invalid UTF-8", "1542", b"C:\\\xff|prog|zorvo://auth/callback?code=\xc3\x28\0"),
            ("10 MB", "1542", b"|zorvo://auth/callback?code=huge" * 330_000),
        ]
        for name, tag, data in cases:
            with self.subTest(name):
                if data is None:
                    answer = self.probe("copydata", *HAND_OFF, tag, "-")
                else:
                    answer = self.probe("copydata", *HAND_OFF, tag, data=data)
                self.assertEqual(answer, {"sent": True, "answer": 1})
                self.assertTrue(program.running())
        # The other tag and the oversized message reached nothing; the broken
        # UTF-8 arrived with a replacement character.
        codes = [urllib.parse.parse_qs(urllib.parse.urlsplit(s.split("'")[1]).query)["code"][0]
                 for s in self.scripts() if "/auth/callback?" in s]
        self.assertEqual(codes, ["\ufffd("])
        # And the instance still takes a real hand-off.
        self.assertEqual(self.suite.run([BINARY, "zorvo://auth/callback?code=after"]).returncode, 0)
        self.assertTrue(wait_until(lambda: any("code=after" in s for s in self.scripts())))

    def test_first_start_link_navigates_once_the_page_has_committed(self):
        self.start("zorvo://auth/callback?code=first")
        self.assertTrue(wait_until(lambda: any("code=first" in s for s in self.scripts())))
        kinds = [e["event"] for e in self.events() if e["event"] in ("navigate", "commit", "script")]
        self.assertEqual(kinds[:3], ["navigate", "commit", "script"], kinds)

    # --- registry

    def test_registry_entries_name_the_program_where_it_is(self):
        spaced = self.work / "Program Files" / "Zorvo Desktop"
        spaced.mkdir(parents=True)
        shutil.copy(BINARY, spaced / "zorvo-desktop.exe")
        for exe in (BINARY, spaced / "zorvo-desktop.exe"):
            with self.subTest(exe=str(exe)):
                program = self.start(exe=exe)
                path = windows_path(exe)
                expected = {
                    "": ("REG_SZ", f"URL:{IDENTIFIER} protocol"),
                    "URL Protocol": ("REG_SZ", ""),
                    "DefaultIcon": ("REG_SZ", path + ",0"),
                    "shell\\open\\command": ("REG_SZ", f'"{path}" "%1"'),
                }
                for key, (kind, data) in expected.items():
                    name = "URL Protocol" if key == "URL Protocol" else None
                    subkey = "" if key in ("", "URL Protocol") else "\\" + key
                    argv = ["reg", "query", "HKCU\\Software\\Classes\\zorvo" + subkey]
                    argv += ["/v", name] if name else ["/ve"]
                    result = self.suite.run(argv)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    line = [l for l in result.stdout.splitlines() if kind in l]
                    self.assertEqual(len(line), 1, result.stdout)
                    self.assertEqual(line[0].split(kind, 1)[1].strip(), data, key)
                program.kill()
                self.assertTrue(wait_until(lambda: self.probe("main") is None))
                self.log.unlink(missing_ok=True)

    # --- window

    def test_main_window_as_configured(self):
        self.start()
        state = self.wait_main(visible=True)
        self.assertEqual(state["title"], "Zorvo")
        # The default window icon, as the desktop sees it: Wine hands the
        # window's icons to X as _NET_WM_ICON.
        window_ids = self.suite.display.run(["xdotool", "search", "--name", "^Zorvo$"]).stdout.split()
        icons = [self.suite.display.run(["xprop", "-id", xid, "_NET_WM_ICON"], check=False).stdout
                 for xid in window_ids]
        self.assertTrue(any("Icon (32 x 32)" in icon for icon in icons), icons)
        # 1280 x 800 logical pixels at Wine's 96 DPI, the view filling it.
        self.assertEqual(state["client"], [0, 0, 1280, 800])
        self.assertEqual(state["view"], state["client"])
        # The minimum holds against a request from outside, and the view follows.
        small = self.probe("resize", "100", "100")
        self.assertEqual(small["client"], [0, 0, 800, 600])
        self.assertEqual(small["view"], small["client"])

    def test_close_hides_the_window_and_keeps_the_page(self):
        program = self.start()
        self.probe("close")
        self.wait_main(visible=False)
        time.sleep(0.5)
        self.assertTrue(program.running())
        self.assertEqual(self.suite.run([BINARY]).returncode, 0)
        self.wait_main(visible=True)
        self.assertEqual(len(self.events("navigate")), 1, "the page was loaded again")

    def test_reveal_keeps_minimized_and_maximized_states(self):
        self.start()
        for state, expected in (("maximize", {"zoomed": True}), ("minimize", {"iconic": True})):
            with self.subTest(state):
                self.probe(state)
                self.wait_main(**expected)
                self.probe("close")
                self.wait_main(visible=False)
                self.assertEqual(self.suite.run([BINARY]).returncode, 0)
                shown = self.wait_main(visible=True)
                for key, value in expected.items():
                    self.assertEqual(shown[key], value, shown)
                if state == "minimize":
                    self.assertFalse(shown["foreground"])
                self.probe("restore")

    def test_the_view_is_hidden_while_nobody_can_see_it(self):
        self.start()
        seen = lambda: [e["visible"] for e in self.events("visible")]  # noqa: E731
        steps = (
            ("close", lambda: self.probe("close"), [False]),
            ("revealed by a second start", lambda: self.suite.run([BINARY]), [False, True]),
            ("minimize", lambda: self.probe("minimize"), [False, True, False]),
            ("restore", lambda: self.probe("restore"), [False, True, False, True]),
        )
        for what, step, expected in steps:
            with self.subTest(what):
                step()
                self.assertTrue(wait_until(lambda: seen() == expected, timeout=10), f"{what}: {seen()}")

    def test_end_of_session_ends_the_program_with_0(self):
        program = self.start()
        self.probe("end-session")
        self.assertEqual(program.wait(TIMEOUT).returncode, 0)

    # --- tray

    def test_tray_left_release_reveals_and_right_release_only_opens_the_menu(self):
        self.start()
        self.probe("close")
        self.wait_main(visible=False)

        self.tray(WM_RBUTTONUP)
        self.assertTrue(wait_until(self.open_menus, timeout=5))
        self.assertFalse(self.main_window()["visible"])
        self.close_menu()
        self.assertFalse(self.main_window()["visible"])

        self.tray(WM_LBUTTONDBLCLK)  # ignored by the program's click rule
        time.sleep(0.5)
        self.assertFalse(self.main_window()["visible"])
        self.assertFalse(self.open_menus())

        self.tray(WM_LBUTTONUP)
        self.assertTrue(wait_until(self.open_menus, timeout=5))
        self.assertTrue(self.main_window()["visible"])
        self.close_menu()
        # The revealed window has the foreground back after the menu closed.
        self.wait_main(visible=True, foreground=True)

    def test_quit_from_the_tray_menu_ends_with_0(self):
        program = self.start()
        self.probe("close")
        self.tray(WM_RBUTTONUP)
        self.assertTrue(wait_until(self.open_menus, timeout=5))
        self.probe("menu-key", str(VK_UP))  # from no selection, up selects the last item
        self.probe("menu-key", str(VK_RETURN))
        self.assertEqual(program.wait(TIMEOUT).returncode, 0)

    def test_icon_survives_an_explorer_restart_message(self):
        program = self.start()
        self.probe("taskbar-created")
        self.tray(WM_RBUTTONUP)
        self.assertTrue(wait_until(self.open_menus, timeout=5))
        self.close_menu()
        self.assertTrue(program.running())

    # --- the backend on its own

    def test_backend_conformance_suite(self):
        if not CONFORMANCE:
            self.skipTest("ZORVO_WIN32_CONFORMANCE is not set")
        result = self.suite.run([CONFORMANCE, "--gtest_brief=1"], timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout[-6000:] + result.stderr[-2000:])

    # --- page calls through the real program code

    def test_open_login_in_browser_reaches_the_default_browser(self):
        self.start()
        reply = self.page_call("open_login_in_browser", ORIGIN + "/")
        self.assertEqual((reply["ok"], reply["body"]), (True, "null"))
        self.assertTrue(wait_until(lambda: self.opened.exists() and self.opened.read_text()))
        self.assertEqual(self.opened.read_text().split(), [ORIGIN + "/login"])

    def test_a_load_of_the_app_that_fails_for_the_network_shows_the_shells_page_and_its_button_retries(self):
        self.start()
        page = "zorvo-shell://localhost/cannot-reach.html"
        self.probe("page-call", data=json.dumps({"kind": "load_failed", "url": ORIGIN + "/", "failure": "other"}).encode())
        self.probe("page-call", data=json.dumps({"kind": "load_failed", "url": ORIGIN + "/",
                                                 "failure": "unreachable"}).encode())
        self.assertTrue(wait_until(lambda: [e for e in self.events("commit") if e["url"] == page]), self.events())
        self.assertEqual([e["url"] for e in self.events("navigate")], [ORIGIN + "/", page])
        self.assertIn("not allowed", self.page_call("try_again", ORIGIN + "/")["body"])
        self.assertTrue(self.page_call("try_again", "zorvo-shell://localhost")["ok"])
        self.assertTrue(wait_until(lambda: len(self.events("navigate")) == 3), self.events())
        self.assertEqual(self.events("navigate")[-1]["url"], ORIGIN + "/")

    def test_calls_that_the_grants_refuse_reach_nothing(self):
        self.start()
        cases = [
            ("open_login_in_browser", "https://evil.example/", {}),
            ("plugin:opener|open_url", "https://evil.example/", {"url": "https://evil.example/x"}),
            ("plugin:notification|notify", "https://evil.example/", {"title": "t", "body": "b"}),
        ]
        for command, origin, args in cases:
            with self.subTest(command):
                reply = self.page_call(command, origin, args)
                self.assertFalse(reply["ok"])
                self.assertIn("not allowed", reply["body"])
        time.sleep(1)
        self.assertFalse(self.opened.exists())

    def test_notifications_go_to_the_tray_icon(self):
        self.start()
        reply = self.page_call("plugin:notification|request_permission", ORIGIN + "/")
        self.assertEqual((reply["ok"], reply["body"]), (True, '"granted"'))
        for title, body in (("Zorvo", "A new message"), ("Empty body", ""), ("Long " * 40, "Zoë 日本 " * 100)):
            with self.subTest(title=title[:10]):
                reply = self.page_call("plugin:notification|notify", ORIGIN + "/", {"title": title, "body": body})
                self.assertEqual((reply["ok"], reply["body"]), (True, "null"))
        # The page's side starts "denied" until it asks.
        created = self.events("created")[0]
        self.assertTrue(any("let permission = 'denied'" in s for s in created["init_scripts"]))


if __name__ == "__main__":
    unittest.main()
