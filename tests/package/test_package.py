"""The Debian package as a packager checks it and as a user installs it.

ZORVO_PACKAGE names the .deb that cpack made; its debug package (.ddeb) lies
beside it. Without ZORVO_PACKAGE every test here is skipped.

PackageChecks looks at the package files only. InstalledPackage installs the
package with dpkg, starts the installed program on the end-to-end harness's
desktop and removes the package again, so it runs only as root, and only
where nothing named zorvo-desktop is installed: it is meant for a machine
that is thrown away afterwards, such as CI's. The package must be one of a
testing build, which loads the demo web app over loopback HTTPS.

Run with Debian's interpreter, which has the GObject bindings:

    ZORVO_PACKAGE=... /usr/bin/python3 -m unittest -v test_package   (in this directory)
"""

import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "e2e"))
import harness  # noqa: E402  (the end-to-end harness lives beside this folder)

NAME = "zorvo-desktop"
PROGRAM = "/usr/bin/zorvo-desktop"
DESKTOP_ENTRY = "/usr/share/applications/ai.zorvo.desktop.desktop"
METAINFO = "usr/share/metainfo/ai.zorvo.desktop.metainfo.xml"

# The page asks the shell through the bridge, which only the web extension
# puts into the page: an answer shows that the installed program found the
# extension where the package put it.
SIGN_IN = """
(async () => {
  zorvoDemo.report({name: 'sign-in', result: await zorvoDemo.invoke('open_login_in_browser')});
})();
"""


def package_paths():
    """The .deb and its .ddeb, or None when no package was named."""
    deb = os.environ.get("ZORVO_PACKAGE")
    if not deb:
        return None
    deb = pathlib.Path(deb).resolve()
    ddeb = deb.with_name(deb.name.replace(f"{NAME}_", f"{NAME}-dbgsym_", 1)).with_suffix(".ddeb")
    return deb, ddeb


def run(argv, **kwargs):
    return subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=600, **kwargs)


def elf_files(root):
    files = []
    for path in sorted(pathlib.Path(root).rglob("*")):
        if path.is_file() and not path.is_symlink():
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    files.append(path)
    return files


def build_id(path):
    m = re.search(r"Build ID: ([0-9a-f]+)", run(["readelf", "-n", str(path)], check=True).stdout)
    return m.group(1) if m else None


def sections(path):
    """Section name -> type, as readelf names them."""
    out = run(["readelf", "-S", "-W", str(path)], check=True).stdout
    return dict(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)\s+(\S+)", out, re.M))


class PackageChecks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        paths = package_paths()
        if paths is None:
            raise unittest.SkipTest("ZORVO_PACKAGE names no package")
        cls.deb, cls.ddeb = paths
        cls.tmp = tempfile.TemporaryDirectory(prefix="zorvo-package-")
        cls.root = pathlib.Path(cls.tmp.name) / "deb"
        cls.debug_root = pathlib.Path(cls.tmp.name) / "ddeb"
        run(["dpkg-deb", "-x", str(cls.deb), str(cls.root)], check=True)
        run(["dpkg-deb", "-x", str(cls.ddeb), str(cls.debug_root)], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_lintian_reports_no_error_and_no_warning(self):
        # Informational tags are shown for whoever reads the log, not judged.
        result = run(["lintian", "--display-info", "--fail-on", "error,warning",
                      str(self.deb), str(self.ddeb)])
        print(f"lintian {self.deb.name} {self.ddeb.name}:\n{result.stdout}", file=sys.stderr)
        tags = [line for line in result.stdout.splitlines() if re.match(r"[EWX]: ", line)]
        self.assertEqual(tags, [], result.stdout + result.stderr)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_metainfo_passes_the_pedantic_check(self):
        result = run(["appstreamcli", "validate", "--no-net", "--pedantic", "--no-color",
                      str(self.root / METAINFO)])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^[EWIP]: ", result.stdout)

    def test_binaries_are_stripped_and_their_debug_information_is_in_the_debug_package(self):
        binaries = elf_files(self.root)
        self.assertEqual([str(p.relative_to(self.root)) for p in binaries],
                         ["usr/bin/zorvo-desktop", "usr/lib/zorvo-desktop/webext/zorvo-webext.so"])
        for binary in binaries:
            with self.subTest(binary=binary.name):
                kinds = sections(binary)
                self.assertNotIn(".symtab", kinds)
                self.assertFalse([s for s in kinds if s.startswith(".debug")], kinds)
                identifier = build_id(binary)
                self.assertIsNotNone(identifier)
                debug = (self.debug_root / "usr/lib/debug/.build-id" / identifier[:2]
                         / (identifier[2:] + ".debug"))
                self.assertTrue(debug.is_file(), f"no {debug.relative_to(self.debug_root)}")
                self.assertEqual(build_id(debug), identifier)
                self.assertEqual(sections(debug).get(".debug_info"), "PROGBITS")

    def test_icon_is_in_every_hicolor_size_and_scalable(self):
        icons = self.root / "usr/share/icons/hicolor"
        for size in (16, 22, 24, 32, 48, 64, 128, 256):
            with self.subTest(size=size):
                png = (icons / f"{size}x{size}/apps/ai.zorvo.desktop.png").read_bytes()
                self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(png[16:24], size.to_bytes(4, "big") * 2)  # IHDR width, height
        svg = (icons / "scalable/apps/ai.zorvo.desktop.svg").read_text()
        self.assertRegex(svg, r'^<svg xmlns="http://www.w3.org/2000/svg"[^>]* viewBox="0 0 512 512"')


def installed_version():
    result = run(["dpkg-query", "-W", "-f", "${db:Status-Status} ${Version}", NAME])
    status = result.stdout.split()
    return status[1] if result.returncode == 0 and status and status[0] == "installed" else None


class InstalledPackage(harness.E2ETestCase):
    """Install, run, remove: the tests run in the order of their names."""

    @classmethod
    def setUpClass(cls):
        paths = package_paths()
        if paths is None:
            raise unittest.SkipTest("ZORVO_PACKAGE names no package")
        if os.geteuid() != 0:
            raise unittest.SkipTest("installing the package needs root")
        if installed_version() is not None:
            raise RuntimeError(f"{NAME} is installed on this machine already; this test would replace it")
        cls.deb = paths[0]
        # What of the package's own paths is there before: shared directories
        # such as /usr/share/icons stay when the package goes.
        contents = run(["dpkg-deb", "-c", str(cls.deb)], check=True).stdout
        paths_in_package = [os.path.normpath("/" + line.split(None, 5)[5].split(" -> ")[0])
                            for line in contents.splitlines()]
        cls.there_before = {p for p in paths_in_package if os.path.lexists(p)}
        super().setUpClass()
        try:
            installed = run(["dpkg", "-i", str(cls.deb)])
            cls._stack.append(cls._remove_if_installed)
            if installed.returncode != 0:
                raise RuntimeError(f"dpkg -i failed:\n{installed.stdout}{installed.stderr}")
            cls.installed_files = run(["dpkg", "-L", NAME], check=True).stdout.split("\n")
        except BaseException:
            cls._unwind()
            raise

    @classmethod
    def _remove_if_installed(cls):
        if installed_version() is not None:
            run(["dpkg", "-r", NAME])

    def test_desktop_entry_validates(self):
        result = run(["desktop-file-validate", DESKTOP_ENTRY])
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))

    def test_program_starts_from_its_installed_path(self):
        self.assertEqual(self.binary, PROGRAM)
        program = self.start_program(SIGN_IN)
        self.wait_for_window(program)
        self.assertEqual(self.expect_report("sign-in")["result"], {"ok": True, "value": None})
        self.expect_opened(self.server.origin + "/login")
        self.stop_program(program)
        self.assert_quiet(program)

    def test_removal_leaves_no_file_of_the_package(self):
        listed = [p for p in self.installed_files if p and p != "/."]
        self.assertIn(PROGRAM, listed)
        removed = run(["dpkg", "-r", NAME])
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        self.assertIsNone(installed_version())
        left = [p for p in listed if os.path.lexists(p) and p not in self.there_before]
        self.assertEqual(left, [])


if __name__ == "__main__":
    unittest.main()
