"""The winget manifest that `cpack -G NSIS64` writes beside the installer,
checked against what the package manager's manifest schema requires and
against the installer it describes. No network: the schema's rules that
matter are written down here.

Settings from the environment:

    ZORVO_INSTALLER        the installer (.exe); without it every test here is skipped
    ZORVO_WINGET_MANIFEST  the manifest's folder (default: winget/ beside the installer)

Run with Debian's interpreter:  /usr/bin/python3 -m unittest -v test_winget_manifest
"""

import hashlib
import os
import pathlib
import re
import unittest

import yaml  # Debian's python3-yaml

INSTALLER = os.environ.get("ZORVO_INSTALLER")
MANIFEST = os.environ.get("ZORVO_WINGET_MANIFEST")

# What the installer writes: the key of its entry among the user's
# installed apps, and the scheme the program registers.
APPS_AND_FEATURES_KEY = "ai.zorvo.desktop"
SCHEME = "zorvo"

# The schema's required fields (manifest schema 1.6 to 1.10 alike) and the
# patterns of the values this manifest gives.
REQUIRED = {
    "version": {"PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"},
    "defaultLocale": {"PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName",
                      "License", "ShortDescription", "ManifestType", "ManifestVersion"},
    "installer": {"PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion"},
}
REQUIRED_PER_INSTALLER = {"Architecture", "InstallerUrl", "InstallerSha256"}
IDENTIFIER = re.compile(r'^[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7}$')
VERSION = re.compile(r'^[^\\/:*?"<>|\x01-\x1f]+$')
LOCALE = re.compile(r"^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$")
MANIFEST_VERSION = re.compile(r"^(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])"
                              r"(\.(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])){2}$")
URL = re.compile(r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$")
SHA256 = re.compile(r"^[A-Fa-f0-9]{64}$")
OS_VERSION = re.compile(r"^(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])"
                        r"(\.(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])){0,3}$")
RETURN_RESPONSES = {"packageInUse", "packageInUseByApplication", "installInProgress", "fileInUse", "missingDependency",
                    "diskFull", "insufficientMemory", "invalidParameter", "noNetwork", "contactSupport",
                    "rebootRequiredToFinish", "rebootRequiredForInstall", "rebootInitiated", "cancelledByUser",
                    "alreadyInstalled", "downgrade", "blockedByPolicy", "systemNotSupported", "custom"}
PROTOCOL = re.compile(r"^[a-z][-a-z0-9.+]*$")
ARCHITECTURES = {"x86", "x64", "arm", "arm64", "neutral"}
# Field: (shortest, longest) text.
LENGTHS = {"PackageIdentifier": (1, 128), "PackageVersion": (1, 128), "Publisher": (2, 256),
           "PackageName": (2, 256), "License": (3, 512), "ShortDescription": (3, 256),
           "PublisherUrl": (1, 2048), "PackageUrl": (1, 2048), "LicenseUrl": (1, 2048),
           "InstallerUrl": (1, 2048), "ProductCode": (1, 255), "Copyright": (3, 512),
           "ReleaseNotes": (1, 10000), "MinimumOSVersion": (1, 128)}

# What the installer and the program are: the status of an installer that
# refuses while Zorvo runs, the oldest Windows (10 1809) and the runtime of
# the web view, as the package manager knows it.
RUNNING_STATUS = 2
MINIMUM_OS_VERSION = "10.0.17763.0"
WEBVIEW2_RUNTIME = "Microsoft.EdgeWebView2Runtime"
CHANGELOG = pathlib.Path(__file__).resolve().parents[2] / "packaging" / "linux" / "changelog.in"


def newest_changelog_items():
    """The items of the changelog's newest entry, each on one line."""
    items = []
    for line in CHANGELOG.read_text(encoding="utf-8").splitlines()[1:]:
        if line.startswith(" -- "):
            break
        text = line.strip()
        if text.startswith("* "):
            items.append(text[2:])
        elif items and text and not (text.startswith("[ ") and text.endswith(" ]")):
            items[-1] += " " + text
    return items


class WingetManifestTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not INSTALLER:
            raise unittest.SkipTest("ZORVO_INSTALLER names no installer (cpack -G NSIS64 makes one with its manifest)")
        cls.installer = pathlib.Path(INSTALLER).resolve()
        cls.folder = pathlib.Path(MANIFEST) if MANIFEST else cls.installer.parent / "winget"
        # YAML 1.1 would read an unquoted 1.10 as a number: every text
        # field must come back as text.
        cls.files = {path.name: yaml.safe_load(path.read_text(encoding="utf-8"))
                     for path in sorted(cls.folder.iterdir())}
        by_type = {}
        for name, document in cls.files.items():
            assert isinstance(document, dict), f"{name} is not a mapping"
            by_type.setdefault(document.get("ManifestType"), []).append(name)
        cls.by_type = by_type

    def manifest(self, kind):
        self.assertEqual(len(self.by_type.get(kind, [])), 1, f"one {kind} manifest: {self.by_type}")
        return self.files[self.by_type[kind][0]]

    def assert_text(self, document, field, pattern=None):
        value = document.get(field)
        self.assertIsInstance(value, str, f"{field}: {value!r}")
        shortest, longest = LENGTHS.get(field, (1, 2048))
        self.assertTrue(shortest <= len(value) <= longest, f"{field}: {value!r}")
        if pattern:
            self.assertRegex(value, pattern, field)
        return value

    def test_three_files_named_as_the_repository_names_them(self):
        self.assertEqual(set(self.by_type), set(REQUIRED))
        identifier = self.manifest("version")["PackageIdentifier"]
        locale = self.manifest("version")["DefaultLocale"]
        self.assertEqual(set(self.files), {f"{identifier}.yaml", f"{identifier}.installer.yaml",
                                           f"{identifier}.locale.{locale}.yaml"})

    def test_every_file_has_the_required_fields_and_agrees_on_package_and_version(self):
        identifiers, versions, manifest_versions = set(), set(), set()
        for kind, required in REQUIRED.items():
            document = self.manifest(kind)
            with self.subTest(kind=kind):
                self.assertEqual(required - set(document), set(), "missing")
                identifiers.add(self.assert_text(document, "PackageIdentifier", IDENTIFIER))
                versions.add(self.assert_text(document, "PackageVersion", VERSION))
                manifest_versions.add(self.assert_text(document, "ManifestVersion", MANIFEST_VERSION))
        self.assertEqual(len(identifiers), 1, identifiers)
        self.assertEqual(len(versions), 1, versions)
        self.assertEqual(len(manifest_versions), 1, manifest_versions)

    def test_default_locale_describes_the_package(self):
        version, locale = self.manifest("version"), self.manifest("defaultLocale")
        self.assertEqual(self.assert_text(version, "DefaultLocale", LOCALE),
                         self.assert_text(locale, "PackageLocale", LOCALE))
        for field in ("Publisher", "PackageName", "License", "ShortDescription"):
            self.assert_text(locale, field)
        for field in ("PublisherUrl", "PackageUrl", "LicenseUrl"):
            if field in locale:
                self.assert_text(locale, field, URL)

    def test_default_locale_gives_the_copyright_and_the_releases_notes(self):
        locale = self.manifest("defaultLocale")
        copyright_text = self.assert_text(locale, "Copyright")
        self.assertRegex(copyright_text, r"^Copyright 20[0-9]{2} ")
        self.assertTrue(copyright_text.endswith(" " + locale["Publisher"]), copyright_text)
        notes = self.assert_text(locale, "ReleaseNotes")
        self.assertEqual(notes.split("\n"), ["- " + item for item in newest_changelog_items()])

    def test_installer_states_what_it_needs_and_what_its_status_means(self):
        manifest = self.manifest("installer")
        merged = {**manifest, **manifest["Installers"][0]}
        self.assertEqual(self.assert_text(merged, "MinimumOSVersion", OS_VERSION), MINIMUM_OS_VERSION)
        dependencies = merged.get("Dependencies")
        self.assertIsInstance(dependencies, dict)
        self.assertEqual(set(dependencies) - {"WindowsFeatures", "WindowsLibraries", "PackageDependencies",
                                              "ExternalDependencies"}, set())
        packages = dependencies.get("PackageDependencies")
        self.assertIsInstance(packages, list)
        for package in packages:
            self.assert_text(package, "PackageIdentifier", IDENTIFIER)
        self.assertIn(WEBVIEW2_RUNTIME, [package["PackageIdentifier"] for package in packages])
        codes = merged.get("ExpectedReturnCodes")
        self.assertIsInstance(codes, list)
        for code in codes:
            self.assertIsInstance(code.get("InstallerReturnCode"), int)
            self.assertNotEqual(code["InstallerReturnCode"], 0)
            self.assertTrue(-2**31 <= code["InstallerReturnCode"] < 2**31, code)
            self.assertIn(code.get("ReturnResponse"), RETURN_RESPONSES)
        self.assertEqual({code["InstallerReturnCode"]: code["ReturnResponse"] for code in codes},
                         {RUNNING_STATUS: "packageInUse"})

    def test_installer_is_the_one_built_and_installs_per_user_silently(self):
        manifest = self.manifest("installer")
        installers = manifest["Installers"]
        self.assertIsInstance(installers, list)
        self.assertEqual(len(installers), 1)
        entry = installers[0]
        self.assertEqual(REQUIRED_PER_INSTALLER - set(entry), set(), "missing")
        self.assertIn(entry["Architecture"], ARCHITECTURES)
        self.assertEqual(entry["Architecture"], "x64")
        url = self.assert_text(entry, "InstallerUrl", URL)
        self.assertTrue(url.endswith("/" + self.installer.name), url)
        self.assertRegex(entry["InstallerSha256"], SHA256)
        self.assertEqual(entry["InstallerSha256"].lower(), hashlib.sha256(self.installer.read_bytes()).hexdigest())

        merged = {**manifest, **entry}
        self.assertEqual(merged.get("InstallerType"), "nullsoft")
        self.assertEqual(merged.get("Scope"), "user")
        switches = merged.get("InstallerSwitches")
        self.assertIsInstance(switches, dict)
        self.assertEqual(switches.get("Silent"), "/S")
        self.assertEqual(switches.get("SilentWithProgress"), "/S")
        # winget finds the installed package by its Apps & Features key.
        self.assertEqual(self.assert_text(merged, "ProductCode"), APPS_AND_FEATURES_KEY)
        protocols = merged.get("Protocols")
        self.assertIsInstance(protocols, list)
        self.assertLessEqual(len(protocols), 64)
        for protocol in protocols:
            self.assertRegex(protocol, PROTOCOL)
        self.assertIn(SCHEME, protocols)


if __name__ == "__main__":
    unittest.main()
