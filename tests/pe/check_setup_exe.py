#!/usr/bin/env python3
"""Checks a built program of the series as Windows will see it: the image
headers, the import list, string 1, the icon group, the version block and
the manifest.

    check_setup_exe.py [--languages CODES] LARGEST SETUP_EXE SAVER_NAME
                       PAYLOAD_FILE...
    check_setup_exe.py [--languages CODES] LARGEST --uninstaller
                       UNINSTALL_EXE SAVER_NAME SETUP_EXE

LARGEST is the most bytes setup.exe may have: the toolchain's figure (the
build gives it; see docs/size.md and docs/toolchains.md). CODES are the
build's SAVER_LANGUAGES, where it has them: each adds its string table in
its own LANGUAGE (whose texts check_languages.py reads back), the calls
that pick the user's language, and what those cost to the largest sizes
(check_languages.py's budgets: each language's, and the layer's once).
PAYLOAD_FILE... are the saver's three files in install order, the staged
copies whose SHA-256 setup.exe must carry. The uninstaller is held to the
same image, resources and manifest, its own version block, imports that
every Windows from the first Windows 95 and NT 3.51 on has, and a size
below SETUP_EXE's.
"""
import hashlib
import os
import struct
import sys
import unittest
import xml.etree.ElementTree as ElementTree

import pefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_languages  # noqa: E402

RT_ICON, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 6, 14, 16, 24
ENGLISH_US = 1033

# Every function setup.exe imports, by DLL: the calls of the setup sequence
# (with GetFileAttributesA, which tells a source that is a link; the
# read-back of each copy: CreateFileA, ReadFile, CloseHandle; and
# SetFileAttributesA, which leaves each installed copy writable, and
# DeleteFileA, which removes a copy that does not match and its zone mark;
# RegQueryValueExA, which tells the saver's own entry from another
# program's of the same name), and the start-up's GetModuleHandleA, GetProcAddress (to look up
# SetDefaultDllDirectories where the system has it) and ExitProcess. Nothing
# else, and no other DLL: no C runtime, which the first Windows 95 lacks.
IMPORTS = {
    'kernel32.dll': {'CloseHandle', 'CopyFileA', 'CreateFileA', 'DeleteFileA',
                     'ExitProcess', 'GetCommandLineA',
                     'GetFileAttributesA', 'GetModuleHandleA',
                     'MultiByteToWideChar',
                     'GetProcAddress', 'GetVersionExA', 'GetWindowsDirectoryA',
                     'ReadFile', 'SetFileAttributesA'},
    'user32.dll': {'LoadStringA', 'MessageBoxA'},
    'advapi32.dll': {'RegCreateKeyExA', 'RegOpenKeyExA', 'RegQueryValueExA',
                     'RegSetValueExA'},
}

# Calls that the first Windows 95 or NT lack, which a program of the series
# looks up by name where the system has them, and never imports:
# SetDefaultDllDirectories (Windows 8, and Vista and 7 with an update),
# MoveFileExA (NT 3.1, but only a stub that fails on the 95 family) and
# IsProcessorFeaturePresent (not in the first Windows 95), whose
# answer on SSE2 lets the hash run on the SHA extensions, and the listing of
# a file's streams, NTDLL's NtQueryInformationFile (the NT family's only),
# with DeleteFileW (NT 3.1, a stub on the 95 family, as most of its wide
# calls are), and setup.exe's way from a folder the code page cannot hold,
# GetModuleFileNameW and SetCurrentDirectoryW (NT 3.1; stubs at most on the
# 95 family). In a build with languages, GetUserDefaultUILanguage (Windows
# 2000), which tells the user's interface language.
LOOKED_UP_BY_NAME = {'SetDefaultDllDirectories', 'MoveFileExA',
                     'IsProcessorFeaturePresent', 'NtQueryInformationFile',
                     'DeleteFileW', 'GetModuleFileNameW',
                     'SetCurrentDirectoryW', 'GetUserDefaultUILanguage'}

# The first release of each family that exports each imported function, as
# the Requirements section of each function's page in Microsoft's Platform
# SDK documentation (MSDN Library, 2001) gives them: "Windows NT/2000/XP:
# Included in Windows NT 3.1 and later. Windows 95/98/Me: Included in
# Windows 95 and later." Today's pages on Microsoft Learn name only the
# oldest system still supported (Windows 2000 or XP) and so cannot tell.
# A release is (major, minor) of the family's own numbering.
WIN95, NT31, NT35, NT40 = (4, 0), (3, 10), (3, 50), (4, 0)
# The rows below setup.exe's are the uninstaller's calls, all of NT 3.1 but
# GetShortPathNameA, recorded as NT 3.5, which brought long file names to
# FAT (as remembered from those pages; the documentation at hand here does
# not show it, and either release passes the check).
FIRST_RELEASES = {
    'CloseHandle': (WIN95, NT31),
    'CopyFileA': (WIN95, NT31),
    'CreateFileA': (WIN95, NT31),
    'DeleteFileA': (WIN95, NT31),
    'ExitProcess': (WIN95, NT31),
    'GetCommandLineA': (WIN95, NT31),
    'GetModuleHandleA': (WIN95, NT31),
    'GetProcAddress': (WIN95, NT31),
    'GetVersionExA': (WIN95, NT35),
    'GetWindowsDirectoryA': (WIN95, NT31),
    'LoadStringA': (WIN95, NT31),
    # The 95 family converts to UTF-16 too, though few of its wide calls
    # do more than fail.
    'MultiByteToWideChar': (WIN95, NT31),
    'MessageBoxA': (WIN95, NT31),
    'ReadFile': (WIN95, NT31),
    'RegCreateKeyExA': (WIN95, NT31),
    'RegOpenKeyExA': (WIN95, NT31),
    'RegSetValueExA': (WIN95, NT31),
    'SetFileAttributesA': (WIN95, NT31),
    # The uninstaller's: KERNEL32
    'CreateDirectoryA': (WIN95, NT31),
    'CreateProcessA': (WIN95, NT31),
    'DuplicateHandle': (WIN95, NT31),
    'OpenProcess': (WIN95, NT31),
    'GetCurrentProcess': (WIN95, NT31),
    'GetCurrentProcessId': (WIN95, NT31),
    'GetFileAttributesA': (WIN95, NT31),
    'GetLastError': (WIN95, NT31),
    'GetModuleFileNameA': (WIN95, NT31),
    'GetPrivateProfileSectionA': (WIN95, NT31),
    'GetPrivateProfileStringA': (WIN95, NT31),
    'GetShortPathNameA': (WIN95, NT35),
    'GetTempPathA': (WIN95, NT31),
    'GetTickCount': (WIN95, NT31),
    # The uninstaller's removal: WININIT.INI written in place, an expandable
    # selection expanded, and the removal folder's name from the clocks;
    # GetSystemTimeAsFileTime recorded as NT 3.5, as remembered (either
    # release passes the check).
    'SetFilePointer': (WIN95, NT31),
    'WriteFile': (WIN95, NT31),
    'ExpandEnvironmentStringsA': (WIN95, NT31),
    'QueryPerformanceCounter': (WIN95, NT31),
    'GetCurrentThreadId': (WIN95, NT31),
    'GetSystemTimeAsFileTime': (WIN95, NT35),
    # The 95 family's removal copy: the original's handle checked to be a
    # process's.
    'GetExitCodeProcess': (WIN95, NT31),
    'RemoveDirectoryA': (WIN95, NT31),
    'WaitForSingleObject': (WIN95, NT31),
    'WritePrivateProfileSectionA': (WIN95, NT31),
    'WritePrivateProfileStringA': (WIN95, NT31),
    'lstrcmpiA': (WIN95, NT31),
    'OpenProcess': (WIN95, NT31),
    'Sleep': (WIN95, NT31),
    # USER32
    'SystemParametersInfoA': (WIN95, NT31),
    # ADVAPI32
    'RegCloseKey': (WIN95, NT31),
    'RegDeleteKeyA': (WIN95, NT31),
    'RegDeleteValueA': (WIN95, NT31),
    'RegQueryValueExA': (WIN95, NT31),
    # Whether the saver's key has a subkey, which its removal never takes.
    'RegEnumKeyA': (WIN95, NT31),
    # A build with languages: the system's default language, where the
    # system cannot tell the user's interface language (and GetACP, below,
    # whether it shows a language's code page).
    'GetSystemDefaultLangID': (WIN95, NT31),
}
# A saver named beyond ASCII is built wide: its wide layer makes each call
# with a text through its wide form on the NT family and its ANSI form on
# the 95 family, so setup.exe imports both, with the code page's calls and
# SetLastError (a text too long fails the call as the system does).
# DeleteFileW is then imported: the layer calls it on the NT family only.
WIDE_CALLS = {'CopyFile', 'CreateFile', 'DeleteFile', 'GetFileAttributes',
              'SetFileAttributes', 'GetCommandLine', 'GetWindowsDirectory'}
WIDE_IMPORTS = {
    'kernel32.dll': (IMPORTS['kernel32.dll'] | {call + 'W'
                                                for call in WIDE_CALLS}
                     | {'GetACP', 'WideCharToMultiByte', 'SetLastError'}),
    'user32.dll': {'LoadStringA', 'LoadStringW', 'MessageBoxA',
                   'MessageBoxW'},
    'advapi32.dll': IMPORTS['advapi32.dll'] | {
        'RegCreateKeyExW', 'RegOpenKeyExW', 'RegQueryValueExW',
        'RegSetValueExW'},
}
# The wide build imports DeleteFileW and the uninstaller GetModuleFileNameW
# (its layer's form of the ANSI calls); setup.exe's look-up of the latter
# for a folder the code page cannot hold stays, and is never taken there.
WIDE_LOOKED_UP_BY_NAME = (LOOKED_UP_BY_NAME - {'DeleteFileW',
                                               'GetModuleFileNameW'}) | {
    'MoveFileExW'}
# The wide calls and the code page's: each of NT 3.1 (GetShortPathNameW of
# NT 3.5, as its ANSI form), and exported by every Windows 95, where most
# wide calls are a stub that fails (the layer makes none of those there;
# MessageBoxW, LoadStringW, GetCommandLineW and the code page's calls work
# there too).
for call in ('CopyFileW', 'CreateFileW', 'DeleteFileW', 'GetFileAttributesW',
             'SetFileAttributesW', 'GetCommandLineW', 'GetWindowsDirectoryW',
             'CreateDirectoryW', 'RemoveDirectoryW', 'GetModuleFileNameW',
             'ExpandEnvironmentStringsW', 'GetPrivateProfileStringW',
             'WritePrivateProfileStringW', 'lstrcmpiW', 'CreateProcessW',
             'LoadStringW', 'MessageBoxW', 'RegCreateKeyExW', 'RegOpenKeyExW',
             'RegQueryValueExW', 'RegSetValueExW', 'RegDeleteKeyW',
             'RegDeleteValueW', 'RegEnumKeyW', 'GetACP',
             'WideCharToMultiByte', 'SetLastError'):
    FIRST_RELEASES[call] = (WIN95, NT31)
FIRST_RELEASES['GetShortPathNameW'] = (WIN95, NT35)
SYSTEM_DLLS = {'kernel32.dll', 'user32.dll', 'advapi32.dll'}

SETUP_VERSION_STRINGS = {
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


def uninstaller_version_strings(name):
    """The uninstaller's version strings, which name the saver."""
    return {
        'FileDescription': f'{name} Uninstall',
        'FileVersion': '1.05',
        'InternalName': 'orbolt saver uninstall',
        'ProductVersion': '1, 0, 0, 5',
    }


# The icon's images as (width, height, colours, planes, bits, bytes):
# setup.exe's at 32 and 16 pixels; the uninstaller's at 16 alone, which the
# list of removable programs shows, and which keeps it below setup.exe.
SETUP_ICON_IMAGES = [(32, 32, 16, 1, 4, 744), (16, 16, 16, 1, 4, 296)]
UNINSTALLER_ICON_IMAGES = [(16, 16, 16, 1, 4, 296)]
ICON_IMAGES = SETUP_ICON_IMAGES

IMAGE = None
LARGEST = None
SAVER_NAME = None
PAYLOAD_FILES = []
# Set for the uninstaller: the size of setup.exe, which it stays below, or
# where the build gives one, its own largest size.
SETUP_SIZE = None
UNINSTALLER_LARGEST = None
# The build's languages besides English, by language identifier.
LANGUAGE_IDS = set()
LANGUAGE_CALLS = {'GetSystemDefaultLangID', 'GetACP'}
VERSION_STRINGS = SETUP_VERSION_STRINGS


def with_languages(largest, program):
    """The most bytes `program` may have with the build's languages: its
    largest without them, with each language's budget and the layer's,
    rounded up to the file's 512-byte blocks."""
    if not LANGUAGE_IDS:
        return largest
    grown = (len(LANGUAGE_IDS) * check_languages.LANGUAGE_BUDGET[program]
             + check_languages.LAYER_BUDGET)
    return largest + (grown + 511) // 512 * 512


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

    def test_stays_within_its_size(self):
        # Grown past this, the image costs its users another 512 bytes for
        # every 512 it grows: a change that does so must say why. The
        # uninstaller does less than setup.exe, and is to be smaller; where
        # the build gives it a largest size of its own, it is not, and that
        # size is what is held.
        if SETUP_SIZE is None:
            self.assertLessEqual(len(IMAGE.__data__),
                                 with_languages(LARGEST, 'setup'))
        elif UNINSTALLER_LARGEST is not None:
            largest = with_languages(UNINSTALLER_LARGEST, 'uninstall')
            self.assertLessEqual(
                len(IMAGE.__data__), largest,
                'the uninstaller, %d bytes, is past its largest size %d '
                '(setup.exe: %d)' % (len(IMAGE.__data__), largest,
                                     SETUP_SIZE))
        else:
            self.assertLess(len(IMAGE.__data__), SETUP_SIZE)

    def test_sections_of_their_kinds_and_alignments(self):
        # Windows 95 loads a file alignment of 512 and a section alignment of
        # 4096; the headers take the first 512 bytes; the code with its
        # read-only data; the import tables in a writable .data; the read
        # buffer in memory only; the resources alone, and last, where
        # Windows' resource updater can rewrite and grow them without
        # touching anything else. lld 14 (linker version 14 and later; GNU
        # ld writes 2.x) puts .bss before .data.
        self.assertEqual((512, 4096), (IMAGE.OPTIONAL_HEADER.FileAlignment,
                                       IMAGE.OPTIONAL_HEADER.SectionAlignment))
        self.assertEqual(512, IMAGE.OPTIONAL_HEADER.SizeOfHeaders,
                         'the headers take more than one 512-byte block')
        code, data, bss = 0x20, 0x40, 0x80
        execute, read, write = 0x20000000, 0x40000000, 0x80000000
        # A program without a read buffer (the uninstaller) has no .bss.
        by_name = {s.Name.rstrip(b'\0'): s for s in IMAGE.sections}
        buffer = [(b'.bss', bss | read | write, execute | code)] \
            if b'.bss' in by_name else []
        imports = [(b'.data', data | read | write, execute | code)]
        if IMAGE.OPTIONAL_HEADER.MajorLinkerVersion > 2:
            imports, buffer = buffer, imports
        expected = [(b'.text', code | execute | read, write)] + imports + \
            buffer + [(b'.rsrc', data | read, execute | code)]
        found = [(s.Name.rstrip(b'\0'), s.Characteristics)
                 for s in IMAGE.sections]
        self.assertEqual([name for name, _, _ in expected],
                         [name for name, _ in found])
        for (name, required, forbidden), (_, flags) in zip(expected, found):
            self.assertEqual(required, flags & required, name)
            self.assertEqual(0, flags & forbidden, name)
        if b'.bss' in by_name:
            self.assertEqual(0, by_name[b'.bss'].SizeOfRawData,
                             '.bss takes no byte of the file')
        directories = IMAGE.OPTIONAL_HEADER.DATA_DIRECTORY
        resources = by_name[b'.rsrc']
        self.assertEqual(resources.VirtualAddress,
                         directories[2].VirtualAddress,
                         'the resource directory opens .rsrc')
        for index, what in ((1, 'import directory'),
                            (12, 'import address table')):
            self.assertTrue(
                by_name[b'.data'].contains_rva(directories[index]
                                               .VirtualAddress),
                f'the {what} is in .data')
        # Nothing but the resources in .rsrc: every other directory lies
        # outside it, and the resource directory fills it.
        for index, directory in enumerate(directories):
            if index != 2 and directory.VirtualAddress:
                self.assertFalse(resources.contains_rva(
                    directory.VirtualAddress), f'directory {index} in .rsrc')
        self.assertEqual(resources.Misc_VirtualSize, directories[2].Size,
                         'the resources fill .rsrc alone')
        self.assertIs(IMAGE.sections[-1], resources, '.rsrc is not last')

    def test_carries_no_link_time_stamp(self):
        self.assertEqual(0, IMAGE.FILE_HEADER.TimeDateStamp)

    def test_keeps_dep_and_says_it_has_no_relocations_and_no_aslr(self):
        # DEP stays on; the base is fixed, and the image says so honestly.
        flags = IMAGE.OPTIONAL_HEADER.DllCharacteristics
        self.assertTrue(flags & 0x0100, 'NX_COMPAT is missing')
        self.assertFalse(flags & 0x0040, 'DYNAMIC_BASE is set')
        self.assertTrue(IMAGE.FILE_HEADER.Characteristics & 0x0001,
                        'the relocations-stripped flag is missing')
        # Terminal Server aware: on a Remote Desktop session host the system
        # gives the program the real Windows folder, not a per-user one.
        self.assertTrue(flags & 0x8000, 'TERMINAL_SERVER_AWARE is missing')
        relocations = IMAGE.OPTIONAL_HEADER.DATA_DIRECTORY[5]
        self.assertEqual((0, 0), (relocations.VirtualAddress,
                                  relocations.Size),
                         'the image has a base relocation table')


def imported():
    """{DLL in lower case: the names imported from it}."""
    found = {}
    for module in IMAGE.DIRECTORY_ENTRY_IMPORT:
        names = {symbol.name.decode() for symbol in module.imports}
        found[module.dll.decode().lower()] = names
    return found


class Imports(unittest.TestCase):
    def test_only_the_three_system_dlls(self):
        self.assertTrue(imported(), 'the image imports nothing')
        self.assertLessEqual(set(imported()), SYSTEM_DLLS)

    def test_every_import_is_in_the_first_windows_95_and_nt_4(self):
        for names in imported().values():
            for name in names:
                self.assertIn(name, FIRST_RELEASES,
                              f'{name}: no first release on record')
                windows_95_family, nt_family = FIRST_RELEASES[name]
                self.assertLessEqual(windows_95_family, WIN95, name)
                self.assertLessEqual(nt_family, NT40, name)

    def test_later_calls_are_looked_up_by_name_not_imported(self):
        names = set().union(*imported().values())
        self.assertEqual(set(), names & (LOOKED_UP_BY_NAME
                                         if SAVER_NAME.isascii()
                                         else WIDE_LOOKED_UP_BY_NAME))


class SetupImports(unittest.TestCase):
    def test_exactly_the_calls_of_the_program_from_the_three_system_dlls(self):
        expected = dict(IMPORTS if SAVER_NAME.isascii() else WIDE_IMPORTS)
        if LANGUAGE_IDS:
            expected['kernel32.dll'] = expected['kernel32.dll'] | \
                LANGUAGE_CALLS
        self.assertEqual(expected, imported())


class PayloadDigests(unittest.TestCase):
    def test_carries_the_sha256_of_each_payload_file_in_install_order(self):
        self.assertEqual(3, len(PAYLOAD_FILES))
        digests = b''
        for path in PAYLOAD_FILES:
            with open(path, 'rb') as f:
                digests += hashlib.sha256(f.read()).digest()
        # Read-only data in the import tables' block (.data), or with the
        # code (.text): once in the image, in one of the two.
        found = 0
        for section in IMAGE.sections:
            if section.Name.rstrip(b'\0') in (b'.text', b'.data'):
                found += section.get_data()[
                    :section.Misc_VirtualSize].count(digests)
        self.assertEqual(1, found, 'the three digests, 96 bytes in a row, '
                         'once in .text or .data')


class StringTable(unittest.TestCase):
    def test_string_1_is_the_saver_name_in_us_english(self):
        tables = resources(RT_STRING)
        # Every other table is a language's of the build, and each of its
        # languages has one.
        self.assertEqual([(1, ENGLISH_US)],
                         [key for key in tables if key[1] == ENGLISH_US])
        self.assertEqual(LANGUAGE_IDS,
                         {language for _, language in tables} - {ENGLISH_US})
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
    def test_group_128_holds_the_16_colour_images(self):
        groups = resources(RT_GROUP_ICON)
        self.assertEqual([(128, ENGLISH_US)], list(groups))
        group = groups[(128, ENGLISH_US)]
        reserved, kind, count = struct.unpack_from('<HHH', group, 0)
        self.assertEqual((0, 1, len(ICON_IMAGES)), (reserved, kind, count))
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
        self.assertEqual(ICON_IMAGES, seen)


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


ASM_V1 = '{urn:schemas-microsoft-com:asm.v1}'
ASM_V2 = '{urn:schemas-microsoft-com:asm.v2}'
ASM_V3 = '{urn:schemas-microsoft-com:asm.v3}'
COMPATIBILITY = '{urn:schemas-microsoft-com:compatibility.v1}'
SETTINGS_2005 = '{http://schemas.microsoft.com/SMI/2005/WindowsSettings}'
SETTINGS_2016 = '{http://schemas.microsoft.com/SMI/2016/WindowsSettings}'

# The systems the program declares it was made for, by the identifiers
# Microsoft's documentation of the compatibility section gives them.
SUPPORTED_OS = {
    '{e2011457-1546-43c5-a5fe-008deee3d3f0}': 'Windows Vista',
    '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}': 'Windows 7',
    '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}': 'Windows 8',
    '{1f676c76-80e1-4239-95bb-83d0f6d0da78}': 'Windows 8.1',
    '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}': 'Windows 10 and 11',
}


class Manifest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        manifests = resources(RT_MANIFEST)
        cls.ids = list(manifests)
        cls.root = ElementTree.fromstring(manifests[(1, ENGLISH_US)])

    def path(self, *tags):
        """The one element at the end of `tags`, each a child of the last."""
        element = self.root
        for tag in tags:
            found = element.findall(tag)
            self.assertEqual(1, len(found), f'{tag} beneath {element.tag}')
            element = found[0]
        return element

    def test_is_the_one_manifest_of_the_program(self):
        self.assertEqual([(1, ENGLISH_US)], self.ids)
        self.assertEqual(ASM_V1 + 'assembly', self.root.tag)
        self.assertEqual({'manifestVersion': '1.0'}, self.root.attrib)

    def test_asks_to_run_elevated_in_the_form_xp_sp2_parses(self):
        level = self.path(ASM_V2 + 'trustInfo', ASM_V2 + 'security',
                          ASM_V2 + 'requestedPrivileges',
                          ASM_V2 + 'requestedExecutionLevel')
        self.assertEqual({'level': 'requireAdministrator',
                          'uiAccess': 'false'}, level.attrib)

    def test_draws_its_boxes_in_the_visual_style_of_the_system(self):
        identity = self.path(ASM_V1 + 'dependency',
                             ASM_V1 + 'dependentAssembly',
                             ASM_V1 + 'assemblyIdentity')
        self.assertEqual({'type': 'win32',
                          'name': 'Microsoft.Windows.Common-Controls',
                          'version': '6.0.0.0',
                          'processorArchitecture': '*',
                          'publicKeyToken': '6595b64144ccf1df',
                          'language': '*'}, identity.attrib)

    def test_is_dpi_aware_per_monitor_v2_else_system(self):
        settings = (ASM_V3 + 'application', ASM_V3 + 'windowsSettings')
        # Vista to Windows 10 1511 read dpiAware; later ones read the first
        # mode of dpiAwareness that they know.
        self.assertEqual('true',
                         self.path(*settings, SETTINGS_2005 + 'dpiAware').text)
        modes = self.path(*settings, SETTINGS_2016 + 'dpiAwareness').text
        self.assertEqual(['PerMonitorV2', 'System'],
                         [mode.strip() for mode in modes.split(',')])

    def test_declares_every_system_from_vista_to_11(self):
        application = self.path(COMPATIBILITY + 'compatibility',
                                COMPATIBILITY + 'application')
        declared = [element.attrib for element in application]
        self.assertEqual([{'Id': guid} for guid in SUPPORTED_OS], declared)

    def test_holds_nothing_else(self):
        expected = {ASM_V1 + 'assembly', ASM_V2 + 'trustInfo',
                    ASM_V2 + 'security', ASM_V2 + 'requestedPrivileges',
                    ASM_V2 + 'requestedExecutionLevel',
                    ASM_V1 + 'dependency', ASM_V1 + 'dependentAssembly',
                    ASM_V1 + 'assemblyIdentity', ASM_V3 + 'application',
                    ASM_V3 + 'windowsSettings', SETTINGS_2005 + 'dpiAware',
                    SETTINGS_2016 + 'dpiAwareness',
                    COMPATIBILITY + 'compatibility',
                    COMPATIBILITY + 'application',
                    COMPATIBILITY + 'supportedOS'}
        self.assertEqual(expected, {element.tag for element in
                                    self.root.iter()})


# What holds either program, and what only setup.exe.
COMMON_CASES = [ImageHeaders, Imports, StringTable, Icons, VersionBlock,
                Manifest]
SETUP_CASES = [SetupImports, PayloadDigests]


def languages_of(codes):
    """The language identifiers of SAVER_LANGUAGES `codes` ("fr;de", or
    with commas), English aside, as the build's check of them gives them."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                          os.pardir, os.pardir)
    module = check_languages.load_languages_module(source)
    listed = [code for code in codes.replace(',', ';').split(';')
              if code and code != 'en']
    mistakes, _, _, languages = module.check(
        os.path.join(source, 'res', 'languages'), listed)
    if mistakes:
        sys.exit('\n'.join(mistakes))
    return {facts[0] for _, facts, _ in languages}


def main(arguments):
    global IMAGE, LARGEST, SAVER_NAME, PAYLOAD_FILES, SETUP_SIZE
    global UNINSTALLER_LARGEST
    global VERSION_STRINGS, ICON_IMAGES, LANGUAGE_IDS
    if arguments[:1] == ['--languages']:
        LANGUAGE_IDS = languages_of(arguments[1])
        arguments = arguments[2:]
    LARGEST = int(arguments[0])
    arguments = arguments[1:]
    cases = COMMON_CASES + SETUP_CASES
    if arguments[:1] == ['--uninstaller']:
        image, SAVER_NAME, setup, *largest = arguments[1:]
        SETUP_SIZE = os.path.getsize(setup)
        if largest:
            UNINSTALLER_LARGEST = int(largest[0])
        ICON_IMAGES = UNINSTALLER_ICON_IMAGES
        cases = COMMON_CASES
    else:
        image, SAVER_NAME, *PAYLOAD_FILES = arguments
    # The name's own bytes in UTF-8, whatever the locale decoded them as.
    SAVER_NAME = os.fsencode(SAVER_NAME).decode('utf-8')
    if arguments[:1] == ['--uninstaller']:
        VERSION_STRINGS = uninstaller_version_strings(SAVER_NAME)
    IMAGE = pefile.PE(image)
    loader = unittest.defaultTestLoader
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(case)
                               for case in cases)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
