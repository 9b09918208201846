#!/usr/bin/python3
"""scripts/demo's verdict, the one line that ends every run and says why
its exit code is what it is:

    demo_verdict.py SOURCE_DIR WORK_DIR

- the Uninstall key's values as the demo prints them (a table of cases
  of scripts/demo.py's value_text): a REG_DWORD as a number, and no
  control character reaches the terminal whatever a value holds;
- the removal's outcomes, read as the demo reads them (a table of cases of
  scripts/demo.py's removal_verdict): a file that waits for the next
  restart counts as removed and is named;
- `scripts/demo --help` and a wrong option answer at once, with their
  verdicts, before anything is installed or built (stand-ins for cmake and
  the package tools note any call);
- the demo's languages: every language of res/languages but English is
  one `--lang` offers, and scripts/install-deps generates the locale of
  each; demo.py refuses a language whose locale this machine has not
  generated, before Wine starts, naming the command that generates it, and
  goes past that check where it has (a stand-in `locale -a` lists either);
- `scripts/demo --zip` of a good zip runs that zip when the tree's own
  build folder is configured for a payload that is gone: the tree is copied
  into WORK_DIR with such a build folder, and its demo runs the zip of the
  tree's build headless.

Exit 0 when every check holds, 1 with the failed checks named."""
import os
import re
import shutil
import subprocess
import sys

failures = []


def check(condition, what):
    print(('ok: ' if condition else 'FAIL: ') + what)
    if not condition:
        failures.append(what)


def run(command, env=None, cwd=None):
    result = subprocess.run(command, env=env, cwd=cwd, text=True,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, errors='replace',
                            timeout=600)
    return result.returncode, result.stdout


def removal_cases(demo):
    """The removal's outcomes and their verdicts."""
    name = 'Night Sky'
    cases = [
        ((0, [], [], False), (True, 'Night Sky was installed and removed')),
        ((0, [], ['Night Skyuninstall.exe'], False),
         (True, 'Night Sky was installed and removed; Night Skyuninstall.exe '
          'goes at the next restart, which Windows deletes then (counted as '
          'removed)')),
        ((0, ['Night Sky.dat'], [], False),
         (False, 'the removal left Night Sky.dat in the Windows folder')),
        ((0, [], [], True),
         (False, 'the removal left the Uninstall key Night Sky')),
        ((0, ['Night Sky.scr'], [], True),
         (False, 'the removal left Night Sky.scr in the Windows folder; the '
          'removal left the Uninstall key Night Sky')),
        ((1, [], [], False), (False, 'the removal ended with exit code 1')),
        ((None, [], [], False), (False, 'the removal did not end')),
    ]
    for (code, left, at_restart, key_left), expected in cases:
        got = demo.removal_verdict(code, left, at_restart, key_left, name)
        check(got == expected, f'removal {code} {left} {at_restart} '
              f'{key_left}: {got}')


def value_cases(demo):
    """The Uninstall key's values as the demo prints them: a REG_DWORD as a
    number, a text with its final NUL as \\0, and no byte that a terminal
    acts on, whatever a value holds."""
    cases = [
        ((4, b'\x2a\0\0\0'), 'REG_DWORD 0x2a (42)'),
        ((4, b'\x01\0\0\0'), 'REG_DWORD 0x1 (1)'),
        ((4, b'\xff\xff\xff\xff'), 'REG_DWORD 0xffffffff (4294967295)'),
        ((4, b'\x2a\0'), 'REG_DWORD, 2 bytes: 2a 00'),
        ((11, b'\x00\x01\0\0\0\0\0\x01'),
         'REG_QWORD 0x100000000000100 (72057594037928192)'),
        ((1, b'Night Sky\0'), 'REG_SZ, 10 bytes: Night Sky\\0'),
        ((1, b'C:\\windows\\Night Skyuninstall.exe /S\0'),
         'REG_SZ, 37 bytes: C:\\windows\\Night Skyuninstall.exe /S\\0'),
        ((1, b'no end'), 'REG_SZ, 6 bytes: no end'),
        ((1, b'\x1b[2J\x07\x9b\0\0'),
         'REG_SZ, 8 bytes: \\x1b[2J\\x07\\x9b\\x00\\0'),
        ((1, b'Gr\xfcn\0'), 'REG_SZ, 5 bytes: Gr\u00fcn\\0'),
        ((3, b'\x01\x1b'), 'REG_BINARY, 2 bytes: 01 1b'),
        ((3, b''), 'REG_BINARY, 0 bytes'),
        ((9, b'\x0d'), 'type 9, 1 byte: 0d'),
    ]
    for (kind, data), expected in cases:
        got = demo.value_text(kind, data)
        check(got == expected, f'the value {kind} {data!r} is shown as '
              f'{expected!r}: {got!r}')
    # Every byte in every type: nothing below 0x20, no DEL, no C1 control.
    for kind in (1, 2, 3, 4, 7, 11, 0x7fff):
        for byte in range(256):
            for data in (bytes([byte]), bytes([byte]) * 4, bytes([byte]) * 8):
                text = demo.value_text(kind, data)
                bad = [c for c in text
                       if ord(c) < 0x20 or 0x7f <= ord(c) < 0xa0]
                if bad:
                    check(False, f'the value {kind} {data!r} prints the '
                          f'control characters {bad!r}')
                    return
    check(True, 'no value of any type prints a control character')
    check(demo.printable('Key\x01\x7f') == 'Key\\x01\\x7f',
          'a value\'s name prints without its control characters')


def quick_answers(source, work):
    """--help and a wrong option, with stand-ins for cmake and the package
    tools first on the PATH, which note that they were called."""
    bin_folder = os.path.join(work, 'bin')
    called = os.path.join(work, 'called')
    os.makedirs(bin_folder)
    for tool in ('cmake', 'ninja', 'apt-get', 'dpkg', 'dpkg-query', 'sudo'):
        path = os.path.join(bin_folder, tool)
        with open(path, 'w') as f:
            f.write(f'#!/bin/sh\necho {tool} >>"{called}"\nexit 1\n')
        os.chmod(path, 0o755)
    env = dict(os.environ, PATH=bin_folder + os.pathsep + os.environ['PATH'])
    demo = os.path.join(source, 'scripts', 'demo')
    code, output = run(['/bin/bash', demo, '--help'], env=env)
    lines = output.splitlines()
    check(code == 0 and 'usage: scripts/demo' in output and lines[-1] ==
          'Verdict: exit 0: printed the usage; nothing was installed, built '
          'or run.', f'--help answers at once: {code} {output[-300:]}')
    code, output = run(['/bin/bash', demo, '--zipp', 'x.zip'], env=env)
    check(code == 2 and 'unrecognized arguments: --zipp' in output and
          'Verdict: exit 2: a wrong option or argument (see above); nothing '
          'was installed, built or run.' in output.splitlines(),
          f'a wrong option answers at once: {code} {output[-300:]}')
    check(not os.path.exists(called), 'nothing was installed or built for '
          '--help and a wrong option')


def install_deps_locales(source):
    """The locales scripts/install-deps generates (its `locales=(...)`)."""
    with open(os.path.join(source, 'scripts', 'install-deps')) as f:
        found = re.search(r'^locales=\(([^)]*)\)', f.read(), re.M)
    return found.group(1).split() if found else []


def stand_in_locale(folder, listed):
    """A folder holding a `locale` whose `-a` lists `listed` alone."""
    os.makedirs(folder)
    path = os.path.join(folder, 'locale')
    with open(path, 'w') as f:
        f.write('#!/bin/sh\nprintf \'%s\\n\' ' +
                ' '.join(listed) + '\n')
    os.chmod(path, 0o755)
    return folder


def language_locales(source, work, demo):
    """Every language the demo offers has its locale from install-deps,
    and demo.py refuses one whose locale is not generated, naming
    localedef."""
    languages = sorted(name[:-len('.txt')] for name in
                       os.listdir(os.path.join(source, 'res', 'languages'))
                       if name.endswith('.txt') and name != 'en.txt')
    check(languages and sorted(demo.LANGUAGE_LOCALES) == languages,
          f'--lang offers every language of res/languages: '
          f'{sorted(demo.LANGUAGE_LOCALES)} for {languages}')
    generated = install_deps_locales(source)
    missing = sorted(set(demo.LANGUAGE_LOCALES.values()) - set(generated))
    check(generated and not missing, 'scripts/install-deps generates the '
          f'locale of every language of the demo: {generated}, missing '
          f'{missing}')
    script = os.path.join(source, 'scripts', 'demo.py')
    build = os.path.join(work, 'no build')
    lacking = stand_in_locale(os.path.join(work, 'without-es'),
                              ['C', 'C.utf8', 'POSIX', 'fr_FR.utf8'])
    env = dict(os.environ,
               PATH=lacking + os.pathsep + os.environ['PATH'])
    env.pop('SETUP_E2E_DRIVER', None)
    code, output = run([sys.executable, script, build, '--headless',
                        '--lang', 'es'], env=env)
    lines = output.splitlines()
    check(code == 2 and 'demo: the locale es_ES.UTF-8 is not installed '
          '(localedef -i es_ES -f UTF-8 es_ES.UTF-8)' in lines and
          lines[-1].startswith('Verdict: exit 2: refused before Wine '
                               'started (the locale es_ES.UTF-8 '),
          f'--lang es without its locale is refused, naming localedef: '
          f'{code} {output[-600:]}')
    having = stand_in_locale(os.path.join(work, 'with-es'),
                             ['C', 'C.utf8', 'POSIX', 'es_ES.utf8'])
    env['PATH'] = having + os.pathsep + os.environ['PATH']
    code, output = run([sys.executable, script, build, '--headless',
                        '--lang', 'es'], env=env)
    check(code == 2 and 'es_ES' not in output and
          'holds no tests/e2e/driver.exe' in output,
          f'--lang es with its locale goes past the locale check (to the '
          f'missing driver of a build that is not there): {code} '
          f'{output[-600:]}')


def zip_whatever_the_tree(source, work):
    """The demo of a good zip in a tree whose own build is broken."""
    tree = os.path.join(work, 'tree')
    shutil.copytree(source, tree, symlinks=True,
                    ignore=lambda folder, names: [
                        n for n in names if n in ('.git', 'build')
                        and folder == source])
    good = os.path.join(work, 'good')
    code, output = run(['cmake', '-S', tree, '--preset', 'windows', '-B', good,
                        '-DBUILD_TESTING=OFF'])
    code2, output2 = run(['cmake', '--build', good, '--target', 'package'])
    if code or code2:
        sys.exit(f'the zip was not built:\n{output}\n{output2}')
    payload = os.path.join(work, 'payload that goes')
    os.makedirs(payload)
    for suffix in ('.scr', '.dat'):
        shutil.copyfile(os.path.join(tree, 'samples', 'sample' + suffix),
                        os.path.join(payload, 'Night Sky' + suffix))
    broken = os.path.join(tree, 'build', 'windows')
    code, output = run(['cmake', '-S', tree, '--preset', 'windows', '-B',
                        broken, '-DSAVER_NAME=Night Sky',
                        f'-DSAVER_PAYLOAD_DIR={payload}'])
    if code:
        sys.exit(f'the tree\'s build was not configured:\n{output}')
    shutil.rmtree(payload)
    env = {key: value for key, value in os.environ.items()
           if key not in ('DISPLAY', 'SETUP_E2E_DRIVER')}
    code, output = run(['/bin/bash', os.path.join(tree, 'scripts', 'demo'),
                        '--headless', '--zip',
                        os.path.join(good, 'Quillaby-setup.zip'),
                        '--screenshots', os.path.join(work, 'shots')],
                       env=env, cwd=work)
    lines = output.splitlines()
    check(code == 0 and lines[-1] ==
          'Verdict: exit 0: Quillaby was installed and removed.',
          'the demo of a good zip runs it whatever the tree\'s build: '
          f'{code} {output[-1500:]}')


def main():
    source, work = sys.argv[1:3]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    sys.path.insert(0, os.path.join(source, 'scripts'))
    import demo  # noqa: E402
    removal_cases(demo)
    value_cases(demo)
    quick_answers(source, work)
    language_locales(source, work, demo)
    zip_whatever_the_tree(source, work)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
