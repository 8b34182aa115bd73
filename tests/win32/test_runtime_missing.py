"""The Windows program where the WebView2 runtime is missing, as a user meets it.

Wine has no WebView2 runtime: a program built with the WebView2 SDK, its
loader beside it, finds none there, as on a Windows machine without the
runtime. The program must say so in its task dialog before any window of
its own exists, and end once the user has closed it. A copy of the program
in a folder without the loader meets the loader's absence.

One Wine suite for the module: its own prefix, wineserver and display
(Xvfb + openbox). Settings come from the environment, which the ctest
registration fills in:

    ZORVO_BINARY        zorvo-desktop.exe built with the SDK, without the stand-in web view
    ZORVO_WIN32_PROBE   zorvo-win32-probe.exe
    ZORVO_WINE_STATE    folder for the suite's prefix and TMPDIR

Run with Debian's interpreter:  /usr/bin/python3 -m unittest -v test_runtime_missing
"""

import json
import os
import pathlib
import shutil
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "wine"))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402

BINARY = pathlib.Path(os.environ.get("ZORVO_BINARY", "zorvo-desktop.exe")).resolve()
PROBE = pathlib.Path(os.environ.get("ZORVO_WIN32_PROBE", "zorvo-win32-probe.exe")).resolve()
STATE = pathlib.Path(os.environ.get("ZORVO_WINE_STATE", tempfile.gettempdir() + "/zorvo-runtime-missing-wine"))
TIMEOUT = 30

DOWNLOAD_PAGE = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/#download-section"
# The dialog's content as Wine's SysLink control holds it: with its markup.
DIALOG_TEXT = ("Could not find the WebView2 Runtime.\n\n"
               f'Make sure it is installed or download it from <A HREF="{DOWNLOAD_PAGE}">{DOWNLOAD_PAGE}</A>\n\n'
               "You may have it installed on another user account, but it is not available for this one.")
DIALOG = ("#32770", "Error")
# What the program would make once past its start: the window main, the
# tray's window; the hand-off window comes before and may exist.
PROGRAM_WINDOWS = {"zorvo-window", "zorvo-tray"}


class ShippingProgramTest(unittest.TestCase):
    """The program as shipped holds none of the testing build's stand-in web view."""

    def test_holds_no_stand_in_web_view(self):
        image = BINARY.read_bytes()

        def holds(text):
            return text.encode("utf-16-le") in image or text.encode() in image

        # The WebView2 view's own message window class: the search finds the
        # program's wide texts.
        self.assertTrue(holds("ZorvoWebView2Messages"))
        for marker in ("ZORVO_STAND_IN_LOG", "zorvo-stand-in-web-view"):
            self.assertFalse(holds(marker), marker)


class RuntimeMissingTest(harness.DesktopTestCase):
    state = STATE

    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="test-", dir=self.suite.tmp))
        self.program = None
        self.opened.unlink(missing_ok=True)
        self.assertIsNone(self.dialog_parts(), "a dialog from an earlier test is still open")

    def tearDown(self):
        if self.program is not None:
            self.program.kill()
        wait_until(lambda: self.dialog_parts() is None)
        shutil.rmtree(self.work, ignore_errors=True)

    def probe(self, *args):
        result = self.suite.run([PROBE, *args])
        self.assertEqual(result.returncode, 0, f"probe {args}: {result.stderr}")
        return json.loads(result.stdout)

    def dialog_parts(self):
        """The open dialog's child windows, or None while there is none."""
        return self.probe("children", *DIALOG)

    def dialog_visible(self):
        return any((w["class"], w["title"]) == DIALOG and w["visible"] for w in self.probe("windows"))

    def dialog_shown(self, exe, cwd=None, env=None):
        """Start EXE; once its dialog shows, with all its parts made, return them."""
        self.program = self.suite.spawn([exe], cwd=cwd, env=env)
        wait_until(lambda: self.dialog_visible() or not self.program.running())
        self.assertTrue(self.program.running(), f"ended without a dialog: {self.program.output().stderr}")
        return self.dialog_parts()

    def press_on_dialog(self, *keys):
        display = self.suite.display
        ids = wait_until(lambda: display.windows(name="^Error$"))
        self.assertTrue(ids, "the desktop shows no window titled Error")
        display.run(["xdotool", "windowactivate", "--sync", str(ids[0])])
        display.run(["xdotool", "key", "--delay", "100", *keys])

    def ended(self):
        result = self.program.wait(TIMEOUT)
        self.assertNotEqual(result.returncode, 0, result.stderr)
        return result

    def assert_nothing_of_the_program_shown(self):
        made = {w["class"] for w in self.probe("windows")} & PROGRAM_WINDOWS
        self.assertEqual(made, set(), "windows of the program exist beside the dialog")

    def assert_setup_never_ran(self):
        # The setup hook's first step registers the scheme.
        query = self.suite.run(["reg", "query", r"HKCU\Software\Classes\zorvo"])
        self.assertNotEqual(query.returncode, 0, query.stdout)

    # ---

    def test_runtime_not_found_shows_the_dialog_then_ends_as_a_failed_setup(self):
        # Wine reports the Common-Controls assembly it loads; the manifest
        # asks for version 6, which the task dialog needs.
        parts = self.dialog_shown(BINARY, env={"WINEDEBUG": "+loaddll"})
        self.assertIn(DIALOG_TEXT, [p["title"] for p in parts if p["class"] == "SysLink"])
        self.assertIn("OK", [p["title"] for p in parts if p["class"] == "Button"])
        # The error icon: a picture, no text.
        self.assertTrue([p for p in parts if p["class"] == "Static" and p["title"] == ""], parts)
        self.assert_nothing_of_the_program_shown()

        self.press_on_dialog("Return")
        result = self.ended()
        self.assertIn("Failed to setup app: cannot find the WebView2 runtime: ", result.stderr)
        self.assertIn("(os error 2)\n", result.stderr)
        self.assertRegex(result.stderr, r"(?i)Loaded .*winsxs\\\\amd64_microsoft\.windows\.common-controls_"
                                        r"6595b64144ccf1df_6\.[^\\]*\\\\comctl32\.dll")
        self.assert_setup_never_ran()

    def test_loader_absent_beside_the_program_is_the_runtime_missing(self):
        # A copy of the program alone in its folder, started from the build
        # folder that holds a loader: the one found in the current directory
        # or on the search path is never taken.
        alone = self.work / BINARY.name
        shutil.copy2(BINARY, alone)
        self.assertTrue((BINARY.parent / "WebView2Loader.dll").exists())
        parts = self.dialog_shown(alone, cwd=BINARY.parent)
        self.assertIn(DIALOG_TEXT, [p["title"] for p in parts if p["class"] == "SysLink"])
        self.assert_nothing_of_the_program_shown()

        self.press_on_dialog("Return")
        result = self.ended()
        self.assertRegex(result.stderr, r"Failed to setup app: cannot load .*\\WebView2Loader\.dll: .*\(os error 126\)\n")
        self.assert_setup_never_ran()

    def test_the_link_opens_the_download_page_in_the_default_browser(self):
        self.dialog_shown(BINARY)
        # The link comes after the OK button in the tab order.
        self.press_on_dialog("Tab", "Return")
        self.assertTrue(wait_until(lambda: self.opened.exists() and self.opened.read_text()),
                        "the default browser was not asked to open anything")
        self.assertEqual(self.opened.read_text(), DOWNLOAD_PAGE + "\n")
        # Still open: only closing it ends the program.
        self.assertIsNotNone(self.dialog_parts())
        self.press_on_dialog("shift+Tab", "Return")
        self.ended()


if __name__ == "__main__":
    unittest.main()
