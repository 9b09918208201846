#!/usr/bin/env python3
"""Checks the built setup.exe as Windows will see it: the image headers, the
import list, string 1, the icon group, the version block and the manifest.

    check_setup_exe.py SETUP_EXE SAVER_NAME
"""
import struct
import sys
import unittest
import xml.etree.ElementTree as ElementTree

import pefile

RT_ICON, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 6, 14, 16, 24
ENGLISH_US = 1033

# Everything the program may import: the system calls it makes, the two its
# start-up makes, and msvcrt's text functions.
ALLOWED_IMPORTS = {
    'kernel32.dll': {'CopyFileA', 'ExitProcess', 'GetCommandLineA',
                     'GetModuleHandleA', 'GetVersionExA',
                     'GetWindowsDirectoryA'},
    'user32.dll': {'LoadStringA', 'MessageBoxA'},
    'advapi32.dll': {'RegCreateKeyExA', 'RegOpenKeyExA', 'RegSetValueExA'},
    'msvcrt.dll': {'_snprintf', 'strlen', 'memcpy', 'memset'},
}
REQUIRED_IMPORTS = {
    'kernel32.dll': {'CopyFileA', 'GetCommandLineA', 'GetVersionExA',
                     'GetWindowsDirectoryA'},
    'user32.dll': {'LoadStringA', 'MessageBoxA'},
    'advapi32.dll': {'RegCreateKeyExA', 'RegOpenKeyExA', 'RegSetValueExA'},
    'msvcrt.dll': {'_snprintf'},
}

VERSION_STRINGS = {
    'Comments': 'Distributable setup executable for Tessfield Orbolt '
                'Screen Savers',
    'CompanyName': ' ',
    'FileDescription': 'setup',
    'FileVersion': '1.05',
    'InternalName': 'orbolt saver setup',
    'OriginalFilename': 'setup.exe',
    'ProductName': '  setup',
    'ProductVersion': '1, 0, 0, 5',
}

IMAGE = None
SAVER_NAME = None


def resources(type_id):
    """{(id, language): bytes} for one resource type."""
    found = {}
    for entry in IMAGE.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != type_id:
            continue
        for name in entry.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                found[(name.id, language.id)] = IMAGE.get_data(
                    data.OffsetToData, data.Size)
    return found


class ImageHeaders(unittest.TestCase):
    def test_is_a_32_bit_intel_gui_program_that_windows_95_loads(self):
        self.assertEqual(0x14C, IMAGE.FILE_HEADER.Machine)
        self.assertEqual(0x10B, IMAGE.OPTIONAL_HEADER.Magic)  # PE32
        self.assertEqual(2, IMAGE.OPTIONAL_HEADER.Subsystem)  # Windows GUI
        self.assertEqual((4, 0),
                         (IMAGE.OPTIONAL_HEADER.MajorSubsystemVersion,
                          IMAGE.OPTIONAL_HEADER.MinorSubsystemVersion))

    def test_carries_no_link_time_stamp(self):
        self.assertEqual(0, IMAGE.FILE_HEADER.TimeDateStamp)


class Imports(unittest.TestCase):
    def imports(self):
        found = {}
        for module in IMAGE.DIRECTORY_ENTRY_IMPORT:
            names = {symbol.name.decode() for symbol in module.imports}
            found[module.dll.decode().lower()] = names
        return found

    def test_only_the_system_dlls_and_msvcrt(self):
        imports = self.imports()
        self.assertLessEqual(set(imports), set(ALLOWED_IMPORTS))
        for dll, names in imports.items():
            self.assertLessEqual(names, ALLOWED_IMPORTS[dll], dll)

    def test_every_operation_comes_from_its_own_dll(self):
        imports = self.imports()
        for dll, names in REQUIRED_IMPORTS.items():
            self.assertLessEqual(names, imports.get(dll, set()), dll)


class StringTable(unittest.TestCase):
    def test_string_1_is_the_saver_name_in_us_english(self):
        tables = resources(RT_STRING)
        self.assertEqual([(1, ENGLISH_US)], list(tables))
        block = tables[(1, ENGLISH_US)]
        # A block holds 16 counted UTF-16 strings; string 1 is the second.
        offset, strings = 0, []
        for _ in range(16):
            (length,) = struct.unpack_from('<H', block, offset)
            strings.append(block[offset + 2:offset + 2 + 2 * length]
                           .decode('utf-16-le'))
            offset += 2 + 2 * length
        self.assertEqual(SAVER_NAME, strings[1].split('\0')[0])
        self.assertEqual([''] * 15, strings[:1] + strings[2:])


class Icons(unittest.TestCase):
    def test_group_128_holds_two_16_colour_images(self):
        groups = resources(RT_GROUP_ICON)
        self.assertEqual([(128, ENGLISH_US)], list(groups))
        group = groups[(128, ENGLISH_US)]
        reserved, kind, count = struct.unpack_from('<HHH', group, 0)
        self.assertEqual((0, 1, 2), (reserved, kind, count))
        images = resources(RT_ICON)
        seen = []
        for index in range(count):
            (width, height, colours, _, planes, bits, size,
             icon_id) = struct.unpack_from('<BBBBHHIH', group, 6 + 14 * index)
            data = images[(icon_id, ENGLISH_US)]
            self.assertEqual(size, len(data))
            header = struct.unpack_from('<IiiHH', data, 0)
            self.assertEqual((40, width, 2 * height, 1, 4), header)
            seen.append((width, height, colours, planes, bits, size))
        self.assertEqual([(32, 32, 16, 1, 4, 744), (16, 16, 16, 1, 4, 296)],
                         seen)


class VersionBlock(unittest.TestCase):
    def test_is_the_only_version_resource(self):
        self.assertEqual([(1, ENGLISH_US)], list(resources(RT_VERSION)))

    def test_fixed_part(self):
        fixed = IMAGE.VS_FIXEDFILEINFO[0]
        self.assertEqual((0x00010000, 0x00000005),
                         (fixed.FileVersionMS, fixed.FileVersionLS))
        self.assertEqual((0x00010000, 0x00000005),
                         (fixed.ProductVersionMS, fixed.ProductVersionLS))
        self.assertEqual(0x3F, fixed.FileFlagsMask)
        self.assertEqual(0, fixed.FileFlags)
        self.assertEqual(0x40004, fixed.FileOS)
        self.assertEqual(1, fixed.FileType)
        self.assertEqual(0, fixed.FileSubtype)
        self.assertEqual((0, 0), (fixed.FileDateMS, fixed.FileDateLS))

    def string_tables(self):
        tables = []
        for info in IMAGE.FileInfo[0]:
            if info.Key == b'StringFileInfo':
                tables.extend(info.StringTable)
        return tables

    def test_one_us_english_unicode_string_table(self):
        tables = self.string_tables()
        self.assertEqual([b'040904b0'], [table.LangID for table in tables])
        strings = {key.decode(): value.decode()
                   for key, value in tables[0].entries.items()}
        copyright_notice = strings.pop('LegalCopyright')
        self.assertTrue(copyright_notice.strip())
        self.assertEqual(VERSION_STRINGS, strings)

    def test_translation(self):
        translations = [var.entry for info in IMAGE.FileInfo[0]
                        if info.Key == b'VarFileInfo' for var in info.Var]
        self.assertEqual([{b'Translation': '0x0409 0x04b0'}], translations)


class Manifest(unittest.TestCase):
    def test_asks_to_run_elevated(self):
        manifests = resources(RT_MANIFEST)
        self.assertEqual([(1, ENGLISH_US)], list(manifests))
        root = ElementTree.fromstring(manifests[(1, ENGLISH_US)])
        levels = [element.attrib for element in root.iter()
                  if element.tag.endswith('}requestedExecutionLevel')]
        self.assertEqual([{'level': 'requireAdministrator',
                           'uiAccess': 'false'}], levels)
        trust = [element.tag for element in root
                 if element.tag.endswith('}trustInfo')]
        self.assertEqual(['{urn:schemas-microsoft-com:asm.v2}trustInfo'],
                         trust)


if __name__ == '__main__':
    IMAGE = pefile.PE(sys.argv[1])
    SAVER_NAME = sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
