#!/usr/bin/env python3
"""Checks the acceptance kit as Windows and its user will see it: the
systems its program's imports allow, its manifest, the canary DLL, and the
zip's entries.

    check_kit_image.py KIT_EXE CANARY_DLL ZIP SAVER_NAME SETUP_EXE
                       UNINSTALLER PAYLOAD...

SETUP_EXE is the setup.exe the package uses (its signed copy when the build
signs), UNINSTALLER the uninstaller the build took for the payload (the one
it made, or its signed copy, or the author's own) and PAYLOAD the three
staged files the package carries.
"""
import sys
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

import pefile

# A release is (major, minor) in the family's own numbering.
WIN95, WIN98 = (4, 0), (4, 10)
NT31, NT35, NT40 = (3, 10), (3, 50), (4, 0)

# The first release of each family whose system DLLs export each function
# the kit imports, as the Requirements section of each function's page in
# Microsoft's Platform SDK documentation (MSDN Library, 2001) gives it:
# "Windows NT/2000/XP: Included in Windows NT 3.1 and later. Windows
# 95/98/Me: Included in Windows 95 and later."
SYSTEM_FUNCTIONS = {
    'kernel32.dll': [
        'CloseHandle', 'CompareFileTime', 'CopyFileA', 'CreateDirectoryA',
        'CreateFileA', 'CreateProcessA', 'DeleteCriticalSection',
        'DeleteFileA', 'EnterCriticalSection', 'FindClose', 'FindFirstFileA',
        'FindNextFileA', 'FreeLibrary', 'GetACP', 'GetCommandLineA',
        'GetCurrentProcess',
        'GetCurrentProcessId', 'GetExitCodeProcess', 'GetFileAttributesA',
        'GetFileSize', 'GetLastError', 'GetModuleFileNameA',
        'GetModuleHandleA', 'GetPrivateProfileStringA', 'GetProcAddress',
        'GetStartupInfoA', 'GetSystemDirectoryA', 'GetTempPathA',
        'GetTickCount', 'GetVersion', 'GetWindowsDirectoryA',
        'InitializeCriticalSection',
        'LeaveCriticalSection', 'LoadLibraryA', 'MultiByteToWideChar',
        'OpenProcess', 'ReadFile',
        'RemoveDirectoryA', 'SetErrorMode', 'SetFileAttributesA',
        'SetLastError', 'SetUnhandledExceptionFilter', 'Sleep',
        'TerminateProcess', 'TlsGetValue', 'VirtualProtect', 'VirtualQuery',
        'WaitForMultipleObjects', 'WaitForSingleObject',
        'WideCharToMultiByte', 'WriteFile',
        'WritePrivateProfileStringA', 'lstrcmpiA', 'lstrcpynA'],
    'user32.dll': [
        'EnumWindows', 'GetClassNameA', 'GetDC', 'GetDesktopWindow',
        'GetDlgItem', 'GetWindowThreadProcessId', 'IsWindow',
        'IsWindowVisible', 'MessageBoxA', 'PostMessageA', 'ReleaseDC',
        'SendMessageTimeoutA', 'SystemParametersInfoA'],
    'gdi32.dll': ['GetDeviceCaps'],
    'advapi32.dll': [
        'RegCloseKey', 'RegCreateKeyExA', 'RegDeleteKeyA', 'RegDeleteValueA',
        'RegEnumKeyExA', 'RegEnumValueA', 'RegOpenKeyExA', 'RegQueryInfoKeyA',
        'RegQueryValueExA', 'RegSetValueExA'],
}
FIRST_RELEASES = {(dll, name): (WIN95, NT31)
                  for dll, names in SYSTEM_FUNCTIONS.items()
                  for name in names}
FIRST_RELEASES[('kernel32.dll', 'GetVersionExA')] = (WIN95, NT35)
# GetShortPathNameA came with the long file names of NT 3.5. The Toolhelp
# calls (CreateToolhelp32Snapshot, Process32First, Process32Next) are in
# Windows 95 and 2000 but not in NT 4.0: the kit looks them up by name, so
# they are no import, and this table holds no row for them.
FIRST_RELEASES[('kernel32.dll', 'GetShortPathNameA')] = (WIN95, NT35)

# The C runtime's functions the start-up and the kit's code call, from
# msvcrt.dll: the run-time library of Visual C++ 4.2 to 6.0, which Windows
# first carried as a system DLL in Windows 98 and NT 4.0 (the first Windows
# 95 has none). Functions added by later versions of msvcrt.dll are not
# here: a new import must get its own row.
MSVCRT_FUNCTIONS = [
    '__getmainargs', '__initenv', '__p__acmdln', '__p__commode',
    '__p__fmode', '__set_app_type', '__setusermatherr', '_amsg_exit',
    '_cexit', '_initterm', '_iob', '_onexit', '_vsnprintf', 'abort', 'atoi',
    'calloc', 'exit', 'fprintf', 'free', 'fwrite', 'malloc', 'memcmp',
    'memcpy', 'signal', 'strchr', 'strcmp', 'strcpy', 'strlen', 'strncmp',
    'strrchr', 'strstr', 'vfprintf',
    # called by clang's build of the kit (windows-llvm) for its buffers
    'memset']
FIRST_RELEASES.update({('msvcrt.dll', name): (WIN98, NT40)
                       for name in MSVCRT_FUNCTIONS})

# What docs/acceptance-kit.md claims: Windows 98 and Me, NT 4.0 and 2000,
# XP to 11.
CLAIMED = (WIN98, NT40)

ASM_V2 = '{urn:schemas-microsoft-com:asm.v2}'
ASM_V3 = '{urn:schemas-microsoft-com:asm.v3}'
COMPATIBILITY = '{urn:schemas-microsoft-com:compatibility.v1}'
SETTINGS_2005 = '{http://schemas.microsoft.com/SMI/2005/WindowsSettings}'
SUPPORTED_OS = [  # Vista, 7, 8, 8.1, 10 and 11
    '{e2011457-1546-43c5-a5fe-008deee3d3f0}',
    '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}',
    '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}',
    '{1f676c76-80e1-4239-95bb-83d0f6d0da78}',
    '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}']

ARGS = None


def imports(image):
    return {(module.dll.decode().lower(), symbol.name.decode())
            for module in image.DIRECTORY_ENTRY_IMPORT
            for symbol in module.imports}


def oldest_systems(functions):
    """The oldest release of each family that exports every function."""
    return (max(FIRST_RELEASES[f][0] for f in functions),
            max(FIRST_RELEASES[f][1] for f in functions))


class KitProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.image = pefile.PE(ARGS['kit'])

    def test_every_import_has_a_first_release_on_record(self):
        unknown = sorted(imports(self.image) - set(FIRST_RELEASES))
        self.assertEqual([], unknown, 'imports without a first release')

    def test_the_imports_allow_the_systems_the_kit_docs_claim(self):
        self.assertEqual(CLAIMED, oldest_systems(imports(self.image)))

    def test_a_32_bit_gui_program_without_a_link_time_stamp(self):
        self.assertEqual(0x14C, self.image.FILE_HEADER.Machine)
        self.assertEqual(2, self.image.OPTIONAL_HEADER.Subsystem)
        self.assertEqual(0, self.image.FILE_HEADER.TimeDateStamp)

    def test_manifest_asks_for_elevation_dpi_and_names_the_systems(self):
        self.image.parse_data_directories()
        manifests = [entry for entry in
                     self.image.DIRECTORY_ENTRY_RESOURCE.entries
                     if entry.id == 24]
        self.assertEqual(1, len(manifests))
        data = manifests[0].directory.entries[0].directory.entries[0].data
        root = ElementTree.fromstring(self.image.get_data(
            data.struct.OffsetToData, data.struct.Size))
        level = root.find(f'{ASM_V2}trustInfo/{ASM_V2}security/'
                          f'{ASM_V2}requestedPrivileges/'
                          f'{ASM_V2}requestedExecutionLevel')
        self.assertEqual({'level': 'requireAdministrator',
                          'uiAccess': 'false'}, level.attrib)
        dpi = root.find(f'{ASM_V3}application/{ASM_V3}windowsSettings/'
                        f'{SETTINGS_2005}dpiAware')
        self.assertEqual('true', dpi.text)
        declared = [e.attrib['Id'] for e in root.iter(
            f'{COMPATIBILITY}supportedOS')]
        self.assertEqual(SUPPORTED_OS, declared)


class Canary(unittest.TestCase):
    def test_imports_only_kernel32_calls_that_every_system_has(self):
        image = pefile.PE(ARGS['canary'])
        found = imports(image)
        self.assertEqual({'kernel32.dll'}, {dll for dll, _ in found})
        self.assertEqual((WIN95, NT31), oldest_systems(found))
        self.assertTrue(image.is_dll())
        self.assertEqual(0, image.FILE_HEADER.TimeDateStamp)


class KitZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip = zipfile.ZipFile(ARGS['zip'])
        cls.name = ARGS['name']

    def test_holds_the_release_folder_the_kit_and_its_read_me(self):
        n = self.name
        self.assertEqual(
            ['READ-ME.txt', 'acceptance.exe', 'release/setup.exe',
             f'release/{n}.scr', f'release/{n}.dat',
             f'release/{n}uninstall.exe', 'kit/canary.dll', 'kit/onebox.exe'],
            self.zip.namelist())

    def test_the_release_folder_is_the_packages_files_byte_for_byte(self):
        release = [ARGS['setup']] + ARGS['payload']
        names = ['release/setup.exe'] + [
            f'release/{self.name}{suffix}'
            for suffix in ('.scr', '.dat', 'uninstall.exe')]
        for name, path in zip(names, release):
            with open(path, 'rb') as f:
                self.assertEqual(f.read(), self.zip.read(name), name)
        with open(ARGS['kit'], 'rb') as f:
            self.assertEqual(f.read(), self.zip.read('acceptance.exe'))

    def test_the_release_folders_uninstaller_is_the_payloads(self):
        # The one the build makes (signed, where signing is configured)
        # unless the author has one of their own.
        with open(ARGS['uninstaller'], 'rb') as f:
            self.assertEqual(f.read(), self.zip.read(
                f'release/{self.name}uninstall.exe'))

    def test_entries_carry_one_time_and_no_owner_or_unix_mode(self):
        times = {info.date_time for info in self.zip.infolist()}
        self.assertEqual(1, len(times))
        for info in self.zip.infolist():
            self.assertEqual((0, 0x20), (info.create_system,
                                         info.external_attr), info.filename)

    def test_read_me_is_plain_text_with_windows_line_ends(self):
        text = self.zip.read('READ-ME.txt')
        text.decode('ascii')
        self.assertNotIn(b'@SAVER_NAME@', text)
        self.assertIn(f'{self.name}-acceptance-result.txt'.encode(), text)
        self.assertEqual(text.count(b'\n'), text.count(b'\r\n'))
        for needed in (b'administrator', b'minute', b'PASS', b'FAIL',
                       b'NOT APPLICABLE', b'puts them back'):
            self.assertIn(needed, text)


if __name__ == '__main__':
    kit, canary, zip_path, name, setup, uninstaller = sys.argv[1:7]
    ARGS = {'kit': kit, 'canary': canary, 'zip': zip_path, 'name': name,
            'setup': setup, 'uninstaller': uninstaller,
            'payload': sys.argv[7:]}
    unittest.main(argv=sys.argv[:1], verbosity=2)
