#!/usr/bin/env python3
"""The release's date on the zip's entries, so that the files setup.exe
installs carry it: SOURCE_DATE_EPOCH when it is set, else the time of the
tree's last commit, else (a tree without git history) 1980-01-01, each said
in one line when configuring; two builds of the same commit give the same
zip, and a new commit dates the next package build anew.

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
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
