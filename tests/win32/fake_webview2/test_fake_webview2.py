"""The program's WebView2 adapter under Wine, through a fake runtime.

Wine has no WebView2 runtime, so the program as shipped never gets past
looking for one there. Beside a copy of it, in a folder of the suite's
own, this suite puts the tests' fake loader instead of the SDK's: the
program then creates its view through the fake, which logs every call the
adapter makes (one JSON object a line, in ZORVO_FAKE_WEBVIEW2_LOG) and
raises the events a test asks for through its command window
(runtime.cpp lists the commands). The tests act as the runtime, a user and
a hostile page would, and check what the adapter did through the log, the
stand-in default browser and the probe.

One Wine suite for the module: its own prefix, wineserver and display
(Xvfb + openbox). Settings come from the environment, which the ctest
registration fills in:

    ZORVO_BINARY                zorvo-desktop.exe built with the SDK, without the stand-in web view
    ZORVO_WIN32_PROBE           zorvo-win32-probe.exe
    ZORVO_FAKE_WEBVIEW2_LOADER  the fake WebView2Loader.dll
    ZORVO_WINE_STATE            folder for the suite's prefix and TMPDIR

Run with Debian's interpreter:  /usr/bin/python3 -m unittest -v test_fake_webview2
"""

import itertools
import json
import os
import pathlib
import shutil
import sys
import tempfile
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "wine"))
import harness  # noqa: E402
from harness import wait_until, windows_path  # noqa: E402

BINARY = pathlib.Path(os.environ.get("ZORVO_BINARY", "zorvo-desktop.exe")).resolve()
PROBE = pathlib.Path(os.environ.get("ZORVO_WIN32_PROBE", "zorvo-win32-probe.exe")).resolve()
FAKE_LOADER = pathlib.Path(os.environ.get("ZORVO_FAKE_WEBVIEW2_LOADER", "WebView2Loader.dll")).resolve()
STATE = pathlib.Path(os.environ.get("ZORVO_WINE_STATE", tempfile.gettempdir() + "/zorvo-fake-webview2-wine"))
TIMEOUT = 30

ORIGIN = "https://app.zorvo.example"  # the build's default web host
HOME = ORIGIN + "/"
FOREIGN = "https://evil.example"
SHELL_PAGE = "zorvo-shell://localhost/page-lost.html"
CANNOT_REACH = "zorvo-shell://localhost/cannot-reach.html"
NOT_SECURE = "zorvo-shell://localhost/not-secure.html"
IDENTIFIER = "ai.zorvo.desktop"
FAKE_VERSION = "140.0.3485.54"  # what the fake reports unless told otherwise
COMMAND_WINDOW, COMMAND_TAG = "ZorvoFakeWebView2", "23110"

def units(text):
    """A command name as the document script posts it: its UTF-16 code units."""
    data = text.encode("utf-16-le", "surrogatepass")
    return [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]


# What the fake's commands answer.
ALLOWED, CANCELLED, HANDLED = 1, 2, 2
# WebView2's enumerations, as numbers.
DOCUMENT, STYLESHEET = 1, 2
BROWSER_EXITED, RENDER_EXITED = 0, 1
UNKNOWN_PERMISSION, MICROPHONE, CAMERA, GEOLOCATION, NOTIFICATIONS, MIDI = 0, 1, 2, 3, 4, 11
STATE_DEFAULT, STATE_ALLOW, STATE_DENY = 0, 1, 2
CERTIFICATE_IS_INVALID, CONNECTION_ABORTED, CANNOT_CONNECT, HOST_NAME_NOT_RESOLVED, OPERATION_CANCELED = 5, 9, 12, 13, 14
REDIRECT_FAILED = 15  # too many redirects among them
DOWNLOAD_INTERRUPTED, DOWNLOAD_COMPLETED = 1, 2


def header_lines(text):
    return dict(line.split(": ", 1) for line in text.split("\r\n") if line)


class FakeWebView2Test(harness.DesktopTestCase):
    state = STATE

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The program as shipped, with the fake in the loader's place.
        cls.folder = pathlib.Path(tempfile.mkdtemp(prefix="program-", dir=cls.suite.tmp))
        cls.exe = cls.folder / BINARY.name
        shutil.copy2(BINARY, cls.exe)
        shutil.copy2(FAKE_LOADER, cls.folder / "WebView2Loader.dll")
        local = cls.suite.run(["cmd", "/c", "echo", "%LOCALAPPDATA%"]).stdout.strip()
        cls.browsing_data = local + "\\" + IDENTIFIER

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="test-", dir=self.suite.tmp))
        self.log = self.work / "fake-webview2.log"
        self.programs = []
        self.call_ids = itertools.count(1)
        self.commands = itertools.count(1)
        self.opened.unlink(missing_ok=True)
        self.assertIsNone(self.probe("main"), "an instance from an earlier test still runs")

    def tearDown(self):
        # A call the fake leaves out means the test saw only part of what
        # the adapter did.
        unimplemented = self.events("unimplemented")
        for program in self.programs:
            program.kill()
        wait_until(lambda: self.probe("main") is None)
        shutil.rmtree(self.work, ignore_errors=True)
        self.assertEqual(unimplemented, [], "the adapter called what the fake does not model")

    # --- running things

    def spawn(self, *args, env=None):
        program = self.suite.spawn([self.exe, *args],
                                   env={"ZORVO_FAKE_WEBVIEW2_LOG": windows_path(self.log), **(env or {})})
        self.programs.append(program)
        return program

    def start(self, *args, env=None, commit=True):
        """The first instance once its view has navigated to the start page and, by
        default, committed it."""
        program = self.spawn(*args, env=env)
        self.assertTrue(wait_until(lambda: self.events("navigate") or not program.running()),
                        f"the view never navigated: {self.events()}")
        self.assertTrue(program.running(), f"ended with {program.proc.poll()}: {program.output().stderr}")
        if commit:
            self.assertEqual(self.load(HOME), ALLOWED)
        return program

    def probe(self, *args):
        result = self.suite.run([PROBE, *args])
        self.assertEqual(result.returncode, 0, f"probe {args}: {result.stderr}")
        return json.loads(result.stdout) if result.stdout.strip() else None

    def fake(self, command, **fields):
        """Has the fake raise an event (or obey COMMAND); returns its answer."""
        payload = self.work / f"command-{next(self.commands)}"
        payload.write_text(json.dumps({"do": command, **fields}))
        sent = self.probe("message-copydata", COMMAND_WINDOW, COMMAND_TAG, payload)
        self.assertTrue(sent["sent"], f"the fake's window did not take {command}")
        return sent["answer"]

    def load(self, url, **fields):
        """A navigation of the top document as the runtime reports it: starting and,
        unless the adapter cancels it, committed."""
        answer = self.fake("navigation_starting", uri=url, **fields)
        if answer == ALLOWED:
            self.fake("content_loading", source=url)
        return answer

    def events(self, kind=None, **match):
        if not self.log.exists():
            return []
        entries = [json.loads(line) for line in self.log.read_text(encoding="utf-8").splitlines() if line]
        return [e for e in entries
                if (kind is None or e["event"] == kind) and all(e.get(k) == v for k, v in match.items())]

    def wait_events(self, kind, count=1, **match):
        found = wait_until(lambda: len(self.events(kind, **match)) >= count and self.events(kind, **match))
        self.assertTrue(found, f"no {count} {kind} {match} in {self.events()}")
        return found

    def handled(self):
        """Waits until the program's thread has handled every message posted to
        it so far: work the adapter left for later has been done by then."""
        name = str(next(self.commands))
        self.fake("mark", name=name)
        self.wait_events("mark", name=name)

    def index(self, kind, **match):
        """Where the first such entry is in the log."""
        return next(i for i, e in enumerate(self.events()) if e["event"] == kind and
                    all(e.get(k) == v for k, v in match.items()))

    def settings(self, view):
        return {e["name"]: e["value"] for e in self.events("setting", view=view)}

    def visible(self):
        shown = self.events("visible")
        return shown[-1]["visible"] if shown else None

    # --- page calls

    def call(self, command, source=HOME, frame=None, args="{}", **marks):
        """A call as the bridge in a document posts it; returns its id."""
        call_id = next(self.call_ids)
        message = json.dumps({"id": call_id, "command": units(command), "args": args, **marks})
        where = {} if frame is None else {"frame": frame}
        self.assertEqual(self.fake("message", source=source, json=message, **where), 1)
        return call_id

    def replies(self, call_id=None):
        """The posted replies, with where they went, as (view, frame, reply)."""
        posted = [(e["view"], e["frame"], json.loads(e["json"])) for e in self.events("post")]
        return [p for p in posted if call_id is None or p[2]["id"] == call_id]

    def fence(self):
        """A call that is answered, and after which every earlier answer is in."""
        call_id = self.call("plugin:notification|request_permission")
        self.assertTrue(wait_until(lambda: self.replies(call_id)), "the fence call got no reply")
        return call_id

    def opened_urls(self, expected=()):
        """What the default browser was asked to open before a marker: an
        allowed open from the web app's top document, made last, that
        everything asked for earlier goes ahead of (through other processes)."""
        read = lambda: self.opened.read_text().split() if self.opened.exists() else []  # noqa: E731
        marker = ORIGIN + "/login"
        call_id = self.call("open_login_in_browser")
        self.assertTrue(wait_until(lambda: self.replies(call_id)), "the marker call got no reply")
        markers = list(expected).count(marker) + 1
        self.assertTrue(wait_until(lambda: len(read()) > len(expected) and read().count(marker) >= markers),
                        f"the marker never reached the browser: {read()}")
        opened = read()
        del opened[len(opened) - 1 - opened[::-1].index(marker)]
        return opened

    # --- start

    def test_start_creates_the_view_with_the_shells_settings_and_scheme(self):
        self.start(commit=False)
        environment, = self.events("environment")
        self.assertEqual(environment["user_data_folder"], self.browsing_data)
        self.assertIsNone(environment["browser_folder"])
        self.assertEqual(environment["options"]["target_version"], FAKE_VERSION)
        self.assertEqual(environment["options"]["schemes"],
                         [{"name": "zorvo-shell", "secure": True, "authority": True, "allowed_origins": []}])
        controller, = self.events("controller")
        self.assertEqual(controller["parent_class"], "zorvo-window")

        # Tools, zoom keys, status bar and host objects off; web messages,
        # the bridge's own channel, left on.
        self.assertEqual(self.settings(1), {"AreHostObjectsAllowed": False, "AreDevToolsEnabled": False,
                                            "IsZoomControlEnabled": False, "IsStatusBarEnabled": False,
                                            "IsBuiltInErrorPageEnabled": False})
        self.assertEqual([(e["uri"], e["context"]) for e in self.events("filter")], [("zorvo-shell://*", 0)])

        # The bridge's script is in place before the first document.
        scripts, navigations = self.events("add_script"), self.events("navigate")
        self.assertEqual(len(scripts), 1, scripts)
        self.assertIn("chrome.webview", scripts[0]["script"])
        self.assertEqual([n["url"] for n in navigations], [HOME])
        self.assertLess(self.index("add_script"), self.index("navigate"))

        window = self.probe("main")
        self.assertTrue(wait_until(lambda: self.events("bounds") and
                                   self.events("bounds")[-1]["rect"] == self.probe("main")["client"]),
                        f"{self.events('bounds')} against {window}")
        self.assertTrue(self.visible())

    def test_a_runtime_of_another_channel_is_asked_for_by_its_version_number(self):
        self.start(env={"ZORVO_FAKE_WEBVIEW2_VERSION": "141.0.3537.57 beta"}, commit=False)
        self.assertEqual(self.events("environment")[0]["options"]["target_version"], "141.0.3537.57")

    # --- page calls

    def test_calls_from_the_web_apps_top_document_are_answered_there(self):
        self.start()
        cases = [
            ("plugin:notification|request_permission", {"ok": True, "body": '"granted"'}),
            ("open_login_in_browser", {"ok": True, "body": "null"}),
        ]
        for command, expected in cases:
            with self.subTest(command):
                call_id = self.call(command)
                self.assertTrue(wait_until(lambda: self.replies(call_id)), f"no reply to {command}")
                self.assertEqual(self.replies(call_id), [(1, 0, {"id": call_id, **expected})])
        self.assertEqual(self.opened_urls([ORIGIN + "/login"]), [ORIGIN + "/login"])

    def test_a_command_name_is_judged_and_named_as_the_page_sent_it(self):
        self.start()
        cases = [
            ("open_login_in_browser\0x", r"open_login_in_browser\u0000x"),
            ("plugin:notification|request_permission\udc00", r"plugin:notification|request_permission\udc00"),
            ("\ud800", r"\ud800"),
        ]
        for command, shown in cases:
            with self.subTest(shown):
                call_id = self.call(command)
                self.assertTrue(wait_until(lambda: self.replies(call_id)), f"no reply to {shown}")
                self.assertEqual(self.replies(call_id), [
                    (1, 0, {"id": call_id, "ok": False, "body": f"Command {shown} not allowed by ACL"})])
        self.assertEqual(self.opened_urls(), [])

    def test_a_frame_is_answered_by_what_its_own_document_may_do(self):
        self.start()
        web, foreign = self.fake("frame_created", name="web"), self.fake("frame_created", name="ad")
        self.assertEqual((web, foreign), (1, 2))
        granted = {"ok": True, "body": '"granted"'}
        refused = lambda command: {"ok": False, "body": f"Command {command} not allowed by ACL"}  # noqa: E731
        notification, login = "plugin:notification|request_permission", "open_login_in_browser"
        cases = [
            (web, HOME + "embedded", {}, notification, granted),
            (foreign, FOREIGN + "/ad", {}, login, refused(login)),
            (foreign, FOREIGN + "/ad", {}, notification, refused(notification)),
            # A sandboxed frame's address is the web app's, its origin opaque.
            (web, HOME + "sandboxed", {"opaque": True}, notification, refused(notification)),
        ]
        for frame, source, marks, command, expected in cases:
            with self.subTest(source=source, command=command):
                call_id = self.call(command, source=source, frame=frame, **marks)
                self.assertTrue(wait_until(lambda: self.replies(call_id)), f"no reply to {command}")
                self.assertEqual(self.replies(call_id), [(1, frame, {"id": call_id, **expected})])
        # The top document showing a foreign page is refused the same.
        call_id = self.call("open_login_in_browser", source=FOREIGN + "/")
        self.assertTrue(wait_until(lambda: self.replies(call_id)))
        self.assertEqual([r[:2] + (r[2]["ok"],) for r in self.replies(call_id)], [(1, 0, False)])
        self.assertEqual(self.opened_urls(), [])

    def test_a_frame_gone_or_replaced_gets_no_reply(self):
        self.start()
        gone = self.fake("frame_created")
        self.fake("frame_destroyed", frame=gone)
        late = self.call("plugin:notification|request_permission", source=HOME, frame=gone)
        # A document that has replaced the frame's first is answered: the
        # reply is owed to it.
        replaced = self.fake("frame_created")
        self.fake("content_loading", frame=replaced)
        current = self.call("plugin:notification|request_permission", source=HOME, frame=replaced)
        self.fence()
        self.assertEqual(self.replies(late), [])
        self.assertEqual([r[:2] for r in self.replies(current)], [(1, replaced)])

    def test_malformed_or_self_vouching_messages_get_nothing(self):
        program = self.start()
        frame = self.fake("frame_created")
        login = units("open_login_in_browser")
        messages = [
            "not json",
            '"a string"',
            "[1, 2, 3]",
            "null",
            '{"id": 1}',
            json.dumps({"id": -1, "command": login, "args": "{}"}),
            json.dumps({"id": 1.5, "command": login, "args": "{}"}),
            json.dumps({"id": "1", "command": login, "args": "{}"}),
            json.dumps({"id": 1, "command": 7, "args": "{}"}),
            json.dumps({"id": 1, "command": "open_login_in_browser", "args": "{}"}),
            json.dumps({"id": 1, "command": [0x10000], "args": "{}"}),
            json.dumps({"id": 1, "command": login, "args": {}}),
            json.dumps({"id": 1, "command": login, "args": "{not json"}),
            json.dumps({"id": 1, "command": login, "args": "{}", "origin": ORIGIN}),
            json.dumps({"id": 1, "command": login, "args": "{}", "source": HOME}),
            json.dumps({"id": 1, "command": login, "args": "{}", "opaque": False}),
            json.dumps({"id": 1, "command": login, "args": "{}", "opaque": "no"}),
            json.dumps({"id": 2 ** 64, "command": login, "args": "{}"}),
        ]
        for message in messages:
            with self.subTest(message[:40]):
                self.assertEqual(self.fake("message", source=FOREIGN + "/", json=message, frame=frame), 1)
        self.fence()
        self.assertEqual([r for r in self.replies() if r[1] == frame], [])
        self.assertTrue(program.running())
        self.assertEqual(self.opened_urls(), [])

    # --- navigation

    def test_top_navigations_go_on_only_within_the_web_app(self):
        self.start()
        cases = [
            ("a page of the web app", ORIGIN + "/settings", True, ALLOWED),
            ("a foreign page after a click", FOREIGN + "/clicked", True, CANCELLED),
            ("a foreign page on its own", FOREIGN + "/timer", False, CANCELLED),
            ("a dropped file", "file:///C:/users/Public/notes.txt", True, CANCELLED),
            ("the shell's page, unasked", SHELL_PAGE, True, CANCELLED),
        ]
        for what, url, user, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.fake("navigation_starting", uri=url, user_initiated=user), expected)
        # Only the click reaches the browser.
        clicked = [FOREIGN + "/clicked"]
        self.assertEqual(self.opened_urls(clicked), clicked)

    def test_sub_frames_may_show_foreign_pages_but_not_the_shells(self):
        self.start()
        frame = self.fake("frame_created")
        cases = [
            (FOREIGN + "/embed", ALLOWED),
            (ORIGIN + "/embed", ALLOWED),
            (SHELL_PAGE, CANCELLED),
            ("file:///C:/users/Public/notes.txt", CANCELLED),
        ]
        for url, expected in cases:
            with self.subTest(url):
                self.assertEqual(self.fake("navigation_starting", uri=url, frame=frame), expected)
        self.assertEqual(self.opened_urls(), [])

    def test_a_foreign_document_committed_at_the_top_is_left(self):
        # Where a redirect the runtime did not report ends: the view goes
        # back to the web app's document, or where there is none, to what
        # the shell last loaded.
        cases = [("after the web app's document", True, "go_back"),
                 ("as the first document, to the start page", False, "navigate")]
        for what, home_first, expected in cases:
            with self.subTest(what):
                self.log.unlink(missing_ok=True)
                program = self.start(commit=home_first)
                started = ORIGIN + "/next" if home_first else HOME
                self.assertEqual(self.fake("navigation_starting", uri=started), ALLOWED)
                self.fake("content_loading", source=FOREIGN + "/landed")
                self.assertTrue(wait_until(lambda: self.events("stop")), self.events())
                # A first load that never showed the web app gets the shell's
                # page rather than a blank window.
                if expected == "navigate":
                    self.wait_events("navigate", url=CANNOT_REACH)
                after = self.events()[self.index("content_loading", source=FOREIGN + "/landed"):]
                leaving = [e for e in after if e["event"] in ("stop", "go_back", "navigate")]
                if expected == "navigate":
                    self.assertEqual([(e["event"], e.get("url")) for e in leaving],
                                     [("stop", None), ("navigate", HOME), ("navigate", CANNOT_REACH)])
                else:
                    self.assertEqual([e["event"] for e in leaving], ["stop", expected])
                program.kill()
                self.assertTrue(wait_until(lambda: self.probe("main") is None))
        # Every program of the test has ended: what it opened is written.
        self.assertEqual(self.opened.read_text().split() if self.opened.exists() else [], [])

    def test_new_windows_are_never_opened_by_the_view(self):
        self.start()
        cases = [
            ("a click in the web app", FOREIGN + "/a", True, HOME, True),
            ("a click in a foreign frame", FOREIGN + "/b", True, FOREIGN + "/ad", False),
            ("no click", FOREIGN + "/c", False, HOME, False),
            ("a runtime that names no frame", FOREIGN + "/d", True, None, False),
        ]
        for what, url, user, source, _ in cases:
            with self.subTest(what):
                where = {} if source is None else {"source_frame": source}
                self.assertEqual(self.fake("new_window", uri=url, user_initiated=user, **where), HANDLED)
        self.assertFalse(any(e["new_window"] for e in self.events("new_window")))
        opened = [url for _, url, _, _, opens in cases if opens]
        self.assertEqual(self.opened_urls(opened), opened)

    # --- the shell's own pages

    def test_the_shells_page_is_served_only_once_the_shell_goes_there(self):
        self.start()
        served = lambda url, context=DOCUMENT: (  # noqa: E731
            self.fake("web_resource", uri=url, context=context), self.events("web_resource")[-1]["response"])

        answer, response = served(SHELL_PAGE)
        self.assertEqual((answer, response["status"]), (1, 404))
        policy = header_lines(response["headers"]).get("Content-Security-Policy")
        self.assertTrue(policy, response["headers"])
        # No request of the web app's own is taken from the network.
        self.assertEqual(self.fake("web_resource", uri=HOME + "app.js", context=0), 0)

        # The page's process keeps ending: three reloads of the web app
        # within the minute, then the shell's own page.
        for _ in range(4):
            self.fake("process_failed", kind=RENDER_EXITED)
        self.assertEqual([n["url"] for n in self.events("navigate")], [HOME, HOME, HOME, HOME, SHELL_PAGE])

        self.assertEqual(served(SHELL_PAGE, STYLESHEET)[1]["status"], 404)
        for stage in ("asked for", "committed"):
            with self.subTest(stage):
                response = served(SHELL_PAGE)[1]
                self.assertEqual((response["status"], response["reason"]), (200, "OK"))
                headers = header_lines(response["headers"])
                self.assertEqual(headers.get("Content-Type"), "text/html")
                self.assertEqual(headers.get("Content-Security-Policy"), policy)
                self.assertIn("<html", response["body"].lower())
                if stage == "asked for":
                    self.assertEqual(self.load(SHELL_PAGE), ALLOWED)
        # The committed shell page stays, and what it loads is served now.
        self.handled()
        self.assertEqual(self.events("go_back") + self.events("stop"), [])
        self.assertEqual(served(SHELL_PAGE, STYLESHEET)[1]["status"], 200)

    # --- crashes

    def assert_view_made(self, view):
        """View number VIEW made like the first: settings, scheme, script, then the start page."""
        self.wait_events("navigate", view=view)
        self.assertEqual(self.settings(view), self.settings(1))
        self.assertEqual(len(self.events("filter", view=view)), 1)
        self.assertEqual(len(self.events("add_script", view=view)), 1)
        self.assertLess(self.index("add_script", view=view), self.index("navigate", view=view))
        self.assertEqual([n["url"] for n in self.events("navigate", view=view)], [HOME])
        bounds = self.events("bounds", view=view)
        self.assertTrue(bounds and bounds[-1]["rect"] == self.events("bounds", view=1)[-1]["rect"], bounds)

    def test_a_browser_crash_makes_a_new_view_in_the_same_window(self):
        program = self.start()
        old_frame = self.fake("frame_created")
        self.fake("process_failed", kind=BROWSER_EXITED)
        self.wait_events("controller", view=2)
        self.assertEqual(self.events("environment")[-1]["environment"], 2)
        self.assertLess(self.index("close", view=1), self.index("environment", environment=2))
        self.assert_view_made(2)

        # The window, the tray and the single instance are the ones from before.
        self.assertIsNotNone(self.probe("main"))
        classes = [w["class"] for w in self.probe("windows")]
        self.assertEqual((classes.count("zorvo-window"), classes.count("zorvo-tray")), (1, 1))
        self.assertEqual(self.suite.run([self.exe]).returncode, 0)
        self.assertEqual(len(self.events("environment")), 2)

        # The new view answers its own documents; the old view's frame
        # speaks for nothing any more, not even for the new view's frame
        # that its own numbering starts again with.
        self.load(HOME)
        new_frame = self.fake("frame_created")
        stale = self.call("plugin:notification|request_permission", frame=old_frame)
        fresh = self.call("plugin:notification|request_permission", frame=new_frame)
        self.fence()
        self.assertEqual(self.replies(stale), [])
        self.assertEqual([r[:2] for r in self.replies(fresh)], [(2, new_frame)])
        self.assertEqual([e for e in self.events() if e.get("after_close")], [])
        self.assertTrue(program.running())

    def test_a_close_request_to_the_views_message_window_leaves_it_in_place(self):
        program = self.start()
        # What a plain taskkill or any other program can post to it.
        self.assertEqual(self.probe("post-close", "ZorvoWebView2Messages"), 1)
        # It still schedules the new view after a browser crash, through a
        # message posted to it behind the close.
        self.fake("process_failed", kind=BROWSER_EXITED)
        self.wait_events("controller", view=2)
        self.assertTrue(program.running())

    def test_a_link_handed_over_while_the_view_is_remade_waits_for_its_first_commit(self):
        program = self.start()
        self.fake("hold")
        self.fake("process_failed", kind=BROWSER_EXITED)
        self.wait_events("environment", environment=2)
        second = self.suite.run([self.exe, "zorvo://auth/callback?code=1"])
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertTrue(wait_until(lambda: "deep link received" in program.output().stdout),
                        program.output().stdout)

        # One completion at a time: environment, controller, then the
        # script's registration, which the first navigation waits for.
        self.assertEqual(self.fake("release", count=1), 1)
        self.assertTrue(wait_until(lambda: self.fake("release", count=1) == 1), "no controller was asked for")
        self.wait_events("add_script", view=2)
        self.handled()
        self.assertEqual(self.events("navigate", view=2), [])
        self.fake("release")
        self.wait_events("navigate", view=2)
        self.handled()
        self.assertEqual(self.events("execute_script"), [])

        self.load(HOME)
        scripts = self.wait_events("execute_script")
        self.assertEqual([(s["view"], "code=1" in s["script"]) for s in scripts], [(2, True)])
        self.assertGreater(self.index("execute_script"), self.index("content_loading", view=2))

    def test_a_view_that_cannot_be_made_again_is_tried_again(self):
        program = self.start()
        self.fake("fail_controllers", count=1)
        self.fake("process_failed", kind=BROWSER_EXITED)
        self.wait_events("controller_failed")
        self.assertTrue(wait_until(lambda: "cannot restart the web view" in program.output().stderr),
                        program.output().stderr)
        self.wait_events("controller", view=2)
        self.assertEqual(len(self.events("environment")), 3)
        self.assert_view_made(2)
        self.assertIsNotNone(self.probe("main"))

    # --- an unreachable service

    def test_a_failed_load_of_the_web_app_gets_the_shells_page_by_what_failed(self):
        cases = [
            ("name not resolved", {"status": HOST_NAME_NOT_RESOLVED}, CANNOT_REACH),
            ("no connection", {"status": CANNOT_CONNECT}, CANNOT_REACH),
            ("a redirect loop", {"status": REDIRECT_FAILED}, CANNOT_REACH),
            ("a certificate refused", {"status": CERTIFICATE_IS_INVALID}, NOT_SECURE),
            ("turned into a download", {"status": CONNECTION_ABORTED}, None),
            ("replaced by another load", {"status": OPERATION_CANCELED}, None),
            ("loaded", {"success": True}, None),
        ]
        for what, completed, page in cases:
            with self.subTest(what):
                self.log.unlink(missing_ok=True)
                program = self.start(commit=False)
                self.assertEqual(self.fake("navigation_starting", uri=HOME), ALLOWED)
                self.fake("navigation_completed", **completed)
                if page:
                    self.wait_events("navigate", url=page)
                    # The shell's page stands, and the shell tries the address again by itself.
                    self.assertEqual(self.load(page), ALLOWED)
                    self.wait_events("navigate", 2, url=HOME)
                else:
                    self.handled()
                navigated = [n["url"] for n in self.events("navigate")]
                self.assertEqual(navigated, [HOME] + ([page, HOME] if page else []))
                program.kill()
                self.assertTrue(wait_until(lambda: self.probe("main") is None))

    def test_the_shells_page_tries_again_by_itself_and_when_asked_until_the_app_commits(self):
        self.start(commit=False)
        callback = ORIGIN + "/auth/callback?code=1"
        self.assertEqual(self.fake("navigation_starting", uri=callback, user_initiated=False), ALLOWED)
        self.fake("navigation_completed", status=HOST_NAME_NOT_RESOLVED)
        self.wait_events("navigate", url=CANNOT_REACH)
        self.assertEqual(self.load(CANNOT_REACH), ALLOWED)
        # The first try a few seconds later loads what failed.
        failed = time.monotonic()
        self.wait_events("navigate", url=callback)
        self.assertGreater(time.monotonic() - failed, 3)
        self.assertEqual(self.fake("navigation_starting", uri=callback), ALLOWED)
        self.fake("navigation_completed", status=CANNOT_CONNECT)
        self.wait_events("navigate", 2, url=CANNOT_REACH)
        self.assertEqual(self.load(CANNOT_REACH), ALLOWED)

        # Only the shell's page may ask for a try at once.
        refused = self.call("try_again", source=HOME)
        self.assertTrue(wait_until(lambda: self.replies(refused)))
        self.assertEqual(self.replies(refused)[0][2]["body"], "Command try_again not allowed by ACL")
        asked = self.call("try_again", source=CANNOT_REACH)
        self.assertTrue(wait_until(lambda: self.replies(asked)))
        self.assertTrue(self.replies(asked)[0][2]["ok"])
        self.wait_events("navigate", 2, url=callback)
        self.assertEqual(self.load(callback), ALLOWED)
        # The app is back: no try comes any more.
        time.sleep(11)
        self.assertEqual(len(self.events("navigate", url=callback)), 2)

    # --- downloads

    def downloads_folder(self):
        profile = self.suite.run(["cmd", "/c", "echo", "%USERPROFILE%"]).stdout.strip()
        return profile + "\\Downloads"

    def unix_path(self, path):
        return self.suite.prefix / "drive_c" / path[3:].replace("\\", "/")

    def test_downloads_of_the_web_app_land_under_names_that_replace_nothing_and_foreign_ones_never_start(self):
        self.start()
        folder = self.downloads_folder()
        suggested = lambda name: folder + "\\" + name  # noqa: E731  the runtime's default path
        local = self.unix_path(folder)
        # Wine links the folder to the user's real home: the suite's prefix
        # gets a folder of its own instead.
        if local.is_symlink():
            local.unlink()
        shutil.rmtree(local, ignore_errors=True)
        local.mkdir(parents=True)
        (local / "report.pdf").write_text("the user's own")
        # The top document's links whose answers are attachments: the top's
        # navigation, redirected or not, turns into the download.
        cases = [
            ("the web app's file", [HOME + "files/report.pdf"], "report.pdf", "report (1).pdf"),
            ("the same again", [HOME + "files/report.pdf"], "report.pdf", "report (2).pdf"),
            ("through a redirect", [HOME + "latest", HOME + "files/report.pdf"], "report.pdf", "report (3).pdf"),
            ("a blob the web app made", ["blob:" + ORIGIN + "/7a1f"], "..hidden.txt", "hidden.txt"),
        ]
        for what, addresses, name, saved in cases:
            with self.subTest(what):
                uri = addresses[-1]
                if not uri.startswith("blob:"):
                    for redirected, address in enumerate(addresses):
                        self.assertEqual(self.fake("navigation_starting", uri=address, redirected=redirected > 0),
                                         ALLOWED)
                    self.fake("navigation_completed", status=CONNECTION_ABORTED)
                number = self.fake("download", uri=uri, path=suggested(name))
                self.assertGreater(number, 0)
                started = self.events("download", download=number)[0]
                self.assertTrue(started["handled"], "the runtime's download box would show")
                self.assertTrue(started["result_path"].endswith(".part"), started)
                self.assertFalse((local / saved).exists())
                self.fake("download_state", download=number, state=DOWNLOAD_COMPLETED, write=what)
                self.assertTrue(wait_until(lambda: (local / saved).exists()), sorted(p.name for p in local.iterdir()))
                self.assertEqual((local / saved).read_text(), what)
        self.assertEqual((local / "report.pdf").read_text(), "the user's own")

        # A download no navigation of the top led to names no document: an
        # <a download> of a foreign frame (with no referrer) of the web
        # app's own file is one.
        for what, uri in [("a foreign file", FOREIGN + "/ad.exe"), ("a foreign blob", "blob:" + FOREIGN + "/9"),
                          ("a data address", "data:text/plain,x"), ("the web app's file, from no navigation",
                                                                     HOME + "files/report.pdf")]:
            with self.subTest(what):
                self.assertEqual(self.fake("download", uri=uri, path=suggested("ad.exe")), 0)
                self.assertTrue(self.events("download")[-1]["handled"])

        # A download that fails leaves nothing behind.
        self.assertEqual(self.fake("navigation_starting", uri=HOME + "files/big.iso"), ALLOWED)
        number = self.fake("download", uri=HOME + "files/big.iso", path=suggested("big.iso"))
        self.fake("download_state", download=number, state=DOWNLOAD_INTERRUPTED, reason=12, write="half")
        partial = self.unix_path(self.events("download", download=number)[0]["result_path"])
        self.assertTrue(wait_until(lambda: not partial.exists()))
        self.assertEqual(sorted(p.name for p in local.iterdir()),
                         ["hidden.txt", "report (1).pdf", "report (2).pdf", "report (3).pdf", "report.pdf"])

    # --- the window and the runtime's own decisions

    def test_the_view_is_hidden_while_nobody_can_see_it(self):
        self.start()
        steps = (
            ("close to the tray", lambda: self.probe("close"), False),
            ("revealed by a second start", lambda: self.suite.run([self.exe]), True),
            ("minimize", lambda: self.probe("minimize"), False),
            ("restore", lambda: self.probe("restore"), True),
        )
        for what, step, expected in steps:
            with self.subTest(what):
                step()
                self.assertTrue(wait_until(lambda: self.visible() is expected, timeout=10),
                                f"{what}: {self.events('visible')}")

    # The runtime writes the browsing data out when its view is closed.
    def test_the_end_of_the_session_closes_the_view_before_the_program_ends_with_0(self):
        program = self.start()
        self.probe("end-session")
        self.assertEqual(program.wait(TIMEOUT).returncode, 0)
        self.assertEqual(len(self.events("close", view=1)), 1, self.events())

    def test_the_page_goes_before_the_view_is_closed_at_the_end_of_the_session(self):
        for what, completes in [("the page goes", True), ("a page that does not go is not waited for", False)]:
            with self.subTest(what):
                self.log.unlink(missing_ok=True)
                program = self.start()
                # Windows waits for the answer to WM_ENDSESSION, and may end
                # the process at once after it: the page goes before that.
                ending = self.suite.spawn([PROBE, "end-session"])
                self.wait_events("navigate", url="about:blank")
                if completes:
                    self.fake("navigation_starting", uri="about:blank", user_initiated=False)
                    self.fake("content_loading", source="about:blank")
                    self.fake("navigation_completed", success=True)
                self.assertEqual(ending.wait(TIMEOUT).returncode, 0)
                self.assertEqual(program.wait(TIMEOUT).returncode, 0)
                self.assertLess(self.index("navigate", url="about:blank"), self.index("close", view=1))
                # The blank document is the shell's own: not judged, not taken back.
                self.assertEqual(self.events("go_back") + self.events("stop"), [])
                # The program has ended: what it opened is written.
                self.assertEqual(self.opened.read_text().split() if self.opened.exists() else [], [])

    # --- the window's title

    def title(self):
        return self.probe("main")["title"]

    def test_the_title_is_the_web_apps_and_zorvo_without_one_or_on_the_shells_pages(self):
        self.start()
        self.assertEqual(self.title(), "Zorvo")
        cases = [
            ("the page's, trimmed", "  Inbox (3) - Zorvo mail\t", "Inbox (3) - Zorvo mail"),
            ("blank", " \n ", "Zorvo"),
            ("none: the runtime gives the address", None, "Zorvo"),
            ("one again", "Calendar", "Calendar"),
        ]
        for what, title, shown in cases:
            with self.subTest(what):
                self.fake("title", **({} if title is None else {"title": title}))
                self.assertTrue(wait_until(lambda: self.title() == shown), f"{self.title()!r}, not {shown!r}")
        # The shell's page after a failed load keeps the program's name
        # whatever its document is called.
        self.assertEqual(self.fake("navigation_starting", uri=HOME), ALLOWED)
        self.fake("navigation_completed", status=CANNOT_CONNECT)
        self.wait_events("navigate", url=CANNOT_REACH)
        self.assertEqual(self.load(CANNOT_REACH), ALLOWED)
        self.fake("title", title="Cannot reach the service")
        self.assertTrue(wait_until(lambda: self.title() == "Zorvo"), self.title())
        self.assertEqual(self.load(HOME), ALLOWED)
        self.fake("title", title="Inbox")
        self.assertTrue(wait_until(lambda: self.title() == "Inbox"), self.title())

    # --- the context menu

    RUNTIME_MENU = ["back", "forward", "reload", "-", "cut", "copy", "paste", "selectAll", "-", "saveAs", "print",
                    "createQrCode", "-", "openLinkInNewWindow", "saveLinkAs", "copyLinkLocation", "-",
                    "copyImage", "saveImageAs", "-", "inspectElement"]

    def menu(self, **fields):
        self.fake("context_menu", items=self.RUNTIME_MENU, **fields)
        return self.events("menu")[-1]["items"]

    def test_the_menu_keeps_what_works_and_opens_a_link_as_a_click_would(self):
        self.start()
        inspector = ["-", "inspectElement"] if self.settings(1).get("AreDevToolsEnabled") else []
        kept = ["cut", "copy", "paste", "selectAll", "-", "copyLinkLocation", "-", "copyImage", "saveImageAs"]
        self.assertEqual(self.menu(), kept + inspector)
        self.assertEqual(self.menu(link=HOME + "inbox"), ["label:Open Link", "-"] + kept + inspector)
        # Nothing but dead items: no menu left, not even a separator.
        self.fake("context_menu", items=["back", "-", "reload", "-"])
        self.assertEqual(self.events("menu")[-1]["items"], [])
        # Chosen, the link goes where a click on it would: the web app's in
        # the window, another site's to the browser.
        self.menu(link=HOME + "inbox", choose="Open Link")
        self.wait_events("navigate", url=HOME + "inbox")
        self.menu(link=FOREIGN + "/news", choose="Open Link")
        self.assertEqual(self.opened_urls([FOREIGN + "/news"]), [FOREIGN + "/news"])
        self.assertEqual([n["url"] for n in self.events("navigate")], [HOME, HOME + "inbox"])

    # --- zoom

    def zooms(self):
        return [e["factor"] for e in self.events("zoom")]

    def test_the_runtimes_zoom_takes_the_shells_steps_and_is_kept_for_the_next_start(self):
        self.start()
        self.wait_events("zoom")
        self.fake("user_zoom", factor=1.0)  # whatever an earlier run left
        cases = [
            # (the runtime's own step, the level the view shows after it)
            (1.1, 1.1), (1.25, 1.25), (1.0, 1.0), (0.9, 0.9), (0.8, 0.8),
            (0.75, 0.67),  # a step of the runtime's between two of the shell's
            (0.5, 0.5), (0.33, 0.3), (0.25, 0.3),  # below the shell's first
            (1.0, 1.0), (2.0, 1.1),  # one zoom is one step
            (1.0, 1.0), (0.9, 0.9),
        ]
        for factor, shown in cases:
            with self.subTest(f"to {factor}"):
                before = len(self.zooms())
                self.fake("user_zoom", factor=factor)
                self.assertEqual(self.zooms()[before:], [] if factor == shown else [shown])
        self.probe("end-session")
        self.log.unlink(missing_ok=True)
        self.start()
        self.assertEqual(self.wait_events("zoom")[0]["factor"], 0.9)

    # --- the window's keys

    F11, ESCAPE, KEY_R, KEY_W = 0x7A, 0x1B, 0x52, 0x57
    WS_CAPTION = 0x00C00000

    def test_f11_fills_the_screen_escape_leaves_it_and_ctrl_w_closes_the_window_as_its_button(self):
        self.start()
        windowed = self.probe("main")
        # Keys the window has no use for stay the page's and the runtime's.
        for key, ctrl in [(self.ESCAPE, False), (self.KEY_W, False), (self.KEY_R, True), (self.F11, True)]:
            with self.subTest(f"{key:#x} ctrl={ctrl}"):
                self.assertEqual(self.fake("key", key=key, ctrl=ctrl), ALLOWED)
        for leave in (self.F11, self.ESCAPE):
            with self.subTest(f"in with F11, out with {leave:#x}"):
                self.assertEqual(self.fake("key", key=self.F11), HANDLED)
                full = self.probe("main")
                self.assertFalse(full["style"] & self.WS_CAPTION, full)
                work = full["work_area"]
                self.assertTrue(full["rect"][2] - full["rect"][0] >= work[2] - work[0] and
                                full["rect"][3] - full["rect"][1] >= work[3] - work[1], full)
                self.assertEqual(self.fake("key", key=leave), HANDLED)
                back = self.probe("main")
                self.assertEqual((back["rect"], back["style"]), (windowed["rect"], windowed["style"]))
        self.assertEqual(self.fake("key", key=self.KEY_W, ctrl=True), HANDLED)
        self.assertTrue(wait_until(lambda: not self.probe("main")["visible"]), "Ctrl+W left the window open")
        self.assertEqual(self.events("close"), [])

    # --- camera and microphone

    PROMPT = ("#32770", "Zorvo")

    def prompt_parts(self):
        return self.probe("children", *self.PROMPT)

    def answer_prompt(self, button):
        """Waits for Zorvo's prompt, clicks BUTTON and returns what the prompt said."""
        parts = wait_until(self.prompt_parts, timeout=10)
        self.assertTrue(parts, f"no prompt appeared: {self.events('permission')}")
        self.assertTrue(wait_until(lambda: self.probe("click", *self.PROMPT, button), timeout=5))
        self.assertTrue(wait_until(lambda: self.prompt_parts() is None, timeout=10), "the prompt stayed")
        return [part["title"] for part in parts]

    def answered(self, count):
        found = wait_until(lambda: len(self.events("permission_answered")) >= count, timeout=10)
        self.assertTrue(found, f"not answered: {self.events('permission')}")
        return self.events("permission_answered")[count - 1]

    def test_other_permissions_are_denied_without_asking(self):
        self.start()
        for kind in (NOTIFICATIONS, GEOLOCATION, MIDI, UNKNOWN_PERMISSION):
            with self.subTest(kind=kind):
                self.fake("permission", kind=kind, uri=HOME)
                self.assertEqual(self.events("permission")[-1]["state"], STATE_DENY)
                self.assertFalse(self.events("permission")[-1]["deferred"])
        self.assertIsNone(self.prompt_parts())

    def test_the_web_app_is_asked_and_the_answer_holds_for_the_run(self):
        self.start()
        self.fake("permission", kind=CAMERA, uri=HOME)
        texts = self.answer_prompt("Allow")
        self.assertIn("app.zorvo.example wants to use your camera", texts)
        self.assertEqual(self.answered(1), {"event": "permission_answered", "uri": HOME, "kind": CAMERA,
                                            "state": STATE_ALLOW, "saves_in_profile": False})
        # Asked again, the camera is the user's answer at once; the
        # microphone was never asked about.
        self.fake("permission", kind=CAMERA, uri=HOME)
        self.assertEqual(self.answered(2)["state"], STATE_ALLOW)
        self.assertIsNone(self.prompt_parts())
        self.fake("permission", kind=MICROPHONE, uri=HOME)
        self.assertIn("app.zorvo.example wants to use your microphone", self.answer_prompt("Deny"))
        self.assertEqual(self.answered(3)["state"], STATE_DENY)
        self.fake("permission", kind=MICROPHONE, uri=HOME)
        self.assertEqual(self.answered(4)["state"], STATE_DENY)
        self.assertIsNone(self.prompt_parts())

    def test_other_origins_and_frames_are_denied_without_asking(self):
        self.start()
        frame = self.fake("frame_created")
        cases = [("a foreign origin", {"uri": FOREIGN}), ("the web app in a frame", {"uri": HOME, "frame": frame}),
                 ("a foreign frame", {"uri": FOREIGN, "frame": frame}), ("no origin", {"uri": ""})]
        for count, (what, fields) in enumerate(cases, start=1):
            with self.subTest(what):
                self.fake("permission", kind=CAMERA, **fields)
                self.assertEqual(self.answered(count)["state"], STATE_DENY)
                self.assertEqual(self.events("permission")[-1]["handled"], "frame" in fields)
                self.assertIsNone(self.prompt_parts())

    def test_beside_a_frame_of_an_older_runtime_the_top_document_is_not_asked_for(self):
        self.start()
        # The frame's requests come to the view's handler, as the top
        # document's do: they cannot be told apart while it is there.
        older = self.fake("frame_created", frame3=False)
        self.fake("permission", kind=CAMERA, uri=HOME)
        self.assertEqual(self.answered(1)["state"], STATE_DENY)
        self.assertFalse(self.events("permission")[-1]["handled"])
        self.assertIsNone(self.prompt_parts())
        self.fake("frame_destroyed", frame=older)
        self.fake("permission", kind=CAMERA, uri=HOME)
        self.assertIn("app.zorvo.example wants to use your camera", self.answer_prompt("Deny"))
        self.assertEqual(self.answered(2)["state"], STATE_DENY)


if __name__ == "__main__":
    unittest.main()
