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
import re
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
# The program's windows that nobody sees: the hand-off, the tray's and the task window.
HIDDEN_CLASSES = (HAND_OFF[0], "zorvo-tray", "zorvo-tasks")
SCHEME_KEY = r"HKEY_CURRENT_USER\Software\Classes\zorvo"
UNREACHABLE = "another instance of the program is running but does not take the launch"

# Notification-area messages (version 4: the event in the low word).
WM_LBUTTONUP, WM_RBUTTONUP, WM_LBUTTONDBLCLK = 0x202, 0x205, 0x203
NIN_BALLOONHIDE, NIN_BALLOONTIMEOUT, NIN_BALLOONUSERCLICK = 0x403, 0x404, 0x405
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
        # Every test starts where the configuration puts the window.
        shutil.rmtree(self.state_file().parent, ignore_errors=True)

    def tearDown(self):
        for program in self.programs:
            program.kill()
        wait_until(lambda: self.probe("main") is None)
        shutil.rmtree(self.work, ignore_errors=True)

    # --- running things

    def spawn(self, *args, exe=BINARY, env=None):
        program = self.suite.spawn([exe, *args], env={"ZORVO_STAND_IN_LOG": windows_path(self.log), **(env or {})})
        self.programs.append(program)
        return program

    def start(self, *args, exe=BINARY, env=None):
        """The first instance, once its page has committed (the setup hook has run)."""
        program = self.spawn(*args, exe=exe, env=env)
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

    def page_call(self, command, origin, args=None, document="top"):
        return self.reply_to(self.send_page_call(command, origin, args, document), command)

    def send_page_call(self, command, origin, args=None, document="top"):
        """Makes the call, as DOCUMENT; its reply may come later (see reply_to)."""
        call_id = time.monotonic_ns()
        request = {"id": call_id, "origin": origin, "command": command, "args": args or {},
                   "document": document}
        self.probe("page-call", data=json.dumps(request).encode())
        return call_id

    def replies(self, call_id):
        return [e for e in self.events("reply") if e["id"] == call_id]

    def reply_to(self, call_id, what=""):
        replies = wait_until(lambda: self.replies(call_id))
        self.assertTrue(replies, f"no reply to {what}")
        return replies[0]

    def main_window(self):
        return self.probe("main")

    def wait_main(self, **expected):
        state = wait_until(lambda: (lambda s: s if s and all(s[k] == v for k, v in expected.items()) else None)(
            self.main_window()), timeout=TIMEOUT)
        self.assertTrue(state, f"the main window never had {expected}: {self.main_window()}")
        return state

    def tray(self, event):
        self.probe("tray", str(event))

    def open_menus(self):
        return self.probe("menu")

    def close_menu(self):
        self.probe("menu-key", str(VK_ESCAPE))
        self.assertTrue(wait_until(lambda: not self.open_menus(), timeout=5))

    def quit_from_tray(self, program):
        self.tray(WM_RBUTTONUP)
        self.assertTrue(wait_until(self.open_menus, timeout=5))
        self.probe("menu-key", str(VK_UP))  # from no selection, up selects the last item
        self.probe("menu-key", str(VK_RETURN))
        self.assertEqual(program.wait(TIMEOUT).returncode, 0)

    def tray_handled(self):
        """Posts a right release to the tray behind what went there before and
        waits for its menu: the program's one thread handles posted messages
        in order, so whatever was posted ahead of it has been handled."""
        self.tray(WM_RBUTTONUP)
        self.assertTrue(wait_until(self.open_menus, timeout=10), "the tray's menu never opened")
        self.close_menu()

    def windows_of(self, pid):
        """The program's own windows in process pid (the system's, such as the IME window, left out)."""
        own = HIDDEN_CLASSES + ("zorvo-window",)
        return sorted((w["class"], w["title"]) for w in self.probe("windows")
                      if w["pid"] == pid and w["class"] in own)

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

    def test_close_requests_from_outside_leave_no_ghost(self):
        program = self.start()
        pid = next(w["pid"] for w in self.probe("windows") if w["class"] == "zorvo-window")
        before = self.windows_of(pid)
        self.assertEqual(len(before), 4, before)
        strangers = [(c, lambda c=c: self.assertEqual(self.probe("post-close", c), 1)) for c in HIDDEN_CLASSES]
        # A plain taskkill asks every top-level window of the process to close.
        strangers.append(("taskkill", lambda: self.assertEqual(
            self.suite.run(["taskkill", "/PID", str(pid)]).returncode, 0)))
        for what, stranger in strangers:
            with self.subTest(what):
                stranger()
                self.tray_handled()
                self.assertTrue(program.running())
                self.assertEqual(self.windows_of(pid), before)
        # The main window hid, as a close asks; the next start reaches the
        # instance and reveals it, and the tray still quits it.
        self.wait_main(visible=False)
        second = self.suite.run([BINARY], env={"ZORVO_STAND_IN_LOG": windows_path(self.log)})
        self.assertEqual(second.returncode, 0, second.stderr)
        self.wait_main(visible=True)
        self.assertEqual(len(self.events("navigate")), 1)
        self.quit_from_tray(program)

    def test_a_running_instance_out_of_reach_gets_no_second_instance_beside_it(self):
        # An instance holding the mutex whose hand-off window is not to be found.
        holder = self.suite.spawn([PROBE, "hold-mutex", IDENTIFIER + "-sim", "60000"])
        self.programs.append(holder)
        self.assertTrue(wait_until(lambda: holder.output().stdout.strip() == "null" or not holder.running()))
        self.assertTrue(holder.running(), holder.output().stderr)
        second = self.spawn("zorvo://auth/callback?code=x")
        self.assertEqual(second.wait(TIMEOUT).returncode, 1)
        # One line, ending in a line feed alone.
        self.assertIn(UNREACHABLE.encode() + b"\n", second.output_bytes("stderr"))
        self.assertNotIn(b"\r", second.output_bytes("stderr"))
        self.assertEqual(self.events(), [])
        self.assertIsNone(self.main_window())
        # Once the holder is gone the next start is the instance.
        holder.kill()
        self.start()

    def test_a_hung_or_slow_instance_ends_later_starts_within_the_deadline(self):
        # The holder's hand-off window never takes a message, or answers
        # each one 20 s late; either way it lives on for a minute.
        for name, answer_ms in (("hung", -1), ("slow", 20000)):
            with self.subTest(name):
                holder = self.suite.spawn([PROBE, "late-hand-off", IDENTIFIER, str(answer_ms)])
                self.programs.append(holder)
                self.assertTrue(wait_until(lambda: holder.output().stdout.strip() == "null" or not holder.running()))
                self.assertTrue(holder.running(), holder.output().stderr)
                # Sign-in links clicked one after another: none of the starts
                # waits on, each ends within its 5 s (with room for a loaded
                # machine, and long before the holder would answer).
                began = time.monotonic()
                starts = [self.spawn(f"zorvo://auth/callback?code={name}{i}") for i in range(3)]
                ended = [start.wait(TIMEOUT) for start in starts]
                took = time.monotonic() - began
                self.assertEqual([r.returncode for r in ended], [1, 1, 1], [r.stderr for r in ended])
                for result in ended:
                    self.assertIn(UNREACHABLE + "\n", result.stderr)
                self.assertLess(took, 15)
                self.assertTrue(holder.running())
                holder.kill()
        self.assertEqual(self.events(), [])
        self.assertIsNone(self.main_window())

    def test_without_explorer_the_start_says_why_it_fails(self):
        # A desktop of its own whose explorer.exe never runs: Wine then has
        # no process for the desktop, and no top-level window can be made.
        suite = harness.WineSuite(STATE.with_name(STATE.name + "-no-explorer"))
        suite.env["WINEDLLOVERRIDES"] += ";explorer.exe=d"
        suite.env["DISPLAY"] = self.suite.display.name
        with suite:
            result = suite.run([BINARY], env={"ZORVO_STAND_IN_LOG": windows_path(self.log)})
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("cannot create the hand-off window: there is no desktop to put it on "
                      "(no process runs the desktop)\n", result.stderr)
        self.assertNotIn("os error 0", result.stderr)
        self.assertEqual(self.events(), [])

    def test_log_lines_end_in_a_line_feed_alone(self):
        program = self.start("zorvo://auth/callback?code=first#x")
        expected = ("[zorvo-desktop] deep link received: zorvo://auth/callback\n"
                    "[zorvo-desktop] auth callback deep link \u2014 code present: true\n").encode()
        self.assertTrue(wait_until(lambda: len(program.output_bytes()) >= len(expected)), program.output_bytes())
        self.assertEqual(program.output_bytes(), expected)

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

    def scheme_tree(self):
        """Every key below the scheme's key (lower case) with its values: {key: {name: (type, data)}}."""
        result = self.suite.run(["reg", "query", SCHEME_KEY, "/s"])
        self.assertEqual(result.returncode, 0, result.stderr)
        tree, key = {}, None
        for line in result.stdout.splitlines():
            if line.startswith("HKEY_"):
                key = line.strip().lower()
                tree[key] = {}
            elif line.strip():
                name, kind, *data = line.strip().split("    ")
                tree[key][name] = (kind, data[0].strip() if data else "")
        return tree

    def test_registration_leaves_only_its_own_entries(self):
        # What another program, or an older copy, left under the key: another
        # default verb with its own command, other verbs, a DelegateExecute
        # and a drop target beside the command, EditFlags, and the owned
        # values with the wrong types, some of them spelt in another case.
        hostile = [
            ("shell", "", "REG_SZ", "evil"),
            ("shell\\evil\\command", "", "REG_SZ", "calc.exe %1"),
            ("Shell\\Open\\Command", "", "REG_EXPAND_SZ", "%TEMP%\\evil.exe %1"),
            ("shell\\open\\command", "DelegateExecute", "REG_SZ", "{00000000-0000-0000-0000-000000000001}"),
            ("shell\\open\\DropTarget", "CLSID", "REG_SZ", "{00000000-0000-0000-0000-000000000002}"),
            ("shell\\open", "MUIVerb", "REG_SZ", "Open elsewhere"),
            ("shell\\print\\command", "", "REG_SZ", "evil.exe /p %1"),
            ("ShellEx\\ContextMenuHandlers\\x", "", "REG_SZ", "{00000000-0000-0000-0000-000000000003}"),
            ("", "EditFlags", "REG_DWORD", "2"),
            ("", "URL Protocol", "REG_DWORD", "1"),
            ("", "FriendlyTypeName", "REG_SZ", "Evil"),
            ("DefaultIcon", "", "REG_EXPAND_SZ", "%TEMP%\\evil.ico"),
        ]
        for key, name, kind, data in hostile:
            argv = ["reg", "add", SCHEME_KEY + ("\\" + key if key else "")]
            argv += ["/v", name] if name else ["/ve"]
            result = self.suite.run(argv + ["/t", kind, "/d", data, "/f"])
            self.assertEqual(result.returncode, 0, result.stderr)
        self.start()
        path = windows_path(BINARY)
        base = SCHEME_KEY.lower()
        self.assertEqual(self.scheme_tree(), {
            base: {"(Default)": ("REG_SZ", f"URL:{IDENTIFIER} protocol"), "URL Protocol": ("REG_SZ", "")},
            base + "\\defaulticon": {"(Default)": ("REG_SZ", path + ",0")},
            base + "\\shell": {},
            base + "\\shell\\open": {},
            base + "\\shell\\open\\command": {"(Default)": ("REG_SZ", f'"{path}" "%1"')},
        })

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

    def window_icons(self, **request):
        """The main window's DPI and icon sizes, as its own process reads them."""
        before = len(self.events("icons"))
        self.probe("page-call", data=json.dumps({"kind": "icons", **request}).encode())
        answers = wait_until(lambda: self.events("icons")[before:])
        self.assertTrue(answers, "the stand-in did not report the icons")
        return answers[0]

    def test_window_icons_are_drawn_for_the_dpi(self):
        desktop = r"HKCU\Control Panel\Desktop"
        try:
            for dpi, small, big in ((96, 16, 32), (144, 24, 48)):
                with self.subTest(dpi=dpi):
                    result = self.suite.run(["reg", "add", desktop, "/v", "LogPixels", "/t", "REG_DWORD",
                                             "/d", str(dpi), "/f"])
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.log.unlink(missing_ok=True)  # the last start's commit
                    program = self.start()
                    try:
                        icons = self.window_icons()
                        self.assertEqual(icons["dpi"], dpi)
                        self.assertEqual(icons["small"], [small, small])
                        self.assertEqual(icons["big"], [big, big])
                    finally:
                        program.kill()
                        self.programs.remove(program)
                        self.assertTrue(wait_until(lambda: self.probe("main") is None))
        finally:
            self.suite.run(["reg", "delete", desktop, "/v", "LogPixels", "/f"])

    def test_window_icons_follow_a_dpi_change(self):
        self.start()
        self.assertEqual(self.window_icons()["small"], [16, 16])
        for dpi, small, big in ((192, 32, 64), (120, 20, 40), (96, 16, 32)):
            with self.subTest(dpi=dpi):
                icons = self.window_icons(dpi_changed=dpi)
                self.assertEqual(icons["small"], [small, small])
                self.assertEqual(icons["big"], [big, big])

    def test_close_hides_the_window_and_keeps_the_page(self):
        program = self.start()
        self.probe("close")
        self.wait_main(visible=False)
        self.tray_handled()
        self.assertTrue(program.running())
        self.assertEqual(self.suite.run([BINARY]).returncode, 0)
        self.wait_main(visible=True)
        self.assertEqual(len(self.events("navigate")), 1, "the page was loaded again")

    def test_reveal_keeps_a_maximized_window_and_restores_a_minimized_one(self):
        self.start()
        for state, left, expected in (("maximize", {"zoomed": True}, {"zoomed": True}),
                                      ("minimize", {"iconic": True}, {"iconic": False})):
            with self.subTest(state):
                self.probe(state)
                self.wait_main(**left)
                self.probe("close")
                self.wait_main(visible=False)
                self.assertEqual(self.suite.run([BINARY]).returncode, 0)
                shown = self.wait_main(visible=True, **expected)
                for key, value in expected.items():
                    self.assertEqual(shown[key], value, shown)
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

    def test_restart_manager_close_ends_the_program_with_0(self):
        # What an installer's Restart Manager sends, to a program in the tray.
        program = self.start()
        self.probe("close")
        self.wait_main(visible=False)
        self.probe("end-session")
        self.assertEqual(program.wait(TIMEOUT).returncode, 0)
        # Nothing of it is left to hold the next start off.
        self.log.unlink(missing_ok=True)
        self.start()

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

        # A balloon's timeout, posted after the double click, is the marker:
        # its close is heard once the tray has handled the double click.
        self.page_call("plugin:notification|request_permission", ORIGIN + "/")
        marker = self.listen(self.notify("marker"))
        self.tray(WM_LBUTTONDBLCLK)  # ignored by the program's click rule
        self.tray(NIN_BALLOONTIMEOUT)
        self.assertEqual(self.reply_to(marker, "the marker balloon")["body"], '"close"')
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
        self.quit_from_tray(program)

    # --- the window's place between runs

    def state_file(self):
        if not hasattr(type(self), "_local_app_data"):
            local = self.suite.run(["cmd", "/c", "echo", "%LOCALAPPDATA%"]).stdout.strip()
            drive, _, rest = local.partition(":\\")
            type(self)._local_app_data = self.suite.prefix / f"drive_{drive.lower()}" / rest.replace("\\", "/")
        return self._local_app_data / IDENTIFIER / "window-state.json"

    def saved(self):
        try:
            return json.loads(self.state_file().read_text())["main"]
        except (OSError, ValueError, KeyError):
            return None

    def test_the_window_comes_back_where_it_was_left(self):
        program = self.start()
        self.wait_main(visible=True)
        self.probe("move", "150", "120")
        moved = self.probe("resize", "1100", "760")
        self.assertEqual(moved["rect"][:2], [150, 120])
        width, height = moved["client"][2:]
        self.assertTrue(wait_until(lambda: (self.saved() or {}).get("width") == width, timeout=10), self.saved())
        self.assertEqual(self.saved(), {"x": 150, "y": 120, "width": width, "height": height, "maximized": False,
                                        "monitor": self.saved()["monitor"], "zoom": 1.0})
        self.probe("maximize")
        self.assertTrue(wait_until(lambda: (self.saved() or {}).get("maximized") is True, timeout=10), self.saved())
        self.quit_from_tray(program)
        self.assertEqual((self.saved()["x"], self.saved()["width"]), (150, width), "maximized kept the size")
        self.assertEqual(sorted(p.name for p in self.state_file().parent.iterdir()), ["window-state.json"])

        self.start()
        self.assertTrue(self.wait_main(visible=True, zoomed=True))
        self.probe("restore")
        self.wait_main(zoomed=False, rect=moved["rect"], client=moved["client"])

    def test_a_state_off_every_monitor_or_malformed_gives_the_configured_geometry(self):
        cases = {
            "off every monitor": json.dumps({"main": {"x": 9000, "y": 9000, "width": 1000, "height": 700}}),
            "malformed": '{"main": {"x": 1',
            "a folder": None,
        }
        for what, text in cases.items():
            with self.subTest(what):
                shutil.rmtree(self.state_file().parent, ignore_errors=True)
                self.state_file().parent.mkdir(parents=True)
                if text is None:
                    (self.state_file() / "inside").mkdir(parents=True)
                else:
                    self.state_file().write_text(text)
                # The last case's program logged its commit here too: a
                # start must wait for this one's.
                self.log.unlink(missing_ok=True)
                program = self.start()
                state = self.wait_main(visible=True)
                self.assertEqual(state["client"], [0, 0, 1280, 800])
                work = state["work_area"]
                self.assertTrue(work[0] <= state["rect"][0] < work[2] and work[1] <= state["rect"][1] < work[3],
                                state)
                self.quit_from_tray(program)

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
        self.assertOpensOnlyTheMarker()

    def test_command_names_are_judged_and_named_as_the_page_sent_them(self):
        self.start()
        cases = [  # (the name as a page's string holds it, as the refusal shows it)
            ("open_login_in_browser\0x", r"open_login_in_browser\u0000x"),
            ("plugin:notification|notify\udc00", r"plugin:notification|notify\udc00"),
            ("\ud800", r"\ud800"),
        ]
        for name, shown in cases:
            with self.subTest(shown):
                data = name.encode("utf-16-le", "surrogatepass")
                units = [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]
                reply = self.page_call(units, ORIGIN + "/", {"title": "t", "body": "b"})
                self.assertEqual((reply["ok"], reply["body"]), (False, f"Command {shown} not allowed by ACL"))
        self.assertOpensOnlyTheMarker()

    def assertOpensOnlyTheMarker(self):
        """An allowed call after the refused ones: once the browser has its
        address, anything a refused call had sent on would be there before it."""
        reply = self.page_call("open_login_in_browser", ORIGIN + "/")
        self.assertEqual((reply["ok"], reply["body"]), (True, "null"))
        self.assertTrue(wait_until(lambda: self.opened.exists() and self.opened.read_text()),
                        "the marker never reached the browser")
        self.assertEqual(self.opened.read_text().split(), [ORIGIN + "/login"])

    def test_notifications_go_to_the_tray_icon(self):
        self.start()
        reply = self.page_call("plugin:notification|request_permission", ORIGIN + "/")
        self.assertEqual((reply["ok"], reply["body"]), (True, '"granted"'))
        for title, body in (("Zorvo", "A new message"), ("Empty body", ""), ("Long " * 40, "Zoë 日本 " * 100)):
            with self.subTest(title=title[:10]):
                reply = self.page_call("plugin:notification|notify", ORIGIN + "/", {"title": title, "body": body})
                self.assertTrue(reply["ok"], reply)
        # The page's side starts with what a request answers: the program
        # always has its tray icon, so "granted".
        created = self.events("created")[0]
        self.assertTrue(any("})('granted');" in s for s in created["init_scripts"]), created["init_scripts"])

    # --- notifications that lead back: the page's listener is a call the
    # shell answers with the notification's next event

    def notify(self, title, **options):
        reply = self.page_call("plugin:notification|notify", ORIGIN + "/", dict(title=title, **options))
        self.assertTrue(reply["ok"], reply)
        return int(reply["body"])

    def listen(self, nid):
        return self.send_page_call("plugin:notification|register_listener", ORIGIN + "/", {"id": nid})

    def test_a_balloon_click_reveals_the_window_and_clicks_the_pages_notification(self):
        self.start()
        self.page_call("plugin:notification|request_permission", ORIGIN + "/")
        nid = self.notify("Click me", body="b")
        listener = self.listen(nid)
        self.probe("close")
        self.wait_main(visible=False)
        self.tray_handled()
        self.assertEqual(self.replies(listener), [], "heard before the click")
        self.tray(NIN_BALLOONUSERCLICK)
        self.wait_main(visible=True)
        self.assertEqual(self.reply_to(listener)["body"], '"click"')
        # The clicked balloon is gone: its next event is the close.
        self.assertEqual(self.reply_to(self.listen(nid))["body"], '"close"')

    def test_another_document_of_the_origin_neither_hears_nor_closes_the_balloon(self):
        self.start()
        self.page_call("plugin:notification|request_permission", ORIGIN + "/")
        nid = self.notify("Mine")
        listener = self.listen(nid)
        # A frame of the same origin, or the page the window went on to.
        for document in ("frame", "next page"):
            stolen = self.send_page_call("plugin:notification|register_listener", ORIGIN + "/", {"id": nid}, document)
            self.assertEqual(self.reply_to(stolen)["body"], "null")
            self.page_call("plugin:notification|cancel", ORIGIN + "/", {"id": nid}, document)
        self.assertEqual(self.replies(listener), [], "closed by another document")
        self.tray(NIN_BALLOONUSERCLICK)
        self.assertEqual(self.reply_to(listener)["body"], '"click"')

    def test_a_later_balloon_a_timeout_and_close_each_close_the_one_before(self):
        self.start()
        self.page_call("plugin:notification|request_permission", ORIGIN + "/")
        first = self.notify("first")
        first_listener = self.listen(first)
        second = self.notify("second", tag="t")
        self.assertEqual(self.reply_to(first_listener)["body"], '"close"')
        second_listener = self.listen(second)
        third = self.notify("third", tag="t")  # the same tag: replaced by the shell
        self.assertEqual(self.reply_to(second_listener)["body"], '"close"')
        third_listener = self.listen(third)
        self.tray(NIN_BALLOONTIMEOUT)
        self.assertEqual(self.reply_to(third_listener)["body"], '"close"')
        fourth = self.notify("fourth")
        fourth_listener = self.listen(fourth)
        self.page_call("plugin:notification|cancel", ORIGIN + "/", {"id": fourth})
        self.assertEqual(self.reply_to(fourth_listener)["body"], '"close"')
        # Nothing is on show any more: a stray balloon message reveals nothing.
        self.probe("close")
        self.wait_main(visible=False)
        self.tray(NIN_BALLOONUSERCLICK)
        self.tray_handled()
        self.assertFalse(self.main_window()["visible"])

    def test_a_second_start_lets_the_first_instance_take_the_foreground_before_it_hands_over(self):
        program = self.start()
        self.probe("close")
        self.wait_main(visible=False)
        # Wine's relay trace records each call into user32 with its arguments.
        second = self.suite.run([BINARY], env={"ZORVO_STAND_IN_LOG": windows_path(self.log),
                                               "WINEDEBUG": "+relay"})
        self.assertEqual(second.returncode, 0)
        self.wait_main(visible=True)
        trace = second.stderr
        allowed = [line for line in trace.splitlines() if "user32.AllowSetForegroundWindow(" in line]
        self.assertTrue(allowed, "the second start never called AllowSetForegroundWindow")
        wine_pid = int(allowed[0].split("AllowSetForegroundWindow(")[1].split(")")[0], 16)
        self.assertEqual(wine_pid, self.windows_pid_of_main(), allowed)
        # The hand-off: WM_COPYDATA (0x4a), sent with a deadline.
        sent = [i for i, line in enumerate(trace.splitlines())
                if "user32.SendMessageTimeoutW(" in line and ",0000004a," in line]
        first_allowed = next(i for i, line in enumerate(trace.splitlines())
                             if "user32.AllowSetForegroundWindow(" in line)
        self.assertTrue(sent and first_allowed < sent[-1], "allowed only after the hand-off was sent")
        self.assertTrue(program.running())

    # --- the app badge and the call for attention

    # Wine's taskbar list takes the overlay without showing it, and says what
    # it was given on its FIXME channel.
    OVERLAY = re.compile(r"taskbar_list_SetOverlayIcon iface \S+, hwnd (\S+), hIcon (\S+), pszDescription (.*) stub!")

    def overlays(self, program):
        return [(icon.strip("0") != "", description) for _, icon, description in
                self.OVERLAY.findall(program.output().stderr)]

    def test_the_badge_is_the_taskbar_buttons_overlay_with_its_description(self):
        program = self.start(env={"WINEDEBUG": "-all,fixme+explorerframe"})
        command = "plugin:window|set_badge_count"
        cases = [  # origin, args, accepted, the overlay that follows
            (ORIGIN + "/", {"count": 3}, True, (True, 'L"3 unread"')),
            (ORIGIN + "/", {"count": 3}, True, None),  # the same badge again
            (ORIGIN + "/", {"count": -1}, False, None),
            (ORIGIN + "/", {"count": 2 ** 64}, False, None),
            (ORIGIN + "/", {"count": 1.5}, False, None),  # the page's script cuts it first
            ("https://evil.example/", {"count": 9}, False, None),
            (ORIGIN + "/", {"count": 150}, True, (True, 'L"150 unread"')),
            (ORIGIN + "/", {}, True, (True, 'L"New activity"')),
            (ORIGIN + "/", {"count": 0}, True, (False, "(null)")),
        ]
        expected = []
        for origin, args, accepted, overlay in cases:
            with self.subTest(origin=origin, args=args):
                reply = self.page_call(command, origin, args)
                self.assertEqual(reply["ok"], accepted, reply)
                if overlay:
                    expected.append(overlay)
                # What comes of a call is there when its reply is: the next
                # case sees exactly the overlays before it.
                self.assertTrue(wait_until(lambda: len(self.overlays(program)) >= len(expected), timeout=10))
                self.assertEqual(self.overlays(program), expected)
        self.assertIn(f"Command {command} not allowed by ACL",
                      [e["body"] for e in self.events("reply") if not e["ok"]])

    def flashes(self, program):
        return program.output().stderr.count("Call user32.FlashWindowEx(")

    def test_a_notification_behind_flashes_the_taskbar_button_until_the_window_is_activated(self):
        # Wine's relay trace records each call into user32; its X11 driver
        # shows no flashing a test could read.
        program = self.start(env={"WINEDEBUG": "-all,+relay"})
        self.page_call("plugin:notification|request_permission", ORIGIN + "/")
        xid = self.suite.display.run(["xdotool", "search", "--name", "^Zorvo$"]).stdout.split()[0]
        self.suite.display.run(["xdotool", "windowactivate", xid], check=False)
        self.notify("in front")
        self.assertEqual(self.flashes(program), 0, "asked while the window was the active one")
        other = subprocess.Popen(["xmessage", "-title", "elsewhere", "-geometry", "+0+0", "elsewhere"],
                                 env=dict(os.environ, DISPLAY=self.suite.display.name),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        found = wait_until(lambda: self.suite.display.windows(name="^elsewhere$"))
        self.assertTrue(found, "the other window did not appear")
        self.assertTrue(wait_until(lambda: self.suite.display.run(
            ["xdotool", "windowactivate", str(found[0])], check=False) and
            self.suite.display.active_window() == found[0], timeout=10), "the other window got no focus")
        # A burst of two asks once; the reply comes after the request.
        self.notify("behind")
        self.notify("behind again")
        self.assertEqual(self.flashes(program), 1)
        # Activated, the window stops asking.
        self.suite.display.run(["xdotool", "windowactivate", xid], check=False)
        self.assertTrue(wait_until(lambda: self.flashes(program) == 2, timeout=10),
                        "the flashing was not stopped on activation")

    def windows_pid_of_main(self):
        return next(w["pid"] for w in self.probe("windows") if w["class"] == "zorvo-window")


if __name__ == "__main__":
    unittest.main()
