#!/usr/bin/env python3
"""The package manager's manifests that the package target writes beside
the zip (package/make_manifests.py, cmake/SaverManifest.cmake):

    manifests.py settings SOURCE_DIR WORK_DIR
    manifests.py schema SOURCE_DIR WORK_DIR SCHEMA_DIR

settings: the table of settings that make_manifests.py refuses, each with
its one line, and the values at the limits that it takes; verify-release
of a zip with the manifests beside it; a configure with
a refused setting stops with that line and leaves neither the zip nor a
manifest of the build before; a changed identifier leaves no manifest of
the earlier one; and without SAVER_RELEASE_URL one line says that no
manifest is written, and none is.

schema: package builds with a saver's name full of odd characters and a
publisher, copyright, addresses and a long description, with the defaults,
with SAVER_PACKAGE_ID, and of a 64-bit (x64) and an ARM64 saver; their
three manifests, loaded by PyYAML, must pass the package manager's JSON
schemas of SCHEMA_DIR (jsonschema, Draft 7, with its date format checked)
and hold the values of the settings, the screen saver's architecture, the
release's day, the install modes, the upgrade behaviour, the zip's SHA-256
and setup.exe's exit codes; two builds write the same bytes. Each refusal of the table that is the schema's own must be refused
by the schema too, and each value at a limit taken by it. Exits 77
(skipped) when SCHEMA_DIR is missing.

Exits 1 after printing every failed check.
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import zipfile

SKIPPED = 77
URL = 'https://example.org/downloads/Night%20Sky-setup.zip'
ODD_NAME = "100% Night Sky #2 (Tom's & $un)"
ODD_IDENTIFIER = "AcmeScreens,Inc.100%NightSky#2(Tom's&$un)"
PUBLISHER = 'Acme Screens, Inc.'
KINDS = ('version', 'installer', 'defaultLocale')
SETUP_CODES = [{'InstallerReturnCode': 1, 'ReturnResponse': 'contactSupport'},
               {'InstallerReturnCode': 2, 'ReturnResponse': 'contactSupport'},
               {'InstallerReturnCode': 3,
                'ReturnResponse': 'systemNotSupported'}]
GOOD = {'name': 'Quillaby', 'publisher': '', 'version': '1.0.0.5',
        'package-id': '', 'license': '', 'description': '', 'url': URL,
        'copyright': '', 'long-description': '', 'publisher-url': '',
        'package-url': '', 'license-url': '', 'release-date': '2026-01-03'}
# The architecture the package manager is told of each screen saver's
# processor (tests/config/make_program.py makes them from the sample).
ARCHITECTURES = {'i386': 'x86', 'x64': 'x64', 'arm64': 'arm64'}
INSTALL_MODES = ['interactive', 'silent', 'silentWithProgress']

failures = []


def check(condition, what, detail=''):
    """Records a failed check; says so either way."""
    if condition:
        print(f'ok: {what}')
    else:
        failures.append(what)
        print(f'FAIL: {what}' + (f'\n{detail}' if detail else ''))


# The refusals: (what, settings changed from GOOD, the line, where the
# schema refuses it too: (manifest kind, field path, value)), or None where
# the validator here cannot show it: an address that the schema takes but
# a download cannot work with, and the U+FEFF that ECMAScript's \s (the
# schema's) holds and Python's lacks.
LONG = 'x' * 33
REFUSALS = [
    ('an ftp address', {'url': 'ftp://example.org/a.zip'},
     'SAVER_RELEASE_URL "ftp://example.org/a.zip" is not an http or https '
     'address (https://host/path/NAME-setup.zip).',
     ('installer', ('Installers', 0, 'InstallerUrl'),
      'ftp://example.org/a.zip')),
    ('a plain http address', {'url': 'http://example.org/a.zip'},
     'SAVER_RELEASE_URL "http://example.org/a.zip" is a plain http address: '
     'give the https address of the zip.', None),
    ('an address of 2049 characters',
     {'url': 'https://example.org/' + 'a' * 2029},
     'SAVER_RELEASE_URL is 2049 characters long; the package manager takes '
     'at most 2048.',
     ('installer', ('Installers', 0, 'InstallerUrl'),
      'https://example.org/' + 'a' * 2029)),
    ('an address without a host', {'url': 'https:///a.zip'},
     'SAVER_RELEASE_URL "https:///a.zip" names no host.', None),
    ('an address with a space', {'url': 'https://example.org/Night Sky.zip'},
     'SAVER_RELEASE_URL "https://example.org/Night Sky.zip" holds what an '
     'address cannot: " " (write a space as %20).', None),
    ('an address with a "#"', {'url': 'https://example.org/Sky#2.zip'},
     'SAVER_RELEASE_URL "https://example.org/Sky#2.zip" holds a "#", which '
     'starts a part that is never sent to the server: write a "#" of the '
     'file name as %23.', None),
    ('an address with a lone "%"', {'url': 'https://example.org/100%.zip'},
     'SAVER_RELEASE_URL "https://example.org/100%.zip" holds a "%" that is '
     'not followed by two hex digits (write a "%" as %25).', None),
    ('an identifier of one part', {'package-id': 'Quillaby'},
     'SAVER_PACKAGE_ID "Quillaby" is not a package identifier: 2 to 8 parts '
     'joined by full stops, each 1 to 32 characters without whitespace, '
     'full stops or any of \\ / : * ? " < > |, at most 128 characters in '
     'all.', ('version', ('PackageIdentifier',), 'Quillaby')),
    ('an identifier of nine parts', {'package-id': 'a.b.c.d.e.f.g.h.i'},
     'SAVER_PACKAGE_ID "a.b.c.d.e.f.g.h.i" is not a package identifier: 2 '
     'to 8 parts joined by full stops, each 1 to 32 characters without '
     'whitespace, full stops or any of \\ / : * ? " < > |, at most 128 '
     'characters in all.',
     ('version', ('PackageIdentifier',), 'a.b.c.d.e.f.g.h.i')),
    ('an identifier with a part of 33 characters',
     {'package-id': f'Acme.{LONG}'},
     f'SAVER_PACKAGE_ID "Acme.{LONG}" is not a package identifier: 2 to 8 '
     'parts joined by full stops, each 1 to 32 characters without '
     'whitespace, full stops or any of \\ / : * ? " < > |, at most 128 '
     'characters in all.',
     ('installer', ('PackageIdentifier',), f'Acme.{LONG}')),
    ('an identifier with a space', {'package-id': 'Acme.Night Sky'},
     'SAVER_PACKAGE_ID "Acme.Night Sky" is not a package identifier: 2 to 8 '
     'parts joined by full stops, each 1 to 32 characters without '
     'whitespace, full stops or any of \\ / : * ? " < > |, at most 128 '
     'characters in all.',
     ('defaultLocale', ('PackageIdentifier',), 'Acme.Night Sky')),
    ('an identifier of 129 characters',
     {'package-id': '.'.join(['a' * 32] * 3 + ['a' * 30])},
     'SAVER_PACKAGE_ID "' + '.'.join(['a' * 32] * 3 + ['a' * 30]) +
     '" is not a package identifier: 2 to 8 parts joined by full stops, '
     'each 1 to 32 characters without whitespace, full stops or any of \\ '
     '/ : * ? " < > |, at most 128 characters in all.',
     ('version', ('PackageIdentifier',),
      '.'.join(['a' * 32] * 3 + ['a' * 30]))),
    ('a name that makes a part of 33 characters', {'name': 'A' + LONG[1:]},
     'The package identifier made from SAVER_PUBLISHER and SAVER_NAME, '
     f'"A{LONG[1:]}.A{LONG[1:]}", is not one the package manager takes (2 '
     'to 8 parts joined by full stops, each 1 to 32 characters without '
     'whitespace, full stops or any of \\ / : * ? " < > |, at most 128 '
     'characters in all): set SAVER_PACKAGE_ID.',
     ('version', ('PackageIdentifier',), f'A{LONG[1:]}.A{LONG[1:]}')),
    ('a name of one character', {'name': 'Q', 'package-id': 'Acme.Q'},
     'SAVER_NAME "Q" is 1 character long; the package manager takes 2 to '
     '255.', ('defaultLocale', ('PackageName',), 'Q')),
    ('a publisher of one character', {'publisher': 'X'},
     'SAVER_PUBLISHER "X" is 1 character long; the package manager takes 2 '
     'to 256.', ('defaultLocale', ('Publisher',), 'X')),
    ('a version with a "/"', {'version': '1/2'},
     'SAVER_VERSION "1/2" is not a package version: no control characters '
     'or any of \\ / : * ? " < > |, and not empty.',
     ('version', ('PackageVersion',), '1/2')),
    ('an empty version', {'version': ''},
     'SAVER_VERSION "" is not a package version: no control characters or '
     'any of \\ / : * ? " < > |, and not empty.',
     ('version', ('PackageVersion',), '')),
    ('an identifier with a byte order mark',
     {'package-id': 'Acme.\ufeffSky'},
     'SAVER_PACKAGE_ID "Acme.\\ufeffSky" is not a package identifier: 2 to '
     '8 parts joined by full stops, each 1 to 32 characters without '
     'whitespace, full stops or any of \\ / : * ? " < > |, at most 128 '
     'characters in all.', None),
    ('a license of two characters', {'license': 'ab'},
     'SAVER_LICENSE "ab" is 2 characters long; the package manager takes 3 '
     'to 512.', ('defaultLocale', ('License',), 'ab')),
    ('a license of 513 characters', {'license': 'l' * 513},
     f'SAVER_LICENSE "{"l" * 513}" is 513 characters long; the package '
     'manager takes 3 to 512.', ('defaultLocale', ('License',), 'l' * 513)),
    ('a description of two characters', {'description': 'ab'},
     'SAVER_DESCRIPTION "ab" is 2 characters long; the package manager '
     'takes 3 to 256.', ('defaultLocale', ('ShortDescription',), 'ab')),
    ('a description of 257 characters', {'description': 'd' * 257},
     f'SAVER_DESCRIPTION "{"d" * 257}" is 257 characters long; the package '
     'manager takes 3 to 256.',
     ('defaultLocale', ('ShortDescription',), 'd' * 257)),
    ('a long description of 10001 characters',
     {'long-description': 'D' * 10001},
     f'SAVER_LONG_DESCRIPTION "{"D" * 10001}" is 10001 characters long; the '
     'package manager takes 3 to 10000.',
     ('defaultLocale', ('Description',), 'D' * 10001)),
    ('a long description of two characters', {'long-description': 'ab'},
     'SAVER_LONG_DESCRIPTION "ab" is 2 characters long; the package manager '
     'takes 3 to 10000.', ('defaultLocale', ('Description',), 'ab')),
    ('a copyright of two characters', {'copyright': 'Me'},
     'SAVER_COPYRIGHT "Me" is 2 characters long; the package manager takes '
     '3 to 512.', ('defaultLocale', ('Copyright',), 'Me')),
    ('a publisher\'s page that is no address',
     {'publisher-url': 'ftp://example.org/'},
     'SAVER_PUBLISHER_URL "ftp://example.org/" is not an http or https '
     'address (https://host/path).',
     ('defaultLocale', ('PublisherUrl',), 'ftp://example.org/')),
    ('a package page with a space',
     {'package-url': 'https://example.org/Night Sky'},
     'SAVER_PACKAGE_URL "https://example.org/Night Sky" holds what an '
     'address cannot: " " (write a space as %20).', None),
    ('a licence page of 2049 characters',
     {'license-url': 'https://example.org/' + 'l' * 2029},
     'SAVER_LICENSE_URL is 2049 characters long; the package manager takes '
     'at most 2048.',
     ('defaultLocale', ('LicenseUrl',), 'https://example.org/' + 'l' * 2029)),
    ('a licence page without a host', {'license-url': 'http:///licence'},
     'SAVER_LICENSE_URL "http:///licence" names no host.', None),
    ('a release date that is no day', {'release-date': '2026-1-3'},
     'The release\'s date "2026-1-3" is not a day YYYY-MM-DD.',
     ('installer', ('ReleaseDate',), '2026-13-03')),
]
# Values at the limits, and texts that YAML would read as something else
# unquoted: each taken, and (schema) its manifests valid, the value read
# back as written.
TAKEN = [
    ('an identifier of 128 characters',
     {'package-id': '.'.join(['a' * 32] * 3 + ['a' * 29])}),
    ('an identifier of eight parts', {'package-id': 'a.b.c.d.e.f.g.h'}),
    ('an address in capitals with escapes',
     {'url': 'HTTPS://Example.org/Night%20Sky%20%232.zip?x=1&y=[2]'}),
    ('a publisher of two characters', {'publisher': 'XY'}),
    ('a license of 512 characters', {'license': 'l' * 512}),
    ('a description of 256 characters with quotes and a line end',
     {'description': ('A "quoted" \\ saver:\n' + 'd' * 256)[:256]}),
    ('texts that unquoted YAML reads as no text',
     {'publisher': 'null', 'license': 'yes', 'description': '1.50',
      'version': '1.0.0.5'}),
    ('a publisher in UTF-8 with a control character',
     {'publisher': 'Gr\u00fcn \u00c9cran\u2028\x7f\U0001F600'}),
    ('pages in plain http and with a part after "#"',
     {'publisher-url': 'http://example.org/', 'package-url':
      'https://example.org/sky#download', 'license-url':
      'HTTPS://example.org/licence%20text?v=2'}),
    ('a copyright of 512 characters and a long description of 10000',
     {'copyright': 'c' * 512, 'long-description': 'D' * 10000}),
    ('a copyright and a long description that unquoted YAML reads as no '
     'text', {'copyright': 'true', 'long-description': 'null'}),
]


def refusal(what):
    """The line of the table's refusal what."""
    return next(line for row, _, line, _ in REFUSALS if row == what)


def run(command):
    """(exit code, everything printed) of command."""
    result = subprocess.run(command, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, check=False)
    return result.returncode, result.stdout.decode('utf-8', 'replace')


def settings_file(path, settings):
    """The settings file that the configure writes, for settings."""
    with open(path, 'w', encoding='ascii') as target:
        for key, value in settings.items():
            data = value.encode('utf-8', 'surrogateescape')
            target.write(f'{key}={data.hex()}\n')
    return path


class Script:
    """make_manifests.py, run as the configure and the package build run
    it."""

    def __init__(self, source, work):
        self.program = os.path.join(source, 'package', 'make_manifests.py')
        self.work = work

    def check(self, settings):
        path = settings_file(os.path.join(self.work, 'settings.txt'),
                             {**GOOD, **settings})
        return run([sys.executable, self.program, 'check', path])

    def write(self, settings, folder, machine='i386'):
        """The manifests of settings for a zip of a few bytes and a screen
        saver for machine, written into folder (made afresh): their paths,
        or the script's output."""
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        zip_path = os.path.join(folder, 'a.zip')
        with open(zip_path, 'wb') as target:
            target.write(b'PK\x05\x06' + bytes(18))
        path = settings_file(os.path.join(folder, 'settings.txt'),
                             {**GOOD, **settings})
        code, output = run([sys.executable, self.program, 'write', path,
                            zip_path, folder, machine])
        if code != 0:
            return output
        return sorted(os.path.join(folder, name)
                      for name in os.listdir(folder)
                      if name.endswith('.yaml'))


def script_rows(script):
    """Each refusal of the table refused with exactly its line, and each
    value of TAKEN taken."""
    for what, settings, line, _ in REFUSALS:
        code, output = script.check(settings)
        check(code == 1 and output.splitlines() == [line],
              f'refused with its one line: {what}', output)
    code, output = script.check({'url': 'http://a', 'license': 'ab'})
    check(code == 1 and len(output.splitlines()) == 2,
          'two refused settings: a line for each', output)
    for key, setting in (('publisher', 'SAVER_PUBLISHER'),
                         ('url', 'SAVER_RELEASE_URL')):
        code, output = script.check({key: 'https://A\udcff'})
        check(code == 1 and output.strip() == f'{setting} is not UTF-8 '
              'text.', f'refused: {setting} that is not UTF-8', output)
    for what, settings in TAKEN:
        code, output = script.check(settings)
        check(code == 0, f'taken: {what}', output)
    for machine in ('x86', 'ARM', ''):
        code, output = run([sys.executable, script.program, 'write',
                            settings_file(os.path.join(script.work,
                                                       'settings.txt'), GOOD),
                            os.path.join(script.work, 'no.zip'), script.work,
                            machine])
        check(code != 0 and 'usage:' in output and not any(
              name.endswith('.yaml') for name in os.listdir(script.work)),
              f'no manifest for a screen saver of the machine {machine!r}',
              output)


# --- the configure and the package build ----------------------------------

class Build:
    """A build folder of the windows preset, configured with the settings
    on top of the saver's name."""

    def __init__(self, source, work):
        self.source = source
        self.folder = os.path.join(work, 'build')

    def configure(self, settings):
        return run(['cmake', '-S', self.source, '--preset',
                    os.environ.get('SETUP_WINDOWS_PRESET', 'windows'),
                    '-B', self.folder, '-DBUILD_TESTING=OFF'] +
                   [f'-D{key}={value}' for key, value in settings.items()])

    def package(self):
        return run(['cmake', '--build', self.folder, '--target', 'package'])

    def good(self, settings, what):
        """Configures with settings and builds the package, or stops."""
        for code, output in (self.configure(settings), self.package()):
            if code != 0:
                sys.exit(f'{what}: the build failed:\n{output}')

    def left(self):
        """The zips and manifests in the build folder."""
        return sorted(name for name in os.listdir(self.folder)
                      if name.endswith(('.zip', '.yaml', '.partial')))

    def zip_path(self, name):
        return os.path.join(self.folder, f'{name}-setup.zip')

    def release_day(self):
        """The day of the zip's entries, the release's date, as the
        package build dated them (YYYY-MM-DD)."""
        names = [name for name in os.listdir(self.folder)
                 if name.endswith('-setup.zip')]
        if len(names) != 1:
            return None
        with zipfile.ZipFile(os.path.join(self.folder, names[0])) as archive:
            year, month, day = archive.infolist()[0].date_time[:3]
        return f'{year:04}-{month:02}-{day:02}'


def printed_lines(output):
    return [line.strip() for line in output.splitlines()]


CONFIGURE_SETTINGS = {'SAVER_NAME': 'Quillaby', 'SAVER_PUBLISHER': '',
                      'SAVER_PACKAGE_ID': '', 'SAVER_LICENSE': '',
                      'SAVER_DESCRIPTION': '', 'SAVER_RELEASE_URL': URL,
                      'SAVER_COPYRIGHT': '', 'SAVER_LONG_DESCRIPTION': '',
                      'SAVER_PUBLISHER_URL': '', 'SAVER_PACKAGE_URL': '',
                      'SAVER_LICENSE_URL': ''}
# The locale manifest of a build that sets none of the optional fields.
NO_OPTIONAL_FIELDS = {'Copyright': None, 'PublisherUrl': None,
                      'PackageUrl': None, 'LicenseUrl': None}


def configure_rows(build):
    """A refused setting stops the configure with its line, and leaves
    neither the zip nor the manifests of the build before; a changed
    identifier leaves none of the earlier one; without SAVER_RELEASE_URL
    no manifest."""
    manifests = ['Quillaby-setup.zip', 'Quillaby.Quillaby.installer.yaml',
                 'Quillaby.Quillaby.locale.en-US.yaml',
                 'Quillaby.Quillaby.yaml']
    build.good(CONFIGURE_SETTINGS, 'the build with SAVER_RELEASE_URL')
    check(build.left() == manifests,
          'a package build with SAVER_RELEASE_URL writes the three '
          'manifests beside the zip', str(build.left()))
    # verify-release reads the zip alone: the manifests beside it change
    # nothing (an unsigned build is this tree's, unsigned).
    code, output = run([os.path.join(build.source, 'scripts',
                                     'verify-release'),
                        build.zip_path('Quillaby')])
    check(code == 3 and printed_lines(output)[-1].startswith(
          'VERDICT: UNSIGNED: the zip\'s setup.exe is this tree\'s build'),
          'verify-release checks the zip with the manifests beside it',
          output)
    removed = ('No zip was written, and the earlier '
               f'"{build.zip_path("Quillaby")}" was removed.')
    for what, setting, value, line in (
            ('a plain http address', 'SAVER_RELEASE_URL',
             'http://example.org/a.zip', refusal('a plain http address')),
            ('an identifier of one part', 'SAVER_PACKAGE_ID', 'Quillaby',
             refusal('an identifier of one part'))):
        build.good(CONFIGURE_SETTINGS, 'the build before a refusal')
        code, output = build.configure({**CONFIGURE_SETTINGS,
                                        setting: value})
        lines = printed_lines(output)
        check(code != 0 and line in lines and removed in lines and
              build.left() == [],
              f'the configure stops at {what}, with its line, and leaves '
              'neither zip nor manifest', f'{build.left()}\n{output}')

    build.good(CONFIGURE_SETTINGS, 'the build before a new identifier')
    build.good({**CONFIGURE_SETTINGS, 'SAVER_PACKAGE_ID': 'Acme.Quillaby'},
               'the build with SAVER_PACKAGE_ID')
    check(build.left() == ['Acme.Quillaby.installer.yaml',
                           'Acme.Quillaby.locale.en-US.yaml',
                           'Acme.Quillaby.yaml', 'Quillaby-setup.zip'],
          'a new identifier: the manifests of the earlier one are gone',
          str(build.left()))

    code, output = build.configure({**CONFIGURE_SETTINGS,
                                    'SAVER_RELEASE_URL': ''})
    line = ('-- No package manager manifest: SAVER_RELEASE_URL (the address '
            'the zip will be published at) is not set.')
    check(code == 0 and line in printed_lines(output) and
          build.left() == [],
          'without SAVER_RELEASE_URL: its line, and the configure removes '
          'the earlier manifests', f'{build.left()}\n{output}')
    code, output = build.package()
    check(code == 0 and build.left() == ['Quillaby-setup.zip'],
          'without SAVER_RELEASE_URL the package build writes the zip and '
          'no manifest', f'{build.left()}\n{output}')


def settings_case(source, work):
    script_rows(Script(source, work))
    configure_rows(Build(source, work))


# --- the schemas -----------------------------------------------------------

def load(path):
    """The manifest of path as PyYAML reads it; {} (and a failed check)
    when it cannot."""
    import yaml  # noqa: E402 (only the schema case needs PyYAML)
    try:
        with open(path, encoding='utf-8') as source:
            return yaml.safe_load(source)
    except (yaml.YAMLError, UnicodeDecodeError) as error:
        check(False, f'{os.path.basename(path)} is YAML', str(error))
        return {}


def kind_of(path):
    name = os.path.basename(path)
    return ('installer' if name.endswith('.installer.yaml') else
            'defaultLocale' if '.locale.' in name else 'version')


class Schemas:
    """The package manager's three schemas, read from their folder."""

    def __init__(self, folder):
        import jsonschema
        self.validators = {}
        for kind in KINDS:
            with open(os.path.join(folder, f'manifest.{kind}.1.10.0.json'),
                      encoding='utf-8') as source:
                # The schema's formats (ReleaseDate's date) checked too.
                self.validators[kind] = jsonschema.Draft7Validator(
                    json.load(source),
                    format_checker=jsonschema.FormatChecker())

    def errors(self, kind, manifest):
        return [error.message for error in
                self.validators[kind].iter_errors(manifest)]

    def valid(self, paths, what):
        """The three manifests of paths, each checked against its schema:
        {kind: manifest}."""
        manifests = {kind_of(path): load(path) for path in paths}
        check(sorted(manifests) == sorted(KINDS),
              f'{what}: the three manifests', str(paths))
        for kind, manifest in manifests.items():
            errors = self.errors(kind, manifest)
            check(not errors, f'{what}: the {kind} manifest passes its '
                  'schema', '\n'.join(errors))
        return manifests


def manifests_of(build, identifier):
    return [os.path.join(build.folder, f'{identifier}{suffix}')
            for suffix in ('.yaml', '.installer.yaml', '.locale.en-US.yaml')]


def expect_values(manifests, what, expected):
    """Each manifest holds the expected values for its fields."""
    for kind, fields in expected.items():
        for field, value in fields.items():
            got = manifests.get(kind, {}).get(field)
            check(got == value, f'{what}: {kind} {field} is {value!r}',
                  f'it is {got!r}')


def package_values(build, schemas, settings, identifier, what, name,
                   publisher, license_text, description, architecture='x86',
                   locale=None):
    """The build's manifests: valid, and holding the settings' values (and
    the locale manifest the fields of locale: None for each that it must
    not have), the installer's architecture, the release's day, the zip's
    SHA-256 and setup.exe's codes; their bytes."""
    paths = manifests_of(build, identifier)
    if not all(os.path.isfile(path) for path in paths):
        check(False, f'{what}: the manifests {paths} are written',
              str(build.left()))
        return None
    manifests = schemas.valid(paths, what)
    with open(build.zip_path(name), 'rb') as source:
        sha256 = hashlib.sha256(source.read()).hexdigest().upper()
    with zipfile.ZipFile(build.zip_path(name)) as archive:
        check('setup.exe' in archive.namelist(),
              f'{what}: the nested setup.exe is at the zip\'s top level',
              str(archive.namelist()))
    head = {'PackageIdentifier': identifier, 'PackageVersion': '1.0.0.5',
            'ManifestVersion': '1.10.0'}
    entry = {'DisplayName': name, 'DisplayVersion': '1.0.0.5',
             'ProductCode': name}
    if publisher:
        entry['Publisher'] = publisher
    expect_values(manifests, what, {
        'version': {**head, 'DefaultLocale': 'en-US',
                    'ManifestType': 'version'},
        'defaultLocale': {**head, 'PackageLocale': 'en-US',
                          'Publisher': publisher or name,
                          'PackageName': name, 'License': license_text,
                          'ShortDescription': description,
                          'Tags': ['screensaver'],
                          'ManifestType': 'defaultLocale', **(locale or {})},
        'installer': {**head, 'ManifestType': 'installer',
                      'ReleaseDate': build.release_day(),
                      'InstallModes': INSTALL_MODES,
                      'UpgradeBehavior': 'install'}})
    description_text = manifests['defaultLocale'].get('Description') or ''
    check(3 <= len(description_text) <= 10000 and
          description_text != description,
          f'{what}: a Description longer than the ShortDescription',
          repr(description_text))
    installers = manifests['installer'].get('Installers') or [{}]
    expect_values({'installer': installers[0]}, what, {'installer': {
        'InstallerType': 'zip', 'NestedInstallerType': 'exe',
        'NestedInstallerFiles': [{'RelativeFilePath': 'setup.exe'}],
        'Architecture': architecture, 'Scope': 'machine',
        'ElevationRequirement': 'elevatesSelf',
        'InstallerSwitches': {'Silent': '/S', 'SilentWithProgress': '/S'},
        'InstallerUrl': settings['SAVER_RELEASE_URL'],
        'InstallerSha256': sha256, 'ExpectedReturnCodes': SETUP_CODES,
        'AppsAndFeaturesEntries': [entry]}})
    check(len(installers) == 1, f'{what}: one installer', str(installers))
    contents = []
    for path in paths:
        with open(path, 'rb') as source:
            contents.append(source.read())
    return contents


def set_field(manifest, path, value):
    for step in path[:-1]:
        manifest = manifest[step]
    manifest[path[-1]] = value


def schema_rows(script, schemas, work):
    """The table's refusals that are the schema's, refused by the schema;
    the values at the limits taken by it, and read back as written."""
    paths = script.write({}, os.path.join(work, 'table'))
    if isinstance(paths, str):
        check(False, 'the manifests of the table\'s good settings', paths)
        return
    for what, _, _, schema in REFUSALS:
        if schema is None:
            continue
        kind, path, value = schema
        manifest = load(next(p for p in paths if kind_of(p) == kind))
        set_field(manifest, path, value)
        check(schemas.errors(kind, manifest) != [],
              f'the schema refuses it too: {what}')
    fields = {'package-id': ('version', 'PackageIdentifier'),
              'url': ('installer', None), 'publisher':
              ('defaultLocale', 'Publisher'), 'license':
              ('defaultLocale', 'License'), 'description':
              ('defaultLocale', 'ShortDescription'),
              'version': ('version', 'PackageVersion'),
              'copyright': ('defaultLocale', 'Copyright'),
              'long-description': ('defaultLocale', 'Description'),
              'publisher-url': ('defaultLocale', 'PublisherUrl'),
              'package-url': ('defaultLocale', 'PackageUrl'),
              'license-url': ('defaultLocale', 'LicenseUrl')}
    for machine, architecture in (('i386', 'x86'), ('x64', 'x64'),
                                  ('ARM64', 'arm64')):
        paths = script.write({}, os.path.join(work, 'machine'), machine)
        if isinstance(paths, str):
            check(False, f'manifests written for {machine}', paths)
            continue
        manifests = schemas.valid(paths, f'a screen saver for {machine}')
        got = manifests['installer']['Installers'][0].get('Architecture')
        check(got == architecture, f'a screen saver for {machine}: the '
              f'installer\'s Architecture is {architecture}', repr(got))
    for what, settings in TAKEN:
        paths = script.write(settings, os.path.join(work, 'taken'))
        if isinstance(paths, str):
            check(False, f'manifests written: {what}', paths)
            continue
        manifests = schemas.valid(paths, what)
        for key, value in settings.items():
            kind, field = fields[key]
            got = (manifests[kind]['Installers'][0]['InstallerUrl']
                   if field is None else manifests[kind].get(field))
            check(got == value, f'{what}: {key} read back as written',
                  f'{got!r} for {value!r}')


def schema_case(source, work, schema_folder):
    if not os.path.isfile(os.path.join(schema_folder,
                                       'manifest.installer.1.10.0.json')):
        print(f'SKIPPED: no schemas of the package manager in '
              f'{schema_folder}')
        return SKIPPED
    schemas = Schemas(schema_folder)
    build = Build(source, work)
    # The sample files under the odd name: the sample is built only under
    # its own name without a payload folder.
    payload = os.path.join(work, 'odd-payload')
    os.makedirs(payload, exist_ok=True)
    for suffix in ('.scr', '.dat'):
        shutil.copyfile(os.path.join(source, 'samples', 'sample' + suffix),
                        os.path.join(payload, ODD_NAME + suffix))
    odd = {**CONFIGURE_SETTINGS,
           'SAVER_NAME': ODD_NAME, 'SAVER_PAYLOAD_DIR': payload,
           'SAVER_PUBLISHER': PUBLISHER,
           'SAVER_PACKAGE_ID': '', 'SAVER_LICENSE': 'MIT',
           'SAVER_DESCRIPTION': 'Stars over "the" sea: a screen saver.',
           'SAVER_COPYRIGHT': 'Copyright (C) 2026 Acme Screens, Inc.',
           'SAVER_LONG_DESCRIPTION': 'Stars drift over a night sea.\n'
                                     'Moves: none; "colours": 16.',
           'SAVER_PUBLISHER_URL': 'https://example.org/',
           'SAVER_PACKAGE_URL': 'https://example.org/night-sky',
           'SAVER_LICENSE_URL': 'https://example.org/night-sky#licence'}
    odd_locale = {'Copyright': odd['SAVER_COPYRIGHT'],
                  'Description': odd['SAVER_LONG_DESCRIPTION'],
                  'PublisherUrl': odd['SAVER_PUBLISHER_URL'],
                  'PackageUrl': odd['SAVER_PACKAGE_URL'],
                  'LicenseUrl': odd['SAVER_LICENSE_URL']}
    build.good(odd, 'the build of an odd name and a publisher')
    first = package_values(build, schemas, odd, ODD_IDENTIFIER,
                           'an odd name and a publisher', ODD_NAME,
                           PUBLISHER, 'MIT', odd['SAVER_DESCRIPTION'],
                           locale=odd_locale)
    build.good(odd, 'the same build again')
    again = package_values(build, schemas, odd, ODD_IDENTIFIER,
                           'the same build again', ODD_NAME, PUBLISHER,
                           'MIT', odd['SAVER_DESCRIPTION'],
                           locale=odd_locale)
    check(first is not None and first == again,
          'two builds write the same manifests, byte for byte')

    defaults = {**CONFIGURE_SETTINGS, 'SAVER_PAYLOAD_DIR': ''}
    build.good(defaults, 'the build with the defaults')
    package_values(build, schemas, defaults, 'Quillaby.Quillaby',
                   'the defaults', 'Quillaby', '', 'Proprietary',
                   'The Quillaby screen saver.', locale=NO_OPTIONAL_FIELDS)
    chosen = {**defaults, 'SAVER_PACKAGE_ID': 'Acme.NightSky'}
    build.good(chosen, 'the build with SAVER_PACKAGE_ID')
    package_values(build, schemas, chosen, 'Acme.NightSky',
                   'SAVER_PACKAGE_ID', 'Quillaby', '', 'Proprietary',
                   'The Quillaby screen saver.')
    # Names beyond ASCII: the schema's identifier takes any character but
    # white space, full stops, control characters and \ / : * ? " < > |,
    # so the identifier made from the name keeps its letters; the
    # manifests are UTF-8 with the name as it is, not escaped.
    for name, identifier in (
            ('Aurore Boréale', 'AuroreBoréale.AuroreBoréale'),
            ('Nordlicht über Köln', 'NordlichtüberKöln.NordlichtüberKöln'),
            ('極光', '極光.極光')):
        folder = os.path.join(work, f'payload {identifier}')
        os.makedirs(folder, exist_ok=True)
        for suffix in ('.scr', '.dat'):
            shutil.copyfile(os.path.join(source, 'samples', 'sample' + suffix),
                            os.path.join(folder, name + suffix))
        settings = {**defaults, 'SAVER_NAME': name,
                    'SAVER_PAYLOAD_DIR': folder}
        build.good(settings, f'the build of {name}')
        contents = package_values(build, schemas, settings, identifier,
                                  f'the saver {name}', name, '',
                                  'Proprietary', f'The {name} screen saver.')
        for text in contents or []:
            check(f'"{identifier}"' in text.decode('utf-8'),
                  f'the saver {name}: each manifest holds its identifier '
                  'in UTF-8, unescaped')
    # A 64-bit saver is offered only to the Windows it runs on: the
    # installer's architecture is its screen saver's.
    maker = os.path.join(source, 'tests', 'config', 'make_program.py')
    for kind in ('x64', 'arm64'):
        folder = os.path.join(work, f'{kind}-payload')
        os.makedirs(folder, exist_ok=True)
        code, output = run([sys.executable, maker,
                            os.path.join(source, 'samples', 'sample.scr'),
                            kind, os.path.join(folder, 'Night Sky.scr')])
        check(code == 0, f'the {kind} screen saver is made', output)
        shutil.copyfile(os.path.join(source, 'samples', 'sample.dat'),
                        os.path.join(folder, 'Night Sky.dat'))
        settings = {**defaults, 'SAVER_NAME': 'Night Sky',
                    'SAVER_PAYLOAD_DIR': folder}
        build.good(settings, f'the build of a saver for {kind}')
        package_values(build, schemas, settings, 'NightSky.NightSky',
                       f'a saver for {kind}', 'Night Sky', '', 'Proprietary',
                       'The Night Sky screen saver.',
                       architecture=ARCHITECTURES[kind])
    schema_rows(Script(source, work), schemas, work)
    return 0


def main():
    arguments = sys.argv[1:]
    cases = {'settings': 3, 'schema': 4}
    if not arguments or cases.get(arguments[0]) != len(arguments):
        sys.exit(__doc__)
    case, source, work = arguments[:3]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    if case == 'settings':
        settings_case(source, work)
    elif schema_case(source, work, arguments[3]) == SKIPPED:
        return SKIPPED
    if failures:
        print(f'{len(failures)} failed:\n' + '\n'.join(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
