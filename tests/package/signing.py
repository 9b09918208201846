#!/usr/bin/env python3
"""Signing setup.exe and the uninstaller that the build makes in the
package, with a throwaway certificate authority,
code-signing certificate and SoftHSM2 token made here in WORK_DIR (no key
ever lives in the repository):

    signing.py settings SOURCE_DIR WORK_DIR   bad settings stop the configure
    signing.py signed   SOURCE_DIR WORK_DIR   signed builds: file, token and
                                              a local time-stamping server
    signing.py failures SOURCE_DIR WORK_DIR   failed signings leave nothing,
                                              no zip either
    signing.py demo SOURCE_DIR WORK_DIR BUILD scripts/demo.py --zip runs the
                                              signed zip's own setup.exe
                                              under Wine (BUILD: a build with
                                              the end-to-end driver)

Every password and PIN is searched for in the cache, in every file of the
build folder, in everything the configure and the build print, and in the
command lines of osslsigncode and openssl (logged by wrappers): it must be
in none of them. Exits 1 after printing every failed check.
"""
import hashlib
import http.server
import os
import re
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

import pefile
from asn1crypto import tsp

SOURCE_SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                              '..', '..', 'samples')

NAME = "100% Night Sky #2 (Tom's & $un)"
DESCRIPTION = NAME + ' Setup'
UNINSTALL_DESCRIPTION = NAME + ' Uninstall'
UNINSTALLER = NAME + 'uninstall.exe'
URL = 'https://example.org/night-sky?from=setup&v=2'
SOFTHSM_MODULE = '/usr/lib/softhsm/libsofthsm2.so'
TOKEN_LABEL = 'saver signing'
KEY_LABEL = 'code signing key'
KEY_URI = f'pkcs11:token={TOKEN_LABEL};object={KEY_LABEL};type=private'

EXTENSIONS = """\
[authority]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[code_signing]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[web_server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
[time_stamping]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
"""

# openssl ts -reply's settings for the test's time-stamping authority.
TSA_CONFIG = """\
[tsa]
default_tsa = test_tsa
[test_tsa]
serial = {serial}
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = {digests}
ess_cert_id_alg = sha256
accuracy = secs:1
"""

failures = []


def check(condition, message):
    """Records a failed check; returns the condition."""
    if not condition:
        failures.append(message)
        print('FAIL: ' + message)
    return condition


def run(command, env=None, stdin=None):
    """(exit code, everything printed) of command."""
    result = subprocess.run(command, env=env, input=stdin,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            check=False)
    return result.returncode, result.stdout.decode(errors='replace')


def must(command, env=None):
    """Runs a step that the test needs, or stops the test."""
    code, output = run(command, env=env)
    if code != 0:
        sys.exit(f'step failed ({code}): {command}\n{output}')
    return output


def write(path, text):
    with open(path, 'w', encoding='utf-8') as target:
        target.write(text)
    return path


def read(path):
    with open(path, 'rb') as source:
        return source.read()


class Keys:
    """A certificate authority, two certificates for one key (one for code
    signing, one for web servers only), PKCS#12 files of both, a SoftHSM2
    token holding the key, and their passwords in files."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder)
        self.password = 'pw ' + secrets.token_hex(12)
        self.pin = 'pin ' + secrets.token_hex(12)
        self.wrong = 'wrong ' + secrets.token_hex(12)
        self.secrets = [self.password, self.pin, self.wrong]
        self.password_file = write(self.path('password'), self.password)
        self.pin_file = write(self.path('pin'), self.pin + '\n')
        self.wrong_file = write(self.path('wrong password'), self.wrong)
        self.env = dict(os.environ, SOFTHSM2_CONF=self.path('softhsm2.conf'))
        self._make_certificates()
        self._make_token()

    def path(self, name):
        return os.path.join(self.folder, name)

    def _openssl(self, *arguments):
        must(['openssl', *arguments])

    def _request(self, name, subject):
        """A new RSA key NAME.key and its certificate request NAME.csr."""
        self._openssl('req', '-new', '-newkey', 'rsa:2048', '-noenc',
                      '-keyout', self.path(name + '.key'),
                      '-out', self.path(name + '.csr'), '-subj', subject,
                      '-config', self.extensions)
        return self.path(name + '.csr')

    def _certify(self, request, section, serial):
        """SECTION.pem: the authority's certificate for the request, with
        the extensions of that section of EXTENSIONS."""
        self._openssl('x509', '-req', '-in', request, '-CA', self.ca,
                      '-CAkey', self.path('ca.key'), '-set_serial', serial,
                      '-days', '30', '-extfile', self.extensions,
                      '-extensions', section,
                      '-out', self.path(section + '.pem'))
        return self.path(section + '.pem')

    def _make_certificates(self):
        self.extensions = write(self.path('extensions.cnf'), EXTENSIONS)
        self.ca = self.path('ca.pem')
        self._openssl('req', '-x509', '-newkey', 'rsa:2048', '-noenc',
                      '-keyout', self.path('ca.key'), '-out', self.ca,
                      '-subj', '/CN=Saver Test Authority', '-days', '30',
                      '-config', self.extensions, '-extensions', 'authority')
        author = self._request('author', '/CN=Saver Test Author')
        self.key = self.path('author.key')
        for serial, kind in (('2', 'code_signing'), ('3', 'web_server')):
            certificate = self._certify(author, kind, serial)
            with open(self.path(kind + ' chain.pem'), 'wb') as chain:
                chain.write(read(certificate) + read(self.ca))
            self._openssl('pkcs12', '-export', '-inkey', self.key,
                          '-in', certificate, '-certfile', self.ca,
                          '-out', self.path(kind + '.p12'),
                          '-passout', 'file:' + self.password_file)
        # The same key and chain in the older encryption (RC2) of PKCS#12
        # files that older systems export.
        self.legacy_p12 = self.path('code_signing legacy.p12')
        self._openssl('pkcs12', '-export', '-legacy', '-inkey', self.key,
                      '-in', self.path('code_signing.pem'), '-certfile',
                      self.ca, '-out', self.legacy_p12,
                      '-passout', 'file:' + self.password_file)
        self.p12 = self.path('code_signing.p12')
        self.web_p12 = self.path('web_server.p12')
        self.chain = self.path('code_signing chain.pem')
        self.web_chain = self.path('web_server chain.pem')
        self.tsa_cert = self._certify(
            self._request('tsa', '/CN=Saver Test Time Stamps'),
            'time_stamping', '4')
        self.tsa_key = self.path('tsa.key')

    def _make_token(self):
        """Initialises a SoftHSM2 token in the folder and imports the key.
        pkcs11-tool takes the PINs from its environment (env:NAME), so that
        they are on no command line here either."""
        tokens = self.path('tokens')
        os.makedirs(tokens)
        write(self.env['SOFTHSM2_CONF'],
              f'directories.tokendir = {tokens}\n'
              'objectstore.backend = file\nlog.level = ERROR\n')
        env = dict(self.env, SIGN_TEST_PIN=self.pin,
                   SIGN_TEST_SO_PIN='so ' + secrets.token_hex(8))
        tool = ['pkcs11-tool', '--module', SOFTHSM_MODULE]
        must(tool + ['--init-token', '--label', TOKEN_LABEL,
                     '--so-pin', 'env:SIGN_TEST_SO_PIN'], env)
        token = tool + ['--token-label', TOKEN_LABEL]
        must(token + ['--login', '--login-type', 'so', '--so-pin',
                      'env:SIGN_TEST_SO_PIN', '--init-pin',
                      '--pin', 'env:SIGN_TEST_PIN'], env)
        key_der = self.path('author.key.der')
        self._openssl('pkey', '-in', self.key, '-outform', 'DER',
                      '-out', key_der)
        must(token + ['--login', '--pin', 'env:SIGN_TEST_PIN',
                      '--write-object', key_der, '--type', 'privkey',
                      '--id', '01', '--label', KEY_LABEL], env)

    def pkcs12_settings(self, p12=None, password_file=None):
        return {'SIGN_PKCS12': p12 or self.p12,
                'SIGN_PASSWORD_FILE': password_file or self.password_file}

    def token_settings(self, chain=None, pin_file=None):
        return {'SIGN_PKCS11_MODULE': SOFTHSM_MODULE, 'SIGN_KEY': KEY_URI,
                'SIGN_CERT': chain or self.chain,
                'SIGN_PASSWORD_FILE': pin_file or self.pin_file}


class Build:
    """One build folder of the windows preset, for the saver NAME; every
    configure starts from no SIGN_ setting."""

    def __init__(self, source, folder, env):
        self.source, self.folder, self.env = source, folder, env
        self.outputs = []  # everything configures and builds printed

    def configure(self, settings=None, env=None):
        # The toolchain of the build the tests run in: SETUP_WINDOWS_PRESET.
        preset = os.environ.get('SETUP_WINDOWS_PRESET', 'windows')
        command = ['cmake', '-S', self.source, '--preset', preset,
                   '-B', self.folder, '-U', 'SIGN_*', '-DBUILD_TESTING=OFF',
                   '-DSAVER_NAME=' + NAME]
        # A saver not named like the sample has a payload of its own: the
        # sample files under its name, unless the settings give another.
        settings = dict({'SAVER_PAYLOAD_DIR': self.sample_payload()},
                        **(settings or {}))
        command += [f'-D{key}={value}' for key, value in settings.items()]
        code, output = run(command, env or self.env)
        self.outputs.append(output)
        return code, output

    def sample_payload(self):
        """The folder beside the build folder that holds the sample screen
        saver and data file under NAME."""
        folder = self.folder + '-samples'
        os.makedirs(folder, exist_ok=True)
        for suffix in ('.scr', '.dat'):
            shutil.copyfile(os.path.join(self.source, 'samples',
                                         'sample' + suffix),
                            os.path.join(folder, NAME + suffix))
        return folder

    def package(self):
        code, output = run(['cmake', '--build', self.folder,
                            '--target', 'package'], self.env)
        self.outputs.append(output)
        return code, output

    def configured_package(self, settings=None, env=None):
        """Configures and builds the package, or stops the test."""
        for step in (lambda: self.configure(settings, env), self.package):
            code, output = step()
            if code != 0:
                sys.exit(f'the build in {self.folder} failed:\n{output}')

    def file(self, name):
        return os.path.join(self.folder, name)

    def cache_value(self, name):
        """A setting of the build's CMake cache, or ''."""
        with open(self.file('CMakeCache.txt'), encoding='latin-1') as cache:
            for line in cache:
                if line.startswith(name + ':'):
                    return line.rstrip('\n').split('=', 1)[1]
        return ''

    @property
    def zip(self):
        return self.file(NAME + '-setup.zip')

    @property
    def signed(self):
        return self.file('signed/setup.exe')

    @property
    def signed_uninstaller(self):
        return self.file('signed/uninstall.exe')

    def zip_member(self, member):
        return subprocess.run(['unzip', '-p', self.zip, member],
                              stdout=subprocess.PIPE, check=True).stdout


# The signatures that every signed program carries by default: its own,
# SHA-1, and a SHA-256 one nested in it.
BOTH = ['SHA1', 'SHA256']


def signatures(output):
    """[(digest, its lines)] of each signature that osslsigncode verify
    reports, the image's own first."""
    parts = re.split(r'^Signature Index: *\d+.*$', output, flags=re.M)[1:]
    found = []
    for part in parts:
        digest = re.search(r'^Message digest algorithm *: *(\S+)', part,
                           re.M)
        found.append((digest.group(1) if digest else None, part))
    return found


def verify(image, ca, options=(), digests=None):
    """(accepted, osslsigncode verify's output) for a signed image:
    accepted when every signature verifies, and they are of `digests`
    (BOTH unless given). osslsigncode's exit code alone says only that one
    of them verifies."""
    code, output = run(['osslsigncode', 'verify', '-CAfile', ca, *options,
                        '-in', image])
    found = signatures(output)
    every = bool(found) and all('Signature verification: ok' in part
                                for _, part in found)
    kinds = [digest for digest, _ in found]
    return code == 0 and every and kinds == (digests or BOTH), output


def stripped(image, folder):
    """The image with its signature removed by osslsigncode."""
    target = os.path.join(folder, 'stripped.exe')
    if os.path.exists(target):
        os.remove(target)
    must(['osslsigncode', 'remove-signature', '-in', image, '-out', target])
    return read(target)


def difference(stripped_image, unsigned):
    """Where the stripped image first differs from the unsigned one, naming
    the header's checksum field (which osslsigncode rewrites on removing
    a signature, so the linked image must carry the right checksum)."""
    if len(stripped_image) != len(unsigned):
        return f'{len(stripped_image)} bytes instead of {len(unsigned)}'
    offset = next(i for i, (a, b) in enumerate(zip(stripped_image, unsigned))
                  if a != b)
    header = pefile.PE(data=unsigned, fast_load=True)
    checksum = header.OPTIONAL_HEADER.get_field_absolute_offset('CheckSum')
    if checksum <= offset < checksum + 4:
        return (f'the PE checksum differs: the unsigned image has '
                f'{header.OPTIONAL_HEADER.CheckSum:#x}, its right value is '
                f'{header.generate_checksum():#x}')
    return f'first at byte {offset:#x}'


def check_stripped(what, image, unsigned, folder):
    """Without its signature the image is the unsigned one, as linked."""
    image = stripped(image, folder)
    if image != unsigned:
        check(False, f'{what}: without its signature it differs from the '
                     f'unsigned image: {difference(image, unsigned)}')


def has_certificate_table(image):
    security = pefile.DIRECTORY_ENTRY['IMAGE_DIRECTORY_ENTRY_SECURITY']
    entry = pefile.PE(image, fast_load=True) \
        .OPTIONAL_HEADER.DATA_DIRECTORY[security]
    return entry.Size != 0


def logging_wrapper(folder, tool, log):
    """A stand-in for tool that appends its command line to log."""
    path = os.path.join(folder, tool + ' logging')
    real = shutil.which(tool)
    write(path, f'#!/bin/sh\nprintf "%s\\n" "$0 $*" >>"{log}"\n'
                f'exec "{real}" "$@"\n')
    os.chmod(path, 0o755)
    return path


def check_secrets_absent(keys, build, extra_texts=()):
    """No password or PIN in any file of the build folder, in anything its
    configures and builds printed, or in extra_texts."""
    for root, _, files in os.walk(build.folder):
        for name in files:
            data = read(os.path.join(root, name))
            for secret in keys.secrets:
                check(secret.encode() not in data,
                      f'{os.path.join(root, name)} holds a password')
    for text in build.outputs + list(extra_texts):
        for secret in keys.secrets:
            check(secret not in text, 'a password was printed or passed on '
                                      f'a command line:\n{text}')


# --- signing.py settings ----------------------------------------------------

def test_settings(source, work):
    """Each bad setting stops the configure with an error naming it, and
    a PIN given in the key's URI does not stay in the cache."""
    keys = Keys(os.path.join(work, 'keys'))
    build = Build(source, os.path.join(work, 'build'), keys.env)
    missing = os.path.join(work, 'no such file')
    token = keys.token_settings()
    cases = [
        ('a missing PKCS#12 file', keys.pkcs12_settings(p12=missing),
         ['SIGN_PKCS12', 'does not exist']),
        ('a folder as PKCS#12 file', keys.pkcs12_settings(p12=work),
         ['SIGN_PKCS12', 'is a folder']),
        ('no password file', {'SIGN_PKCS12': keys.p12},
         ['SIGN_PASSWORD_FILE is not set']),
        ('a missing password file',
         keys.pkcs12_settings(password_file=missing),
         ['SIGN_PASSWORD_FILE', 'does not exist']),
        ('a PKCS#12 file and a token', dict(token, SIGN_PKCS12=keys.p12),
         ['SIGN_PKCS12 and a token', 'SIGN_PKCS11_MODULE']),
        ('a token without its certificate',
         {k: v for k, v in token.items() if k != 'SIGN_CERT'},
         ['SIGN_CERT is not set']),
        ('a token without its key',
         {k: v for k, v in token.items() if k != 'SIGN_KEY'},
         ['SIGN_KEY is not set']),
        ('a certificate without the token',
         {k: v for k, v in token.items() if k != 'SIGN_PKCS11_MODULE'},
         ['SIGN_PKCS11_MODULE is not set']),
        ('a missing module', dict(token, SIGN_PKCS11_MODULE=missing),
         ['SIGN_PKCS11_MODULE', 'does not exist']),
        ('a missing certificate chain', dict(token, SIGN_CERT=missing),
         ['SIGN_CERT', 'does not exist']),
        ('a key that is no pkcs11: URI', dict(token, SIGN_KEY='label=key'),
         ['SIGN_KEY', 'is not a pkcs11: URI']),
        ('a PIN in the key URI',
         dict(token, SIGN_KEY=KEY_URI + f';pin-value={keys.pin}'),
         ['SIGN_KEY holds a PIN']),
        ('a link without a key', {'SIGN_URL': URL},
         ['SIGN_URL is set, but there is no key']),
        ('a time-stamping server without a key',
         {'SIGN_TIMESTAMP_URL': 'http://127.0.0.1:1/'},
         ['SIGN_TIMESTAMP_URL is set, but there is no key']),
        ('a link that is no address', dict(keys.pkcs12_settings(),
                                           SIGN_URL='example.org'),
         ['SIGN_URL', 'is not an http']),
        ('a SHA-1 choice that is neither ON nor OFF',
         dict(keys.pkcs12_settings(), SIGN_SHA1='maybe'),
         ['SIGN_SHA1 "maybe" is neither ON nor OFF']),
        ('a time-stamping server that is no address',
         dict(keys.pkcs12_settings(), SIGN_TIMESTAMP_URL='ftp://tsa'),
         ['SIGN_TIMESTAMP_URL', 'is not an http']),
    ]
    for what, settings, expected in cases:
        code, output = build.configure(settings)
        flat = ' '.join(output.split())
        if check(code != 0, f'the configure went on with {what}'):
            missing_words = [text for text in expected if text not in flat]
            check(not missing_words, f'{what}: the error does not say '
                                     f'{missing_words}:\n{output}')
            print(f'as expected, {what} stops the configure')
        # Nothing of a failed configure keeps a secret either.
        check_secrets_absent(keys, build)
    # With the settings in order again the configure passes: the errors
    # came from the settings above, not from this folder.
    code, output = build.configure(keys.pkcs12_settings())
    check(code == 0, f'a good configure after the bad ones failed:\n{output}')
    check_secrets_absent(keys, build)


class TimeStampHandler(http.server.BaseHTTPRequestHandler):
    """Answers each POSTed time-stamp request with the reply of its
    server's TimeStampServer."""

    def do_POST(self):  # the name http.server calls
        size = int(self.headers['Content-Length'])
        answer = self.server.authority.reply(self.rfile.read(size))
        self.send_response(200 if answer else 500)
        self.send_header('Content-Type', 'application/timestamp-reply')
        self.send_header('Content-Length', str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *_):  # quiet: the test prints its own findings
        pass


class TimeStampServer:
    """An RFC 3161 time-stamping authority on a free port of 127.0.0.1,
    signing with the keys' time-stamping certificate by openssl ts -reply,
    served from a thread of this process while in a with block."""

    def __init__(self, keys, digests='sha1, sha256, sha384, sha512',
                 name='tsa'):
        self.folder = keys.path(name)
        os.makedirs(self.folder)
        write(os.path.join(self.folder, 'serial'), '01\n')
        config = write(os.path.join(self.folder, 'tsa.cnf'), TSA_CONFIG
                       .format(serial=os.path.join(self.folder, 'serial'),
                               digests=digests))
        self.command = ['openssl', 'ts', '-reply', '-config', config,
                        '-inkey', keys.tsa_key, '-signer', keys.tsa_cert]
        self.requests = 0
        self.digests = []  # the digest of each request, in order
        self.server = http.server.HTTPServer(('127.0.0.1', 0),
                                             TimeStampHandler)
        self.server.authority = self
        self.url = f'http://127.0.0.1:{self.server.server_port}/'
        self.thread = threading.Thread(target=self.server.serve_forever)

    def reply(self, request):
        """The DER time-stamp response to a DER request; b'' on failure."""
        self.requests += 1
        try:
            imprint = tsp.TimeStampReq.load(request)['message_imprint']
            self.digests.append(imprint['hash_algorithm']['algorithm']
                                .native)
        except ValueError:
            self.digests.append(None)
        with tempfile.NamedTemporaryFile(dir=self.folder) as query:
            query.write(request)
            query.flush()
            return subprocess.run(self.command + ['-queryfile', query.name,
                                                  '-out', '-'],
                                  stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL,
                                  check=False).stdout

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.server.shutdown()
        self.thread.join()
        self.server.server_close()


# --- signing.py signed ------------------------------------------------------

def check_signed_image(what, image, keys, unsigned, folder, signing_time,
                       description=DESCRIPTION, digests=None):
    """Each of the image's signatures (of `digests`, BOTH unless given)
    verifies against the test authority and carries the description, link
    and signing time, and without its signatures the image is the unsigned
    image."""
    accepted, output = verify(image, keys.ca, digests=digests)
    check(accepted, f'{what}: osslsigncode verify refuses it, or its '
                    f'signatures are not of {digests or BOTH}:\n{output}')
    for digest, part in signatures(output):
        for line in (f'Text description: {description}',
                     f'URL description: {URL}',
                     f'Signing time: {signing_time}',
                     'Subject: /CN=Saver Test Author'):
            check(any(text.strip() == line for text in part.splitlines()),
                  f'{what}: the {digest} signature lacks "{line}":\n'
                  f'{output}')
    check_stripped(what, image, unsigned, folder)


def differing_offsets(one, two):
    """The offsets at which two images of one length differ."""
    return [offset for offset, (a, b) in enumerate(zip(one, two)) if a != b]


def check_signed_build(what, build, keys, unsigned, folder, signing_time,
                       digests=None):
    """Both programs of a signed build: the uninstaller that the build made,
    linked as in the unsigned build (`unsigned`: {program: image}), signed,
    stripping to that image; setup.exe, linked as in the unsigned build but
    for the digest it carries of the signed uninstaller in place of the
    linked one (and the header checksum), and signed itself; the zip holds
    both signed programs."""
    linked_setup = read(build.file('setup.exe'))
    check(read(build.file('uninstall.exe')) == unsigned['uninstall.exe'],
          f'{what}: the linked uninstaller differs from the unsigned build\'s')
    check(not has_certificate_table(build.file('setup.exe')),
          f'{what}: the linked setup.exe has a certificate table')
    check_signed_image(what, build.signed, keys, linked_setup, folder,
                       signing_time, digests=digests)
    check_signed_image(f'{what}, the uninstaller', build.signed_uninstaller,
                       keys, unsigned['uninstall.exe'], folder, signing_time,
                       UNINSTALL_DESCRIPTION, digests)
    signed_uninstaller = read(build.signed_uninstaller)
    check(build.zip_member(UNINSTALLER) == signed_uninstaller,
          f'{what}: the zip does not hold the signed uninstaller')
    check(build.zip_member('setup.exe') == read(build.signed),
          f'{what}: the zip does not hold the signed setup.exe')
    carried = hashlib.sha256(signed_uninstaller).digest()
    plain_digest = hashlib.sha256(unsigned['uninstall.exe']).digest()
    at = unsigned['setup.exe'].find(plain_digest)
    check(at >= 0 and linked_setup[at:at + 32] == carried,
          f'{what}: setup.exe does not carry the digest of the signed '
          'uninstaller where the unsigned build carries the linked one\'s')
    # The payload's size in KiB, which the Uninstall entry states: the
    # signed uninstaller's signature counts in it. Where the signature takes
    # the size past a KiB, the one field that differs besides the digest
    # holds the unsigned payload's size in the unsigned build and the signed
    # one's here (the link may put it anywhere among the looked-up names).
    payload_bytes = sum(len(build.zip_member(NAME + suffix)) for suffix in
                        ('.scr', '.dat', 'uninstall.exe'))
    kib = ((payload_bytes + 1023) // 1024).to_bytes(4, 'little')
    unsigned_bytes = (payload_bytes - len(signed_uninstaller) +
                      len(unsigned['uninstall.exe']))
    unsigned_kib = ((unsigned_bytes + 1023) // 1024).to_bytes(4, 'little')
    header = pefile.PE(data=linked_setup, fast_load=True)
    checksum = header.OPTIONAL_HEADER.get_field_absolute_offset('CheckSum')
    elsewhere = [offset for offset in
                 differing_offsets(linked_setup, unsigned['setup.exe'])
                 if not (at <= offset < at + 32 or
                         checksum <= offset < checksum + 4)]
    if kib != unsigned_kib:
        size_at = next((offset for offset in
                        range(max(elsewhere[:1] or [0]) - 3,
                              max(elsewhere[:1] or [0]) + 1)
                        if linked_setup[offset:offset + 4] == kib and
                        unsigned['setup.exe'][offset:offset + 4] ==
                        unsigned_kib), None)
        check(size_at is not None,
              f'{what}: setup.exe does not state the signed payload\'s '
              f'size, {kib!r}, where the unsigned build states its own, '
              f'{unsigned_kib!r}')
        if size_at is not None:
            elsewhere = [offset for offset in elsewhere
                         if not size_at <= offset < size_at + 4]
    check(len(linked_setup) == len(unsigned['setup.exe']) and not elsewhere,
          f'{what}: setup.exe differs from the unsigned build\'s beyond '
          f'the uninstaller\'s digest, at {elsewhere[:8]}')


def release_epoch(source):
    """The release's date of the tree without SOURCE_DATE_EPOCH: its last
    commit's time, or 1980-01-01 without git history."""
    result = subprocess.run(['git', 'log', '-1', '--format=%ct'], cwd=source,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    if result.returncode == 0 and result.stdout.strip().isdigit():
        return int(result.stdout)
    return 315532800


def test_signed(source, work):
    keys = Keys(os.path.join(work, 'keys'))
    log = os.path.join(work, 'command lines')
    tools = {'OSSLSIGNCODE_EXECUTABLE':
             logging_wrapper(work, 'osslsigncode', log),
             'OPENSSL_EXECUTABLE': logging_wrapper(work, 'openssl', log)}

    plain = Build(source, os.path.join(work, 'unsigned'), keys.env)
    plain.configured_package()
    linked = {program: read(plain.file(program))
              for program in ('setup.exe', 'uninstall.exe')}
    for program in linked:
        check(not has_certificate_table(plain.file(program)),
              f'the unsigned {program} has a certificate table')
    check(not os.path.exists(plain.file('signed')),
          'an unsigned build made a signed folder')
    # Unsigned, the zip is what make_zip.py makes of the linked setup.exe,
    # the samples and the linked uninstaller.
    payload = [os.path.join(plain.sample_payload(), NAME + suffix)
               for suffix in ('.scr', '.dat')] + [plain.file('payload/' +
                                                           UNINSTALLER)]
    check(read(payload[2]) == linked['uninstall.exe'],
          'the unsigned build\'s staged uninstaller is not the linked one')
    today = os.path.join(work, 'plain.zip')
    # (with the build's own Python, whose zlib wrote the zip's data)
    must([plain.cache_value('_Python3_EXECUTABLE') or 'python3',
          os.path.join(source, 'package/make_zip.py'), today,
          str(release_epoch(source)), plain.file('setup.exe'), *payload])
    check(read(today) == read(plain.zip),
          'the unsigned zip is not the zip of the linked setup.exe')

    settings = dict(keys.pkcs12_settings(), SIGN_URL=URL)
    one = Build(source, os.path.join(work, 'one'), keys.env)
    one.configured_package(dict(settings, **tools))
    two = Build(source, os.path.join(work, 'a second build, elsewhere'),
                keys.env)
    two.configured_package(settings)
    line = (f'-- The saver\'s uninstaller: built from this tree as '
            f'"{UNINSTALLER}", signed like setup.exe (SAVER_PAYLOAD_DIR '
            'holds none).')
    check(line in one.outputs[0].splitlines(),
          f'the signed configure does not say "{line}":\n{one.outputs[0]}')
    for name in ('setup.exe', 'signed/setup.exe', 'signed/uninstall.exe',
                 NAME + '-setup.zip'):
        check(read(one.file(name)) == read(two.file(name)),
              f'two signed builds differ in {name}')
    check_signed_build('PKCS#12', one, keys, linked, work,
                       time.strftime('%b %e %H:%M:%S %Y GMT',
                                     time.gmtime(release_epoch(source))))

    # With the author's version, both signatures' descriptions name it.
    versioned = Build(source, os.path.join(work, 'versioned'), keys.env)
    versioned.configured_package(dict(keys.pkcs12_settings(),
                                      SAVER_VERSION='2.0.0.1'))
    for image, description in ((versioned.signed, DESCRIPTION),
                               (versioned.signed_uninstaller,
                                UNINSTALL_DESCRIPTION)):
        _, output = verify(image, keys.ca)
        line = f'Text description: {description} 2.0.0.1'
        check(line in [text.strip() for text in output.splitlines()],
              f'the versioned signature lacks "{line}":\n{output}')

    token = Build(source, os.path.join(work, 'token'), keys.env)
    epoch_env = dict(keys.env, SOURCE_DATE_EPOCH='1700000000')
    token.configured_package(dict(keys.token_settings(), SIGN_URL=URL,
                                  **tools), env=epoch_env)
    check_signed_build('PKCS#11', token, keys, linked, work,
                       'Nov 14 22:13:20 2023 GMT')

    # Countersigned by a time-stamping authority: the signature verifies,
    # with the time stamp, and still strips to the unsigned image.
    stamped = Build(source, os.path.join(work, 'time-stamped'), keys.env)
    with TimeStampServer(keys) as tsa:
        stamped.configured_package(dict(settings, SIGN_TIMESTAMP_URL=tsa.url))
    # One time stamp for each signature of each program: the SHA-1 one
    # asks for a SHA-1 stamp, the nested one for a SHA-256 one.
    check(tsa.digests == ['sha1', 'sha256'] * 2,
          f'the time-stamping server had the requests {tsa.digests}, not '
          'a SHA-1 and a SHA-256 one for each program')
    for image, program in ((stamped.signed, 'setup.exe'),
                           (stamped.signed_uninstaller, 'uninstall.exe')):
        accepted, output = verify(image, keys.ca, ['-TSA-CAfile', keys.ca])
        stamps = [digest for digest, part in signatures(output) if
                  'Timestamp Server Signature verification: ok' in part]
        check(accepted and stamps == BOTH, f'the time-stamped signatures '
              f'of {program} fail, or not both carry a time stamp that '
              f'verifies:\n{output}')
        check_stripped(f'time-stamped {program}', image,
                       read(stamped.file(program)), work)

    # SIGN_SHA1=OFF: each program carries the SHA-256 signature alone, its
    # own, time-stamped with a SHA-256 stamp; without its signature it is
    # still the linked image.
    alone = Build(source, os.path.join(work, 'SHA-256 alone'), keys.env)
    with TimeStampServer(keys, name='tsa for SHA-256 alone') as tsa:
        alone.configured_package(dict(settings, SIGN_SHA1='OFF',
                                      SIGN_TIMESTAMP_URL=tsa.url))
    check(tsa.digests == ['sha256'] * 2,
          f'with SIGN_SHA1=OFF the time-stamping server had the requests '
          f'{tsa.digests}, not one SHA-256 one for each program')
    for image, program in ((alone.signed, 'setup.exe'),
                           (alone.signed_uninstaller, 'uninstall.exe')):
        accepted, output = verify(image, keys.ca, ['-TSA-CAfile', keys.ca],
                                  digests=['SHA256'])
        check(accepted, f'with SIGN_SHA1=OFF {program} does not carry one '
              f'SHA-256 signature that verifies:\n{output}')
        check_stripped(f'{program} signed with SHA-256 alone', image,
                       read(alone.file(program)), work)

    # The wrappers saw the tools run, with the files and never the secrets.
    lines = read(log).decode() if os.path.exists(log) else ''
    check('-readpass ' + keys.password_file in lines and
          '-readpass ' + keys.pin_file in lines,
          f'osslsigncode was not run with -readpass:\n{lines}')
    # Each program of the two builds that logged: a SHA-1 signature, then
    # a SHA-256 one nested in it (four programs, so four of each).
    signing = [line.split(' -in ')[0] for line in lines.splitlines()
               if ' sign ' in line]
    check(len(signing) == 8 and
          [' -nest ' in line and ' -h sha256 ' in line
           for line in signing] == [False, True] * 4 and
          all(' -h sha1 ' in line for line in signing[::2]),
          'osslsigncode did not sign each program with SHA-1, then with a '
          f'nested SHA-256 signature:\n{lines}')
    for build in (one, two, token, stamped, alone):
        check_secrets_absent(keys, build, [lines])

    # Configured again without a key, a signed build packages unsigned, as
    # if it had never signed.
    one.configured_package()
    for image in (one.signed, one.signed_uninstaller):
        check(not os.path.exists(image),
              f'configured without a key, the build kept {image}')
    check(read(one.zip) == read(plain.zip),
          'configured without a key, the zip is not the unsigned one')


# --- signing.py failures ----------------------------------------------------

def refusing_socket():
    """A socket bound to a free port of 127.0.0.1 and not listening: every
    connection to the port is refused, and while the socket stays open no
    other program can take the port."""
    holder = socket.socket()
    holder.bind(('127.0.0.1', 0))
    return holder


def last_message(output):
    """The last line the build's steps printed, the build tool's own lines
    left out: its closing words and the "[N/M]" line of each step, which
    another step that runs alongside (the removal of an earlier zip) may
    print after a failed step's last words."""
    lines = [line for line in output.splitlines()
             if line.strip() and not line.startswith('ninja: ') and
             not re.match(r'\[\d+/\d+\] ', line)]
    return lines[-1] if lines else ''


def new_payload(work):
    """A payload folder of the saver's own, with another .dat than the
    samples'."""
    folder = os.path.join(work, 'payload with a new dat')
    os.makedirs(folder)
    # The programs are the sample screen saver, a Windows GUI program, as
    # the configure checks.
    for suffix in ('.scr', 'uninstall.exe'):
        shutil.copyfile(os.path.join(SOURCE_SAMPLES, 'sample.scr'),
                        os.path.join(folder, NAME + suffix))
    write(os.path.join(folder, NAME + '.dat'), f'new data of {NAME}\n')
    return folder


def test_failures(source, work):
    """Each failed signing stops the build with its reason and leaves no
    signed setup.exe, no partial file and no zip: neither the earlier one
    (the configure removes it) nor one put back in its place (the package
    build removes it before signing). The last line says so."""
    keys = Keys(os.path.join(work, 'keys'))
    build = Build(source, os.path.join(work, 'build'), keys.env)
    build.configured_package(keys.pkcs12_settings())
    earlier = read(build.zip)
    unreachable = refusing_socket()
    tsa = f'http://127.0.0.1:{unreachable.getsockname()[1]}/'
    # A server that answers SHA-256 requests only, as some now do.
    sha256_tsa = TimeStampServer(keys, digests='sha256, sha384, sha512',
                                 name='tsa without SHA-1').__enter__()
    wrong_password = keys.pkcs12_settings(password_file=keys.wrong_file)
    # The wrong PIN's signing runs osslsigncode through a wrapper that logs
    # each run: a wrong PIN is tried once, never again for the nested
    # signature (a token locks after a few).
    pin_log = os.path.join(work, 'wrong PIN command lines')
    os.makedirs(os.path.join(work, 'wrong PIN wrapper'))
    pin_runs = None
    pin_tool = logging_wrapper(os.path.join(work, 'wrong PIN wrapper'),
                               'osslsigncode', pin_log)
    cases = [
        ('a wrong password', wrong_password,
         ['Failed to parse PKCS#12 file', 'was not signed']),
        ('a wrong PIN', dict(keys.token_settings(pin_file=keys.wrong_file),
                             OSSLSIGNCODE_EXECUTABLE=pin_tool),
         ['PIN incorrect', 'was not signed']),
        ('a time-stamping server that refuses SHA-1 requests',
         dict(keys.pkcs12_settings(), SIGN_TIMESTAMP_URL=sha256_tsa.url),
         [f'({sha256_tsa.url}) gave no time stamp for the SHA-1 signature',
          'SIGN_SHA1=OFF']),
        ('a PKCS#12 certificate without code signing',
         keys.pkcs12_settings(p12=keys.web_p12),
         [f'SIGN_PKCS12 {keys.web_p12}', 'is not for code signing',
          'CN = Saver Test Author']),
        ('a token certificate without code signing',
         keys.token_settings(chain=keys.web_chain),
         [f'SIGN_CERT {keys.web_chain}', 'is not for code signing']),
        ('an unreachable time-stamping server',
         dict(keys.pkcs12_settings(), SIGN_TIMESTAMP_URL=tsa),
         ['RFC 3161 timestamping failed', 'SIGN_TIMESTAMP_URL',
          f'({tsa}) gave no time stamp']),
        # With an uninstaller of the author's own, only setup.exe is signed.
        ('a new payload and a wrong password',
         dict(wrong_password, SAVER_PAYLOAD_DIR=new_payload(work)),
         ['Failed to parse PKCS#12 file', 'was not signed']),
    ]

    def no_zip(program):
        return (f'sign_setup.py: {program} was not signed, and no signed '
                f'{program} and no zip were written.')

    # The built uninstaller is signed first, before the payload is staged:
    # its signing is the one that fails, and setup.exe is never signed.
    for what, settings, expected in cases:
        program = 'setup.exe' if 'SAVER_PAYLOAD_DIR' in settings else \
            'uninstall.exe'
        code, output = build.configure(settings)
        check(code == 0, f'{what}: the configure failed:\n{output}')
        check(not os.path.exists(build.zip),
              f'{what}: the configure kept the earlier zip')
        with open(build.zip, 'wb') as stale:
            stale.write(earlier)
        code, output = build.package()
        if not check(code != 0, f'the build went on with {what}'):
            continue
        flat = ' '.join(output.split())
        missing_words = [text for text in expected if text not in flat]
        check(not missing_words,
              f'{what}: the build does not say {missing_words}:\n{output}')
        check(last_message(output) == no_zip(program),
              f'{what}: the last line is not "{no_zip(program)}":\n'
              f'{output}')
        left = [name for name in ('signed/setup.exe',
                                  'signed/setup.exe.partial',
                                  'signed/setup.exe.partial.first',
                                  'signed/uninstall.exe',
                                  'signed/uninstall.exe.partial',
                                  'signed/uninstall.exe.partial.first',
                                  NAME + '-setup.zip',
                                  NAME + '-setup.zip.partial')
                if os.path.exists(build.file(name))]
        check(not left, f'{what} left {left}')
        print(f'as expected, {what} stops the build and leaves nothing')
        if what == 'a wrong PIN':
            # (the later cases run osslsigncode through the wrapper too)
            pin_runs = read(pin_log).decode().count(' sign ') \
                if os.path.exists(pin_log) else 0
    check(pin_runs == 1, f'a wrong PIN was tried {pin_runs} times, not '
                         'once')
    # The same server stamps a build signed with SHA-256 alone.
    build.configured_package(dict(keys.pkcs12_settings(), SIGN_SHA1='OFF',
                                  SIGN_TIMESTAMP_URL=sha256_tsa.url))
    accepted, output = verify(build.signed, keys.ca,
                              ['-TSA-CAfile', keys.ca], digests=['SHA256'])
    check(accepted and 'Timestamp Server Signature verification: ok' in
          output, 'with SIGN_SHA1=OFF the server that refuses SHA-1 '
          f'requests gave no time-stamped SHA-256 signature:\n{output}')
    sha256_tsa.__exit__()
    # Set right again, the same build signs again, to the same bytes: also
    # with the same key and chain from a PKCS#12 file in the older
    # encryption.
    for p12 in (keys.p12, keys.legacy_p12):
        build.configured_package(dict(
            keys.pkcs12_settings(p12=p12),
            SAVER_PAYLOAD_DIR=build.sample_payload()))
        check(read(build.zip) == earlier,
              f'signed again from {p12} after the failures, the zip differs '
              'from before')
    unreachable.close()
    check_secrets_absent(keys, build)


# --- signing.py demo ---------------------------------------------------------

def demo_value(output, name):
    """The data of a value in the demo's printout of the Uninstall key."""
    for line in output.splitlines():
        words = line.split(None, 1)
        if words and words[0] == name and ' bytes: ' in line:
            return line.split(' bytes: ', 1)[1]
    return None


def after(lines, heading, which=0):
    """The line after the `which`-th (from 0) line that is `heading`."""
    places = [i for i, line in enumerate(lines) if line == heading]
    return (lines[places[which] + 1] if len(places) > which and
            places[which] + 1 < len(lines) else None)


def test_demo(source, work, demo_build):
    """scripts/demo.py --zip on a signed zip runs the zip's own signed
    setup.exe (the SHA-256 it prints is that of the zip's entry, which is
    not the unsigned build's) under Wine, and it installs the saver; the
    removal started from the quoted UninstallString leaves nothing."""
    keys = Keys(os.path.join(work, 'keys'))
    build = Build(source, os.path.join(work, 'build'), keys.env)
    build.configured_package(keys.pkcs12_settings())
    entry = build.zip_member('setup.exe')
    check(entry != read(build.file('setup.exe')),
          'the zip holds the unsigned setup.exe')
    code, output = run(['/usr/bin/python3',
                        os.path.join(source, 'scripts', 'demo.py'),
                        demo_build, '--headless', '--zip', build.zip,
                        '--screenshots', os.path.join(work, 'screenshots')])
    print(output)
    check(code == 0, f'the demo ended with exit code {code}')
    lines = output.splitlines()
    check(lines[:2] == [
        f'Runs the zip\'s own setup.exe, from "{build.zip}"',
        f'setup.exe: {len(entry)} bytes, SHA-256 '
        f'{hashlib.sha256(entry).hexdigest()}, signed by CN=Saver Test '
        'Author (not verified here: scripts/verify-release does)'],
          'the first lines do not name the zip\'s signed setup.exe')
    check(f'    Do you want to install {NAME}?' in lines and
          '    Successfully Installed!' in lines,
          'the demo did not show the confirmation and the success')
    for suffix in ('.scr', '.dat', 'uninstall.exe'):
        size = len(build.zip_member(NAME + suffix))
        check(f'  {NAME + suffix:28} {size:7} bytes, identical to its '
              'source' in lines, f'{NAME + suffix} was not installed')
    check(demo_value(output, 'DisplayName') == NAME + '\\0',
          'the Uninstall key lacks its DisplayName')
    check(demo_value(output, 'UninstallString') ==
          f'"C:\\windows\\{NAME}uninstall.exe"\\0',
          'the Uninstall key lacks its UninstallString')
    # Then the removal, started from that quoted UninstallString.
    check(f'Removing: running the UninstallString, "C:\\windows\\{NAME}'
          'uninstall.exe", under Wine, as the list of removable programs '
          'does' in lines, 'the demo did not start the removal from the key')
    check(f'    Do you want to remove {NAME}?' in lines and
          '    Successfully Removed!' in lines,
          'the demo did not show the removal\'s question and its success')
    check(after(lines, f'Left of {NAME} in the Windows folder (C:\\windows):')
          == '  nothing' and
          after(lines, 'Registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft'
                f'\\Windows\\CurrentVersion\\Uninstall\\{NAME}:', 1) ==
          '  gone', 'the removal left something of the saver')
    check(lines[-1] == f'Verdict: exit 0: {NAME} was installed and removed.',
          f'the demo did not end with its verdict: {lines[-1]!r}')


TESTS = {'settings': test_settings, 'signed': test_signed,
         'failures': test_failures, 'demo': test_demo}


def main():
    test, source, work = sys.argv[1], sys.argv[2], sys.argv[3]
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    TESTS[test](source, work, *sys.argv[4:])
    if failures:
        sys.exit(f'{len(failures)} check(s) failed')
    print('all checks passed')


if __name__ == '__main__':
    main()
