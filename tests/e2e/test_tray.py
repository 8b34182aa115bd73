"""Tray presence as a user meets it: the tray item and its menu, revealing
the window from the tray, quitting from the menu, and close-to-tray keeping
the page as it was.
"""

import unittest

from gi.repository import Gio, GLib

import harness

ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"

# The page keeps a value in memory only; a reload would lose it.
REMEMBER = """
window.zorvoE2EValue = window.zorvoE2EValue || Math.random().toString(36).slice(2);
zorvoDemo.report({name: 'loaded', value: window.zorvoE2EValue});
window.addEventListener('focus', () => zorvoDemo.report({name: 'focused', value: window.zorvoE2EValue}));
"""


class TrayHostTestCase(harness.E2ETestCase):
    """A desktop with a tray host (the harness's watcher) for the class, and
    the calls a host makes of the item and its menu."""

    tray_host = True

    def setUp(self):
        super().setUp()
        self.conn = self.bus.connect()
        self.addCleanup(self.conn.close_sync, None)

    def call(self, name, path, iface, method, args=None, reply=None):
        return self.conn.call_sync(name, path, iface, method, args,
                                   GLib.VariantType(reply) if reply else None,
                                   Gio.DBusCallFlags.NONE, 5000, None)

    def start_with_tray(self, script=REMEMBER, env=None):
        program = self.start_program(script, env=env)
        wid = self.wait_for_window(program)
        item = self.watcher.wait_for_item()
        if item is None:
            self.fail("no tray item registered with the watcher" + self.diagnostics(program))
        return program, wid, item

    def menu_items(self, item):
        """[(dbusmenu id, label)] of the item's menu, top to bottom."""
        name, path = item
        menu_path = self.call(name, path, "org.freedesktop.DBus.Properties", "Get",
                              GLib.Variant("(ss)", (ITEM_IFACE, "Menu")), "(v)").unpack()[0]
        _, layout = self.call(name, menu_path, MENU_IFACE, "GetLayout",
                              GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()
        _, _, children = layout
        return menu_path, [(child[0], child[1].get("label")) for child in children]

    def click_menu(self, item, label, timestamp=0):
        name, _ = item
        menu_path, entries = self.menu_items(item)
        ident = next(i for i, text in entries if text == label)
        self.call(name, menu_path, MENU_IFACE, "Event",
                  GLib.Variant("(isvu)", (ident, "clicked", GLib.Variant("s", ""), timestamp)))


class TrayTest(TrayHostTestCase):
    def test_the_item_registers_with_a_tooltip_and_a_two_item_menu(self):
        program, _, item = self.start_with_tray()
        name, path = item
        tooltip = self.call(name, path, "org.freedesktop.DBus.Properties", "Get",
                            GLib.Variant("(ss)", (ITEM_IFACE, "ToolTip")), "(v)").unpack()[0]
        self.assertEqual(tooltip[2], "Zorvo")
        pixmaps = self.call(name, path, "org.freedesktop.DBus.Properties", "Get",
                            GLib.Variant("(ss)", (ITEM_IFACE, "IconPixmap")), "(v)").unpack()[0]
        self.assertEqual([(w, h) for w, h, _ in pixmaps], [(16, 16), (22, 22), (24, 24), (32, 32), (48, 48)])
        self.assertEqual([label for _, label in self.menu_items(item)[1]], ["Show Zorvo", "Quit Zorvo"])
        self.stop_program(program)

    def test_close_hides_and_activate_reveals_the_same_page(self):
        program, wid, item = self.start_with_tray()
        value = self.expect_report("loaded")["value"]
        self.hide_window(program, wid)
        self.assertTrue(program.running())
        self.assertTrue(self.display.exists(wid), "the window was destroyed, not hidden")
        # The tray item is still there while the window is hidden.
        self.assertEqual(self.menu_items(item)[1][0][1], "Show Zorvo")

        self.focus_elsewhere()
        self.call(*item, ITEM_IFACE, "Activate", GLib.Variant("(ii)", (0, 0)))
        self.expect_window_shown(program, wid)
        self.expect_focused(program, wid)
        loads = [r for r in self.server.reports if r.get("name") == "loaded"]
        self.assertEqual([r["value"] for r in loads], [value], "the page was loaded again")
        self.stop_program(program)

    def test_show_from_the_menu_reveals_the_window(self):
        program, wid, item = self.start_with_tray()
        self.hide_window(program, wid)
        self.focus_elsewhere()
        self.click_menu(item, "Show Zorvo")
        self.expect_window_shown(program, wid)
        self.expect_focused(program, wid)
        self.stop_program(program)

    def test_a_reveal_brings_a_window_behind_another_to_the_front_with_the_focus(self):
        program, wid, item = self.start_with_tray()
        reveals = {
            "activate": lambda: self.call(*item, ITEM_IFACE, "Activate", GLib.Variant("(ii)", (0, 0))),
            "show": lambda: self.click_menu(item, "Show Zorvo"),
        }
        for name, reveal in reveals.items():
            with self.subTest(reveal=name):
                # Still shown, but the user works in another program.
                self.focus_elsewhere()
                reveal()
                self.expect_focused(program, wid)
        self.stop_program(program)

    def test_quit_from_the_menu_ends_with_status_0_even_when_hidden(self):
        program, wid, item = self.start_with_tray()
        self.hide_window(program, wid)
        self.click_menu(item, "Quit Zorvo")
        status = program.wait()
        self.assertEqual(status, 0, self.diagnostics(program))
        self.assert_quiet(program)

    def test_a_moved_window_comes_back_where_it_was(self):
        program, wid, item = self.start_with_tray()
        self.display.run(["xdotool", "windowmove", str(wid), "300", "200"])
        harness.wait_until(lambda: self.display.geometry(wid)["x"] not in (0, None))
        before = self.display.geometry(wid)
        self.hide_window(program, wid)
        self.call(*item, ITEM_IFACE, "Activate", GLib.Variant("(ii)", (0, 0)))
        self.expect_window_shown(program, wid)
        harness.wait_until(lambda: self.display.geometry(wid)["x"] == before["x"])
        after = self.display.geometry(wid)
        self.assertEqual([after[k] for k in ("x", "y", "width", "height")],
                         [before[k] for k in ("x", "y", "width", "height")])
        self.stop_program(program)

    def test_a_maximized_window_comes_back_maximized(self):
        program, wid, item = self.start_with_tray()
        self.display.run(["wmctrl", "-i", "-r", hex(wid), "-b", "add,maximized_vert,maximized_horz"])
        harness.wait_until(lambda: self.display.geometry(wid)["width"] > 1280)
        maximized = self.display.geometry(wid)["width"]
        self.assertGreater(maximized, 1280)
        self.hide_window(program, wid)
        self.call(*item, ITEM_IFACE, "Activate", GLib.Variant("(ii)", (0, 0)))
        self.expect_window_shown(program, wid)
        harness.wait_until(lambda: self.display.geometry(wid)["width"] == maximized)
        self.assertEqual(self.display.geometry(wid)["width"], maximized)
        self.stop_program(program)


if __name__ == "__main__":
    unittest.main()
