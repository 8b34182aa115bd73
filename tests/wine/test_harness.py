"""The Wine harness itself, with a probe program: output through files,
exit status, arguments beyond ASCII, the working directory, and one
wineserver serving every program of the suite."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

import harness

PROBE = pathlib.Path(os.environ["ZORVO_WINE_PROBE"]).resolve()
STATE = pathlib.Path(os.environ.get("ZORVO_WINE_STATE", tempfile.gettempdir() + "/zorvo-wine-harness"))


class WineSuiteTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.suite = harness.WineSuite(STATE).start()

    @classmethod
    def tearDownClass(cls):
        cls.suite.stop()

    def test_output_status_and_arguments_pass_through(self):
        link = "zorvo://auth/callback?state=a|b&name=Zoë 東京"
        result = self.suite.run([PROBE, "3", link], cwd=self.suite.tmp)
        self.assertEqual(result.returncode, 3)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[:2], ["arg 3", "arg " + link])
        # The Linux folder appears on Wine's drive for the root directory.
        self.assertTrue(lines[2].lower().endswith(str(self.suite.tmp).replace("/", "\\").lower()), lines[2])
        self.assertEqual(result.stderr.strip(), "to standard error")

    def server_socket(self):
        sockets = list(self.suite.tmp.glob("wine-*/server-*/socket"))
        self.assertEqual(len(sockets), 1, sockets)
        return sockets[0].stat().st_ino

    def test_programs_share_the_suites_wineserver(self):
        self.suite.run([PROBE, "0"])
        before = self.server_socket()
        for _ in range(3):
            self.assertEqual(self.suite.run([PROBE, "0"]).returncode, 0)
        self.ordinary_server_has_ended()
        self.assertEqual(self.server_socket(), before)

    def ordinary_server_has_ended(self):
        """Runs the probe once more under an ordinary wineserver, one of a
        scratch prefix (the suite's registry, its drive shared), and waits
        until that server has ended by itself, the few seconds it lingers
        after its last program: by then an ordinary server of the suite
        would have ended too."""
        scratch = pathlib.Path(tempfile.mkdtemp(prefix="ordinary-", dir=self.suite.state))
        try:
            prefix = scratch / "prefix"
            prefix.mkdir()
            (scratch / "tmp").mkdir()
            for name in ("system.reg", "user.reg", "userdef.reg", ".update-timestamp"):
                shutil.copy2(self.suite.prefix / name, prefix / name)
            shutil.copytree(self.suite.prefix / "dosdevices", prefix / "dosdevices", symlinks=True)
            (prefix / "drive_c").symlink_to(self.suite.prefix / "drive_c")
            env = dict(self.suite.env, WINEPREFIX=str(prefix), TMPDIR=str(scratch / "tmp"))
            quiet = {"env": env, "stdin": subprocess.DEVNULL, "capture_output": True, "timeout": harness.TIMEOUT}
            ran = subprocess.run(["wine", str(PROBE), "0"], **quiet)
            self.assertEqual(ran.returncode, 0, ran.stderr)
            self.assertTrue(list((scratch / "tmp").glob("wine-*/server-*")), "the scratch prefix had no server")
            subprocess.run(["wineserver", "-w"], **quiet, check=True)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)

    def test_command_line_passes_output_and_status_on(self):
        result = subprocess.run(
            ["/usr/bin/python3", harness.__file__, "--state", str(STATE), "--", str(PROBE), "7", "é"],
            capture_output=True, timeout=harness.TIMEOUT)
        self.assertEqual(result.returncode, 7)
        self.assertEqual(result.stdout.splitlines()[1], "arg é".encode())
        self.assertEqual(result.stderr.strip(), b"to standard error")


if __name__ == "__main__":
    unittest.main()
