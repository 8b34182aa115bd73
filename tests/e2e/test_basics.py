"""What an installed web app is expected to do as a browser would: links to
other sites that the window never fetches, the notification permission, the
window's title, the usual keys, the right-click menu and a quit that lets
the page save.

See harness.py for the desktop these run on.
"""

import json
import os
import pathlib
import subprocess
import unittest

import harness
import serve
import test_tray

# Links at fixed places, and a heartbeat that tells the test that the page
# is still the same one (its random id) and still running.
LINKS = """
(() => {
  const box = document.createElement('div');
  box.style = 'position:fixed;left:0;top:0;padding:20px;background:#fff;z-index:99;font-size:24px';
  box.innerHTML = `
    <p><a id="other" href="%(other)s/single-use?token=1">other site</a></p>
    <p><a id="unreachable" href="https://127.0.0.1:1/gone">unreachable</a></p>
    <p><a id="inside" href="/?inside=1">inside</a></p>`;
  document.body.append(box);
  const id = Math.random().toString(36).slice(2);
  const rect = (name) => {
    const r = document.getElementById(name).getBoundingClientRect();
    return {x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2)};
  };
  let beat = 0;
  setInterval(() => zorvoDemo.report({name: 'beat', id, beat: ++beat, href: location.href}), 300);
  zorvoDemo.report({name: 'links', id, other: rect('other'), unreachable: rect('unreachable'),
                    inside: rect('inside'), href: location.href});
})();
"""

# What the page sees before it asks, and after.
PERMISSION = """
(async () => {
  const query = async () => (await navigator.permissions.query({name: 'notifications'})).state;
  const start = {permission: Notification.permission, query: await query()};
  const answer = await Notification.requestPermission();
  zorvoDemo.report({name: 'permission', start, answer,
                    after: {permission: Notification.permission, query: await query()}});
})();
"""


class BasicsTestCase(harness.E2ETestCase):
    def click_in_page(self, wid, point, button=1):
        g = self.display.geometry(wid)
        self.display.click(g["x"] + point["x"], g["y"] + point["y"], button)

    def keys(self, wid, *keys):
        self.display.run(["xdotool", "windowactivate", "--sync", str(wid)], check=False)
        self.display.run(["xdotool", "key", "--clearmodifiers", *keys])

    def expect_same_page(self, page_id):
        """A heartbeat sent from now on comes from the page with PAGE_ID."""
        beat = self.expect_report("beat", start=len(self.server.reports))
        self.assertEqual(beat["id"], page_id, "the page was replaced" + self.diagnostics())
        return beat


class OtherSiteTestCase(BasicsTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        _, cert_dir, host, _ = harness._settings()
        cls.other = serve.DemoServer(os.path.join(cert_dir, "cert.pem"), os.path.join(cert_dir, "key.pem"),
                                     host, 0)
        cls.other.start()
        cls._stack.append(cls.other.stop)

    def setUp(self):
        super().setUp()
        self.other.reset()
        self.other.connections = 0


class LinkTest(OtherSiteTestCase):
    def start_on_links(self):
        program = self.start_program(LINKS % {"other": self.other.origin})
        wid = self.wait_for_window(program)
        return program, wid, self.expect_report("links")

    def test_a_click_to_another_site_reaches_only_the_browser(self):
        program, wid, where = self.start_on_links()
        self.click_in_page(wid, where["other"])
        url = self.other.origin + "/single-use?token=1"
        self.expect_opened(url)
        self.expect_same_page(where["id"])
        self.assertEqual(self.home.opened_urls().count(url), 1)
        # The engine may open a connection ahead of its navigation, which
        # carries nothing of the address.
        self.assertEqual(self.other.requests, [], "the other site heard from Zorvo")
        self.stop_program(program)

    def test_open_link_in_the_menu_follows_the_same_rule(self):
        program, wid, where = self.start_on_links()
        for name, url in (("other", self.other.origin + "/single-use?token=1"),
                          ("unreachable", "https://127.0.0.1:1/gone")):
            with self.subTest(link=name):
                self.click_in_page(wid, where[name], button=3)
                # "Open Link" is the menu's first item on a link.
                self.display.run(["xdotool", "sleep", "0.5", "key", "Down", "Return"])
                self.expect_opened(url)
                self.expect_same_page(where["id"])
                self.assertEqual(self.home.opened_urls().count(url), 1)
        self.assertEqual(self.other.connections, 0, "the other site heard from Zorvo" + self.diagnostics())
        self.stop_program(program)

    def test_a_link_within_the_web_app_opens_in_the_window(self):
        program, wid, where = self.start_on_links()
        self.click_in_page(wid, where["inside"])
        self.expect_request("/?inside=1")
        self.assertEqual(self.expect_report("links", start=1)["href"], self.server.origin + "/?inside=1")
        self.assertEqual(self.home.opened_urls(), [])
        self.stop_program(program)


class PermissionTestCase(BasicsTestCase):
    def permission_seen(self, env=None):
        program = self.start_program(PERMISSION, env=env)
        self.wait_for_window(program)
        report = self.expect_report("permission")
        self.stop_program(program)
        return report



class PermissionTest(PermissionTestCase):
    def test_with_a_notification_service_the_page_starts_granted(self):
        report = self.permission_seen()
        self.assertEqual(report["start"], {"permission": "granted", "query": "granted"})
        self.assertEqual(report["answer"], "granted")
        self.assertEqual(report["after"], {"permission": "granted", "query": "granted"})


# A session bus that starts no service on demand, as the desktop's own bus
# would start Debian's notification daemon.
BARE_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>LISTEN</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class BareBus(harness.SessionBus):
    def start(self):
        config = pathlib.Path(self.runtime_dir) / "bare-bus.conf"
        config.write_text(BARE_BUS_CONFIG.replace("LISTEN", f"unix:dir={self.runtime_dir}"))
        self.proc, self.address = harness._spawn_reporting(
            lambda fd: ["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                        f"--print-address={fd}"],
            "dbus-daemon")
        return self


class NoNotificationServiceTest(PermissionTestCase):
    def test_without_a_notification_service_the_page_starts_denied(self):
        runtime = pathlib.Path(self.home.root) / "bare-bus"
        runtime.mkdir(mode=0o700)
        bus = BareBus(runtime).start()
        self.addCleanup(bus.stop)
        report = self.permission_seen({"DBUS_SESSION_BUS_ADDRESS": bus.address})
        self.assertEqual(report["start"], {"permission": "denied", "query": "denied"})
        self.assertEqual(report["answer"], "denied")
        self.assertEqual(report["after"], {"permission": "denied", "query": "denied"})


# The title takes the step that the server's /step names, as the test moves
# it on.
TITLES = """
(() => {
  const steps = ['(3) Inbox', '   ', 'Draft \\u2013 \\u00e9t\\u00e9'];
  let step = -1;
  setInterval(async () => {
    const wanted = Number(await (await fetch('/step', {cache: 'no-store'})).text());
    if (wanted === step || !(wanted in steps)) return;
    step = wanted;
    document.title = steps[step];
    zorvoDemo.report({name: 'title', step, title: document.title});
  }, 200);
})();
"""


class TitleTest(BasicsTestCase):
    def title_on_the_window_list(self, program, expected):
        def listed():
            titles = [t for _, pid, t in self.display.managed_windows() if pid == program.pid]
            return titles if expected in titles else None
        if not harness.wait_until(listed):
            self.fail(f"the window list never showed {expected!r}: "
                      f"{self.display.managed_windows()}" + self.diagnostics(program))

    def test_the_window_title_follows_the_page(self):
        program = self.start_program(TITLES)
        self.wait_for_window(program)
        for step, expected in enumerate(["(3) Inbox", "Zorvo", "Draft \u2013 \u00e9t\u00e9"]):
            with self.subTest(step=step):
                self.server.routes["/step"] = (200, [], str(step).encode())
                self.title_on_the_window_list(program, expected)
        self.stop_program(program)


# What the keys change, as the page sees it; the page takes the keys the
# server's /taken names (a comma-separated list of event.key values).
KEYS = """
(() => {
  const text = document.createElement('p');
  text.textContent = 'a needle in the page';
  document.body.append(text);
  const id = Math.random().toString(36).slice(2);
  let taken = [];
  setInterval(async () => {
    taken = (await (await fetch('/taken', {cache: 'no-store'})).text()).split(',');
  }, 200);
  window.addEventListener('keydown', (event) => {
    if (taken.includes(event.key)) event.preventDefault();
  });
  let beat = 0;
  // The engine keeps devicePixelRatio at the screen's: the zoom shows as a
  // viewport that many times narrower in CSS pixels than the window.
  const state = () => ({name: 'keys', id, beat: ++beat, width: window.innerWidth,
                        selection: String(getSelection()),
                        fullscreen: window.innerHeight === screen.height && window.innerWidth === screen.width});
  setInterval(() => zorvoDemo.report(state()), 300);
})();
"""


class KeyTest(BasicsTestCase):
    def start_on_keys(self, taken=""):
        self.server.routes["/taken"] = (200, [], taken.encode())
        program = self.start_program(KEYS)
        wid = self.wait_for_window(program)
        return program, wid, self.expect_report("keys")

    def zoom(self, wid, report):
        return self.display.geometry(wid)["width"] / report["width"]

    def expect_state(self, what, predicate, program):
        """The page's next reports until one satisfies PREDICATE."""
        def seen():
            reports = [r for r in self.server.reports if r.get("name") == "keys"]
            return reports and predicate(reports[-1]) and reports[-1]
        found = harness.wait_until(seen)
        if not found:
            self.fail(f"the page never saw {what}" + self.diagnostics(program))
        return found

    def test_zoom_keys_step_and_the_level_survives_a_restart(self):
        program, wid, first = self.start_on_keys()
        self.assertAlmostEqual(self.zoom(wid, first), 1, 2)
        for keys, level in ((["ctrl+plus"], 1.1), (["ctrl+plus"], 1.25), (["ctrl+minus"], 1.1),
                            (["ctrl+0"], 1), (["ctrl+minus", "ctrl+minus"], 0.8)):
            with self.subTest(keys=keys):
                self.keys(wid, *keys)
                self.expect_state(f"a zoom of {level}", lambda r, level=level: abs(self.zoom(wid, r) - level) < 0.02, program)
        self.stop_program(program)
        saved = json.loads((self.home.root / ".local/state/ai.zorvo.desktop/window-state.json").read_text())
        self.assertAlmostEqual(saved["main"]["zoom"], 0.8)
        again = self.start_program()
        wid = self.wait_for_window(again)
        self.assertAlmostEqual(self.zoom(wid, self.expect_report("keys", start=len(self.server.reports))), 0.8, 1)
        self.stop_program(again)

    def test_keys_the_page_takes_stay_the_pages(self):
        program, wid, first = self.start_on_keys("+,=,F5,f")
        requests = len(self.server.requests)
        self.keys(wid, "ctrl+plus", "F5", "ctrl+f", "ctrl+minus")
        # Ctrl+minus alone got through: from 100 % to 90 %, not back to 100 %.
        self.expect_state("a zoom of 0.9", lambda r: abs(self.zoom(wid, r) - 0.9) < 0.02, program)
        self.assertEqual(self.expect_report("keys", start=len(self.server.reports))["id"], first["id"])
        self.assertNotIn("/", [r.target for r in self.server.requests[requests:]])
        self.stop_program(program)

    def test_reload_keys_load_the_page_again(self):
        program, wid, first = self.start_on_keys()
        page = first["id"]
        for key in ("F5", "ctrl+r"):
            with self.subTest(key=key):
                start = len(self.server.requests)
                self.keys(wid, key)
                self.expect_request("/", start=start)
                page = self.expect_state("a new page", lambda r, old=page: r["id"] != old, program)["id"]
        self.stop_program(program)

    def test_find_selects_the_text_found(self):
        program, wid, _ = self.start_on_keys()
        self.keys(wid, "ctrl+f")
        self.display.run(["xdotool", "type", "--delay", "50", "needle"])
        self.display.run(["xdotool", "key", "Return"])
        self.expect_state("the text found selected", lambda r: r["selection"].lower() == "needle", program)
        self.display.run(["xdotool", "key", "Escape"])
        self.stop_program(program)

    def test_print_opens_the_print_dialog(self):
        program, wid, _ = self.start_on_keys()
        self.keys(wid, "ctrl+p")
        dialog = harness.wait_until(lambda: [w for w, pid, t in self.display.managed_windows()
                                             if pid == program.pid and t == "Print"])
        if not dialog:
            self.fail(f"no print dialog: {self.display.managed_windows()}" + self.diagnostics(program))
        self.display.run(["xdotool", "windowactivate", "--sync", str(dialog[0]), "key", "Escape"], check=False)
        harness.wait_until(lambda: not [w for w, pid, t in self.display.managed_windows() if t == "Print"])
        self.stop_program(program)

    def test_f11_goes_fullscreen_and_escape_leaves(self):
        program, wid, _ = self.start_on_keys()
        self.keys(wid, "F11")
        self.expect_state("the window fullscreen", lambda r: r["fullscreen"], program)
        self.keys(wid, "Escape")
        self.expect_state("the window back from fullscreen", lambda r: not r["fullscreen"], program)
        self.stop_program(program)


# What a page saves as it goes: a request and a stored value; the next start
# tells what it found stored. With "?ask" in the address it also asks
# before unloading, once the user has touched it.
SAVING = """
(() => {
  zorvoDemo.report({name: 'stored', draft: localStorage.getItem('draft')});
  window.addEventListener('pagehide', () => {
    localStorage.setItem('draft', 'saved at pagehide');
    navigator.sendBeacon('/report', JSON.stringify({name: 'pagehide'}));
  });
  window.addEventListener('beforeunload', (event) => {
    if (!%(ask)s) return;
    event.preventDefault();
    event.returnValue = 'unsaved';
  });
})();
"""


class QuitTest(BasicsTestCase):
    def setUp(self):
        super().setUp()
        self.conn = self.bus.connect()
        self.addCleanup(self.conn.close_sync, None)

    call = test_tray.TrayTest.call
    menu_items = test_tray.TrayTest.menu_items
    click_menu = test_tray.TrayTest.click_menu

    def start_saving(self, ask=False):
        program = self.start_program(SAVING % {"ask": "true" if ask else "false"})
        wid = self.wait_for_window(program)
        self.expect_report("stored")
        # A user's touch, after which an engine asks before unloading.
        self.click_in_page(wid, {"x": 400, "y": 500})
        return program, wid

    def expect_saved(self, program, status):
        self.assertEqual(status, 0, self.diagnostics(program))
        self.expect_report("pagehide")
        start = len(self.server.reports)
        again = self.start_program()
        self.wait_for_window(again)
        self.assertEqual(self.expect_report("stored", start=start)["draft"], "saved at pagehide")
        self.stop_program(again)

    def test_quit_zorvo_lets_the_page_save(self):
        program, _ = self.start_saving()
        item = self.watcher.wait_for_item()
        self.click_menu(item, "Quit Zorvo")
        self.expect_saved(program, program.wait())

    def test_the_end_of_the_session_lets_the_page_save(self):
        program, _ = self.start_saving()
        self.expect_saved(program, program.terminate())

    def test_a_page_that_asks_before_unloading_still_quits_at_once(self):
        program, _ = self.start_saving(ask=True)
        self.assertEqual(program.terminate(), 0, self.diagnostics(program))
        self.expect_report("pagehide")
        self.assertEqual([t for _, pid, t in self.display.managed_windows() if pid == program.pid], [])


if __name__ == "__main__":
    unittest.main()
