#!/usr/bin/env python3
"""The author's identity on both built programs, read back by pefile: two
builds of the tree, one with the default settings, whose version blocks and
icons must be the series' own byte for byte, and one with SAVER_VERSION,
SAVER_PUBLISHER, SAVER_COPYRIGHT and SAVER_ICON, whose version blocks carry
them (the fixed versions and the texts) and whose icons are the author's,
its images as given.

    identity.py SOURCE_DIR WORK_DIR PRESET

Exit 0 when every check holds, 1 with the failed checks named."""
import os
import shutil
import struct
import subprocess
import sys

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'config'))
import make_program  # noqa: E402

RT_ICON, RT_GROUP_ICON = 3, 14
NAME = 'Night Sky'
SETUP_DEFAULT = {
    'Comments': 'Distributable setup executable for Tessfield Orbolt Screen '
                'Savers',
    'CompanyName': ' ',
    'FileDescription': 'setup',
    'FileVersion': '1.05',
    'InternalName': 'orbolt saver setup',
    'LegalCopyright': 'Copyright (C) Tessfield. The Orbolt Screen Savers may '
                      'be passed on freely, unchanged.',
    'OriginalFilename': 'setup.exe',
    'ProductName': '  setup',
    'ProductVersion': '1, 0, 0, 5',
}
UNINSTALL_DEFAULT = {
    'FileDescription': NAME + ' Uninstall',
    'FileVersion': '1.05',
    'InternalName': 'orbolt saver uninstall',
    'LegalCopyright': 'Copyright (C) Tessfield.',
    'ProductVersion': '1, 0, 0, 5',
}
VERSION = '2.1.300.65535'
PUBLISHER = 'Tom "Q" & Co \\ Ltd'
COPYRIGHT = 'Copyright (C) 2026 Tom Q.'

failures = []


def check(condition, what):
    """Records a failed check."""
    print(('ok: ' if condition else 'FAIL: ') + what)
    if not condition:
        failures.append(what)


def build(source, folder, preset, payload, settings):
    """Configures and builds setup.exe and the uninstaller in folder."""
    subprocess.run(['cmake', '-S', source, '--preset', preset, '-B', folder,
                    '-DBUILD_TESTING=OFF', '-DSAVER_NAME=' + NAME,
                    '-DSAVER_PAYLOAD_DIR=' + payload] + settings,
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(['cmake', '--build', folder, '--target', 'setup',
                    'uninstall'], check=True, stdout=subprocess.DEVNULL)


def version_block(image):
    """(fixed (file MS, LS, product MS, LS), {key: text}) of the image."""
    fixed = image.VS_FIXEDFILEINFO[0]
    strings = {}
    for info in image.FileInfo[0]:
        if info.Key == b'StringFileInfo':
            strings = {key.decode('latin-1'): value.decode('latin-1')
                       for key, value in info.StringTable[0].entries.items()}
    return (fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS,
            fixed.ProductVersionLS), strings


def resources(image, kind):
    """{id: bytes} of the image's resources of one type."""
    found = {}
    for entry in image.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != kind:
            continue
        for named in entry.directory.entries:
            for language in named.directory.entries:
                data = language.data.struct
                found[named.id] = image.get_data(data.OffsetToData, data.Size)
    return found


def icon_of(image):
    """[(directory entry's first 8 bytes, image data)] of the image's one
    icon group, in the group's order: as the icon file had them."""
    groups = resources(image, RT_GROUP_ICON)
    icons = resources(image, RT_ICON)
    if len(groups) != 1:
        return None
    group = next(iter(groups.values()))
    count = struct.unpack_from('<H', group, 4)[0]
    images = []
    for index in range(count):
        entry = group[6 + 14 * index:6 + 14 * (index + 1)]
        size, number = struct.unpack_from('<IH', entry, 8)
        data = icons.get(number)
        images.append((entry[:8], data if data is not None and
                       len(data) == size else None))
    return images


def icon_file_images(path):
    """[(directory entry's first 8 bytes, image data)] of an icon file."""
    with open(path, 'rb') as f:
        return make_program.icon_images(f.read())


def main():
    source, work, preset = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    payload = os.path.join(work, 'payload')
    os.makedirs(payload)
    shutil.copy(os.path.join(source, 'samples', 'sample.scr'),
                os.path.join(payload, NAME + '.scr'))
    shutil.copy(os.path.join(source, 'samples', 'sample.dat'),
                os.path.join(payload, NAME + '.dat'))
    icon = os.path.join(work, 'author.ico')
    with open(os.path.join(source, 'res', 'setup.ico'), 'rb') as f:
        with open(icon, 'wb') as out:
            out.write(make_program.made(f.read(), 'icon-large'))

    default = os.path.join(work, 'default')
    build(source, default, preset, payload, [])
    setup = pefile.PE(os.path.join(default, 'setup.exe'))
    uninstall = pefile.PE(os.path.join(default, 'uninstall.exe'))
    today = (0x10000, 5, 0x10000, 5)
    check(version_block(setup) == (today, SETUP_DEFAULT),
          "without the settings setup.exe's version block is the series' "
          f"own: {version_block(setup)}")
    check(version_block(uninstall) == (today, UNINSTALL_DEFAULT),
          "without the settings the uninstaller's version block is the "
          f"series' own: {version_block(uninstall)}")
    check(icon_of(setup) ==
          icon_file_images(os.path.join(source, 'res', 'setup.ico')),
          "without the settings setup.exe's icon is res/setup.ico's images")
    check(icon_of(uninstall) ==
          icon_file_images(os.path.join(source, 'res', 'uninstall.ico')),
          "without the settings the uninstaller's icon is "
          "res/uninstall.ico's image")

    author = os.path.join(work, 'author')
    build(source, author, preset, payload,
          ['-DSAVER_VERSION=' + VERSION, '-DSAVER_PUBLISHER=' + PUBLISHER,
           '-DSAVER_COPYRIGHT=' + COPYRIGHT, '-DSAVER_ICON=' + icon])
    fixed = (0x20001, 0x12cffff, 0x20001, 0x12cffff)
    given = {'CompanyName': PUBLISHER, 'FileVersion': VERSION,
             'LegalCopyright': COPYRIGHT, 'ProductVersion': VERSION}
    for program, series in (('setup.exe', SETUP_DEFAULT),
                            ('uninstall.exe', UNINSTALL_DEFAULT)):
        image = pefile.PE(os.path.join(author, program))
        numbers, strings = version_block(image)
        check(numbers == fixed, f"{program}'s fixed file and product "
              f"versions are {VERSION}: {[hex(n) for n in numbers]}")
        expected = dict(series, **given)
        check(strings == expected, f"{program}'s version block carries the "
              f"author's version, publisher and copyright, the rest as "
              f"the series' own: {strings}")
        check(icon_of(image) == icon_file_images(icon),
              f"{program}'s icon is the author's, its four images as given")
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
