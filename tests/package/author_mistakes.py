#!/usr/bin/env python3
"""The mistakes a saver's author makes, each answered by one line that
names it, and none leaving a zip behind; and what is no mistake, a folder
without an uninstaller of the author's own, answered by the line that says
the build makes it:

    author_mistakes.py SOURCE_DIR WORK_DIR DEMO_BUILD

A configure or build row starts from a package build that succeeded, so
that a zip is there to be left behind; then the mistake must stop the
configure or the build, print its lines (each whole, as one line), end its
message by saying that no zip was written, and leave none. A demo row runs scripts/demo.py (with DEMO_BUILD, a build with the
end-to-end driver) on a folder or zip, without Wine on the PATH: it must be
refused with exactly its lines, before Wine is looked for, and without a
traceback. Exits 1 after printing every failed row.
"""
import os
import shutil
import subprocess
import sys
import zipfile

NAME = 'Deep Sea Fish'
SUFFIXES = ('.scr', '.dat', 'uninstall.exe')
RIGHT = [NAME + suffix for suffix in SUFFIXES]
RULES = ("A saver's name is well-formed UTF-8, 1 to 97 bytes, without "
         'control characters (U+0000 to U+001F, U+007F to U+009F), '
         'bidirectional controls (U+202A to U+202E, U+2066 to U+2069), line '
         'or paragraph separators or noncharacters, without any of '
         '\\ / : * ? " < > | ;, as many [ as ], not ending in a space or full '
         'stop, not a device name before its first full stop, not a file of '
         'the Windows folder and not a short-name alias.')

failures = []


def fail(what, message, output):
    failures.append(what)
    print(f'FAIL: {what}: {message}\n{output}')


def run(command, env=None):
    """(exit code, everything printed) of command."""
    result = subprocess.run(command, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, check=False)
    return result.returncode, result.stdout.decode('utf-8', 'replace')


SAMPLE_SCR = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..',
                          '..', 'samples', 'sample.scr')


def lay_out(folder, names, content=b'payload\r\n'):
    """A fresh folder holding the named files (a name ending in "/" is
    made a folder): a .scr or .exe is the sample screen saver, a Windows
    GUI program as the configure wants it, any other file `content`."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name in names:
        path = os.path.join(folder, name.rstrip('/'))
        if name.endswith('/'):
            os.makedirs(path)
        elif name.lower().endswith(('.scr', '.exe')):
            shutil.copyfile(SAMPLE_SCR, path)
        else:
            with open(path, 'wb') as target:
                target.write(content)
    return folder


class Build:
    """The build folder of the windows preset that every configure and
    build row uses, and its last good state."""

    def __init__(self, source, work):
        self.source = source
        self.folder = os.path.join(work, 'build')
        self.payload = lay_out(os.path.join(work, 'payload'), RIGHT)

    def configure(self, settings):
        return run(['cmake', '-S', self.source, '--preset', 'windows',
                    '-B', self.folder, '-DBUILD_TESTING=OFF'] +
                   [f'-D{key}={value}' for key, value in settings.items()])

    def package(self):
        return run(['cmake', '--build', self.folder, '--target', 'package'])

    def good_package(self):
        """Configures for NAME and its payload and builds the package, or
        stops the test."""
        for code, output in (self.configure(self.good_settings()),
                             self.package()):
            if code != 0:
                sys.exit(f'the good build failed:\n{output}')
        if not self.zips():
            sys.exit('the good build wrote no zip')

    def good_settings(self):
        return {'SAVER_NAME': NAME, 'SAVER_PAYLOAD_DIR': self.payload}

    def zips(self):
        """The zips and partial zips in the build folder."""
        return sorted(name for name in os.listdir(self.folder)
                      if name.endswith(('.zip', '.zip.partial')))


def printed_lines(output):
    """The lines printed, without the indent CMake gives a message."""
    return [line.strip() for line in output.splitlines()]


def last_message_line(output):
    """The last line of CMake's first error message."""
    lines = printed_lines(output)
    end = lines.index('Call Stack (most recent call first):') \
        if 'Call Stack (most recent call first):' in lines else len(lines)
    return next((line for line in reversed(lines[:end]) if line), '')


def configure_row(build, work, what, names, lines, settings=None):
    """A configure with the payload `names` (or the settings) fails with
    each of lines, and the zip of the good build before it is gone, as
    the message's last line says."""
    build.good_package()
    removed = ('No zip was written, and the earlier '
               f'"{build.folder}/{NAME}-setup.zip" was removed.')
    payload = lay_out(os.path.join(work, what), names)
    settings = {**build.good_settings(), 'SAVER_PAYLOAD_DIR': payload,
                **(settings or {})}
    code, output = build.configure(settings)
    missing = [line for line in lines if line not in printed_lines(output)]
    if code == 0:
        fail(what, 'the configure went on', output)
    elif missing:
        fail(what, f'the configure did not print the lines {missing}',
             output)
    elif last_message_line(output) != removed:
        fail(what, f'the last line of the message is not "{removed}"',
             output)
    elif build.zips():
        fail(what, f'the configure left {build.zips()}', output)
    else:
        print(f'as expected, {what}: {lines[0]}')


def vanished_row(build, work):
    """A payload file that is gone after configuring stops the package
    build with a line naming it, and the zip goes too."""
    what = 'a payload file gone after configuring'
    payload = lay_out(os.path.join(work, what), RIGHT)
    for code, output in (build.configure({**build.good_settings(),
                                          'SAVER_PAYLOAD_DIR': payload}),
                         build.package()):
        if code != 0:
            sys.exit(f'the good build failed:\n{output}')
    gone = os.path.join(payload, RIGHT[1])
    os.remove(gone)
    line = f'The saver\'s payload file "{gone}" is gone since configuring.'
    # Whichever of the package build's first steps runs first removes the
    # zip: the staging that fails, or the package's removal of the zip.
    last_lines = ('No zip was written.',
                  'No zip was written, and the earlier '
                  f'"{build.folder}/{NAME}-setup.zip" was removed.')
    code, output = build.package()
    if code == 0:
        fail(what, 'the build went on', output)
    elif line not in printed_lines(output):
        fail(what, f'the build did not print the line {line}', output)
    elif last_message_line(output) not in last_lines:
        fail(what, 'the last line of the message is not one of '
             f'{last_lines}', output)
    elif build.zips():
        fail(what, f'the build left {build.zips()}', output)
    else:
        print(f'as expected, {what}: {line}')


def demo_row(demo, what, arguments, lines):
    """demo.py with arguments is refused with exactly lines (exit code 2),
    before it looks for Wine: with a PATH without it, a later refusal would
    name Wine or Xvfb instead."""
    env = dict(os.environ, PATH='/nonexistent')
    env.pop('DISPLAY', None)
    code, output = run(demo + arguments + ['--headless'], env=env)
    printed = [line for line in output.splitlines() if line.strip()]
    # The refusal's lines, then the verdict that says why the exit code is 2.
    first = lines[0][len('demo: '):]
    more = ', and more above' if len(lines) > 1 else ''
    lines = lines + [f'Verdict: exit 2: refused before Wine started ({first}'
                     f'{more}); nothing ran.']
    if 'Traceback' in output:
        fail(what, 'the demo ended with a traceback', output)
    elif code != 2 or printed != lines:
        fail(what, f'exit code {code} and not exactly the lines {lines}',
             output)
    else:
        print(f'as expected, {what}: {lines[0]}')


def demo_warning_row(demo, work, demo_build):
    """demo.py with a folder without setup.exe, whose data file is not the
    build's, warns that the build's setup.exe will refuse it, before it
    looks for Wine (and then fails to start it, as the PATH lacks it)."""
    what = 'the demo of other files beside the build\'s setup.exe'
    payload = os.path.join(demo_build, 'payload')
    folder = os.path.join(work, 'demo other files')
    shutil.copytree(payload, folder)
    data = next(name for name in os.listdir(folder) if name.endswith('.dat'))
    with open(os.path.join(folder, data), 'ab') as changed:
        changed.write(b'changed')
    env = dict(os.environ, PATH='/nonexistent')
    env.pop('DISPLAY', None)
    code, output = run(demo + ['--payload', folder, '--headless'], env=env)
    line = ("Warning: the build's setup.exe carries the SHA-256 of the "
            "build's payload, and will refuse the files that differ from "
            f'it: "{data}"')
    if line not in output.splitlines() or 'Traceback' in output:
        fail(what, f'the demo did not warn with the line {line}', output)
    else:
        print(f'as expected, {what}: {line}')


def uninstaller_rows(build, work):
    """A folder with only the screen saver and the data file is no mistake:
    the configure says in one line that the build makes the uninstaller,
    and the zip holds the one built. With the author's own, the line names
    that one, and the zip holds it."""
    cases = [
        ('only the screen saver and the data file', RIGHT[:2],
         'The saver\'s uninstaller: built from this tree as '
         f'"{RIGHT[2]}" (SAVER_PAYLOAD_DIR holds none).',
         os.path.join(build.folder, 'uninstall.exe')),
        ('an uninstaller of the author\'s own', RIGHT,
         'The saver\'s uninstaller: the author\'s own, '
         f'"{os.path.join(work, "own uninstaller", RIGHT[2])}".',
         os.path.join(work, 'own uninstaller', RIGHT[2])),
    ]
    for what, names, line, uninstaller in cases:
        folder = 'own uninstaller' if len(names) == 3 else what
        payload = lay_out(os.path.join(work, folder), names,
                          content=what.encode() + b'\r\n')
        code, output = build.configure({**build.good_settings(),
                                        'SAVER_PAYLOAD_DIR': payload})
        lines = [text for text in printed_lines(output)
                 if text.startswith("-- The saver's uninstaller: ")]
        if code != 0 or lines != ['-- ' + line]:
            fail(what, f'the configure did not say just "{line}"', output)
            continue
        code, output = build.package()
        zip_path = os.path.join(build.folder, NAME + '-setup.zip')
        if code != 0 or not os.path.exists(zip_path):
            fail(what, 'the package build failed', output)
            continue
        with zipfile.ZipFile(zip_path) as archive, \
                open(uninstaller, 'rb') as expected:
            if archive.read(RIGHT[2]) != expected.read():
                fail(what, f'the zip\'s {RIGHT[2]} is not {uninstaller}',
                     output)
                continue
        print(f'as expected, {what}: {line}')


def configure_rows(build, work):
    """Mistakes in the name and the payload folder, refused when
    configuring."""
    holds = 'SAVER_PAYLOAD_DIR holds "{}", which must be named "{}".'
    rows = [
        ('payload files named in other case',
         [NAME + '.SCR', NAME + '.dat', NAME + 'Uninstall.exe'],
         [holds.format(NAME + '.SCR', NAME + '.scr'),
          holds.format(NAME + 'Uninstall.exe', NAME + 'uninstall.exe')]),
        # CMake drops the space at the end of the -D value, so files named
        # after the name as typed match it nowhere.
        ('a space at the end of -DSAVER_NAME',
         [NAME + ' .scr', NAME + ' .dat', NAME + ' uninstall.exe'],
         [holds.format(NAME + ' .scr', NAME + '.scr'),
          holds.format(NAME + ' .dat', NAME + '.dat'),
          holds.format(NAME + ' uninstall.exe', NAME + 'uninstall.exe'),
          'A space at the end of SAVER_NAME (or of any -D value) is dropped '
          f'when configuring: SAVER_NAME is "{NAME}".'],
         {'SAVER_NAME': NAME + ' '}),
        ('a payload file missing', [RIGHT[0], RIGHT[2]],
         [f'SAVER_PAYLOAD_DIR lacks "{RIGHT[1]}".']),
        ('a folder in place of a payload file',
         [RIGHT[0], RIGHT[1] + '/', RIGHT[2]],
         [f'SAVER_PAYLOAD_DIR holds "{RIGHT[1]}" as a folder, not a file.']),
        # A name beyond ASCII is taken; one whose characters would show it
        # as another text is not.
        ('a name with a right-to-left override', RIGHT,
         ['SAVER_NAME holds the character U+202E at byte 9, as the bytes '
          '0xE2 0x80 0xAE: a bidirectional embedding, override or isolate, '
          'which reorders the characters after it: the name would show as '
          'another text.', RULES],
         {'SAVER_NAME': 'Deep Sea\u202eFish'}),
    ]
    for row in rows:
        configure_row(build, work, *row)
    nowhere = os.path.join(work, 'no such folder')
    configure_row(build, work, 'a payload folder that is not there', [],
                  [f'SAVER_PAYLOAD_DIR "{nowhere}" is not a folder.'],
                  {'SAVER_PAYLOAD_DIR': nowhere})


def demo_rows(build, work, demo_build):
    """Folders and zips that the demo refuses before it starts Wine."""
    demo = ['/usr/bin/python3', os.path.join(build.source, 'scripts',
                                             'demo.py'), demo_build]
    build.good_package()
    setup = os.path.join(build.folder, 'setup.exe')
    good_zip = os.path.join(build.folder, NAME + '-setup.zip')

    def folder(what, names):
        path = lay_out(os.path.join(work, 'demo ' + what), names)
        shutil.copyfile(setup, os.path.join(path, 'setup.exe'))
        return path

    lacking = folder('lacking', [RIGHT[0], RIGHT[2]])
    misnamed = folder('misnamed', [NAME + '.SCR', RIGHT[1], RIGHT[2]])
    odd_zip = os.path.join(work, 'odd zip.zip')
    with zipfile.ZipFile(good_zip) as source, \
            zipfile.ZipFile(odd_zip, 'w') as target:
        for name in ('setup.exe', RIGHT[0], RIGHT[2]):
            target.writestr(name, source.read(name))
        target.writestr('readme.txt', 'read me')
    not_zip = os.path.join(lacking, RIGHT[0])
    nowhere = os.path.join(work, 'no such folder')
    rows = [
        ('the demo of a folder lacking a file', ['--payload', lacking],
         [f'demo: "{lacking}" lacks "{RIGHT[1]}"']),
        ('the demo of a folder with a file in other case',
         ['--payload', misnamed],
         [f'demo: "{misnamed}" holds "{NAME}.SCR", which must be named '
          f'"{RIGHT[0]}"']),
        ('the demo of a folder that is not there', ['--payload', nowhere],
         [f'demo: "{nowhere}" is not a folder']),
        ('the demo of a zip lacking a file and holding another',
         ['--zip', odd_zip],
         [f'demo: the zip "{odd_zip}" lacks "{RIGHT[1]}"',
          f'demo: the zip "{odd_zip}" also holds "readme.txt", none of '
          "setup.exe and the saver's three files"]),
        ('the demo of a file that is no zip', ['--zip', not_zip],
         [f'demo: the zip "{not_zip}" is not a zip archive']),
    ]
    for row in rows:
        demo_row(demo, *row)
    demo_warning_row(demo, work, demo_build)


def main():
    source, work, demo_build = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    build = Build(source, work)
    uninstaller_rows(build, work)
    configure_rows(build, work)
    vanished_row(build, work)
    demo_rows(build, work, demo_build)
    if failures:
        sys.exit(f'{len(failures)} row(s) failed')
    print('every mistake was named, and no zip was left')


if __name__ == '__main__':
    main()
