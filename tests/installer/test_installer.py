"""The Windows installer under Wine, used as a user would: silently, and
shown, page by page.

ZORVO_INSTALLER names the installer that `cpack -G NSIS64` made; without it
every test here is skipped. The installer must be one of a build with the
stand-in web view (the `windows` preset), whose program runs under Wine.

Settings from the environment, which the ctest registration fills in:

    ZORVO_INSTALLER          the installer (.exe)
    ZORVO_WEBVIEW2_SDK_DIR   the SDK folder the build had, if any: the loader
                             and its licence are then expected, byte for byte
    ZORVO_URL_INFO_ABOUT, ZORVO_HELP_LINK  the build's links for the uninstall
                             entry (empty: the entry has none)
    ZORVO_WIN32_PROBE        zorvo-win32-probe.exe, which runs a command line as given
    ZORVO_WINE_STATE         folder for the suite's prefix and TMPDIR
    ZORVO_SIGNING_CERT       the certificate (PEM) the build signed with, if it
                             signed: every signature must verify against it;
                             without it nothing may be signed

Run with Debian's interpreter:  /usr/bin/python3 -m unittest -v test_installer
"""

import json
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import pefile  # Debian's python3-pefile
import yaml  # Debian's python3-yaml

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "wine"))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402

INSTALLER = os.environ.get("ZORVO_INSTALLER")
SDK = os.environ.get("ZORVO_WEBVIEW2_SDK_DIR")
LINKS = {"URLInfoAbout": os.environ.get("ZORVO_URL_INFO_ABOUT", ""),
         "HelpLink": os.environ.get("ZORVO_HELP_LINK", "")}
PROBE = os.environ.get("ZORVO_WIN32_PROBE")
SIGNING_CERT = os.environ.get("ZORVO_SIGNING_CERT")
STATE = pathlib.Path(os.environ.get("ZORVO_WINE_STATE", tempfile.gettempdir() + "/zorvo-installer-wine"))

IDENTIFIER = "ai.zorvo.desktop"
PROGRAM = "zorvo-desktop.exe"
SCHEME_COMMAND = r"HKCU\Software\Classes\zorvo\shell\open\command"
UNINSTALL_ROOT = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
UNINSTALL_KEY = UNINSTALL_ROOT + "\\" + IDENTIFIER
MARKER = b"__ZORVO_INSTALLER_KIND__NSS"
# The titles of the installer's and the uninstaller's windows, as NSIS
# writes them (with a space at the end).
SETUP, UNINSTALL = "Zorvo Setup ", "Zorvo Uninstall "


def utf16z(data, offset):
    end = offset
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[offset:end].decode("utf-16-le")


def read_link(data):
    """A shell link's local target path and its property store's raw bytes."""
    flags = struct.unpack_from("<I", data, 0x14)[0]
    offset = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    target = None
    if flags & 0x2:  # HasLinkInfo
        size, header, _, _, base = struct.unpack_from("<5I", data, offset)
        if header >= 0x24:
            target = utf16z(data, offset + struct.unpack_from("<I", data, offset + 0x1C)[0])
        else:
            target = data[offset + base:data.index(b"\0", offset + base)].decode("latin-1")
        offset += size
    # Name, relative path, working directory, arguments, icon location.
    for bit in (0x4, 0x8, 0x10, 0x20, 0x40):
        if flags & bit:
            chars = struct.unpack_from("<H", data, offset)[0]
            offset += 2 + chars * (2 if flags & 0x80 else 1)
    property_store = b""
    while offset + 8 <= len(data):
        size, signature = struct.unpack_from("<II", data, offset)
        if size < 8:
            break
        if signature == 0xA0000009:
            property_store = data[offset + 8:offset + size]
        offset += size
    return target, property_store


def verify_signature(path):
    """osslsigncode's verdict on a file's Authenticode signature, against
    the build's certificate as the only trusted root."""
    return subprocess.run(["osslsigncode", "verify", "-CAfile", SIGNING_CERT, "-in", str(path)],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True)


def is_pe_file(path):
    """Whether a file is a Windows executable or DLL: an MZ header that leads to a PE header."""
    try:
        with open(path, "rb") as f:
            head = f.read(64)
            if len(head) < 64 or head[:2] != b"MZ":
                return False
            f.seek(struct.unpack_from("<I", head, 0x3C)[0])
            return f.read(4) == b"PE\0\0"
    except OSError:
        return False


def file_states(root):
    """Size and modification time of every file under root, links not followed."""
    states = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = pathlib.Path(folder) / name
            try:
                info = path.lstat()
            except OSError:
                continue
            if not path.is_symlink():
                states[path] = (info.st_size, info.st_mtime_ns)
    return states


def has_signature(path):
    pe = pefile.PE(str(path), fast_load=True)
    security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    return security.Size != 0


class InstallerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not INSTALLER:
            raise unittest.SkipTest("ZORVO_INSTALLER names no installer (cpack -G NSIS64 makes one)")
        cls.installer = pathlib.Path(INSTALLER).resolve()
        STATE.mkdir(parents=True, exist_ok=True)
        cls.suite = harness.WineSuite(STATE).start()
        cls.suite.start_display()
        users = [p for p in (cls.suite.prefix / "drive_c" / "users").iterdir()
                 if p.name not in ("Public", "Default") and not p.is_symlink()]
        assert len(users) == 1, users
        cls.profile = users[0]
        cls.local = cls.profile / "AppData" / "Local"
        cls.install_dir = cls.local / "Programs" / "Zorvo"
        cls.shortcut = cls.profile / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Zorvo.lnk"

    @classmethod
    def tearDownClass(cls):
        cls.suite.stop()

    def setUp(self):
        self.programs = []
        self.assertFalse(self.install_dir.exists(), "an earlier test left an installation")

    def tearDown(self):
        for program in self.programs:
            program.kill()
        uninstaller = self.install_dir / "Uninstall.exe"
        if uninstaller.exists():
            self.uninstall(self.install_dir)
        shutil.rmtree(self.install_dir, ignore_errors=True)
        self.suite.run(["reg", "delete", r"HKCU\Software\Classes\zorvo", "/f"])

    # --- helpers

    def windows_path(self, path):
        relative = pathlib.Path(path).relative_to(self.suite.prefix / "drive_c")
        return "C:\\" + str(relative).replace("/", "\\")

    def install(self, *args):
        result = self.suite.run([self.installer, "/S", *args])
        return result.returncode

    def uninstall(self, folder):
        """Run the uninstaller as Windows does and wait until it has finished.

        The uninstaller copies itself away and returns at once, so that it can
        delete itself; its copy removes the uninstall entry last.
        """
        result = self.suite.run([folder / "Uninstall.exe", "/S"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(wait_until(lambda: not (folder / "Uninstall.exe").exists()
                                   and self.reg_value(UNINSTALL_KEY, "UninstallString") is None),
                        "the uninstaller did not finish")

    def run_registered(self, command_line):
        """Run a command line of the registry as Windows would; its exit code."""
        result = self.suite.run([PROBE, "run", command_line], timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return json.loads(result.stdout)["exit"]

    def reg_value(self, key, name=None):
        """The data of a registry value, or None when it does not exist."""
        result = self.suite.run(["reg", "query", key, *(["/v", name] if name else ["/ve"])])
        if result.returncode != 0:
            return None
        for line in result.stdout.splitlines():
            found = re.search(r"\s(REG_[A-Z_]+)(?:\s+(.*))?$", line)
            if found:
                return found.group(2) or ""
        return None

    def start_installed(self, folder):
        """Start the installed program from its installed place, as the shortcut does."""
        program = self.suite.spawn([folder / PROGRAM], cwd=folder)
        self.programs.append(program)
        expected = f'"{self.windows_path(folder / PROGRAM)}" "%1"'
        registered = wait_until(lambda: self.reg_value(SCHEME_COMMAND) == expected or not program.running())
        self.assertTrue(program.running(), program.output().stderr)
        self.assertTrue(registered, f"{self.reg_value(SCHEME_COMMAND)!r} is not {expected!r}")
        return program

    def stop(self, program):
        program.kill()
        self.programs.remove(program)

    def written_code(self, before):
        """The PE files on Wine's drive C: that are new or changed since `before` (file_states)."""
        return sorted(path for path, state in file_states(self.suite.prefix / "drive_c").items()
                      if before.get(path) != state and is_pe_file(path))

    def assert_written_code_signed(self, before, when):
        """Every PE file written since `before` is signed as the build says; their names."""
        written = self.written_code(before)
        for path in written:
            with self.subTest(when=when, file=str(path.relative_to(self.suite.prefix))):
                # Microsoft's loader keeps Microsoft's signature, which no
                # root of the build's verifies.
                if SDK and path.read_bytes() == (pathlib.Path(SDK) / "x64" / "WebView2Loader.dll").read_bytes():
                    self.assertTrue(has_signature(path))
                    continue
                self.assert_signed_as_the_build_says(path)
        return {path.name for path in written}

    def page_buttons(self, title):
        """The visible buttons' texts in the installer's (or uninstaller's) window of that title."""
        children = self.suite.run([PROBE, "children", "#32770", title])
        found = json.loads(children.stdout) if children.returncode == 0 and children.stdout.strip() else None
        return {child["title"] for child in found or [] if child["class"] == "Button" and child["visible"]}

    def wait_for_page(self, title, button):
        self.assertTrue(wait_until(lambda: button in self.page_buttons(title), timeout=60),
                        f"{title}: no page with {button!r}: {self.page_buttons(title)}")

    def click(self, title, button):
        result = self.suite.run([PROBE, "click", "#32770", title, button])
        self.assertEqual(result.stdout.strip(), "true", f"{title}: no button {button!r}")

    # --- tests

    def test_installer_asks_for_no_administrator_rights(self):
        pe = pefile.PE(str(self.installer))
        self.assertEqual(pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])
        manifest_type = next(e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries
                             if e.id == pefile.RESOURCE_TYPE["RT_MANIFEST"])
        manifests = [language.data for name in manifest_type.directory.entries
                     for language in name.directory.entries]
        self.assertEqual(len(manifests), 1)
        manifest = pe.get_data(manifests[0].struct.OffsetToData, manifests[0].struct.Size).decode()
        self.assertIn('level="asInvoker"', manifest)

    def assert_signed_as_the_build_says(self, path):
        if not SIGNING_CERT:
            self.assertFalse(has_signature(path), f"{path.name} is signed, but the build signs nothing")
            return
        verdict = verify_signature(path)
        self.assertEqual(verdict.returncode, 0, f"{path.name}: {verdict.stdout}{verdict.stderr}")
        self.assertIn("Signature verification: ok", verdict.stdout)
        self.assertIn("Text description: Zorvo", verdict.stdout)

    def test_installer_and_what_it_installs_carry_the_build_signature(self):
        self.assert_signed_as_the_build_says(self.installer)
        before = file_states(self.suite.prefix / "drive_c")
        self.assertEqual(self.install(), 0)
        # The uninstaller is written at install time from what the installer
        # carries: its signature was made before it was packed.
        for name in (PROGRAM, "Uninstall.exe"):
            self.assert_signed_as_the_build_says(self.install_dir / name)
        # And nothing else it left behind, in %TEMP% or elsewhere, is unsigned code.
        self.assertTrue({PROGRAM, "Uninstall.exe"} <= self.assert_written_code_signed(before, "after the install"))

    def test_no_unsigned_code_is_written_while_installing_and_uninstalling(self):
        # Shown, the installer and the uninstaller wait at each page: what
        # they have unpacked into %TEMP% by then is on disk to be checked.
        before = file_states(self.suite.prefix / "drive_c")
        installer = self.suite.spawn([self.installer])
        self.programs.append(installer)
        self.wait_for_page(SETUP, "&Install")
        # The check that a running instance refuses it has run by now.
        self.assertIn("System.dll", self.assert_written_code_signed(before, "the installer's first page"))
        self.click(SETUP, "&Install")
        self.wait_for_page(SETUP, "&Finish")
        written = self.assert_written_code_signed(before, "the installer's last page")
        self.assertTrue({"nsDialogs.dll", PROGRAM, "Uninstall.exe"} <= written, written)
        # Without starting Zorvo.
        self.click(SETUP, "&Run Zorvo")
        self.click(SETUP, "&Finish")
        self.assertEqual(installer.wait().returncode, 0)
        self.assert_written_code_signed(before, "after the install")
        self.assertIsNone(self.reg_value(SCHEME_COMMAND), "Zorvo was started")

        uninstaller = self.suite.spawn([self.install_dir / "Uninstall.exe"])
        self.programs.append(uninstaller)
        self.wait_for_page(UNINSTALL, "&Uninstall")
        # The uninstaller's copy of itself outside the folder, and its plug-ins.
        written = self.assert_written_code_signed(before, "the uninstaller's first page")
        self.assertTrue({"System.dll", "Un.exe"} <= written, written)
        self.click(UNINSTALL, "&Uninstall")
        self.wait_for_page(UNINSTALL, "&Close")
        self.assert_written_code_signed(before, "the uninstaller's last page")
        self.click(UNINSTALL, "&Close")
        self.assertEqual(uninstaller.wait().returncode, 0)
        self.assertTrue(wait_until(lambda: self.reg_value(UNINSTALL_KEY, "DisplayName") is None),
                        "the uninstaller did not finish")
        self.assertFalse(self.install_dir.exists())
        self.assert_written_code_signed(before, "after the uninstall")

    @unittest.skipUnless(SIGNING_CERT, "the build signs nothing")
    def test_a_changed_byte_breaks_the_signature(self):
        tampered = STATE / "tampered.exe"
        data = bytearray(self.installer.read_bytes())
        data[len(data) // 2] ^= 0x01
        tampered.write_bytes(data)
        try:
            self.assertNotEqual(verify_signature(tampered).returncode, 0)
        finally:
            tampered.unlink()

    def test_silent_install_runs_and_uninstalls_leaving_browsing_data(self):
        self.assertEqual(self.install(), 0)

        expected_files = {PROGRAM, "Uninstall.exe"}
        if SDK:
            expected_files |= {"WebView2Loader.dll", "WebView2Loader.LICENSE.txt"}
        self.assertEqual({p.name for p in self.install_dir.iterdir()}, expected_files)
        program_bytes = (self.install_dir / PROGRAM).read_bytes()
        self.assertEqual(program_bytes.count(MARKER), 1)
        if SDK:
            sdk = pathlib.Path(SDK)
            self.assertEqual((self.install_dir / "WebView2Loader.dll").read_bytes(),
                             (sdk / "x64" / "WebView2Loader.dll").read_bytes())
            self.assertEqual((self.install_dir / "WebView2Loader.LICENSE.txt").read_bytes(),
                             (sdk / ".." / ".." / "LICENSE.txt").read_bytes())

        self.assertTrue(self.shortcut.is_file(), self.shortcut)
        target, property_store = read_link(self.shortcut.read_bytes())
        self.assertEqual(target.lower(), self.windows_path(self.install_dir / PROGRAM).lower())
        # Wine's shell link takes the AppUserModelID but does not write its
        # property store out; Windows' does, and then it must be ours.
        if property_store:
            self.assertIn(IDENTIFIER.encode("utf-16-le"), property_store)

        install_path = self.windows_path(self.install_dir)
        self.assertEqual(self.reg_value(UNINSTALL_KEY, "DisplayName"), "Zorvo")
        # The package manager finds the installation by the manifest's product code.
        manifests = list((self.installer.parent / "winget").glob("*.installer.yaml"))
        if manifests:
            code = re.search(r"^ProductCode: (\S+)$", manifests[0].read_text(), re.M).group(1)
            self.assertEqual(self.reg_value(UNINSTALL_ROOT + "\\" + code, "DisplayName"), "Zorvo")
        self.assertEqual(self.reg_value(UNINSTALL_KEY, "InstallLocation"), install_path)
        self.assertEqual(self.reg_value(UNINSTALL_KEY, "QuietUninstallString"),
                         f'"{install_path}\\Uninstall.exe" /S _?={install_path}')
        for name, link in LINKS.items():
            self.assertEqual(self.reg_value(UNINSTALL_KEY, name), link or None, name)
        # In KiB, of what the installation holds.
        size = sum(p.stat().st_size for p in self.install_dir.rglob("*") if p.is_file())
        estimated = int(self.reg_value(UNINSTALL_KEY, "EstimatedSize"), 16)
        self.assertLessEqual(abs(estimated - size / 1024), len(expected_files) + 1, (estimated, size))

        program = self.start_installed(self.install_dir)
        self.stop(program)

        # What the web view keeps for the user, in its per-application place.
        browsing_data = self.local / IDENTIFIER / "EBWebView" / "Default"
        browsing_data.mkdir(parents=True, exist_ok=True)
        (browsing_data / "Cookies").write_bytes(b"session")

        self.uninstall(self.install_dir)
        self.assertFalse(self.install_dir.exists(), list(self.install_dir.rglob("*")))
        self.assertFalse(self.shortcut.exists())
        self.assertIsNone(self.reg_value(SCHEME_COMMAND))
        self.assertIsNone(self.reg_value(r"HKCU\Software\Classes\zorvo"))
        self.assertIsNone(self.reg_value(UNINSTALL_KEY, "DisplayName"))
        self.assertEqual((browsing_data / "Cookies").read_bytes(), b"session")
        shutil.rmtree(self.local / IDENTIFIER)

    def test_running_program_is_neither_replaced_nor_removed(self):
        self.assertEqual(self.install(), 0)
        program = self.start_installed(self.install_dir)
        before = (self.install_dir / PROGRAM).stat().st_mtime_ns

        refused = self.install()
        self.assertEqual(refused, 2)
        # The package manager reads that status as the manifest says.
        manifests = list((self.installer.parent / "winget").glob("*.installer.yaml"))
        if manifests:
            codes = yaml.safe_load(manifests[0].read_text(encoding="utf-8")).get("ExpectedReturnCodes", [])
            self.assertIn({"InstallerReturnCode": refused, "ReturnResponse": "packageInUse"}, codes)
        self.assertEqual((self.install_dir / PROGRAM).stat().st_mtime_ns, before)
        # A management tool runs the quiet uninstall and reads its status.
        quiet = self.reg_value(UNINSTALL_KEY, "QuietUninstallString")
        # The status is the started process's own: it refuses before it
        # starts the copy that would remove anything, so nothing is left
        # running once it has answered.
        self.assertEqual(self.run_registered(quiet), 2)
        self.assertTrue((self.install_dir / PROGRAM).exists())
        self.assertTrue((self.install_dir / "Uninstall.exe").exists())
        self.assertTrue(self.shortcut.exists())
        self.assertIsNotNone(self.reg_value(SCHEME_COMMAND))
        self.assertIsNotNone(self.reg_value(UNINSTALL_KEY, "DisplayName"))
        self.assertTrue(program.running())

        # Once the program has ended, the same command removes everything.
        self.stop(program)
        self.assertEqual(self.run_registered(quiet), 0)
        self.assertTrue(wait_until(lambda: self.reg_value(UNINSTALL_KEY, "DisplayName") is None),
                        "the uninstaller did not finish")
        self.assertFalse(self.install_dir.exists(), list(self.install_dir.rglob("*")))
        self.assertFalse(self.shortcut.exists())
        self.assertIsNone(self.reg_value(r"HKCU\Software\Classes\zorvo"))

    def test_uninstall_keeps_what_is_not_its_own(self):
        # A folder of the user's choosing that holds other things already,
        # and the scheme registered since by another copy of the program.
        chosen = self.profile / "Tools"
        chosen.mkdir(exist_ok=True)
        (chosen / "notes.txt").write_text("mine")
        self.assertEqual(self.install("/D=" + self.windows_path(chosen)), 0)
        self.assertTrue((chosen / PROGRAM).exists())
        self.start_installed(chosen)
        self.stop(self.programs[-1])
        other = r'"C:\Portable\zorvo-desktop.exe" "%1"'
        result = self.suite.run(["reg", "add", SCHEME_COMMAND, "/ve", "/d", other, "/f"])
        self.assertEqual(result.returncode, 0, result.stderr)

        self.uninstall(chosen)
        self.assertEqual([p.name for p in chosen.iterdir()], ["notes.txt"])
        self.assertEqual(self.reg_value(SCHEME_COMMAND), other)
        self.assertFalse(self.shortcut.exists())
        shutil.rmtree(chosen)


if __name__ == "__main__":
    unittest.main()
