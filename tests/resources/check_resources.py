"""Reads the resource section of a Windows executable linked with
resources/zorvo.rc and checks its layout against the committed files.

usage: check_resources.py EXE ICONS_DIR MANIFEST PROJECT_VERSION
"""

import pathlib
import struct
import sys
import unittest
import xml.etree.ElementTree as ET

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
EN_US = 1033
ICON_SIDES = (32, 16, 24, 48, 64, 256)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
INSTALLER_MARKER = b"__ZORVO_INSTALLER_KIND__NSS"
IMAGE_SCN_MEM_DISCARDABLE = 0x02000000


class ResourceSection(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)
        cls.resources = {}  # (type, id) -> (language, data)
        for kind in cls.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            for item in kind.directory.entries:
                for lang in item.directory.entries:
                    entry = lang.data.struct
                    data = cls.pe.get_data(entry.OffsetToData, entry.Size)
                    cls.resources.setdefault((kind.id, item.id), []).append((lang.id, data))

    def data(self, kind, ident):
        return self.resources[(kind, ident)][0][1]

    def hicolor(self, side):
        return (ICONS / "hicolor" / f"{side}x{side}" / "apps" / "ai.zorvo.desktop.png").read_bytes()

    def test_only_the_expected_resources_all_in_us_english(self):
        expected = [(RT_ICON, i) for i in range(1, 7)] + [
            (RT_GROUP_ICON, 32512), (RT_VERSION, 1), (RT_MANIFEST, 1)]
        self.assertEqual(sorted(self.resources), sorted(expected))
        for key, languages in self.resources.items():
            self.assertEqual([lang for lang, _ in languages], [EN_US], key)

    def test_icons_are_the_png_files_in_resource_order(self):
        for ident, side in enumerate(ICON_SIDES, start=1):
            image = self.data(RT_ICON, ident)
            self.assertTrue(image.startswith(PNG_SIGNATURE), ident)
            self.assertEqual(image, self.hicolor(side), ident)

    def test_group_directory(self):
        group = self.data(RT_GROUP_ICON, 32512)
        self.assertEqual(struct.unpack_from("<HHH", group), (0, 1, len(ICON_SIDES)))
        self.assertEqual(len(group), 6 + 14 * len(ICON_SIDES))
        for index, side in enumerate(ICON_SIDES):
            entry = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
            stored = 0 if side == 256 else side
            self.assertEqual(entry, (stored, stored, 0, 0, 1, 32, len(self.hicolor(side)), index + 1),
                             f"entry {index + 1}")

    def test_version_information(self):
        major, minor, patch = (int(part) for part in VERSION.split("."))
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual(
            (fixed.Signature, fixed.StrucVersion,
             fixed.FileVersionMS, fixed.FileVersionLS,
             fixed.ProductVersionMS, fixed.ProductVersionLS,
             fixed.FileFlagsMask, fixed.FileFlags, fixed.FileOS,
             fixed.FileType, fixed.FileSubtype, fixed.FileDateMS, fixed.FileDateLS),
            (0xFEEF04BD, 0x10000,
             major << 16 | minor, patch << 16, major << 16 | minor, patch << 16,
             0x3F, 0, 0x40004, 1, 0, 0, 0))

        string_tables = [table for info in self.pe.FileInfo[0] if info.Key == b"StringFileInfo"
                         for table in info.StringTable]
        self.assertEqual([table.LangID for table in string_tables], [b"000004b0"])
        self.assertEqual(list(string_tables[0].entries.items()), [
            (b"CompanyName", b"zorvo"),
            (b"FileDescription", b"Zorvo"),
            (b"FileVersion", VERSION.encode()),
            (b"ProductName", b"Zorvo"),
            (b"ProductVersion", VERSION.encode()),
        ])
        variables = [var.entry for info in self.pe.FileInfo[0] if info.Key == b"VarFileInfo"
                     for var in info.Var]
        self.assertEqual(variables, [{b"Translation": "0x0000 0x04b0"}])

    def test_manifest(self):
        text = self.data(RT_MANIFEST, 1)
        self.assertEqual(text, MANIFEST.read_bytes())
        ns = "{urn:schemas-microsoft-com:asm.v1}"
        root = ET.fromstring(text)
        self.assertEqual((root.tag, root.attrib), (ns + "assembly", {"manifestVersion": "1.0"}))
        self.assertEqual([child.tag for child in root], [ns + "dependency"])
        assemblies = [element for element in root.iter() if element.tag == ns + "assemblyIdentity"]
        self.assertEqual([a.attrib for a in assemblies], [{
            "type": "win32",
            "name": "Microsoft.Windows.Common-Controls",
            "version": "6.0.0.0",
            "processorArchitecture": "*",
            "publicKeyToken": "6595b64144ccf1df",
            "language": "*",
        }])
        self.assertEqual(len(list(root.iter())), 4, "assembly, dependency, dependentAssembly, identity")

    def test_installer_marker_reads_nsis(self):
        # In the sections that are loaded: debug information (discardable
        # sections) may repeat the constant.
        loaded = b"".join(section.get_data() for section in self.pe.sections
                          if not section.Characteristics & IMAGE_SCN_MEM_DISCARDABLE)
        self.assertEqual(loaded.count(INSTALLER_MARKER), 1)


if __name__ == "__main__":
    EXE, ICONS, MANIFEST, VERSION = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3]), sys.argv[4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
