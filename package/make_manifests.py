#!/usr/bin/env python3
"""The Windows Package Manager's manifests of the saver's zip (schema
1.10.0): the version, installer and default-locale manifests, which the
author submits beside the zip published at SAVER_RELEASE_URL.

    make_manifests.py check SETTINGS
    make_manifests.py write SETTINGS ZIP FOLDER ARCHITECTURE
    make_manifests.py remove SETTINGS FOLDER

SETTINGS is the file that the configure writes (cmake/SaverManifest.cmake):
one line for each key of SETTINGS below (the setting of each beside it),
and release-date, the release's day (YYYY-MM-DD, from the zip's time),
"key=HEX", HEX the value's bytes in hex, so that a value reaches us byte
for byte whatever it holds; an empty one takes its default, or leaves its
field out. ARCHITECTURE is the saver's screen saver's processor as the
configure read it from the program (i386, x64 or ARM64): the installer's
Architecture, so that the package manager offers a 64-bit saver only to
the Windows it runs on.

check (at configure) prints the package identifier, or one line for each
setting that the package manager would refuse, naming it, and exits 1.
write (after the zip is written) checks the same, and writes into FOLDER
ID.yaml, ID.installer.yaml and ID.locale.en-US.yaml, ID the identifier,
with the SHA-256 of ZIP. Each is written under a temporary name and renamed
into place when complete; a failure leaves none of the three. remove
removes the three (before a package build, with the earlier zip).

The files are the same bytes from the same settings and zip: plain YAML in
UTF-8 with LF line ends, every text that comes from a setting or the build
in double quotes (so that no value is read back as a number, a boolean or a
null, whatever it holds), the manifest's own words plain.
"""
import hashlib
import os
import re
import sys
import unicodedata

PROGRAM = 'make_manifests.py'
MANIFEST_VERSION = '1.10.0'
LOCALE = 'en-US'
SCHEMA = 'https://aka.ms/winget-manifest.{}.1.10.0.schema.json'
DEFAULT_LICENSE = 'Proprietary'
TAGS = ('screensaver',)
# How setup.exe may be run: with its boxes, or unattended with /S.
INSTALL_MODES = ('interactive', 'silent', 'silentWithProgress')
# The manifests' Architecture of each processor that the configure reads
# from the screen saver.
ARCHITECTURES = {'i386': 'x86', 'x64': 'x64', 'ARM64': 'arm64'}
RELEASE_DATE = re.compile(r'[0-9]{4}-[0-9]{2}-[0-9]{2}')

# setup.exe /S's exit codes other than 0 (installed and registered), and
# the package manager's answer to each (docs/behaviour.md has the table).
SETUP_EXIT_CODES = (
    (1, 'contactSupport'),  # a copy failed, or is not the build's
    (2, 'contactSupport'),  # copied, but the registration failed
    (3, 'systemNotSupported'),  # a platform it does not run on
)

# The schema's patterns (ECMAScript), in Python's re: its \s lacks the
# U+FEFF of ECMAScript's, written out.
IDENTIFIER_PART = r'[^\.\s\ufeff\\/:\*\?"<>\|\x01-\x1f]{1,32}'
IDENTIFIER = re.compile(rf'{IDENTIFIER_PART}(\.{IDENTIFIER_PART}){{1,7}}')
NOT_IN_IDENTIFIER = re.compile(r'[\.\s\ufeff\\/:\*\?"<>\|\x00-\x1f]')
VERSION = re.compile(r'[^\\/:\*\?"<>\|\x01-\x1f]+')
URL_FORM = re.compile(r'[Hh][Tt][Tt][Pp][Ss]?://.+', re.S)
# What a URL may hold (RFC 3986): unreserved and reserved characters, and
# a "%" only before two hex digits. A "#" starts a fragment, which is never
# sent to the server: a "#" of a file name must be written %23.
URL_CHARACTERS = frozenset(
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
    "-._~!$&'()*+,;=:@/?[]%#")
LONE_PERCENT = re.compile(r'%(?![0-9A-Fa-f]{2})')

IDENTIFIER_RULE = ('2 to 8 parts joined by full stops, each 1 to 32 '
                   'characters without whitespace, full stops or any of '
                   '\\ / : * ? " < > |, at most 128 characters in all')
# The settings file's keys, and the CMake setting of each.
SETTINGS = {'name': 'SAVER_NAME', 'publisher': 'SAVER_PUBLISHER',
            'version': 'SAVER_VERSION', 'package-id': 'SAVER_PACKAGE_ID',
            'license': 'SAVER_LICENSE', 'description': 'SAVER_DESCRIPTION',
            'url': 'SAVER_RELEASE_URL', 'copyright': 'SAVER_COPYRIGHT',
            'long-description': 'SAVER_LONG_DESCRIPTION',
            'publisher-url': 'SAVER_PUBLISHER_URL',
            'package-url': 'SAVER_PACKAGE_URL',
            'license-url': 'SAVER_LICENSE_URL'}
# The pages a reviewer looks for, each the locale manifest's field of its
# setting; left out when the setting is empty.
PAGES = (('publisher-url', 'PublisherUrl'), ('package-url', 'PackageUrl'),
         ('license-url', 'LicenseUrl'))
# The keys of the settings file that come from the build, not a setting.
BUILD_KEYS = ('release-date',)


class Refused(Exception):
    """Settings that the package manager's schema (or a download) would
    refuse: one line for each."""


def shown(text):
    """text in double quotes, with control and non-ASCII characters
    escaped, so that a refusal's line stays one line."""
    return '"' + ''.join(c if ' ' <= c <= '~' else c.encode(
        'unicode_escape', 'backslashreplace').decode('ascii')
        for c in text) + '"'


def blank(text):
    """Whether text is empty or only white space (SAVER_PUBLISHER is not
    written then)."""
    return text.strip() == ''


def default_identifier(publisher, name):
    """Publisher.Name, without the characters that an identifier cannot
    hold; the saver's name stands for a blank publisher."""
    owner = name if blank(publisher) else publisher
    return '.'.join(NOT_IN_IDENTIFIER.sub('', part) for part in (owner, name))


def length_refusal(setting, text, least, most):
    """The line that refuses text as setting when its length (in
    characters, as the schema counts) is outside least to most."""
    if least <= len(text) <= most:
        return None
    plural = '' if len(text) == 1 else 's'
    return (f'{setting} {shown(text)} is {len(text)} character{plural} '
            f'long; the package manager takes {least} to {most}.')


def url_refusals(url, setting='SAVER_RELEASE_URL', https_only=True):
    """The lines that refuse the address url of setting: the zip's own
    must be https; a page's may be http."""
    example = ('https://host/path/NAME-setup.zip' if https_only
               else 'https://host/path')
    if not URL_FORM.fullmatch(url):
        return [f'{setting} {shown(url)} is not an http or https '
                f'address ({example}).']
    if https_only and not url.lower().startswith('https://'):
        return [f'{setting} {shown(url)} is a plain http address: '
                'give the https address of the zip.']
    refusals = []
    if len(url) > 2048:
        refusals.append(f'{setting} is {len(url)} characters long; '
                        'the package manager takes at most 2048.')
    if re.split('[/?#]', url.split('://', 1)[1], 1)[0] == '':
        refusals.append(f'{setting} {shown(url)} names no host.')
    if https_only and '#' in url:
        refusals.append(f'{setting} {shown(url)} holds a "#", which '
                        'starts a part that is never sent to the server: '
                        'write a "#" of the file name as %23.')
    bad = sorted(set(c for c in url if c not in URL_CHARACTERS))
    if bad:
        refusals.append(f'{setting} {shown(url)} holds what an '
                        f'address cannot: {", ".join(shown(c) for c in bad)} '
                        '(write a space as %20).')
    if LONE_PERCENT.search(url):
        refusals.append(f'{setting} {shown(url)} holds a "%" that '
                        'is not followed by two hex digits (write a "%" '
                        'as %25).')
    return refusals


def default_long_description(name):
    """The Description of a saver whose author gave none."""
    return (f'The {name} screen saver. Its setup.exe copies it into the '
            'Windows folder, where the screen saver settings offer it, and '
            'enters it in the list of installed programs, from which its '
            'uninstaller removes it again.')


def resolved(settings):
    """The manifests' values from the settings (defaults for the empty
    ones), or Refused with every refusal's line."""
    name, publisher = settings['name'], settings['publisher']
    values = {
        'name': name,
        'publisher': None if blank(publisher) else publisher,
        'version': settings['version'],
        'license': settings['license'] or DEFAULT_LICENSE,
        'description': (settings['description']
                        or f'The {name} screen saver.'),
        'url': settings['url'],
        'copyright': settings['copyright'] or None,
        'long-description': (settings['long-description']
                              or default_long_description(name)),
        'release-date': settings['release-date'],
    }
    for key, _ in PAGES:
        values[key] = settings[key] or None
    refusals = [f'{SETTINGS[key]} is not UTF-8 text.'
                for key, value in settings.items()
                if any(0xD800 <= ord(c) <= 0xDFFF for c in value)]
    if refusals:
        raise Refused(refusals)
    identifier = settings['package-id']
    if identifier:
        if not IDENTIFIER.fullmatch(identifier) or len(identifier) > 128:
            refusals.append(f'SAVER_PACKAGE_ID {shown(identifier)} is not '
                            f'a package identifier: {IDENTIFIER_RULE}.')
    else:
        identifier = default_identifier(publisher, name)
        if not IDENTIFIER.fullmatch(identifier) or len(identifier) > 128:
            refusals.append(
                f'The package identifier made from SAVER_PUBLISHER and '
                f'SAVER_NAME, {shown(identifier)}, is not one the package '
                f'manager takes ({IDENTIFIER_RULE}): set SAVER_PACKAGE_ID.')
    values['identifier'] = identifier
    refusals += url_refusals(values['url'])
    for key, _ in PAGES:
        if values[key]:
            refusals += url_refusals(values[key], SETTINGS[key],
                                     https_only=False)
    if not VERSION.fullmatch(values['version']):
        refusals.append(f'SAVER_VERSION {shown(values["version"])} is not a '
                        'package version: no control characters or any of '
                        '\\ / : * ? " < > |, and not empty.')
    refusals += [line for line in (
        length_refusal('SAVER_VERSION', values['version'], 1, 128)
        if values['version'] else None,
        length_refusal('SAVER_NAME', name, 2, 255),
        length_refusal('SAVER_PUBLISHER', publisher, 2, 256)
        if values['publisher'] else None,
        length_refusal('SAVER_LICENSE', values['license'], 3, 512),
        length_refusal('SAVER_DESCRIPTION', values['description'], 3, 256),
        length_refusal('SAVER_COPYRIGHT', values['copyright'], 3, 512)
        if values['copyright'] else None,
        length_refusal('SAVER_LONG_DESCRIPTION', values['long-description'],
                       3, 10000),
    ) if line]
    if not RELEASE_DATE.fullmatch(values['release-date']):
        refusals.append(f'The release\'s date {shown(values["release-date"])} '
                        'is not a day YYYY-MM-DD.')
    if refusals:
        raise Refused(refusals)
    return values


# --- YAML -------------------------------------------------------------------

def quoted(text):
    """text as a YAML double-quoted scalar: every character outside YAML's
    printable set (and the line breaks that YAML 1.1 knows) escaped."""
    out = []
    for c in text:
        code = ord(c)
        if c in '"\\':
            out.append('\\' + c)
        elif c == '\n':
            out.append('\\n')
        elif c == '\t':
            out.append('\\t')
        elif c == '\r':
            out.append('\\r')
        elif 0x20 <= code <= 0x7E or (code >= 0xA0 and code not in (
                0x2028, 0x2029, 0xFEFF, 0xFFFE, 0xFFFF)
                and unicodedata.category(c) != 'Cs'):
            out.append(c)
        elif code <= 0xFF:
            out.append(f'\\x{code:02X}')
        elif code <= 0xFFFF:
            out.append(f'\\u{code:04X}')
        else:
            out.append(f'\\U{code:08X}')
    return '"' + ''.join(out) + '"'


def document(kind, lines):
    """A manifest's text: the schema line that editors go by, the lines,
    and its type and version."""
    return '\n'.join([f'# yaml-language-server: $schema={SCHEMA.format(kind)}',
                      ''] + lines +
                     [f'ManifestType: {kind}',
                      f'ManifestVersion: {MANIFEST_VERSION}', ''])


def head(values):
    return [f'PackageIdentifier: {quoted(values["identifier"])}',
            f'PackageVersion: {quoted(values["version"])}']


def version_manifest(values):
    return document('version', head(values) + [f'DefaultLocale: {LOCALE}'])


def installer_manifest(values, sha256, architecture):
    """The zip, whose setup.exe runs unattended with /S, for the processor
    of the saver's screen saver; the entry that setup.exe makes in the list
    of programs, keyed by the saver's name. A new version installs over the
    old, as a second run of setup.exe does."""
    entry = [f'      - DisplayName: {quoted(values["name"])}']
    if values['publisher']:
        entry.append(f'        Publisher: {quoted(values["publisher"])}')
    entry += [f'        DisplayVersion: {quoted(values["version"])}',
              f'        ProductCode: {quoted(values["name"])}']
    codes = []
    for code, response in SETUP_EXIT_CODES:
        codes += [f'      - InstallerReturnCode: {code}',
                  f'        ReturnResponse: {response}']
    return document('installer', head(values) + [
        f'ReleaseDate: {quoted(values["release-date"])}',
        'InstallModes:'] + [f'  - {mode}' for mode in INSTALL_MODES] + [
        'UpgradeBehavior: install',
        'Installers:',
        f'  - Architecture: {ARCHITECTURES[architecture]}',
        '    InstallerType: zip',
        '    NestedInstallerType: exe',
        '    NestedInstallerFiles:',
        '      - RelativeFilePath: setup.exe',
        f'    InstallerUrl: {quoted(values["url"])}',
        f'    InstallerSha256: {quoted(sha256)}',
        '    Scope: machine',
        '    ElevationRequirement: elevatesSelf',
        '    InstallerSwitches:',
        '      Silent: /S',
        '      SilentWithProgress: /S',
        '    ExpectedReturnCodes:'] + codes + [
        '    AppsAndFeaturesEntries:'] + entry)


def locale_manifest(values):
    """The saver as the package manager lists it: the fields in the order
    of the schema's own examples, the optional ones only when set."""
    publisher = values['publisher'] or values['name']
    lines = [f'PackageLocale: {LOCALE}',
             f'Publisher: {quoted(publisher)}']
    if values['publisher-url']:
        lines.append(f'PublisherUrl: {quoted(values["publisher-url"])}')
    lines.append(f'PackageName: {quoted(values["name"])}')
    if values['package-url']:
        lines.append(f'PackageUrl: {quoted(values["package-url"])}')
    lines.append(f'License: {quoted(values["license"])}')
    if values['license-url']:
        lines.append(f'LicenseUrl: {quoted(values["license-url"])}')
    if values['copyright']:
        lines.append(f'Copyright: {quoted(values["copyright"])}')
    lines += [f'ShortDescription: {quoted(values["description"])}',
              f'Description: {quoted(values["long-description"])}',
              'Tags:'] + [f'  - {quoted(tag)}' for tag in TAGS]
    return document('defaultLocale', head(values) + lines)


def file_names(identifier):
    """The three manifests' file names, as the community repository names
    them."""
    return (f'{identifier}.yaml', f'{identifier}.installer.yaml',
            f'{identifier}.locale.{LOCALE}.yaml')


def zip_sha256(path):
    digest = hashlib.sha256()
    with open(path, 'rb') as source:
        for block in iter(lambda: source.read(1 << 20), b''):
            digest.update(block)
    return digest.hexdigest().upper()


def write(values, zip_path, folder, architecture):
    """Writes the three manifests into folder, all or none."""
    texts = (version_manifest(values),
             installer_manifest(values, zip_sha256(zip_path), architecture),
             locale_manifest(values))
    paths = [os.path.join(folder, name)
             for name in file_names(values['identifier'])]
    try:
        for path, text in zip(paths, texts):
            with open(path + '.partial', 'wb') as target:
                target.write(text.encode('utf-8'))
        for path in paths:
            os.replace(path + '.partial', path)
    except OSError:
        for path in paths:
            for leftover in (path, path + '.partial'):
                if os.path.exists(leftover):
                    os.remove(leftover)
        raise
    return paths


def read_settings(path):
    """The settings of the file path, or exit 2 naming what is wrong."""
    settings = {}
    with open(path, 'rb') as source:
        for line in source.read().decode('ascii').splitlines():
            key, equals, value = line.partition('=')
            if not equals or key in settings or (
                    key not in SETTINGS and key not in BUILD_KEYS):
                sys.exit(f'{PROGRAM}: {path}: not a settings line: '
                         f'{shown(line)}')
            settings[key] = bytes.fromhex(value).decode('utf-8',
                                                       'surrogateescape')
    missing = [key for key in (*SETTINGS, *BUILD_KEYS)
               if key not in settings]
    if missing:
        sys.exit(f'{PROGRAM}: {path}: no {", ".join(missing)}')
    return settings


def main():
    usage = (f'usage: {PROGRAM} check SETTINGS | write SETTINGS ZIP FOLDER '
             f'ARCHITECTURE | remove SETTINGS FOLDER (ARCHITECTURE: '
             f'{", ".join(ARCHITECTURES)})')
    arguments = sys.argv[1:]
    counts = {'check': 2, 'write': 5, 'remove': 3}
    if not arguments or counts.get(arguments[0]) != len(arguments) or (
            arguments[0] == 'write' and arguments[4] not in ARCHITECTURES):
        sys.exit(usage)
    command = arguments[0]
    try:
        values = resolved(read_settings(arguments[1]))
    except Refused as refused:
        print('\n'.join(refused.args[0]), file=sys.stderr)
        return 1
    if command == 'check':
        print(values['identifier'])
        return 0
    if command == 'remove':
        for name in file_names(values['identifier']):
            path = os.path.join(arguments[2], name)
            for leftover in (path, path + '.partial'):
                if os.path.exists(leftover):
                    os.remove(leftover)
        return 0
    try:
        paths = write(values, arguments[2], arguments[3], arguments[4])
    except OSError as error:
        print(f'{PROGRAM}: {error}\n{PROGRAM}: no manifest was written.',
              file=sys.stderr)
        return 1
    for path in paths:
        print(f'Wrote {path}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
