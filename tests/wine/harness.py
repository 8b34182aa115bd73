"""Runs the Windows build's programs under Wine: quiet, headless and reused.

A suite owns a state folder. In it live the suite's own Wine prefix and
TMPDIR (where the wineserver keeps its socket), made on first use and kept
for the next run; one persistent wineserver serves every program the suite
starts, so a program starts in tens of milliseconds instead of seconds.
Programs write to files, never to pipes: wineserver, services.exe and
explorer.exe inherit standard output and error and outlive the program, so
a pipe would never reach end of file.

A test module uses the classes:

    suite = WineSuite(state_dir).start()      # or: with WineSuite(dir) as suite:
    display = suite.start_display()           # Xvfb + openbox, for programs with windows
    result = suite.run([exe, "arg"])          # waits; result.returncode/.stdout/.stderr
    program = suite.spawn([exe])              # runs on; program.wait(), .output()
    suite.stop()                              # ends the wineserver (and the display)

or, for a class of tests of programs with windows, DesktopTestCase.

The command line serves ctest as the Windows build's CROSSCOMPILING_EMULATOR:

    python3 harness.py --state DIR -- PROGRAM [ARGS...]   run one program, pass its output and status on
    python3 harness.py --state DIR --start                make the prefix, start the wineserver
    python3 harness.py --state DIR --stop                 end the suite's wineserver

Use Debian's interpreter (/usr/bin/python3).
"""

import argparse
import fcntl
import importlib.util
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
TIMEOUT = float(os.environ.get("ZORVO_WINE_TIMEOUT", "60"))

# Quiet, self-contained Wine: no debug channels, no Mono or Gecko installer
# dialogs, no menu entries or file associations written into the real
# desktop, no talking to a session bus.
QUIET_ENV = {
    "WINEARCH": "win64",
    "WINEDEBUG": "-all",
    "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
    "DBUS_SESSION_BUS_ADDRESS": "disabled",
}


def wait_until(predicate, timeout=30, interval=0.1):
    """Poll predicate until it gives a true value or timeout seconds pass; return its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def windows_path(path):
    """A Linux path as the suite's programs see it: on Wine's drive Z:."""
    return "Z:" + str(path).replace("/", "\\")


class Result:
    def __init__(self, returncode, stdout, stderr):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr


class Program:
    """A Windows program started by WineSuite.spawn, with its output in files."""

    def __init__(self, proc, outdir):
        self.proc = proc
        self.outdir = outdir

    @property
    def pid(self):
        return self.proc.pid

    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout=TIMEOUT):
        """Wait for the program to end; return its Result (raises on timeout)."""
        self.proc.wait(timeout)
        return self.output()

    def output(self):
        def read(name):
            return (self.outdir / name).read_text(encoding="utf-8", errors="replace")
        return Result(self.proc.poll(), read("stdout"), read("stderr"))

    def output_bytes(self, name="stdout"):
        """What the program wrote to "stdout" or "stderr", line ends untranslated."""
        return (self.outdir / name).read_bytes()

    def kill(self):
        if self.running():
            self.proc.kill()
            self.proc.wait()


class WineSuite:
    def __init__(self, state_dir):
        self.state = pathlib.Path(state_dir).resolve()
        self.prefix = self.state / "prefix"
        self.tmp = self.state / "tmp"
        self.display = None
        self._display_home = None
        self.env = dict(os.environ, **QUIET_ENV, WINEPREFIX=str(self.prefix), TMPDIR=str(self.tmp))
        # Without a display Wine's graphics driver falls back to none; a suite
        # that shows windows starts its own.
        self.env.pop("DISPLAY", None)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        """Make the prefix if there is none and start the suite's wineserver.

        Safe to call from concurrent processes (ctest -j): they take turns on
        a lock file, and the second finds everything running.
        """
        self.tmp.mkdir(parents=True, exist_ok=True)
        quiet = {"env": self.env, "stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
                 "stderr": subprocess.DEVNULL}
        with open(self.state / "lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if not (self.prefix / "system.reg").exists():
                if self.prefix.exists():
                    shutil.rmtree(self.prefix)  # left half-made by an interrupted run
                with open(self.tmp / "wineboot.log", "ab") as out:
                    subprocess.run(["wineboot", "--init"], env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=subprocess.STDOUT, timeout=TIMEOUT * 3, check=True)
                # wineboot returns before the server has written the new
                # registry out; the server ends a few seconds after it.
                subprocess.run(["wineserver", "-w"], **quiet, timeout=TIMEOUT, check=False)
            # -p: stay up between programs until stopped. Where the suite's
            # server runs already this one ends at once; it detaches itself.
            subprocess.run(["wineserver", "-p"], **quiet, timeout=TIMEOUT, check=False)
        return self

    def start_display(self):
        """Start Xvfb with openbox for the suite's programs; return the display."""
        # The end-to-end tests' desktop, loaded under a name of its own.
        found = importlib.util.spec_from_file_location("e2e_harness", HERE.parent / "e2e" / "harness.py")
        e2e = importlib.util.module_from_spec(found)
        found.loader.exec_module(e2e)
        self._display_home = pathlib.Path(tempfile.mkdtemp(prefix="display-", dir=self.tmp))
        self.display = e2e.Display(self._display_home).start()
        self.env["DISPLAY"] = self.display.name
        return self.display

    def stand_in_browser(self):
        """Put a stand-in default browser on the suite's PATH; return the file it
        appends every address it is asked to open to, one a line.

        Wine's ShellExecute hands https addresses to winebrowser, which runs
        xdg-open: the stand-in takes its place.
        """
        folder = pathlib.Path(tempfile.mkdtemp(prefix="bin-", dir=self.tmp))
        opened = folder / "opened"
        browser = folder / "xdg-open"
        browser.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{opened}"\n')
        browser.chmod(0o755)
        self.env["PATH"] = f"{folder}:{self.env.get('PATH', '/usr/bin:/bin')}"
        return opened

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT, check=False)
        if self.display is not None:
            self.display.stop()
            self.display = None
            self.env.pop("DISPLAY", None)
            shutil.rmtree(self._display_home, ignore_errors=True)

    def spawn(self, argv, env=None, cwd=None, stdin=subprocess.DEVNULL):
        """Start a Windows program (its path as on Linux) and return a Program."""
        outdir = pathlib.Path(tempfile.mkdtemp(prefix="run-", dir=self.tmp))
        with open(outdir / "stdout", "wb") as out, open(outdir / "stderr", "wb") as err:
            proc = subprocess.Popen(["wine", *map(str, argv)], env=dict(self.env, **(env or {})),
                                    cwd=cwd, stdin=stdin, stdout=out, stderr=err)
        return Program(proc, outdir)

    def run(self, argv, env=None, cwd=None, stdin=subprocess.DEVNULL, timeout=TIMEOUT):
        """Run a Windows program to its end; return its Result."""
        program = self.spawn(argv, env=env, cwd=cwd, stdin=stdin)
        try:
            result = program.wait(timeout)
        except subprocess.TimeoutExpired:
            program.kill()
            raise
        shutil.rmtree(program.outdir, ignore_errors=True)
        return result


class DesktopTestCase(unittest.TestCase):
    """Tests that share one suite, kept in the folder the class names as
    `state`, with a display and the stand-in default browser
    (`cls.opened`, the file it writes what it was asked to open to)."""

    state = None

    @classmethod
    def setUpClass(cls):
        cls.state.mkdir(parents=True, exist_ok=True)
        cls.suite = WineSuite(cls.state).start()
        cls.suite.start_display()
        cls.opened = cls.suite.stand_in_browser()

    @classmethod
    def tearDownClass(cls):
        cls.suite.stop()
        shutil.rmtree(cls.opened.parent, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--state", required=True, help="the suite's folder: prefix, TMPDIR, logs")
    parser.add_argument("--start", action="store_true", help="make the prefix, start the wineserver")
    parser.add_argument("--stop", action="store_true", help="end the suite's wineserver")
    parser.add_argument("program", nargs="*", help="Windows program and its arguments")
    args = parser.parse_args()
    suite = WineSuite(args.state)
    if args.stop:
        suite.stop()
        return 0
    if args.start:
        suite.start()
        return 0
    if not args.program:
        parser.error("no program given")
    suite.start()
    program = suite.spawn(args.program, cwd=os.getcwd(), stdin=sys.stdin)
    # ctest's own timeout ends a hung run; this one keeps a run by hand from
    # hanging forever.
    try:
        program.proc.wait(1500)
    except subprocess.TimeoutExpired:
        program.kill()
        print(f"{args.program[0]}: still running after 1500 s, killed", file=sys.stderr)
    # The bytes as the program wrote them, whatever the encoding.
    for name, stream in (("stdout", sys.stdout), ("stderr", sys.stderr)):
        stream.flush()
        stream.buffer.write((program.outdir / name).read_bytes())
        stream.flush()
    shutil.rmtree(program.outdir, ignore_errors=True)
    return program.proc.returncode

if __name__ == "__main__":
    sys.exit(main())
