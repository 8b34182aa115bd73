"""Second-launch figures under Wine (printed, not asserted).

    /usr/bin/python3 bench_second_launch.py BUILD_DIR [RUNS]

With one instance of BUILD_DIR/zorvo-desktop.exe running (stand-in web
view), times RUNS second launches from start to exit 0 against RUNS starts
of zorvo-mutex-only.exe, a program that only creates the single-instance
mutex and ends; then the hand-off send to the running instance's callback,
seen from a sender (zorvo-win32-probe.exe send-bench).
"""

import pathlib
import statistics
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "wine"))
import harness  # noqa: E402


def timed_runs(suite, argv, runs):
    times = []
    for _ in range(runs):
        started = time.monotonic()
        result = suite.run(argv)
        times.append(time.monotonic() - started)
        if result.returncode != 0:
            raise SystemExit(f"{argv[0]} ended with {result.returncode}: {result.stderr}")
    return times


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    program = build / "zorvo-desktop.exe"
    mutex_only = build / "tests" / "win32" / "zorvo-mutex-only.exe"
    probe = build / "tests" / "win32" / "zorvo-win32-probe.exe"
    state = pathlib.Path(tempfile.gettempdir()) / "zorvo-win32-bench"
    suite = harness.WineSuite(state).start()
    suite.start_display()
    log = state / "stand-in.log"
    first = suite.spawn([program], env={"ZORVO_STAND_IN_LOG": "Z:" + str(log).replace("/", "\\")})
    try:
        deadline = time.monotonic() + 60
        while not (log.exists() and '"commit"' in log.read_text()):
            if time.monotonic() > deadline:
                raise SystemExit("the first instance did not start")
            time.sleep(0.1)
        timed_runs(suite, [mutex_only], 3)  # warm the file cache
        baseline = timed_runs(suite, [mutex_only], runs)
        second = timed_runs(suite, [program, "zorvo://auth/callback?code=bench"], runs)
        b, s = statistics.median(baseline), statistics.median(second)
        print(f"mutex only:      median {b * 1000:7.1f} ms  (min {min(baseline) * 1000:.1f}, {runs} runs)")
        print(f"second launch:   median {s * 1000:7.1f} ms  (min {min(second) * 1000:.1f}, {runs} runs)")
        print(f"ratio:           {s / b:.2f}x")
        sends = suite.run([probe, "send-bench", "ai.zorvo.desktop-sic", "ai.zorvo.desktop-siw", "200"])
        millis = [float(t) for t in sends.stdout.strip().strip("[]").split(",")]
        print(f"hand-off send:   median {statistics.median(millis):.3f} ms, "
              f"max {max(millis):.3f} ms ({len(millis)} sends)")
    finally:
        first.kill()
        suite.stop()


if __name__ == "__main__":
    main()
