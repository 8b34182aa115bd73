#!/usr/bin/python3
"""Cold start to page load-finished, and peak memory summed over the UI and
web-engine processes, for zorvo-desktop against a bare GTK + WebKitGTK
window, on the same local page, side by side.

Usage: bench/gtk/compare_startup.py ZORVO BARE_WINDOW CERT_DIR [RUNS]
(ZORVO from a testing build for 127.0.0.1:8443, BARE_WINDOW the
zorvo_gtk_bare_window_bench program, CERT_DIR from scripts/make-test-cert).
Each run starts in a fresh home on a private display and session bus.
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

LOADED = "window.addEventListener('load', () => fetch('/loaded'));"


def tree_rss_kib(root):
    """Resident memory of ROOT and all its descendants, in KiB."""
    children = {}
    for d in pathlib.Path("/proc").iterdir():
        if d.name.isdigit():
            try:
                stat = (d / "stat").read_text()
                ppid = int(stat.rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(d.name))
            except (OSError, ValueError, IndexError):
                pass
    total, todo = 0, [root]
    while todo:
        pid = todo.pop()
        todo.extend(children.get(pid, []))
        try:
            for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def measure(argv, env, server):
    """Seconds from start to the page's load event, and peak summed RSS."""
    start_requests = len(server.requests)
    began = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak, loaded = 0, None
    while time.monotonic() - began < 60:
        peak = max(peak, tree_rss_kib(proc.pid))
        if any(r.path == "/loaded" for r in server.requests[start_requests:]):
            loaded = time.monotonic() - began
            break
        time.sleep(0.01)
    # A little longer for memory: the engine's processes settle after the load.
    settle = time.monotonic() + 0.5
    while time.monotonic() < settle:
        peak = max(peak, tree_rss_kib(proc.pid))
        time.sleep(0.02)
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    return loaded, peak


def main():
    zorvo, bare, cert_dir = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    work = pathlib.Path(tempfile.mkdtemp(prefix="zorvo-bench-"))
    (work / "run").mkdir()
    os.chmod(work / "run", 0o700)
    display = harness.Display(work).start()
    bus = harness.SessionBus(work / "run").start()
    server = serve.DemoServer(f"{cert_dir}/cert.pem", f"{cert_dir}/key.pem", "127.0.0.1", 8443)
    server.start()
    server.e2e_script = LOADED
    url = f"https://127.0.0.1:8443/"
    results = {"zorvo-desktop": [], "bare window": []}
    try:
        for i in range(runs):
            for name, argv in (("zorvo-desktop", [zorvo]), ("bare window", [bare, url, f"{cert_dir}/cert.pem"])):
                home = harness.Home(tempfile.mkdtemp(prefix="home-", dir=work))
                results[name].append(measure(argv, home.env(display.name, bus.address), server))
    finally:
        server.stop()
        bus.stop()
        display.stop()
    medians = {}
    for name, samples in results.items():
        times = [t for t, _ in samples if t is not None]
        if len(times) != len(samples):
            print(f"{name}: {len(samples) - len(times)} runs never finished loading")
        medians[name] = (statistics.median(times), statistics.median(m for _, m in samples))
        print(f"{name:14} load finished {medians[name][0] * 1000:7.0f} ms (median of {len(times)})   "
              f"peak RSS {medians[name][1] / 1024:7.1f} MiB")
    (zt, zm), (bt, bm) = medians["zorvo-desktop"], medians["bare window"]
    print(f"ratio          time {zt / bt:.2f}x   memory {zm / bm:.2f}x ({(zm - bm) / 1024:+.1f} MiB)")


if __name__ == "__main__":
    main()
