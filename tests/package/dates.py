#!/usr/bin/env python3
"""The release's date on the zip's entries, so that the files setup.exe
installs carry it: SOURCE_DATE_EPOCH when it is set, else the time of the
tree's last commit, else (a tree without git history) 1980-01-01, each said
in one line when configuring; two builds of the same commit give the same
zip, and a new commit dates the next package build anew; a
SOURCE_DATE_EPOCH outside the dates a zip holds (1980 to 2107) is refused
when configuring, and package/make_zip.py refuses such a time or a file
it cannot read, leaving neither the zip nor its .partial.

    dates.py SOURCE_DIR WORK_DIR

The tree is copied (without its build folders and history) into WORK_DIR,
built there without history, then given a history of its own whose commit
times the test chooses. Exit 0 when every check holds, 1 with the failed
checks named."""
import os
import shutil
import subprocess
import sys
import time
import zipfile

ZIP = 'Quillaby-setup.zip'
# Even numbers of seconds: a zip holds times to two seconds.
FIRST_COMMIT, SECOND_COMMIT, GIVEN = 1750000000, 1760000000, 1700000000

failures = []


def check(condition, what):
    """Records a failed check."""
    print(('ok: ' if condition else 'FAIL: ') + what)
    if not condition:
        failures.append(what)


def run(command, cwd=None, env=None):
    """(exit code, output) of a command."""
    result = subprocess.run(command, cwd=cwd, env=env, text=True,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, errors='replace')
    return result.returncode, result.stdout


def environment(epoch=None):
    """The environment of a build: SOURCE_DATE_EPOCH only when given, and
    no CMake setting but the compiler launcher of the tests' cache."""
    env = {key: value for key, value in os.environ.items()
           if key != 'SOURCE_DATE_EPOCH' and (
               not key.startswith('CMAKE_') or
               key.endswith('_COMPILER_LAUNCHER'))}
    if epoch is not None:
        env['SOURCE_DATE_EPOCH'] = str(epoch)
    return env


def configure(tree, build, epoch=None):
    preset = os.environ.get('SETUP_WINDOWS_PRESET', 'windows')
    return run(['cmake', '-S', tree, '--preset', preset, '-B', build,
                '-DBUILD_TESTING=OFF'], env=environment(epoch))


def package(build, epoch=None):
    return run(['cmake', '--build', build, '--target', 'package'],
               env=environment(epoch))


def entry_times(build):
    """{entry: (year, month, day, hour, minute, second)} of the zip."""
    with zipfile.ZipFile(os.path.join(build, ZIP)) as archive:
        return {info.filename: info.date_time for info in archive.infolist()}


def zip_writer_rows(tree, work):
    """make_zip.py on its own: the first and last times a zip holds dated
    as given; a time outside them, or a file that cannot be read, refused
    with the line that says no zip was written, leaving neither the zip
    (nor an earlier one at its path) nor its .partial."""
    os.makedirs(work)
    program = os.path.join(tree, 'package', 'make_zip.py')
    files = []
    for name in ('setup.exe', 'Quillaby.scr'):
        files.append(os.path.join(work, name))
        with open(files[-1], 'wb') as target:
            target.write(name.encode() * 1000)
    target = os.path.join(work, ZIP)
    for epoch, date_time in ((315532800, (1980, 1, 1, 0, 0, 0)),
                             (4354819199, (2107, 12, 31, 23, 59, 58))):
        code, output = run([sys.executable, program, target, str(epoch)] +
                           files)
        times = entry_times(work) if code == 0 else {}
        check(code == 0 and set(times.values()) == {date_time},
              f'make_zip.py dates a zip at {epoch} as {date_time}: {times} '
              f'{output}')
    missing = os.path.join(work, 'gone.dat')
    for what, epoch, inputs in (
            ('a time after 2107', '99999999999', files),
            ('a time before 1980', '100', files),
            ('a time that is not a number', '1e9', files),
            ('a file that is not there', '1700000000', files + [missing]),
            ('a folder for a file', '1700000000', files + [work])):
        # An earlier zip at the path goes too.
        with open(target, 'wb') as earlier:
            earlier.write(b'PK\x05\x06' + bytes(18))
        code, output = run([sys.executable, program, target, epoch] + inputs)
        left = [name for name in os.listdir(work) if name.startswith(ZIP)]
        last = output.strip().splitlines()[-1:] or ['']
        check(code != 0 and not left and last[0] ==
              f'make_zip.py: no zip was written ("{target}").' and
              'Traceback' not in output,
              f'make_zip.py refuses {what}, leaving nothing ({left}): '
              f'{output[-400:]}')


def dated(epoch):
    """The zip's time of an epoch."""
    return time.gmtime(epoch)[:6]


def date_line(epoch, why):
    return (f"-- The release's date, on the zip's entries: "
            f"{time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime(epoch))} UTC, "
            f"{why}.")


def built(tree, build, epoch=None):
    """Configures and packages; the configure's output, or stops."""
    code, output = configure(tree, build, epoch)
    if code != 0:
        sys.exit(f'the configure of {build} failed:\n{output}')
    code, built_output = package(build, epoch)
    if code != 0:
        sys.exit(f'the package build of {build} failed:\n{built_output}')
    return output


def expect_dated(build, epoch, what):
    times = entry_times(build)
    check(len(times) == 4 and set(times.values()) == {dated(epoch)},
          f'{what}: every entry dated {dated(epoch)}: {times}')


def commit(tree, epoch, message):
    """Commits everything in the tree at that time."""
    env = dict(os.environ, GIT_AUTHOR_DATE=f'@{epoch} +0000',
               GIT_COMMITTER_DATE=f'@{epoch} +0000',
               GIT_AUTHOR_NAME='Test', GIT_AUTHOR_EMAIL='test@example.invalid',
               GIT_COMMITTER_NAME='Test',
               GIT_COMMITTER_EMAIL='test@example.invalid')
    for command in (['git', 'add', '-A'],
                    ['git', 'commit', '-q', '--allow-empty', '-m', message]):
        code, output = run(command, cwd=tree, env=env)
        if code != 0:
            sys.exit(f'{" ".join(command)} failed:\n{output}')


def main():
    source, work = sys.argv[1:3]
    shutil.rmtree(work, ignore_errors=True)
    tree = os.path.join(work, 'tree')
    shutil.copytree(source, tree, symlinks=True,
                    ignore=lambda folder, names: [
                        n for n in names if n in ('.git', 'build')
                        and folder == source])

    output = built(tree, os.path.join(work, 'no-history'))
    check(date_line(315532800, 'a fixed date, as the tree has no git history '
                    '(set SOURCE_DATE_EPOCH to give one)') in
          output.splitlines(),
          'without history the configure says the fixed date and why')
    expect_dated(os.path.join(work, 'no-history'), 315532800,
                 'a tree without history')

    code, output = run(['git', 'init', '-q'], cwd=tree)
    if code != 0:
        sys.exit(f'git init failed:\n{output}')
    commit(tree, FIRST_COMMIT, 'the release')
    one, two = os.path.join(work, 'one'), os.path.join(work, 'two')
    output = built(tree, one)
    check(date_line(FIRST_COMMIT, "the time of the tree's last commit") in
          output.splitlines(),
          "the configure says the last commit's date and why")
    expect_dated(one, FIRST_COMMIT, 'a tree with history')
    built(tree, two)
    with open(os.path.join(one, ZIP), 'rb') as a, \
            open(os.path.join(two, ZIP), 'rb') as b:
        check(a.read() == b.read(), 'two builds of one commit, one zip')

    # A new commit: the next package build configures again by itself.
    commit(tree, SECOND_COMMIT, 'the next release')
    code, output = package(one)
    check(code == 0, f'the package build after a new commit: {output[-500:]}')
    expect_dated(one, SECOND_COMMIT, 'after a new commit, the same build')

    given = os.path.join(work, 'given')
    output = built(tree, given, GIVEN)
    check(date_line(GIVEN, 'SOURCE_DATE_EPOCH') in output.splitlines(),
          'the configure says the date SOURCE_DATE_EPOCH gives')
    expect_dated(given, GIVEN, 'SOURCE_DATE_EPOCH over the commit')

    code, output = configure(tree, os.path.join(work, 'wrong'), 'yesterday')
    line = ('SOURCE_DATE_EPOCH "yesterday" is not a whole number of seconds '
            "since 1970 (UTC): it dates the zip's entries and the signature.")
    check(code != 0 and line in [l.strip() for l in output.splitlines()],
          f'a wrong SOURCE_DATE_EPOCH is refused in one line: {output[-600:]}')

    # Outside the dates a zip's entries hold: refused when configuring with
    # the line of its side, and the zip of the build before goes.
    for epoch, side in (
            (99999999999, 'after 2107-12-31 23:59:59 UTC (4354819199), the '
                          'latest'),
            (100, 'before 1980-01-01 00:00:00 UTC (315532800), the '
                  'earliest')):
        code, output = configure(tree, given, epoch)
        lines = [l.strip() for l in output.splitlines()]
        line = (f'SOURCE_DATE_EPOCH {epoch} is {side} date a zip\'s entries '
                'can hold: give a time from 315532800 to 4354819199.')
        left = [name for name in os.listdir(given)
                if name.startswith(ZIP)]
        check(code != 0 and line in lines and
              any(l.startswith('No zip was written') for l in lines) and
              not left, f'SOURCE_DATE_EPOCH {epoch} is refused in one line '
              f'and leaves no zip ({left}): {output[-600:]}')
    zip_writer_rows(tree, os.path.join(work, 'writer'))
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
