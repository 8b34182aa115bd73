"""How Zorvo meets the desktop around it: the installed desktop entry it
never hides, the way back to a minimized window, the tokens and times a
reveal is raised with, its icons at every size, and the desktop's dark
style followed as the user switches it.
"""

import os
import pathlib
import shutil
import unittest

from gi.repository import GLib

import harness
from test_tray import ITEM_IFACE, TrayHostTestCase

ENTRY = "ai.zorvo.desktop.desktop"
REPO = pathlib.Path(__file__).resolve().parent.parent.parent

# Tells each change of the page's preferred color scheme.
SCHEME = """
const dark = matchMedia('(prefers-color-scheme: dark)');
const tell = () => zorvoDemo.report({name: 'scheme', dark: dark.matches});
dark.addEventListener('change', tell);
tell();
"""


class DesktopTestCase(TrayHostTestCase):
    def item_property(self, item, name):
        return self.call(*item, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (ITEM_IFACE, name)), "(v)").unpack()[0]

    def activate(self, item, token=None):
        if token is not None:
            self.call(*item, ITEM_IFACE, "ProvideXdgActivationToken", GLib.Variant("(s)", (token,)))
        self.call(*item, ITEM_IFACE, "Activate", GLib.Variant("(ii)", (0, 0)))

    def xprop(self, wid, name):
        out = self.display.run(["xprop", "-id", str(wid), name], check=False).stdout
        return out.split("=", 1)[1].strip() if "=" in out else None

    def user_time(self, wid):
        value = self.xprop(wid, "_NET_WM_USER_TIME")
        return int(value) if value else None

    def startup_id(self, wid):
        value = self.xprop(wid, "_NET_STARTUP_ID")
        return value.strip('"') if value else None

    def wm_state(self, wid):
        """The window's ICCCM state: 1 normal, 3 minimized (iconic), 0 withdrawn."""
        out = self.display.run(["xprop", "-id", str(wid), "WM_STATE"], check=False).stdout
        return 3 if "Iconic" in out else 1 if "Normal" in out else 0

    def minimize(self, wid):
        self.display.run(["xdotool", "windowminimize", "--sync", str(wid)])
        self.assertTrue(harness.wait_until(lambda: self.wm_state(wid) == 3, 5), "the window did not minimize")

    def icon_sizes(self, wid):
        """The sizes of the window's icons, from its _NET_WM_ICON (width, height, pixels...)."""
        out = self.display.run(["xprop", "-notype", "-id", str(wid), "32c", "_NET_WM_ICON"],
                               check=False).stdout
        if "=" not in out:
            return []
        values = [int(v) for v in out.split("=", 1)[1].replace("\n", "").split(",") if v.strip()]
        sizes = []
        while len(values) >= 2:
            width, height = values[0], values[1]
            sizes.append((width, height))
            values = values[2 + width * height:]
        return sizes


class MinimizedTest(DesktopTestCase):
    def test_every_reveal_brings_a_minimized_window_back(self):
        program, wid, item = self.start_with_tray()
        reveals = {
            "tray icon": lambda: self.activate(item),
            "Show Zorvo": lambda: self.click_menu(item, "Show Zorvo"),
            "second start": lambda: self.assertEqual(self.start_program().wait(), 0),
        }
        for name, reveal in reveals.items():
            with self.subTest(reveal=name):
                self.focus_elsewhere()
                self.minimize(wid)
                reveal()
                if not harness.wait_until(lambda: self.wm_state(wid) == 1, 10):
                    self.fail(f"WM_STATE {self.wm_state(wid)} after the reveal" + self.diagnostics(program))
                self.expect_focused(program, wid)
        # Hidden to the tray while minimized: it comes back restored too.
        self.minimize(wid)
        self.display.request_close(wid)
        self.assertTrue(harness.wait_until(lambda: self.wm_state(wid) == 0, 5), "the window did not hide")
        self.activate(item)
        self.assertTrue(harness.wait_until(lambda: self.wm_state(wid) == 1, 10),
                        f"WM_STATE {self.wm_state(wid)} after the reveal")
        self.expect_focused(program, wid)
        self.stop_program(program)


class RevealTimeTest(DesktopTestCase):
    def test_the_hosts_token_and_the_menus_time_raise_the_window(self):
        program, wid, item = self.start_with_tray()
        self.focus_elsewhere()
        self.activate(item, "zorvo-e2e-tray token_TIME4000")
        harness.wait_until(lambda: self.startup_id(wid) == "zorvo-e2e-tray token_TIME4000", 10)
        self.assertEqual(self.startup_id(wid), "zorvo-e2e-tray token_TIME4000")
        self.assertEqual(self.user_time(wid), 4000)

        # A menu click that came with no token: its own time is the user's.
        self.focus_elsewhere()
        self.click_menu(item, "Show Zorvo", timestamp=5000)
        harness.wait_until(lambda: self.user_time(wid) == 5000, 10)
        self.assertEqual(self.user_time(wid), 5000)

        # A token is for one activation only; without one the reveal is
        # stamped with the server's time now, after the other window's.
        self.focus_elsewhere()
        before = self.user_time(wid)
        self.activate(item)
        harness.wait_until(lambda: self.user_time(wid) not in (before, 5000), 10)
        self.assertGreater(self.user_time(wid), 5000)
        self.expect_focused(program, wid)
        self.stop_program(program)

    def test_a_second_start_on_x11_takes_its_startup_id_over_a_stale_wayland_token(self):
        program, wid, _ = self.start_with_tray()
        self.hide_window(program, wid)
        second = self.start_program(env={"XDG_ACTIVATION_TOKEN": "stale-wayland-token",
                                         "DESKTOP_STARTUP_ID": "kwin-second start_TIME6000"})
        self.assertEqual(second.wait(), 0, self.diagnostics(second))
        self.expect_window_shown(program, wid)
        harness.wait_until(lambda: self.startup_id(wid) == "kwin-second start_TIME6000", 10)
        self.assertEqual(self.startup_id(wid), "kwin-second start_TIME6000")
        self.expect_focused(program, wid)
        self.stop_program(program)


class IconTest(DesktopTestCase):
    def install_theme_icons(self):
        """The package's hicolor icons, where the desktop's icon theme finds them."""
        share = self.home.root / "system-share"
        shutil.copytree(REPO / "icons" / "hicolor", share / "icons" / "hicolor")
        return {"XDG_DATA_DIRS": f"{share}:/usr/local/share:/usr/share"}

    def test_the_tray_item_is_named_from_the_theme_and_drawn_at_every_tray_size(self):
        program, _, item = self.start_with_tray()
        self.assertEqual(self.item_property(item, "IconName"), "ai.zorvo.desktop")
        pixmaps = self.item_property(item, "IconPixmap")
        self.assertEqual([(w, h, len(data)) for w, h, data in pixmaps],
                         [(s, s, s * s * 4) for s in (16, 22, 24, 32, 48)])
        self.stop_program(program)

    def test_the_window_carries_the_themes_icons_up_to_256(self):
        program, wid, _ = self.start_with_tray(env=self.install_theme_icons())
        sizes = [(s, s) for s in (16, 22, 24, 32, 48, 64, 128, 256)]
        harness.wait_until(lambda: self.icon_sizes(wid) == sizes, 10)
        self.assertEqual(self.icon_sizes(wid), sizes)
        self.stop_program(program)

    def test_without_the_theme_the_window_carries_the_built_in_icon(self):
        program, wid, _ = self.start_with_tray()
        harness.wait_until(lambda: self.icon_sizes(wid), 10)
        self.assertEqual(self.icon_sizes(wid), [(32, 32)])
        self.stop_program(program)


class DesktopEntryTest(DesktopTestCase):
    def installed_entry(self, program_path):
        share = self.home.root / "system-share"
        (share / "applications").mkdir(parents=True)
        text = (REPO / "packaging" / "linux" / ENTRY).read_text()
        text = text.replace("Exec=zorvo-desktop %u", f"Exec={program_path} %u")
        (share / "applications" / ENTRY).write_text(text)
        return {"XDG_DATA_DIRS": f"{share}:/usr/local/share:/usr/share"}

    def test_an_installed_entry_for_this_program_is_not_hidden_by_one_of_the_users(self):
        user_entry = self.home.data / "applications" / ENTRY
        # What an older version wrote at every start.
        user_entry.write_text("[Desktop Entry]\nType=Application\nName=Zorvo\n"
                              f"Exec={self.binary} %u\nIcon=ai.zorvo.desktop\nTerminal=false\n"
                              "MimeType=x-scheme-handler/zorvo;\n")
        program, wid, _ = self.start_with_tray(env=self.installed_entry(self.binary))
        harness.wait_until(lambda: not user_entry.exists(), 10)
        self.assertFalse(user_entry.exists(), "the user's entry still hides the installed one")
        mimeapps = (self.home.config / "mimeapps.list").read_text()
        self.assertIn(f"x-scheme-handler/zorvo={ENTRY};", mimeapps)
        self.stop_program(program)

    def test_without_an_installed_entry_the_users_says_what_the_installed_one_would(self):
        user_entry = self.home.data / "applications" / ENTRY
        program, _, _ = self.start_with_tray(env=self.installed_entry("/usr/bin/another-zorvo"))
        harness.wait_until(user_entry.exists, 10)
        text = user_entry.read_text()
        for line in ("StartupNotify=true", "StartupWMClass=zorvo-desktop", "Categories=Network;",
                     "MimeType=x-scheme-handler/zorvo;"):
            self.assertIn(line + "\n", text)
        self.stop_program(program)


class DarkStyleTest(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.portal = harness.SettingsPortal(self.bus, scheme=1).start()
        self.addCleanup(self.portal.stop)

    def schemes(self):
        return [r["dark"] for r in self.server.reports if r.get("name") == "scheme"]

    def expect_scheme(self, dark, count):
        if not harness.wait_until(lambda: len(self.schemes()) >= count, 15):
            self.fail(f"the page heard {self.schemes()}, not {count} schemes" + self.diagnostics())
        self.assertEqual(self.schemes()[count - 1], dark, self.schemes())

    def theme_variant(self, wid):
        return (self.xprop(wid, "_GTK_THEME_VARIANT") or "").strip('"')

    def test_the_page_and_the_title_bar_follow_the_desktops_style_live(self):
        program, wid, _ = self.start_with_tray(SCHEME)
        harness.wait_until(lambda: self.schemes() and self.schemes()[-1], 15)
        self.assertTrue(self.schemes()[-1], f"the page is not dark: {self.schemes()}" + self.diagnostics(program))
        self.assertEqual(self.theme_variant(wid), "dark")
        heard = len(self.schemes())

        self.portal.set_scheme(2)
        self.expect_scheme(False, heard + 1)
        harness.wait_until(lambda: self.theme_variant(wid) != "dark", 10)
        self.assertNotEqual(self.theme_variant(wid), "dark")

        # Another program's signal is not the portal's: the page stays light
        # until the portal itself says dark.
        other = self.bus.connect()
        other.emit_signal(None, harness.SettingsPortal.PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                          GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme",
                                                 GLib.Variant("u", 1))))
        other.flush_sync(None)
        self.portal.set_scheme(2)
        self.portal.set_scheme(1)
        self.expect_scheme(True, heard + 2)
        self.assertEqual(self.schemes()[heard:], [False, True])
        self.assertEqual(self.theme_variant(wid), "dark")
        other.close_sync(None)
        self.stop_program(program)


if __name__ == "__main__":
    unittest.main()
