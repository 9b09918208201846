#!/usr/bin/env python3
"""Savers named beyond ASCII, each built and packaged in a folder of its
own, beside one named in ASCII: for each name,

  - the configure's line that says where the name installs (none for a
    name in ASCII), and saver_code_pages.h with the 95 family's code pages
    that hold the name;
  - both images held to every image check (tests/pe/check_setup_exe.py),
    string 1 among them: the name in UTF-16, as is the uninstaller's
    description; and string 1's bytes read here once more, unit by unit;
  - NAME-setup.zip, named in UTF-8 on the disk, its entries read back by
    zipfile: each named in UTF-8 with the entry's Unicode flag (general
    purpose bit 11) where the name is not ASCII, and without it where it
    is (setup.exe, and every entry of a saver named in ASCII), each the
    staged file byte for byte.

    names.py SOURCE_DIR WORK_DIR PYTHON SETUP_LARGEST UNINSTALL_LARGEST
             SETUP_WIDE_LARGEST UNINSTALL_WIDE_LARGEST

A name beyond ASCII is built wide (src/platform/wide), held to the wide
build's sizes.

The build's toolchain is SETUP_WINDOWS_PRESET's (windows by default).
Exit 0 when every check holds, 1 with the failed checks named."""
import os
import shutil
import struct
import subprocess
import sys
import zipfile

import pefile

RT_STRING = 6
ENGLISH_US = 1033
UNICODE_FLAG = 0x800
SUFFIXES = ('.scr', '.dat', 'uninstall.exe')
EPOCH = '1700000000'  # a fixed time, so the zips do not follow the tree

# (folder, name, the configure's line, the code pages that hold the name).
NAMES = [
    ('aurore', 'Aurore Boréale',
     'SAVER_NAME "Aurore Boréale" installs on every NT; on Windows 95, 98 '
     'and Me only with the Simplified Chinese (936), Central European '
     '(1250), Western European (1252), Turkish (1254), Arabic (1256) or '
     'Baltic (1257) code pages.',
     '936, 1250, 1252, 1254, 1256, 1257, 0'),
    ('nordlicht', 'Nordlicht über Köln',
     'SAVER_NAME "Nordlicht über Köln" installs on every NT; on Windows 95, '
     '98 and Me only with the Central European (1250), Western European '
     '(1252), Turkish (1254) or Baltic (1257) code pages.',
     '1250, 1252, 1254, 1257, 0'),
    ('kyokko', '極光',
     'SAVER_NAME "極光" installs on every NT; on Windows 95, 98 and Me only '
     'with the Japanese (932), Simplified Chinese (936), Korean (949) or '
     'Traditional Chinese (950) code pages.',
     '932, 936, 949, 950, 0'),
    ('night-sky', 'Night Sky', None,
     '874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, '
     '1257, 0'),
]

failures = []


def check(condition, what):
    """Records a failed check."""
    print(('ok: ' if condition else 'FAIL: ') + what)
    if not condition:
        failures.append(what)


def string_1(image_path):
    """The raw UTF-16 bytes of string 1 of the US English table."""
    image = pefile.PE(image_path)
    for entry in image.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != RT_STRING:
            continue
        for block in entry.directory.entries:
            for language in block.directory.entries:
                if block.id != 1 or language.id != ENGLISH_US:
                    continue
                data = language.data.struct
                table = image.get_data(data.OffsetToData, data.Size)
                (first,) = struct.unpack_from('<H', table, 0)
                offset = 2 + 2 * first
                (length,) = struct.unpack_from('<H', table, offset)
                return table[offset + 2:offset + 2 + 2 * length]
    return None


def configure_lines(output):
    """The configure's status lines, without their "-- "."""
    return [line[3:] for line in output.splitlines()
            if line.startswith('-- ')]


def one_name(source, work, python, largest, folder, name, line, pages):
    """Builds and packages the saver `name` in work/folder and checks it."""
    payload = os.path.join(work, 'payload', folder)
    build = os.path.join(work, 'build', folder)
    shutil.rmtree(payload, ignore_errors=True)
    os.makedirs(payload)
    shutil.copyfile(os.path.join(source, 'samples', 'sample.scr'),
                    os.path.join(payload, name + '.scr'))
    with open(os.path.join(payload, name + '.dat'), 'w',
              encoding='utf-8') as data:
        data.write(f'the data of {name}\n')
    preset = os.environ.get('SETUP_WINDOWS_PRESET', 'windows')
    environment = {**os.environ, 'SOURCE_DATE_EPOCH': EPOCH}
    configured = subprocess.run(
        ['cmake', '-S', source, '--preset', preset, '-B', build,
         '-DBUILD_TESTING=OFF', '-DSAVER_NAME=' + name,
         '-DSAVER_PAYLOAD_DIR=' + payload],
        env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
        check=False)
    output = configured.stdout.decode('utf-8', 'replace')
    if configured.returncode != 0:
        check(False, f'{name}: the configure succeeds\n{output}')
        return
    installs = [printed for printed in configure_lines(output)
                if ' installs on ' in printed]
    check(installs == ([line] if line else []),
          f'{name}: the configure says where it installs: {installs}')
    with open(os.path.join(build, 'res', 'saver_code_pages.h'),
              encoding='utf-8') as header:
        defined = [text for text in header.read().splitlines()
                   if text.startswith('#define SAVER_NAME_CODE_PAGES ')]
    check(defined == ['#define SAVER_NAME_CODE_PAGES ' + pages],
          f'{name}: saver_code_pages.h lists {pages}: {defined}')
    built = subprocess.run(['cmake', '--build', build, '-j4', '--target',
                            'package'],
                           env=environment, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, check=False)
    if built.returncode != 0:
        check(False, f'{name}: the package builds\n'
              + built.stdout.decode('utf-8', 'replace'))
        return

    setup = os.path.join(build, 'setup.exe')
    uninstaller = os.path.join(build, 'uninstall.exe')
    staged = [os.path.join(build, 'payload', name + suffix)
              for suffix in SUFFIXES]
    checker = os.path.join(source, 'tests', 'pe', 'check_setup_exe.py')
    for what, arguments in (
            ('setup.exe', [largest[0], setup, name] + staged),
            ('the uninstaller', [largest[0], '--uninstaller', uninstaller,
                                 name, setup, largest[1]])):
        ran = subprocess.run([python, checker] + arguments,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             check=False)
        check(ran.returncode == 0, f'{name}: {what} passes the image checks'
              + ('' if ran.returncode == 0 else
                 '\n' + ran.stdout.decode('utf-8', 'replace')))
        image = setup if what == 'setup.exe' else uninstaller
        check(string_1(image) == name.encode('utf-16-le'),
              f'{name}: string 1 of {what} is the name in UTF-16')

    # The zip's own name is the saver's in UTF-8 on the disk.
    zip_path = os.path.join(build, name + '-setup.zip')
    check(os.path.isfile(os.fsencode(build) + b'/'
                         + (name + '-setup.zip').encode('utf-8')),
          f'{name}: the zip is {name}-setup.zip, in UTF-8')
    if not os.path.isfile(zip_path):
        return
    expected = ['setup.exe'] + [name + suffix for suffix in SUFFIXES]
    with zipfile.ZipFile(zip_path) as archive:
        entries = archive.infolist()
        check([entry.filename for entry in entries] == expected,
              f'{name}: the zip holds {expected}: '
              f'{[entry.filename for entry in entries]}')
        for entry, path in zip(entries, [setup] + staged):
            flagged = bool(entry.flag_bits & UNICODE_FLAG)
            check(flagged == (not entry.filename.isascii()),
                  f'{name}: {entry.filename} has the Unicode flag only if '
                  f'its name is not ASCII (flag bits {entry.flag_bits:#x})')
            with open(path, 'rb') as original:
                check(archive.read(entry) == original.read(),
                      f'{name}: {entry.filename} is the built file')
    # The names as stored, read without zipfile's decoding: the central
    # directory's UTF-8 bytes.
    with open(zip_path, 'rb') as raw:
        data = raw.read()
    for entry_name in expected:
        check(data.count(b'PK\x01\x02') == len(expected)
              and entry_name.encode('utf-8') in data,
              f'{name}: {entry_name} is stored in UTF-8')


def main(arguments):
    source, work, python, *largest = arguments
    for folder, name, line, pages in NAMES:
        # A name beyond ASCII is built wide, with sizes of its own.
        wide = not name.isascii()
        one_name(source, work, python,
                 tuple(largest[2:4] if wide else largest[0:2]),
                 folder, name, line, pages)
    if failures:
        print(f'{len(failures)} check(s) failed:')
        for failure in failures:
            print('  ' + failure.splitlines()[0])
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
