"""Real desktops for the end-to-end tests: GNOME Shell on X11 and on headless
Wayland, KDE Plasma, Xfce, and dunst beside a plain window manager.

Each runs in the namespace that `private_network.sh --desktop` gives the
suite, with an X server (Xvfb) or virtual monitor, a system bus (GNOME) and a
session bus of its own, whose only service folder is the desktop's own: what
can be activated is the same on every machine. The desktop and the programs
it runs share one private HOME with XDG folders, where the tests' stand-in
installation of Zorvo lives too (its desktop entry and icons, as the package
installs them).

A desktop answers from what it itself holds: the window it focused and
stacked on top, the app it matched a window to, the notifications it shows,
the tray items it draws. Tests act on it as a user does: clicks where a
banner, an icon or a menu item is drawn.
"""

import json
import os
import pathlib
import re
import shutil
import signal
import subprocess
import time

from gi.repository import Gio, GLib

import harness
from harness import TIMEOUT, wait_until

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parents[1]
WIDTH, HEIGHT = 1280, 800
SYSTEM_SERVICES = pathlib.Path("/usr/share/dbus-1/services")
APP_ID = "ai.zorvo.desktop"

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{kind}</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class MissingDesktop(RuntimeError):
    """A desktop's programs are not installed (scripts/install-deps installs them)."""


class Bus(harness.SessionBus):
    """A bus daemon from a configuration of the test's own: no host service folder."""

    def __init__(self, folder, kind, services, env):
        super().__init__(folder)
        self.folder = pathlib.Path(folder)
        self.kind = kind
        self.services = services
        # What the bus activates inherits this: the desktop's HOME, never the host's.
        self.env = env

    def start(self):
        self.folder.mkdir(parents=True, exist_ok=True)
        config = self.folder / f"{self.kind}.conf"
        config.write_text(BUS_CONFIG.format(kind=self.kind, folder=self.folder, services=self.services))
        self.proc, self.address = harness._spawn_reporting(
            lambda fd: ["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                        f"--print-address={fd}"], f"dbus-daemon ({self.kind})", self.env)
        return self

    def call(self, name, path, iface, method, args=None, reply=None, timeout=TIMEOUT):
        conn = self.connect()
        try:
            result = conn.call_sync(name, path, iface, method, args,
                                    GLib.VariantType(reply) if reply else None,
                                    Gio.DBusCallFlags.NONE, int(timeout * 1000), None)
            return result.unpack() if result is not None else None
        finally:
            conn.close_sync(None)

    def owner_pid(self, name):
        """Process id of NAME's owner, or None while nobody owns it."""
        try:
            return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")[0]
        except GLib.Error:
            return None


class Desktop:
    """One desktop session: its display, buses and programs, started for a test class."""

    name = None
    session_type = "x11"
    current_desktop = None
    # Executables the desktop needs, and the bus services it activates.
    commands = ()
    services = ("ca.desrt.dconf",)
    # Whether it hosts tray items, and whether a click on a notification lets
    # the app raise its window (GNOME on Wayland hands no token for it).
    has_tray = True
    notification_click_raises = True

    def __init__(self, root, binary):
        self.root = pathlib.Path(root)
        self.binary = binary
        self.home = harness.Home(self.root / "home")
        self.logs = self.root / "logs"
        self.logs.mkdir(parents=True, exist_ok=True)
        self.runtime = self.home.runtime
        self.procs = []
        self.display = None
        self.xvfb = None
        self.system_bus = None

    # -- starting and stopping

    def missing(self):
        return [c for c in self.commands if shutil.which(c) is None]

    def start(self):
        missing = self.missing()
        if missing:
            raise MissingDesktop(f"{self.name}: not installed: {' '.join(missing)} "
                                 "(scripts/install-deps installs the desktops the tests run on)")
        self._install_zorvo()
        services = self.root / "services"
        services.mkdir()
        for name in self.services:
            source = SYSTEM_SERVICES / f"{name}.service"
            if source.exists():
                shutil.copy(source, services)
        if self.session_type == "x11":
            self.xvfb, number = harness._spawn_reporting(
                lambda fd: ["Xvfb", "-displayfd", str(fd), "-screen", "0", f"{WIDTH}x{HEIGHT}x24",
                            "-nolisten", "tcp", "-noreset", "-nolock"], "Xvfb")
            self.display = ":" + number
        self.bus = None
        self.prepare()
        self.bus = Bus(self.root / "bus", "session", services, self.env()).start()
        self.configure()
        self.launch()
        return self

    def _install_zorvo(self):
        """Zorvo as its package installs it: the desktop entry and the themed icons."""
        share = self.root / "usr" / "share"
        apps = share / "applications"
        apps.mkdir(parents=True)
        entry = (REPO / "packaging" / "linux" / f"{APP_ID}.desktop").read_text()
        (apps / f"{APP_ID}.desktop").write_text(entry.replace("Exec=zorvo-desktop", f"Exec={self.binary}"))
        shutil.copytree(REPO / "icons" / "hicolor", share / "icons" / "hicolor")
        shutil.copy("/usr/share/icons/hicolor/index.theme", share / "icons" / "hicolor")

    def env(self):
        """The environment of the desktop's own programs and of the apps it starts."""
        env = self.home.env(self.display or "", self.bus.address if self.bus else "")
        env["XDG_DATA_DIRS"] = f"{self.root / 'usr' / 'share'}:/usr/local/share:/usr/share"
        env["XDG_SESSION_TYPE"] = self.session_type
        env["XDG_CURRENT_DESKTOP"] = self.current_desktop
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            if not env[key]:
                del env[key]
        if self.system_bus is not None:
            env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus.address
        return env

    def app_env(self):
        """What a program started from this desktop adds to env()."""
        return {}

    def spawn(self, argv, label, env=None):
        out = open(self.logs / f"{label}.log", "ab")
        proc = subprocess.Popen(argv, env=dict(self.env(), **(env or {})), cwd=self.home.root,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        out.close()
        self.procs.append(proc)
        return proc

    def run(self, argv, check=True, env=None):
        return subprocess.run(argv, env=dict(self.env(), **(env or {})), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=TIMEOUT, check=check)

    def gsettings(self, schema, key, value):
        self.run(["gsettings", "set", schema, key, value])

    def prepare(self):
        """What the session bus needs before it starts (a system bus)."""

    def configure(self):
        """Settings written before the desktop starts."""

    def launch(self):
        raise NotImplementedError

    def stop(self):
        for proc in reversed(self.procs):
            harness._stop_process(proc, 5)
        for daemon in (self.bus, self.system_bus):
            if daemon is not None:
                daemon.stop()
        harness._stop_process(self.xvfb)

    def expect(self, predicate, what, timeout=TIMEOUT):
        value = wait_until(predicate, timeout, 0.2)
        if not value:
            raise RuntimeError(f"{self.name}: {what}")
        return value

    # -- what a test asks of any desktop

    def focus(self):
        """The focused window: {title, pid, wm_class, minimized}, or None."""
        raise NotImplementedError

    def top_window(self):
        """The topmost normal window shown, as focus() describes it."""
        raise NotImplementedError

    def window_of(self, pid):
        raise NotImplementedError

    def minimize(self, pid):
        raise NotImplementedError

    def click(self, x, y, button=1):
        raise NotImplementedError

    def screenshot(self, path):
        raise NotImplementedError

    def set_dark(self, dark):
        self.gsettings("org.gnome.desktop.interface", "color-scheme",
                       "prefer-dark" if dark else "default")

    def notifications(self):
        """[{summary, app}] of what the notification server shows now."""
        raise NotImplementedError

    def click_notification(self, summary):
        raise NotImplementedError

    def restart_notifications(self):
        raise NotImplementedError

    def tray_items(self):
        """[{title, x, y, width, height}] of the tray icons drawn."""
        raise NotImplementedError

    def tray_activate(self, item):
        raise NotImplementedError

    def tray_menu_click(self, item, label):
        raise NotImplementedError


# ---------------------------------------------------------------- X11 desktops

class X11Desktop(Desktop):
    """What every X11 desktop here shares: EWMH queries, xdotool input."""

    def xprop(self, wid, prop):
        out = self.run(["xprop", "-id", str(wid), prop] if wid else ["xprop", "-root", prop],
                       check=False).stdout
        m = re.match(re.escape(prop) + r"\([\w]+\)(?: = |: )(.*)", out.strip())
        return m.group(1) if m else None

    def window_info(self, wid):
        if not wid:
            return None
        name = self.xprop(wid, "_NET_WM_NAME")
        pid = self.xprop(wid, "_NET_WM_PID")
        wm_class = self.xprop(wid, "WM_CLASS")
        state = self.run(["xprop", "-id", str(wid), "WM_STATE", "_NET_WM_STATE"], check=False).stdout
        return {"id": wid, "title": json.loads(name) if name else None,
                "pid": int(pid) if pid and pid.isdigit() else None,
                "wm_class": [json.loads(p.strip()) for p in wm_class.split(",")] if wm_class else [],
                "minimized": "Iconic" in state or "_NET_WM_STATE_HIDDEN" in state,
                "rect": self.rect(wid)}

    def rect(self, wid):
        out = self.run(["xdotool", "getwindowgeometry", "--shell", str(wid)], check=False).stdout
        fields = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return [int(fields.get(k, 0)) for k in ("X", "Y", "WIDTH", "HEIGHT")]

    def _ids(self, prop):
        value = self.xprop(None, prop)
        if not value or "#" not in value:
            return []
        return [int(w.strip(), 16) for w in value.split("#", 1)[1].split(",") if w.strip()]

    def focus(self):
        ids = self._ids("_NET_ACTIVE_WINDOW")
        return self.window_info(ids[0]) if ids and ids[0] else None

    def stacking(self):
        return [self.window_info(w) for w in self._ids("_NET_CLIENT_LIST_STACKING")]

    def top_window(self):
        shown = [w for w in self.stacking() if w and not w["minimized"]
                 and "_NET_WM_WINDOW_TYPE_NORMAL" in (self.xprop(w["id"], "_NET_WM_WINDOW_TYPE") or
                                                      "_NET_WM_WINDOW_TYPE_NORMAL")]
        return shown[-1] if shown else None

    def window_of(self, pid):
        wins = [w for w in self.stacking() if w and w["pid"] == pid]
        return wins[0] if wins else None

    def minimize(self, pid):
        window = self.window_of(pid)
        self.run(["xdotool", "windowminimize", "--sync", str(window["id"])])

    def request_close(self, pid):
        self.run(["wmctrl", "-i", "-c", hex(self.window_of(pid)["id"])])

    def click(self, x, y, button=1, repeat=1):
        self.run(["xdotool", "mousemove", "--sync", str(int(x)), str(int(y)), "sleep", "0.2",
                  "click", "--repeat", str(repeat), "--delay", "80", str(button)])

    def screenshot(self, path):
        code = ("import sys, gi; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk; "
                "w = Gdk.get_default_root_window(); "
                "Gdk.pixbuf_get_from_window(w, 0, 0, w.get_width(), w.get_height()).savev(sys.argv[1], 'png', [], [])")
        self.run(["/usr/bin/python3", "-c", code, str(path)], check=False)


# ---------------------------------------------------------------- GNOME Shell

UNSAFE_EXTENSION = "zorvo-e2e@tests.zorvo.example"
APPINDICATOR_EXTENSION = "ubuntu-appindicators@ubuntu.com"

# The shell's own view of a window: its app is the one the shell matched it to.
WINDOW_JS = """
const info = (w) => w && ({
  title: w.get_title(), wm_class: [w.get_wm_class_instance(), w.get_wm_class()], pid: w.get_pid(),
  minimized: w.minimized, attention: w.demands_attention, type: w.get_window_type(),
  rect: (r => [r.x, r.y, r.width, r.height])(w.get_frame_rect()),
  app: (a => a && {id: a.get_id(), name: a.get_name(),
                   running: a.get_state() === imports.gi.Shell.AppState.RUNNING})(
        imports.gi.Shell.WindowTracker.get_default().get_window_app(w)),
});
const windows = () => global.display.sort_windows_by_stacking(global.display.list_all_windows());
"""


class GnomeShell(Desktop):
    """GNOME Shell 43, with a one-line extension of the tests' own that opens
    its unsafe mode (Eval, Screenshot) and, when asked, the AppIndicator one."""

    current_desktop = "GNOME"
    commands = ("gnome-shell", "gjs", "gsettings", "dbus-daemon")
    services = ("ca.desrt.dconf", "org.gnome.Shell.Notifications", "org.gnome.Shell.CalendarServer",
                "org.freedesktop.portal.Desktop", "org.freedesktop.impl.portal.desktop.gtk")

    def __init__(self, root, binary, appindicator):
        super().__init__(root, binary)
        self.appindicator = appindicator
        self.has_tray = appindicator

    def configure(self):
        ext = self.home.data / "gnome-shell" / "extensions" / UNSAFE_EXTENSION
        ext.mkdir(parents=True)
        (ext / "metadata.json").write_text(json.dumps({
            "uuid": UNSAFE_EXTENSION, "name": "Zorvo tests", "shell-version": ["43"],
            "description": "Lets the end-to-end tests ask the shell what it shows."}))
        (ext / "extension.js").write_text(
            "function init() { return {enable() { global.context.unsafe_mode = true; }, disable() {}}; }\n")
        enabled = [UNSAFE_EXTENSION] + ([APPINDICATOR_EXTENSION] if self.appindicator else [])
        self.gsettings("org.gnome.shell", "enabled-extensions", json.dumps(enabled).replace('"', "'"))
        self.gsettings("org.gnome.shell", "welcome-dialog-last-shown-version", "'999'")

    def prepare(self):
        # The system bus the shell insists on; no login manager on it.
        services = self.root / "system-services"
        services.mkdir()
        self.system_bus = Bus(self.root / "system-bus", "system", services, self.env()).start()

    def launch(self):
        argv = (["gnome-shell", "--x11", "--replace"] if self.session_type == "x11" else
                ["gnome-shell", "--headless", "--wayland", "--no-x11",
                 "--wayland-display", "wayland-0",
                 "--virtual-monitor", f"{WIDTH}x{HEIGHT}"])
        self.shell = self.spawn(argv, "gnome-shell")
        self.expect(lambda: self._started(), "the shell did not start (see logs/gnome-shell.log)", 60)
        # Out of the overview, with none of the shell's own start-up notices.
        self.eval("Main.overview.hide(); Main.messageTray.getSources().forEach(s => s.destroy())")
        self.expect(lambda: not self.eval("Main.overview.visible || Main.messageTray._banner !== null"),
                    "the shell did not settle after its start")
        if self.session_type == "wayland":
            # A headless seat has no devices. Without a keyboard no window gets
            # the keyboard focus, and mutter honours no activation token, since
            # a token must come from the client that has it, as a browser's does.
            self.eval("global._zorvoKeyboard = imports.gi.Clutter.get_default_backend().get_default_seat()"
                      ".create_virtual_device(imports.gi.Clutter.InputDeviceType.KEYBOARD_DEVICE), true")

    def _started(self):
        if self.shell.poll() is not None:
            raise RuntimeError(f"{self.name}: gnome-shell exited with {self.shell.returncode}: "
                               + (self.logs / "gnome-shell.log").read_text()[-3000:])
        try:
            return self.eval("!Main.layoutManager._startingUp && global.context.unsafe_mode")
        except (GLib.Error, RuntimeError):
            return False

    def app_env(self):
        if self.session_type == "wayland":
            # A name in XDG_RUNTIME_DIR, which the web engine's sandbox lets its processes reach.
            return {"WAYLAND_DISPLAY": "wayland-0", "GDK_BACKEND": "wayland"}
        return {}

    def eval(self, code):
        ok, out = self.bus.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                                GLib.Variant("(s)", (code,)), "(bs)")
        if not ok:
            raise RuntimeError(f"Eval: {out}")
        return json.loads(out) if out else None

    def focus(self):
        return self.eval(WINDOW_JS + "info(global.display.focus_window)")

    def stacking(self):
        return self.eval(WINDOW_JS + "windows().map(info)")

    def top_window(self):
        shown = [w for w in self.stacking() if not w["minimized"] and w["type"] == 0]
        return shown[-1] if shown else None

    def window_of(self, pid):
        wins = [w for w in self.stacking() if w["pid"] == pid]
        return wins[0] if wins else None

    def minimize(self, pid):
        self.eval(f"global.display.list_all_windows().filter(w => w.get_pid() === {pid})"
                  ".forEach(w => w.minimize())")

    def request_close(self, pid):
        self.eval(f"global.display.list_all_windows().filter(w => w.get_pid() === {pid})"
                  ".forEach(w => w.delete(global.get_current_time()))")

    def click(self, x, y, button=1, repeat=1):
        if self.session_type == "x11":
            X11Desktop.click(self, x, y, button, repeat)
            return
        # A virtual pointer of the shell's own seat: input as a device gives it.
        self.eval(f"""(() => {{
          const C = imports.gi.Clutter;
          if (!global._zorvoPointer)
            global._zorvoPointer = C.get_default_backend().get_default_seat()
              .create_virtual_device(C.InputDeviceType.POINTER_DEVICE);
          global._zorvoPointer.notify_absolute_motion(GLib.get_monotonic_time(), {x}, {y});
        }})()""")
        time.sleep(0.2)
        for _ in range(repeat):
            for state in ("PRESSED", "RELEASED"):
                self.eval(f"global._zorvoPointer.notify_button(GLib.get_monotonic_time(), {button}, "
                          f"imports.gi.Clutter.ButtonState.{state})")
            time.sleep(0.08)

    def screenshot(self, path):
        self.bus.call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                      "org.gnome.Shell.Screenshot", "Screenshot",
                      GLib.Variant("(bbs)", (False, False, str(path))), "(bs)")

    # -- notifications: the shell's message tray

    def notifications(self):
        return self.eval("""Main.messageTray.getSources().flatMap(s => s.notifications.map(n => ({
            summary: n.title, body: n.bannerBodyText, source: s.title,
            app: s.app ? s.app.get_id() : null})))""")

    def banner(self):
        """The banner on screen: {summary, x, y, width, height}, once it has slid in."""
        return self.eval("""(() => {
          const t = Main.messageTray;
          if (!t._banner || t._notificationState !== 2) return null;
          const [x, y] = t._banner.get_transformed_position();
          const [width, height] = t._banner.get_transformed_size();
          return {summary: t._notification.title, x, y, width, height};
        })()""")

    def click_notification(self, summary):
        banner = self.expect(lambda: (b := self.banner()) and b["summary"] == summary and b,
                             f"no banner for {summary!r}")
        self.click(banner["x"] + banner["width"] / 2, banner["y"] + banner["height"] / 2)

    def restart_notifications(self):
        """End the shell's notification service and have the shell start it again."""
        pid = self.bus.owner_pid("org.freedesktop.Notifications")
        os.kill(pid, signal.SIGKILL)
        self.expect(lambda: self.bus.owner_pid("org.freedesktop.Notifications") is None,
                    "the notification service did not go")
        self.bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "StartServiceByName", GLib.Variant("(su)", ("org.gnome.Shell.Notifications", 0)), "(u)")
        self.expect(lambda: self.bus.owner_pid("org.freedesktop.Notifications") not in (None, pid),
                    "the notification service did not come back")

    # -- the tray: the AppIndicator extension's icons in the top bar

    TRAY_JS = """
    const items = () => Object.values(Main.panel.statusArea).filter(v => v._indicator && 'title' in v._indicator);
    const box = (a) => { const [x, y] = a.get_transformed_position(); const [width, height] = a.get_transformed_size();
                         return {x, y, width, height}; };
    """

    def tray_items(self):
        return self.eval(self.TRAY_JS + """items().filter(v => v.visible && v.get_stage())
            .map(v => Object.assign({title: v._indicator.title, id: v._indicator.id}, box(v)))""")

    def _item_center(self, item):
        return item["x"] + item["width"] / 2, item["y"] + item["height"] / 2

    def tray_activate(self, item):
        # The extension activates an item on a double click.
        self.click(*self._item_center(item), repeat=2)

    def tray_menu_click(self, item, label):
        js = self.TRAY_JS + f"""(() => {{
          const v = items().find(v => v._indicator.id === {json.dumps(item["id"])});
          if (!v) return null;
          if (!v.menu.isOpen) return {{closed: true}};
          const entry = v.menu._getMenuItems().find(m => m.label && m.label.text === {json.dumps(label)});
          return entry && entry.mapped ? box(entry) : null;
        }})()"""
        clicked = [None]

        def open_entry():
            # A click that came before the icon took input leaves the menu
            # closed, and a user would click again: so does the test, once
            # the last click has had its time.
            found = self.eval(js)
            if found and not found.get("closed"):
                return found
            now = time.monotonic()
            if clicked[0] is None or (found and now - clicked[0] > 2):
                self.click(*self._item_center(item))
                clicked[0] = now
            return None
        entry = self.expect(open_entry, f"no menu entry {label!r} in the open tray menu")
        time.sleep(0.3)  # the menu's opening animation
        entry = self.eval(js) or entry
        self.click(entry["x"] + entry["width"] / 2, entry["y"] + entry["height"] / 2)


def gnome(session_type, appindicator):
    class Variant(GnomeShell):
        pass
    Variant.session_type = session_type
    Variant.notification_click_raises = session_type == "x11"
    Variant.name = f"gnome-{session_type}" + ("" if appindicator else "-no-tray")
    return lambda root, binary: Variant(root, binary, appindicator)




# ---------------------------------------------------------------- dunst

DUNST_RC = """[global]
    follow = none
    width = 400
    origin = top-right
    offset = 10x40
    mouse_left_click = close_current
    mouse_middle_click = do_action, close_current
    mouse_right_click = close_all
    idle_threshold = 0
    show_indicators = no

[urgency_low]
    timeout = 0
[urgency_normal]
    timeout = 0
[urgency_critical]
    timeout = 0

# Every notification dunst shows, as it shows it.
[zorvo_e2e_log]
    summary = "*"
    script = {script}
"""

DUNST_LOG_SCRIPT = """#!/bin/sh
printf '%s\\t%s\\t%s\\n' "$DUNST_ID" "$DUNST_APP_NAME" "$DUNST_SUMMARY" >> '{log}'
"""


class Dunst(X11Desktop):
    """dunst as the notification server beside openbox: no tray."""

    name = "dunst"
    current_desktop = "X-Generic"
    commands = ("openbox", "dunst", "dunstctl", "xdotool", "wmctrl", "xprop")
    services = ("ca.desrt.dconf", "org.freedesktop.portal.Desktop", "org.freedesktop.impl.portal.desktop.gtk")
    has_tray = False

    def configure(self):
        self.shown_log = self.root / "dunst-shown.log"
        script = self.root / "dunst-log.sh"
        script.write_text(DUNST_LOG_SCRIPT.format(log=self.shown_log))
        script.chmod(0o755)
        rc = self.home.config / "dunst" / "dunstrc"
        rc.parent.mkdir(parents=True)
        rc.write_text(DUNST_RC.format(script=script))

    def launch(self):
        self.spawn(["openbox", "--sm-disable"], "openbox")
        self.expect(lambda: self.run(["wmctrl", "-m"], check=False).returncode == 0, "openbox did not start")
        self.start_dunst()

    def start_dunst(self):
        self.dunst = self.spawn(["dunst"], "dunst")
        self.expect(lambda: self.bus.owner_pid("org.freedesktop.Notifications") == self.dunst.pid,
                    "dunst did not take the notification service")

    def notifications(self):
        """What dunst shows: each one its rule logged, less those in its history (closed)."""
        try:
            lines = self.shown_log.read_text().splitlines()
        except FileNotFoundError:
            return []
        out = self.run(["dunstctl", "history"], check=False).stdout
        closed = {entry["id"]["data"] for entry in json.loads(out)["data"][0]} if out.strip() else set()
        shown = []
        for line in lines:
            nid, app, summary = line.split("\t", 2)
            if int(nid) not in closed:
                shown.append({"id": int(nid), "app": app, "summary": summary})
        return shown

    def click_notification(self, summary):
        # A middle click on the bubble runs its default action.
        self.expect(lambda: [n for n in self.notifications() if n["summary"] == summary],
                    f"dunst shows no {summary!r}")
        wins = self.expect(lambda: self.run(["xdotool", "search", "--onlyvisible", "--class", "Dunst"],
                                            check=False).stdout.split(), "no dunst bubble on screen")
        x, y, width, height = self.rect(int(wins[0]))
        self.click(x + width / 2, y + height / 2, button=2)

    def restart_notifications(self):
        """dunst crashes (it tells nobody) and is started again."""
        self.dunst.send_signal(signal.SIGKILL)
        self.dunst.wait()
        self.shown_log.unlink(missing_ok=True)
        self.start_dunst()



# ---------------------------------------------------------------- Xfce

XFCE_PANEL = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""

XFCE_NOTIFYD = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-notifyd" version="1.0">
  <property name="expire-timeout" type="int" value="600"/>
  <property name="notification-log" type="bool" value="true"/>
  <property name="log-level" type="uint" value="1"/>
  <property name="log-level-apps" type="uint" value="0"/>
  <property name="do-fadeout" type="bool" value="false"/>
  <property name="initial-opacity" type="double" value="1"/>
</channel>
"""

NOTIFYD = "/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd"


class Xfce(X11Desktop):
    """xfwm4, one xfce4-panel with its status tray plugin at the top left, xfce4-notifyd."""

    name = "xfce"
    current_desktop = "XFCE"
    commands = ("xfwm4", "xfce4-panel", NOTIFYD, "xdotool", "wmctrl", "xprop")
    services = ("ca.desrt.dconf", "org.xfce.Xfconf", "org.freedesktop.portal.Desktop",
                "org.freedesktop.impl.portal.desktop.gtk")

    def missing(self):
        return [c for c in self.commands if shutil.which(c) is None and not os.access(c, os.X_OK)]

    def configure(self):
        channels = self.home.config / "xfce4" / "xfconf" / "xfce-perchannel-xml"
        channels.mkdir(parents=True)
        (channels / "xfce4-panel.xml").write_text(XFCE_PANEL)
        (channels / "xfce4-notifyd.xml").write_text(XFCE_NOTIFYD)

    def launch(self):
        self.spawn(["xfwm4", "--compositor=off"], "xfwm4")
        self.expect(lambda: self.run(["wmctrl", "-m"], check=False).returncode == 0, "xfwm4 did not start")
        self.spawn(["xfce4-panel"], "xfce4-panel")
        self.expect(lambda: self.bus.owner_pid("org.kde.StatusNotifierWatcher"),
                    "the panel's tray did not start")
        self.start_notifyd()

    def start_notifyd(self):
        self.notifyd = self.spawn([NOTIFYD], "xfce4-notifyd")
        self.expect(lambda: self.bus.owner_pid("org.freedesktop.Notifications") == self.notifyd.pid,
                    "xfce4-notifyd did not take the notification service")

    def bubbles(self):
        """The notification bubbles on screen, oldest first."""
        out = self.run(["xdotool", "search", "--onlyvisible", "--class", "Xfce4-notifyd"], check=False).stdout
        return [int(w) for w in out.split()]

    def notifications(self):
        """What xfce4-notifyd logged (it shows every one it logs), while its bubbles are up."""
        log = self.home.cache / "xfce4" / "notifyd" / "log"
        try:
            text = log.read_text()
        except FileNotFoundError:
            return []
        shown = []
        for group in text.split("\n["):
            fields = dict(line.split("=", 1) for line in group.splitlines() if "=" in line)
            if "summary" in fields:
                shown.append({"summary": fields["summary"], "app": fields.get("app_name")})
        return shown if self.bubbles() else []

    def click_notification(self, summary):
        self.expect(lambda: [n for n in self.notifications() if n["summary"] == summary],
                    f"xfce4-notifyd shows no {summary!r}")
        # Its one action button (a click on the body only dismisses) is the
        # bottom row of the newest bubble.
        x, y, width, height = self.rect(self.bubbles()[-1])
        self.click(x + width - 57, y + height - 31)

    def restart_notifications(self):
        self.notifyd.send_signal(signal.SIGKILL)
        self.notifyd.wait()
        (self.home.cache / "xfce4" / "notifyd" / "log").unlink(missing_ok=True)
        self.start_notifyd()

    def tray_items(self):
        registered = self.bus.call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                   "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher",
                                                         "RegisteredStatusNotifierItems")), "(v)")[0]
        items = []
        for i, service in enumerate(registered):
            name, _, path = service.partition("/")
            try:
                title = self.bus.call(name, "/" + path, "org.freedesktop.DBus.Properties", "Get",
                                      GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Title")), "(v)")[0]
            except GLib.Error:
                continue
            # The only plugin of the panel: icons from its left end, one panel row high.
            items.append({"title": title, "x": 4 + 32 * i, "y": 0, "width": 24, "height": 32})
        return items

    def tray_activate(self, item):
        self.click(item["x"] + item["width"] / 2, item["y"] + item["height"] / 2)

    def tray_menu_click(self, item, label):
        def popups():
            out = self.run(["xdotool", "search", "--onlyvisible", "--name", ""], check=False).stdout
            return {int(w) for w in out.split()}
        before = popups()
        self.click(item["x"] + item["width"] / 2, item["y"] + item["height"] / 2, button=3)
        self.expect(lambda: popups() - before, "the tray menu did not open", 10)
        # The menu's entries from the top, "Show Zorvo" and "Quit Zorvo", by keyboard.
        downs = ["Show Zorvo", "Quit Zorvo"].index(label) + 1
        self.run(["xdotool", "sleep", "0.3", "key", "--delay", "100", *["Down"] * downs, "Return"])

DESKTOPS = {
    "gnome-x11": gnome("x11", True),
    "dunst": lambda root, binary: Dunst(root, binary),
    "xfce": lambda root, binary: Xfce(root, binary),
    "gnome-x11-no-tray": gnome("x11", False),
    "gnome-wayland": gnome("wayland", True),
    "gnome-wayland-no-tray": gnome("wayland", False),
}
