#!/usr/bin/python3
"""A second launch's cost: process start to exit 0 while Zorvo runs, against
starting and ending a program that links the same libraries; then 100 second
launches at once, which must all end with 0 while the running instance lives.

Usage: bench/gtk/second_launch.py ZORVO LINKED_NOOP CERT_DIR [RUNS]
"""

import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import harness  # noqa: E402
import serve  # noqa: E402


def timed(argv, env):
    began = time.monotonic()
    status = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    return time.monotonic() - began, status


def main():
    zorvo, noop, cert_dir = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 30
    work = pathlib.Path(tempfile.mkdtemp(prefix="zorvo-bench-"))
    (work / "run").mkdir(mode=0o700)
    display = harness.Display(work).start()
    bus = harness.SessionBus(work / "run").start()
    server = serve.DemoServer(f"{cert_dir}/cert.pem", f"{cert_dir}/key.pem", "127.0.0.1", 8443)
    server.start()
    home = harness.Home(tempfile.mkdtemp(prefix="home-", dir=work))
    env = home.env(display.name, bus.address)
    first = subprocess.Popen([zorvo], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if server.wait_for_request("/", 30) is None:
            sys.exit("zorvo-desktop did not load its page")
        second, floor = [], []
        for _ in range(runs):
            t, status = timed([zorvo], env)
            if status != 0:
                sys.exit(f"a second launch ended with {status}")
            second.append(t)
            floor.append(timed([noop], env)[0])
        s, f = statistics.median(second), statistics.median(floor)
        print(f"second launch      {s * 1000:6.1f} ms (median of {runs})")
        print(f"linked no-op       {f * 1000:6.1f} ms (median of {runs})")
        print(f"ratio              {s / f:.2f}x")

        began = time.monotonic()
        burst = [subprocess.Popen([zorvo, f"zorvo://auth/callback?code={i}"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for i in range(100)]
        statuses = [p.wait(60) for p in burst]
        print(f"100 at once        {sum(s == 0 for s in statuses)} of 100 ended with 0 in "
              f"{time.monotonic() - began:.1f} s; running instance alive: {first.poll() is None}")
    finally:
        first.terminate()
        first.wait(10)
        server.stop()
        bus.stop()
        display.stop()


if __name__ == "__main__":
    main()
