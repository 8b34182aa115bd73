#!/usr/bin/python3
"""Memory in the tray: proportional set size (PSS, from smaps_rollup) summed
over zorvo-desktop's UI process and the web engine's processes below it,
SECONDS after the page loaded, once with the window left shown and once
with it hidden in the tray right after the load. The hidden run then shows
the window again and checks that the page kept its state (no reload).

Usage: bench/gtk/tray_memory.py ZORVO CERT_DIR [RUNS [SECONDS]]
(ZORVO from a testing build, for 127.0.0.1:8443 or the host:port in
ZORVO_E2E_WEB_HOST; CERT_DIR from scripts/make-test-cert; RUNS defaults to
3, SECONDS to 60). Each run
starts in a fresh home on a private display and session bus. Prints the
figures; asserts nothing.
"""

import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import harness  # noqa: E402
import serve  # noqa: E402

# A value only the page's memory holds: a reload would change it.
PAGE = """
window.zorvoBenchValue = window.zorvoBenchValue || Math.random().toString(36).slice(2);
window.addEventListener('load', () => zorvoDemo.report({name: 'loaded', value: window.zorvoBenchValue}));
window.addEventListener('focus', () => zorvoDemo.report({name: 'focused', value: window.zorvoBenchValue}));
"""


def pss_kib(pid):
    try:
        for line in pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def role(pid, root):
    if pid == root:
        return "ui"
    try:
        name = pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "gone"
    return {"WebKitWebProces": "web", "WebKitNetworkPr": "network"}.get(name, "other")


def memory(root):
    """PSS in KiB by role (ui, web, network, other) over ROOT and its descendants."""
    by_role = {"ui": 0, "web": 0, "network": 0, "other": 0}
    for pid in [root] + harness.descendants(root):
        kind = role(pid, root)
        if kind != "gone":
            by_role[kind] += pss_kib(pid)
    return by_role


def one_run(zorvo, hidden, seconds, display, bus, server, work):
    home = harness.Home(tempfile.mkdtemp(prefix="home-", dir=work))
    server.reset(PAGE)
    env = home.env(display.name, bus.address)
    program = harness.Program([zorvo], env, home.root, "bench")
    kept = None
    try:
        wid = harness.wait_until(lambda: (display.windows(pid=program.pid, name="^Zorvo$") or [None])[0])
        loaded = server.wait_for_report("loaded", harness.TIMEOUT, 0)
        if wid is None or loaded is None:
            raise RuntimeError("zorvo-desktop did not load the page:\n" + program.stderr[-2000:])
        if hidden:
            display.request_close(wid)
            harness.wait_until(lambda: not display.windows(pid=program.pid), 10)
        time.sleep(seconds)
        figures = memory(program.pid)
        if hidden:
            # A second start reveals the window; the page must be the same one.
            subprocess.run([zorvo], env=env, cwd=env["HOME"], timeout=harness.TIMEOUT,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            harness.wait_until(lambda: display.windows(pid=program.pid), 10)
            display.run(["xdotool", "windowactivate", "--sync", str(wid)], check=False)
            focused = server.wait_for_report("focused", 10, 0)
            loads = [r for r in server.reports if r.get("name") == "loaded"]
            kept = focused is not None and focused["value"] == loaded["value"] and len(loads) == 1
    finally:
        program.terminate()
        program.kill()
    return figures, kept


def main():
    zorvo, cert_dir = sys.argv[1:3]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 60
    work = pathlib.Path(tempfile.mkdtemp(prefix="zorvo-bench-"))
    (work / "run").mkdir()
    (work / "run").chmod(0o700)
    display = harness.Display(work).start()
    bus = harness.SessionBus(work / "run").start()
    # A tray host: without one, closing the window ends the program.
    watcher = harness.Watcher(bus).start()
    host, _, port = os.environ.get("ZORVO_E2E_WEB_HOST", "127.0.0.1:8443").rpartition(":")
    server = serve.DemoServer(f"{cert_dir}/cert.pem", f"{cert_dir}/key.pem", host, int(port)).start()
    results = {"shown": [], "hidden": []}
    kept = []
    try:
        for _ in range(runs):
            for state in ("shown", "hidden"):
                figures, page_kept = one_run(zorvo, state == "hidden", seconds, display, bus, server, work)
                results[state].append(figures)
                if state == "hidden":
                    kept.append(page_kept)
    finally:
        server.stop()
        watcher.stop()
        bus.stop()
        display.stop()
    print(f"PSS after {seconds:.0f} s, median of {runs} runs (MiB):")
    for state, samples in results.items():
        parts = {k: statistics.median(s[k] for s in samples) / 1024 for k in ("ui", "web", "network", "other")}
        total = statistics.median(sum(s.values()) for s in samples) / 1024
        print(f"  {state:6}  total {total:6.1f}   ui {parts['ui']:5.1f}   web {parts['web']:5.1f}   "
              f"network {parts['network']:5.1f}   other {parts['other']:4.1f}")
    print(f"  page state kept through hide and show: {sum(bool(k) for k in kept)} of {len(kept)} runs")


if __name__ == "__main__":
    main()
