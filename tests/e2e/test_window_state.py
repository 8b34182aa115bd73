"""The window's place between runs: where the user left it (size, position,
maximized) is where it comes back at the next start; a state file that
points off the screen, is malformed, or is a folder gives the configured
geometry, and the program starts as usual. What another program of the user
puts in the file's way (a link, a pipe, a huge file) is neither followed nor
waited for nor read.
"""

import json
import os
import unittest

import harness

IDENTIFIER = "ai.zorvo.desktop"
CONFIGURED = (1280, 800)


class WindowStateTest(harness.E2ETestCase):
    def state_file(self):
        return self.home.root / ".local" / "state" / IDENTIFIER / "window-state.json"

    def saved(self):
        try:
            return json.loads(self.state_file().read_text())["main"]
        except (OSError, ValueError, KeyError):
            return None

    def place(self, wid):
        g = self.display.geometry(wid)
        return g["x"], g["y"], g["width"], g["height"]

    def settle(self, wid, want):
        """Wait until window WID is at WANT and the state file says so too."""
        harness.wait_until(lambda: self.place(wid) == want)
        self.assertEqual(self.place(wid), want)
        if not harness.wait_until(lambda: (self.saved() or {}).get("width") == want[2]
                                  and (self.saved() or {}).get("height") == want[3]):
            self.fail(f"the state file says {self.saved()}, not {want}")

    def maximized(self, wid):
        out = self.display.run(["xprop", "-id", str(wid), "_NET_WM_STATE"], check=False).stdout
        return "_NET_WM_STATE_MAXIMIZED_VERT" in out and "_NET_WM_STATE_MAXIMIZED_HORZ" in out

    def test_a_moved_and_resized_window_comes_back_there(self):
        program = self.start_program()
        wid = self.wait_for_window(program)
        self.assertEqual(self.place(wid)[2:], CONFIGURED)
        self.display.run(["xdotool", "windowsize", str(wid), "1000", "700"])
        self.display.run(["xdotool", "windowmove", str(wid), "200", "150"])
        harness.wait_until(lambda: self.place(wid)[2:] == (1000, 700) and self.place(wid)[0] != 0)
        left = self.place(wid)
        self.settle(wid, left)
        self.stop_program(program)
        self.assertEqual(self.saved()["width"], 1000)
        self.assertFalse(self.saved()["maximized"])
        self.assertEqual([p.name for p in self.state_file().parent.iterdir()], ["window-state.json"],
                         "a temporary file stayed behind")

        again = self.start_program()
        wid = self.wait_for_window(again)
        harness.wait_until(lambda: self.place(wid) == left)
        self.assertEqual(self.place(wid), left, self.diagnostics(again))
        self.stop_program(again)

    def test_a_maximized_window_starts_maximized_and_unmaximizes_to_its_size(self):
        program = self.start_program()
        wid = self.wait_for_window(program)
        self.display.run(["xdotool", "windowsize", str(wid), "900", "650"])
        harness.wait_until(lambda: self.place(wid)[2:] == (900, 650))
        self.settle(wid, self.place(wid))
        self.display.run(["wmctrl", "-i", "-r", hex(wid), "-b", "add,maximized_vert,maximized_horz"])
        if not harness.wait_until(lambda: (self.saved() or {}).get("maximized") is True):
            self.fail(f"the state file says {self.saved()}, not maximized")
        self.stop_program(program)
        self.assertEqual((self.saved()["width"], self.saved()["height"]), (900, 650))

        again = self.start_program()
        wid = self.wait_for_window(again)
        harness.wait_until(lambda: self.maximized(wid))
        self.assertTrue(self.maximized(wid), "the window did not start maximized")
        self.display.run(["wmctrl", "-i", "-r", hex(wid), "-b", "remove,maximized_vert,maximized_horz"])
        harness.wait_until(lambda: self.place(wid)[2:] == (900, 650))
        self.assertEqual(self.place(wid)[2:], (900, 650))
        self.stop_program(again)

    def test_a_bad_state_gives_the_configured_geometry(self):
        cases = {
            "off every monitor": json.dumps({"main": {"x": 5000, "y": 3000, "width": 1000, "height": 700}}),
            "mostly off the screen": json.dumps({"main": {"x": 1500, "y": 800, "width": 1000, "height": 700}}),
            "smaller than the minimum": json.dumps({"main": {"x": 10, "y": 10, "width": 300, "height": 200}}),
            "malformed": '{"main": {"x": 10, "y": ',
            "not text": "\udcff\udcfe\x00\x00",
            "a folder": None,
        }
        for what, text in cases.items():
            with self.subTest(what):
                self.home = harness.Home(self.workdir / f"home-{len(self.programs)}")
                self.state_file().parent.mkdir(parents=True)
                if text is None:
                    (self.state_file() / "inside").mkdir(parents=True)
                else:
                    self.state_file().write_bytes(text.encode("utf-8", "surrogateescape"))
                program = self.start_program()
                wid = self.wait_for_window(program)
                x, y, width, height = self.place(wid)
                self.assertEqual((width, height), CONFIGURED, self.diagnostics(program))
                self.assertTrue(0 <= x < 1920 - width + 1 and 0 <= y < 1080, (x, y))
                self.assertFalse(self.maximized(wid))
                self.stop_program(program)

    def test_a_link_in_the_files_way_leaves_its_target_as_it_was(self):
        for name in ("window-state.json", "window-state.json.new"):
            with self.subTest(name):
                self.home = harness.Home(self.workdir / f"home-link-{name}")
                self.state_file().parent.mkdir(parents=True)
                target = self.home.root / "precious.txt"
                target.write_text("the user's own")
                link = self.state_file().parent / name
                link.symlink_to(target)
                program = self.start_program()
                wid = self.wait_for_window(program)
                self.display.run(["xdotool", "windowsize", str(wid), "1000", "700"])
                harness.wait_until(lambda: self.place(wid)[2:] == (1000, 700), 5)
                self.settle(wid, self.place(wid))
                self.stop_program(program)
                self.assertEqual(target.read_text(), "the user's own")
                self.assertFalse(self.state_file().is_symlink())
                self.assertEqual(self.saved()["width"], 1000)

    def test_pipes_in_the_files_way_block_nothing(self):
        self.state_file().parent.mkdir(parents=True)
        os.mkfifo(self.state_file())
        os.mkfifo(str(self.state_file()) + ".new")
        program = self.start_program()
        wid = self.wait_for_window(program)
        self.assertEqual(self.place(wid)[2:], CONFIGURED)
        # The window follows the user and is saved (the pipe replaced, never
        # opened here: that would wait), and a second start still hands over.
        self.display.run(["xdotool", "windowsize", str(wid), "1000", "700"])
        harness.wait_until(lambda: self.place(wid)[2:] == (1000, 700), 5)
        if not harness.wait_until(lambda: self.state_file().is_file(), 10):
            self.fail("the window's place was not saved" + self.diagnostics(program))
        self.assertEqual(self.saved()["width"], 1000)
        second = self.start_program()
        self.assertEqual(second.wait(), 0, self.diagnostics(second))
        self.assertTrue(program.running())
        self.assertEqual(program.terminate(), 0, self.diagnostics(program))
        self.assertIn("Ignoring the saved window state: ", program.stderr)
        self.assertIn("is not a regular file", program.stderr)

    def test_a_huge_file_is_ignored_in_words_and_not_read(self):
        self.state_file().parent.mkdir(parents=True)
        saved = json.dumps({"main": {"x": 100, "y": 100, "width": 1000, "height": 700}})
        with open(self.state_file(), "w") as out:
            out.write(saved)
            out.truncate(50 * 1024 * 1024)
        program = self.start_program()
        wid = self.wait_for_window(program)
        self.assertEqual(self.place(wid)[2:], CONFIGURED, self.diagnostics(program))
        self.stop_program(program)
        said = [line for line in program.stderr.splitlines() if "window state" in line]
        self.assertEqual(len(said), 1, program.stderr)
        self.assertIn("is larger than 65536 bytes", said[0])


if __name__ == "__main__":
    unittest.main()
