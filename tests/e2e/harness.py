"""End-to-end harness: runs zorvo-desktop as a user would, on a private desktop.

A test class derived from E2ETestCase gets, for the whole class, an X server
(Xvfb, 1920x1080x24) with openbox, a private session bus, the demo web app's
HTTPS server, a stand-in notification service on that bus and a stand-in tray
host (StatusNotifierWatcher; a class sets `tray_host = False` for a desktop
without one); and, for each
test, a fresh HOME with XDG directories of its own and a stand-in default
browser that records every URL it is started with.

Settings come from the environment, which the ctest registration fills in:

    ZORVO_BINARY         the zorvo-desktop executable under test
    ZORVO_E2E_CERT_DIR   directory with cert.pem and key.pem (scripts/make-test-cert)
    ZORVO_E2E_WEB_HOST   host:port the build loads, default 127.0.0.1:8443
    ZORVO_E2E_TIMEOUT    seconds to wait for any one expected event, default 30

Run with Debian's interpreter, which has the GObject bindings:

    /usr/bin/python3 -m unittest -v test_shell     (in this directory)
"""

import ctypes
import json
import os
import pathlib
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(REPO / "demo"))
import serve  # noqa: E402  (the demo server lives outside this package)

import gi  # noqa: E402
gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

TIMEOUT = float(os.environ.get("ZORVO_E2E_TIMEOUT", "30"))
SCREEN = "1920x1080x24"
WINDOW_TITLE = "Zorvo"


def wait_until(predicate, timeout=TIMEOUT, interval=0.1):
    """Poll PREDICATE until it returns something truthy; return that, or None."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


def _read_line_from_fd(fd, timeout):
    """Read one line that a child writes to FD (a pipe), within TIMEOUT."""
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0:
            break
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            break
        chunk = os.read(fd, 256)
        if not chunk:
            break
        data += chunk
    return data.decode().strip()


def _spawn_reporting(argv_for_fd, what, env=None):
    """Start a daemon that writes one line (its display, its address) to a pipe.

    ARGV_FOR_FD builds the command line from the pipe's write end; returns the
    process and the line, or raises after stopping the process. ENV, when
    given, is the daemon's whole environment.
    """
    read_fd, write_fd = os.pipe()
    proc = None
    try:
        proc = subprocess.Popen(argv_for_fd(write_fd), pass_fds=(write_fd,), env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        os.close(write_fd)
        write_fd = None
        line = _read_line_from_fd(read_fd, TIMEOUT)
    finally:
        if write_fd is not None:
            os.close(write_fd)
        os.close(read_fd)
    if not line:
        _stop_process(proc)
        raise RuntimeError(f"{what} did not start")
    return proc, line


def descendants(pid):
    """Ids of the processes below PID, at any depth (the web view's helpers)."""
    found, todo = [], [pid]
    while todo:
        parent = todo.pop()
        for task in pathlib.Path(f"/proc/{parent}/task").glob("*"):
            try:
                children = [int(c) for c in (task / "children").read_text().split()]
            except OSError:
                continue
            found += children
            todo += children
    return found


def _stop_process(proc, timeout=10):
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def _adopt_orphans():
    """Make this process the parent of its descendants' orphans.

    Links opened through the desktop, activated bus services and the web
    view's helpers outlive the process that started them; as their subreaper
    the harness can end them by id when a class is done, instead of leaving
    them to whatever runs next on the machine.
    """
    PR_SET_CHILD_SUBREAPER = 36
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def _end_leftover_children():
    """Kill what is left of this process's children (by id) and reap them."""
    for task in pathlib.Path("/proc/self/task").iterdir():
        try:
            pids = [int(p) for p in (task / "children").read_text().split()]
        except OSError:
            continue
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            time.sleep(0.05)


# ---------------------------------------------------------------- X display

class Display:
    """Xvfb on a free display number, with openbox managing its windows."""

    def __init__(self, home):
        self.home = home
        self.xvfb = None
        self.wm = None
        self.name = None

    def start(self):
        # -displayfd lets the server pick a free display itself: no race with
        # other X servers starting on the machine at the same time.
        self.xvfb, number = _spawn_reporting(
            lambda fd: ["Xvfb", "-displayfd", str(fd), "-screen", "0", SCREEN,
                        "-nolisten", "tcp", "-noreset"], "Xvfb")
        self.name = ":" + number
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.name,
               "HOME": str(self.home), "LANG": "C.UTF-8"}
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        # Close requests and focus only work once the window manager owns the
        # screen; wmctrl -m succeeds from that moment on.
        if not wait_until(lambda: self.run(["wmctrl", "-m"], check=False).returncode == 0):
            self.stop()
            raise RuntimeError("openbox did not start")
        return self

    def run(self, argv, check=True):
        env = dict(os.environ, DISPLAY=self.name)
        return subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=TIMEOUT, check=check)

    def stop(self):
        _stop_process(self.wm)
        _stop_process(self.xvfb)

    # Window queries and actions, as a user's desktop would perform them.

    def windows(self, pid=None, name=None, visible=True):
        """X ids of the top-level windows matching PID and NAME (a regex)."""
        argv = ["xdotool", "search"]
        if visible:
            argv.append("--onlyvisible")
        if pid is not None and name is not None:
            argv.append("--all")
        if pid is not None:
            argv += ["--pid", str(pid)]
        if name is not None:
            argv += ["--name", name]
        if pid is None and name is None:
            argv += ["--name", ""]
        out = self.run(argv, check=False).stdout
        return [int(line) for line in out.split()]

    def managed_windows(self):
        """(id, pid, title) of every window the window manager manages."""
        out = self.run(["wmctrl", "-lp"], check=False).stdout
        result = []
        for line in out.splitlines():
            parts = line.split(None, 4)
            if len(parts) >= 4:
                title = parts[4] if len(parts) == 5 else ""
                result.append((int(parts[0], 16), int(parts[2]), title))
        return result

    def active_window(self):
        """The window the window manager gave the focus (_NET_ACTIVE_WINDOW), or None."""
        out = self.run(["xprop", "-root", "-notype", "_NET_ACTIVE_WINDOW"], check=False).stdout
        m = re.search(r"window id # (0x[0-9a-fA-F]+)", out)
        return int(m.group(1), 16) if m else None

    def exists(self, wid):
        return self.run(["xwininfo", "-id", str(wid)], check=False).returncode == 0

    def geometry(self, wid):
        """Client-area geometry and map state of window WID."""
        out = self.run(["xwininfo", "-id", str(wid)]).stdout
        fields = {}
        for key, label in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                           ("width", "Width"), ("height", "Height"), ("map_state", "Map State")):
            m = re.search(r"^\s*" + re.escape(label) + r":\s*(\S+)", out, re.M)
            fields[key] = m.group(1) if m else None
        for key in ("x", "y", "width", "height"):
            fields[key] = int(fields[key])
        return fields

    def request_close(self, wid):
        # WM_DELETE_WINDOW through the window manager, like the title bar's
        # close button; xdotool windowclose would destroy the window instead.
        self.run(["wmctrl", "-i", "-c", hex(wid)])

    def resize(self, wid, width, height):
        self.run(["xdotool", "windowsize", str(wid), str(width), str(height)])

    def click(self, x, y, button=1):
        self.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button)])


# ---------------------------------------------------------------- session bus

# The tests' own bus configuration: none of the machine's service folders,
# so no notification daemon or tray host it has installed can be started on
# a test's bus behind the stand-ins' backs.
BUS_CONFIG = REPO / "tests" / "support" / "session-bus.conf"


class SessionBus:
    """A private session bus, like the one dbus-run-session provides, from
    the tests' own configuration."""

    def __init__(self, runtime_dir):
        self.runtime_dir = runtime_dir
        self.proc = None
        self.address = None

    def start(self):
        self.proc, self.address = _spawn_reporting(
            lambda fd: ["dbus-daemon", f"--config-file={BUS_CONFIG}", "--nofork", "--nopidfile",
                        f"--address=unix:dir={self.runtime_dir}", f"--print-address={fd}"],
            "dbus-daemon")
        return self

    def connect(self):
        """A new connection of this process to the bus (not GLib's shared one)."""
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                 | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        return Gio.DBusConnection.new_for_address_sync(self.address, flags, None, None)

    def name_has_owner(self, name):
        conn = self.connect()
        try:
            reply = conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "NameHasOwner",
                                   GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
                                   Gio.DBusCallFlags.NONE, -1, None)
            return reply.unpack()[0]
        finally:
            conn.close_sync(None)

    def stop(self):
        _stop_process(self.proc)


class BusService:
    """A stand-in service on the session bus: one name, one object, one interface.

    Subclasses give XML (the interface's introspection data) and implement
    methods as `dbus_<Method>(self, sender, *args)` returning a tuple that
    matches the method's out arguments; properties as `prop_<Name>(self)`
    returning a GLib.Variant. Calls are served on a thread of their own.
    """

    NAME = None
    PATH = None
    XML = None

    def __init__(self, bus):
        self.bus = bus
        self.lock = threading.Lock()
        self._conn = None
        self._loop = None
        self._thread = None
        self._ready = threading.Event()
        self._error = None
        info = Gio.DBusNodeInfo.new_for_xml(self.XML)
        self.interface = info.interfaces[0]

    def start(self):
        self._thread = threading.Thread(target=self._serve, name=self.NAME, daemon=True)
        self._thread.start()
        if not self._ready.wait(TIMEOUT):
            raise RuntimeError(f"{self.NAME}: did not come up")
        if self._error:
            raise RuntimeError(f"{self.NAME}: {self._error}")
        return self

    def _serve(self):
        context = GLib.MainContext()
        context.push_thread_default()
        try:
            self._conn = self.bus.connect()
            self._conn.register_object(self.PATH, self.interface, self._on_call,
                                       self._on_get_property, None)
            reply = self._conn.call_sync(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", GLib.Variant("(su)", (self.NAME, 4)),  # 4: do not queue
                GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
            if reply.unpack()[0] != 1:
                raise RuntimeError("the bus name is taken")
            self._loop = GLib.MainLoop(context)
        except Exception as e:  # reported to start() in the test's thread
            self._error = e
            self._ready.set()
            context.pop_thread_default()
            return
        self._ready.set()
        self._loop.run()
        self._conn.close_sync(None)
        context.pop_thread_default()

    def _on_call(self, conn, sender, path, iface, method, params, invocation):
        handler = getattr(self, "dbus_" + method, None)
        if handler is None:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
            return
        try:
            result = handler(sender, *params.unpack())
        except Exception as e:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", str(e))
            return
        out = self.interface.lookup_method(method).out_args
        signature = "(" + "".join(a.signature for a in out) + ")"
        invocation.return_value(GLib.Variant(signature, tuple(result or ())))

    def _on_get_property(self, conn, sender, path, iface, name):
        getter = getattr(self, "prop_" + name, None)
        return getter() if getter else None

    def emit(self, signal_name, signature, args):
        self._conn.emit_signal(None, self.PATH, self.interface.name, signal_name,
                               GLib.Variant(signature, tuple(args)))

    def stop(self):
        if self._loop is not None:
            loop = self._loop
            self._loop.get_context().invoke_full(GLib.PRIORITY_DEFAULT, lambda: loop.quit())
            self._thread.join(TIMEOUT)
            self._loop = None


class NotificationServer(BusService):
    """Stand-in desktop notification service; records each notification shown
    (with its actions and hints), each one closed through it and how often
    it was asked for its capabilities, and emits what a real one does when
    the user acts on a notification. A new one, started once the last has
    stopped, is the service restarted: it gives out ids from 1 again."""

    CAPABILITIES = ["body", "actions", "icon-static"]

    NAME = "org.freedesktop.Notifications"
    PATH = "/org/freedesktop/Notifications"
    XML = """
    <node>
      <interface name="org.freedesktop.Notifications">
        <method name="GetCapabilities"><arg direction="out" type="as"/></method>
        <method name="GetServerInformation">
          <arg direction="out" type="s"/><arg direction="out" type="s"/>
          <arg direction="out" type="s"/><arg direction="out" type="s"/>
        </method>
        <method name="Notify">
          <arg direction="in" type="s" name="app_name"/>
          <arg direction="in" type="u" name="replaces_id"/>
          <arg direction="in" type="s" name="app_icon"/>
          <arg direction="in" type="s" name="summary"/>
          <arg direction="in" type="s" name="body"/>
          <arg direction="in" type="as" name="actions"/>
          <arg direction="in" type="a{sv}" name="hints"/>
          <arg direction="in" type="i" name="expire_timeout"/>
          <arg direction="out" type="u"/>
        </method>
        <method name="CloseNotification"><arg direction="in" type="u"/></method>
        <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
        <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
        <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
      </interface>
    </node>
    """

    def __init__(self, bus):
        super().__init__(bus)
        self._cond = threading.Condition(self.lock)
        self.notifications = []
        self.closed = []
        self._next_id = 1
        self.capabilities = list(self.CAPABILITIES)
        self.capabilities_asked = 0

    def reset(self):
        with self._cond:
            self.notifications.clear()
            self.closed.clear()
            self.capabilities = list(self.CAPABILITIES)
            self.capabilities_asked = 0

    def dbus_GetCapabilities(self, sender):
        with self._cond:
            self.capabilities_asked += 1
            return (list(self.capabilities),)

    def dbus_GetServerInformation(self, sender):
        return ("zorvo-e2e-notifications", "Zorvo tests", "1.0", "1.2")

    def dbus_Notify(self, sender, app_name, replaces_id, app_icon, summary, body,
                    actions, hints, expire_timeout):
        with self._cond:
            nid = replaces_id or self._next_id
            if not replaces_id:
                self._next_id += 1
            self.notifications.append({
                "id": nid, "app_name": app_name, "replaces_id": replaces_id,
                "app_icon": app_icon, "summary": summary, "body": body,
                "actions": list(actions), "hints": sorted(hints), "hint_values": dict(hints),
                "sender": sender,
            })
            self._cond.notify_all()
        return (nid,)

    def dbus_CloseNotification(self, sender, nid):
        with self._cond:
            self.closed.append(nid)
            self._cond.notify_all()
        self.emit("NotificationClosed", "(uu)", (nid, 3))  # 3: closed by a call

    def click(self, nid, token=None, action="default"):
        """What a server does on a click: the token first, then the action,
        then it closes the notification as dismissed by the user."""
        if token is not None:
            self.emit("ActivationToken", "(us)", (nid, token))
        self.emit("ActionInvoked", "(us)", (nid, action))

    def dismiss(self, nid, reason=2):
        self.emit("NotificationClosed", "(uu)", (nid, reason))

    def wait_for_closed(self, nid, timeout=TIMEOUT):
        return wait_until(lambda: nid in self.closed, timeout)

    def wait_for(self, match, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for n in self.notifications:
                    if match(n):
                        return n
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)


class Watcher(BusService):
    """Stand-in tray host (StatusNotifierWatcher): records every item that
    registers; `set_host` says whether a host shows them."""

    NAME = "org.kde.StatusNotifierWatcher"
    PATH = "/StatusNotifierWatcher"
    XML = """
    <node>
      <interface name="org.kde.StatusNotifierWatcher">
        <method name="RegisterStatusNotifierItem"><arg direction="in" type="s"/></method>
        <method name="RegisterStatusNotifierHost"><arg direction="in" type="s"/></method>
        <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
        <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
        <property name="ProtocolVersion" type="i" access="read"/>
        <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
        <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
        <signal name="StatusNotifierHostRegistered"/>
        <signal name="StatusNotifierHostUnregistered"/>
      </interface>
    </node>
    """

    def __init__(self, bus, host=True):
        super().__init__(bus)
        self._cond = threading.Condition(self.lock)
        self.items = []
        self.host = host
        self.host_asked = 0  # reads of IsStatusNotifierHostRegistered

    def reset(self):
        with self._cond:
            self.items.clear()

    def set_host(self, host):
        with self._cond:
            self.host = host
        self.emit("StatusNotifierHostRegistered" if host else "StatusNotifierHostUnregistered", "()", ())

    def dbus_RegisterStatusNotifierItem(self, sender, service):
        # A service may be given as a bus name or as an object path of the sender.
        name, path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        with self._cond:
            self.items.append((name, path))
            self._cond.notify_all()
        self.emit("StatusNotifierItemRegistered", "(s)", (name + path,))
        return ()

    def dbus_RegisterStatusNotifierHost(self, sender, service):
        return ()

    def prop_RegisteredStatusNotifierItems(self):
        with self._cond:
            return GLib.Variant("as", [n + p for n, p in self.items])

    def prop_IsStatusNotifierHostRegistered(self):
        with self._cond:
            self.host_asked += 1
            return GLib.Variant("b", self.host)

    def prop_ProtocolVersion(self):
        return GLib.Variant("i", 0)

    def wait_for_item(self, timeout=TIMEOUT):
        if not wait_until(lambda: bool(self.items), timeout):
            return None
        with self._cond:
            return self.items[-1]


class SettingsPortal(BusService):
    """Stand-in settings portal: answers the appearance's color-scheme
    (0 no preference, 1 dark, 2 light) and signals each change, as the
    desktop's portal does when the user switches the style."""

    NAME = "org.freedesktop.portal.Desktop"
    PATH = "/org/freedesktop/portal/desktop"
    XML = """
    <node>
      <interface name="org.freedesktop.portal.Settings">
        <method name="ReadOne">
          <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="out" type="v"/>
        </method>
        <method name="Read">
          <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="out" type="v"/>
        </method>
        <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
        <property name="version" type="u" access="read"/>
      </interface>
    </node>
    """

    def __init__(self, bus, scheme=0):
        super().__init__(bus)
        self.scheme = scheme
        self.reads = 0

    def _value(self, namespace, key):
        if (namespace, key) != ("org.freedesktop.appearance", "color-scheme"):
            raise KeyError(f"{namespace} {key}")
        with self.lock:
            self.reads += 1
            return GLib.Variant("u", self.scheme)

    def dbus_ReadOne(self, sender, namespace, key):
        return (self._value(namespace, key),)

    def dbus_Read(self, sender, namespace, key):
        return (GLib.Variant("v", self._value(namespace, key)),)

    def prop_version(self):
        return GLib.Variant("u", 2)

    def set_scheme(self, scheme):
        with self.lock:
            self.scheme = scheme
        self.emit("SettingChanged", "(ssv)", ("org.freedesktop.appearance", "color-scheme",
                                              GLib.Variant("u", scheme)))


class SignalRecorder:
    """Records every signal of INTERFACE on the bus, from any sender and
    path, as a dock or task manager hears it: (member, unpacked args)."""

    def __init__(self, bus, interface):
        self.bus = bus
        self.interface = interface
        self.signals = []
        self._cond = threading.Condition()
        self._loop = None
        self._thread = None
        self._ready = threading.Event()

    def start(self):
        self._thread = threading.Thread(target=self._serve, name=self.interface, daemon=True)
        self._thread.start()
        if not self._ready.wait(TIMEOUT):
            raise RuntimeError(f"{self.interface}: the recorder did not come up")
        return self

    def _serve(self):
        context = GLib.MainContext()
        context.push_thread_default()
        conn = self.bus.connect()
        conn.signal_subscribe(None, self.interface, None, None, None, Gio.DBusSignalFlags.NONE,
                              self._on_signal)
        self._loop = GLib.MainLoop(context)
        # The match rule is in place once a call made after it is answered.
        conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "GetId", None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, -1, None)
        self._ready.set()
        self._loop.run()
        conn.close_sync(None)
        context.pop_thread_default()

    def _on_signal(self, conn, sender, path, iface, member, params):
        with self._cond:
            self.signals.append((member, params.unpack()))
            self._cond.notify_all()

    def reset(self):
        with self._cond:
            self.signals.clear()

    def wait_for_count(self, n, timeout=TIMEOUT):
        """The first N signals, once N have come; None before the deadline."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while len(self.signals) < n:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)
            return list(self.signals[:n])

    def stop(self):
        if self._loop is not None:
            loop = self._loop
            loop.get_context().invoke_full(GLib.PRIORITY_DEFAULT, lambda: loop.quit())
            self._thread.join(TIMEOUT)
            self._loop = None


# ---------------------------------------------------------------- user's home

BROWSER_SCRIPT = """#!/bin/sh
# Stand-in default browser: remembers each URL it is asked to open, and the
# activation token it was started with, if any.
printf '%s\\n' "${{XDG_ACTIVATION_TOKEN-none}}" >> '{log}.token'
for url in "$@"; do
    printf '%s\\n' "$url" >> '{log}'
done
"""

# Programs that open links through xdg-open end up at the desktop's default
# handler; Debian's GIO answers the same question from the same files.
XDG_OPEN_SCRIPT = """#!/bin/sh
exec gio open "$@"
"""

BROWSER_DESKTOP = """[Desktop Entry]
Type=Application
Name=E2E Browser
Exec={exe} %u
NoDisplay=true
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;text/html;
"""

BROWSER_ID = "zorvo-e2e-browser.desktop"
BROWSER_SCHEMES = ("x-scheme-handler/http", "x-scheme-handler/https",
                   "x-scheme-handler/mailto")


class Home:
    """A user's home of its own: XDG directories and a default browser."""

    def __init__(self, root):
        self.root = pathlib.Path(root)
        self.data = self.root / ".local" / "share"
        self.config = self.root / ".config"
        self.cache = self.root / ".cache"
        self.runtime = self.root / "run"
        self.bin = self.root / "bin"
        self.browser_log = self.root / "browser.log"
        for d in (self.data / "applications", self.config, self.cache, self.runtime, self.bin):
            d.mkdir(parents=True, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self._install_browser()

    def _install_browser(self):
        exe = self.bin / "zorvo-e2e-browser"
        exe.write_text(BROWSER_SCRIPT.format(log=self.browser_log))
        exe.chmod(0o755)
        xdg_open = self.bin / "xdg-open"
        xdg_open.write_text(XDG_OPEN_SCRIPT)
        xdg_open.chmod(0o755)
        (self.data / "applications" / BROWSER_ID).write_text(BROWSER_DESKTOP.format(exe=exe))
        lines = ["[Default Applications]"]
        lines += [f"{t}={BROWSER_ID}" for t in BROWSER_SCHEMES]
        lines += ["", "[Added Associations]"]
        lines += [f"{t}={BROWSER_ID};" for t in BROWSER_SCHEMES]
        (self.config / "mimeapps.list").write_text("\n".join(lines) + "\n")

    def browser_tokens(self):
        """XDG_ACTIVATION_TOKEN of each start of the stand-in browser ("none": unset)."""
        path = pathlib.Path(str(self.browser_log) + ".token")
        return path.read_text().splitlines() if path.exists() else []

    def opened_urls(self):
        """URLs the stand-in browser was started with, in order."""
        try:
            return self.browser_log.read_text().splitlines()
        except FileNotFoundError:
            return []

    def env(self, display, bus_address):
        env = {
            "HOME": str(self.root),
            "XDG_DATA_HOME": str(self.data),
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_CACHE_HOME": str(self.cache),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_CONFIG_DIRS": "/etc/xdg",
            "PATH": f"{self.bin}:/usr/local/bin:/usr/bin:/bin",
            "DISPLAY": display,
            "DBUS_SESSION_BUS_ADDRESS": bus_address,
            "LANG": "C.UTF-8",
            # Nothing in the tests listens for accessibility; without this each
            # GTK program warns that it cannot reach the accessibility bus.
            "NO_AT_BRIDGE": "1",
        }
        # Sanitizer builds are configured through the environment.
        for key, value in os.environ.items():
            if key.endswith("SAN_OPTIONS"):
                env[key] = value
        return env


# ---------------------------------------------------------------- the program

class Program:
    """One run of zorvo-desktop, with its output kept in files."""

    def __init__(self, argv, env, outdir, label):
        self.argv = argv
        self.stdout_path = pathlib.Path(outdir) / f"{label}.stdout"
        self.stderr_path = pathlib.Path(outdir) / f"{label}.stderr"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            # A session of its own, so that cleanup can reach the web view's
            # helper processes too, through the process group of this child.
            self.proc = subprocess.Popen(argv, env=env, cwd=env["HOME"],
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                         start_new_session=True)
        self.pid = self.proc.pid

    @property
    def returncode(self):
        return self.proc.poll()

    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout=TIMEOUT):
        """Exit status, or None if the program is still running after TIMEOUT."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def terminate(self, timeout=TIMEOUT):
        """Send SIGTERM and return the exit status (None if it would not end)."""
        if self.running():
            self.proc.send_signal(signal.SIGTERM)
        return self.wait(timeout)

    def kill(self):
        if self.running():
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
        else:
            # The UI process is gone; its helpers may not be.
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass

    @property
    def stdout(self):
        return self.stdout_path.read_text(errors="replace")

    @property
    def stderr(self):
        return self.stderr_path.read_text(errors="replace")


# Lines that GLib, GTK, WebKit, Mesa and friends print on their own under a
# virtual X server; none of them comes from the program's code.
LIBRARY_NOISE = [
    re.compile(r"^\(([\w.-]+):\d+\): [\w.-]+-(WARNING|Message|INFO|DEBUG) \*\*"),
    re.compile(r"^\*\* \([\w.-]+:\d+\): (WARNING|Message) \*\*"),
    re.compile(r"^[\w.-]+-(WARNING|Message) \*\*"),
    re.compile(r"^(libEGL|MESA|EGL|glx|libGL)[\w-]*( warning| error)?:", re.I),
    re.compile(r"^Fontconfig (warning|error):"),
    re.compile(r"^dbind-WARNING"),
    re.compile(r"^\s*$"),
]


def unexpected_output(text):
    """The lines of TEXT that are not known library noise."""
    return [line for line in text.splitlines()
            if not any(p.search(line) for p in LIBRARY_NOISE)]


# ---------------------------------------------------------------- test case

def _settings():
    binary = os.environ.get("ZORVO_BINARY")
    cert_dir = os.environ.get("ZORVO_E2E_CERT_DIR")
    host, _, port = os.environ.get("ZORVO_E2E_WEB_HOST", "127.0.0.1:8443").rpartition(":")
    return binary, cert_dir, host, int(port)


class E2ETestCase(unittest.TestCase):
    """Base class: the desktop for the class, a fresh home for each test."""

    # Set to False in a class that only exercises the harness itself.
    needs_program = True
    # Port 0 lets the system choose; the program under test needs the built one.
    server_port = None
    # The desktop has a tray host for the class (see Watcher).
    tray_host = True

    @classmethod
    def setUpClass(cls):
        binary, cert_dir, host, port = _settings()
        if cls.needs_program and not binary:
            raise unittest.SkipTest("ZORVO_BINARY names no zorvo-desktop executable")
        if not cert_dir:
            raise unittest.SkipTest("ZORVO_E2E_CERT_DIR names no certificate directory")
        cls.binary = binary
        cls._stack = []
        _adopt_orphans()
        try:
            cls.workdir = pathlib.Path(tempfile.mkdtemp(prefix="zorvo-e2e-"))
            cls._stack.append(lambda: shutil.rmtree(cls.workdir, ignore_errors=True))
            cls._stack.append(_end_leftover_children)
            session = cls.workdir / "session"
            (session / "run").mkdir(parents=True)
            os.chmod(session / "run", 0o700)
            cls.display = Display(session).start()
            cls._stack.append(cls.display.stop)
            cls.bus = SessionBus(session / "run").start()
            cls._stack.append(cls.bus.stop)
            cls.server = serve.DemoServer(os.path.join(cert_dir, "cert.pem"),
                                          os.path.join(cert_dir, "key.pem"), host,
                                          port if cls.server_port is None else cls.server_port)
            cls.server.start()
            cls._stack.append(cls.server.stop)
            cls.notifications = NotificationServer(cls.bus).start()
            cls._stack.append(cls.notifications.stop)
            cls.watcher = None
            if cls.tray_host:
                cls.watcher = Watcher(cls.bus).start()
                cls._stack.append(cls.watcher.stop)
        except BaseException:
            cls._unwind()
            raise

    @classmethod
    def _unwind(cls):
        while cls._stack:
            try:
                cls._stack.pop()()
            except Exception as e:  # keep tearing down the rest
                print(f"e2e teardown: {e}", file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        cls._unwind()

    def setUp(self):
        self.home = Home(tempfile.mkdtemp(prefix="home-", dir=self.workdir))
        self.server.reset()
        self.notifications.reset()
        if self.watcher is not None:
            self.watcher.reset()
        self.programs = []
        self.addCleanup(self._stop_programs)

    def _stop_programs(self):
        for p in self.programs:
            p.kill()

    # -- the program

    def start_program(self, script=None, args=(), env=None):
        """Start zorvo-desktop in this test's home; SCRIPT becomes /e2e.js;
        ENV is added to the environment."""
        if script is not None:
            self.server.e2e_script = script
        label = f"run{len(self.programs) + 1}"
        env = dict(self.home.env(self.display.name, self.bus.address), **(env or {}))
        program = Program([self.binary, *args], env, self.home.root, label)
        self.programs.append(program)
        return program

    def stop_program(self, program):
        """SIGTERM, then the exit status, which must be 0."""
        status = program.terminate()
        if status is None:
            program.kill()
            self.fail("zorvo-desktop did not end within the timeout after SIGTERM"
                      + self.diagnostics(program))
        self.assertEqual(status, 0, "exit status after SIGTERM" + self.diagnostics(program))
        return status

    def diagnostics(self, program=None):
        parts = []
        for p in ([program] if program else self.programs):
            parts.append(f"\n--- {p.stderr_path.name} ---\n{p.stderr[-3000:]}")
            parts.append(f"--- {p.stdout_path.name} ---\n{p.stdout[-3000:]}")
        parts.append("--- requests ---\n" + "\n".join(r.target for r in self.server.requests[-30:]))
        parts.append("--- reports ---\n" + "\n".join(json.dumps(r) for r in self.server.reports[-30:]))
        return "\n".join(parts)

    def assert_quiet(self, program):
        """Nothing on stdout or stderr beyond library warnings."""
        self.assertEqual(unexpected_output(program.stdout), [], "stdout")
        self.assertEqual(unexpected_output(program.stderr), [], "stderr")

    # -- what the user sees

    def wait_for_window(self, program, timeout=TIMEOUT):
        """X id of the program's visible window titled Zorvo."""
        def find():
            if not program.running():
                return None
            wins = self.display.windows(pid=program.pid, name=f"^{WINDOW_TITLE}$")
            return wins[0] if wins else None
        wid = wait_until(find, timeout)
        if wid is None:
            state = "exited with %r" % program.returncode if not program.running() else "running"
            self.fail(f"no visible window titled {WINDOW_TITLE!r} ({state})"
                      + self.diagnostics(program))
        return wid

    def hide_window(self, program, wid):
        """Ask the window to close, as its close button does; it must hide."""
        self.expect_tray(program)
        self.display.request_close(wid)
        if not wait_until(lambda: not self.display.windows(pid=program.pid)):
            self.fail("the window did not hide on a close request" + self.diagnostics(program))

    def expect_tray(self, program):
        """Close-to-tray holds once the program's tray icon is on the desktop:
        registered with the watcher, which it then asks whether a host shows it."""
        if self.watcher is None:
            return
        if not wait_until(lambda: self.watcher.items and self.watcher.host_asked > 0):
            self.fail("no tray item registered with the watcher" + self.diagnostics(program))

    def expect_window_shown(self, program, wid):
        if not wait_until(lambda: wid in self.display.windows(pid=program.pid)):
            self.fail("the window was not shown" + self.diagnostics(program))

    def focus_elsewhere(self):
        """Give the focus to a window of another program, as a user working there would."""
        # A title of its own each time: an earlier one may still be open.
        self._elsewhere = getattr(self, "_elsewhere", 0) + 1
        title = f"zorvo-e2e-elsewhere-{self._elsewhere}"
        other = subprocess.Popen(["xmessage", "-title", title, "-geometry", "+0+0", "elsewhere"],
                                 env=dict(os.environ, DISPLAY=self.display.name),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(_stop_process, other)
        wins = wait_until(lambda: self.display.windows(name=f"^{title}$"))
        if not wins:
            self.fail("the other program's window did not appear")
        # The window manager may still be busy with the window's mapping and
        # drop a first request: ask again until it is followed.
        def activated():
            self.display.run(["xdotool", "windowactivate", str(wins[0])], check=False)
            return wait_until(lambda: self.display.active_window() == wins[0], 1)
        if not wait_until(activated):
            self.fail("the other program's window did not get the focus")
        return wins[0]

    def expect_focused(self, program, wid):
        """Wait until window WID has the keyboard focus, as a reveal must give it."""
        if not wait_until(lambda: self.display.active_window() == wid):
            self.fail(f"the window {wid:#x} did not get the focus; the active window is "
                      f"{self.display.active_window()!r}" + self.diagnostics(program))

    def top_level_windows(self, program):
        return [w for w in self.display.managed_windows() if w[1] == program.pid]

    # -- the page and the server

    def expect_request(self, path, timeout=TIMEOUT, method="GET", start=0):
        req = self.server.wait_for_request(path, timeout, method, start)
        if req is None:
            self.fail(f"the server saw no {method} {path}" + self.diagnostics())
        return req

    def expect_report(self, name, timeout=TIMEOUT, start=0):
        report = self.server.wait_for_report(name, timeout, start)
        if report is None:
            self.fail(f"the page sent no report {name!r}" + self.diagnostics())
        return report

    def expect_opened(self, url, timeout=TIMEOUT):
        """Wait until the stand-in browser was asked to open URL."""
        if not wait_until(lambda: url in self.home.opened_urls(), timeout):
            self.fail(f"the default browser was not asked to open {url}; it got "
                      f"{self.home.opened_urls()}" + self.diagnostics())

    def expect_notification(self, match, timeout=TIMEOUT):
        n = self.notifications.wait_for(match, timeout)
        if n is None:
            self.fail(f"no matching notification; got {self.notifications.notifications}"
                      + self.diagnostics())
        return n
