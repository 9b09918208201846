#!/usr/bin/env python3
"""Signs a program of the package (setup.exe, or the uninstaller that the
build makes) with Authenticode signatures by osslsigncode, all or nothing:
the signed image appears at OUT only when signing succeeded and the signing
certificate is one for code signing; on any failure OUT and its temporary
files are gone (and each PATH) and the reason is printed.

    sign_setup.py --osslsigncode EXE --openssl EXE --in PROGRAM --out SIGNED
                  --description TEXT --time EPOCH --password-file FILE
                  [--url URL] [--timestamp-url URL] [--also-remove PATH]...
                  [--sha256-only]
                  (--pkcs12 FILE | --pkcs11-module MODULE --key URI
                                   --cert PEM_CHAIN)

The image gets two signatures with the same key and description: a SHA-1
one, the image's own, which every Windows that checks signatures reads (XP
and a Vista without its SHA-2 update read no other), and a SHA-256 one
nested in it, which Windows 8 and later, and 7 and Vista with their SHA-2
updates, read too. With --sha256-only the SHA-256 signature is the image's
own and there is no SHA-1 one. Each signature is signed and time-stamped by
a run of osslsigncode of its own (the nested one by "sign -nest"), so the
token's PIN is tried once for each; a wrong one stops at the first.

The messages name the program by the file name of PROGRAM. Each PATH is a
file that a failed signing removes besides: the uninstaller is signed
before the package build's first step, which removes the earlier zip and
signed setup.exe otherwise.

The password (of the PKCS#12 file) or PIN (of the token) is never put on a
command line or printed: osslsigncode reads it from FILE itself (-readpass),
and the certificate check hands it to openssl on its standard input. The
password is the whole file without its trailing line ending, as osslsigncode
reads it.

EPOCH is the signing time written into the signature, so that two
signatures of the same image with the same key are the same bytes. The
certificate of a token is the first one of PEM_CHAIN (the leaf comes first
in a chain); the certificate of a PKCS#12 file is the one that goes with its
key.
"""
import argparse
import os
import re
import subprocess
import sys

PROGRAM = 'sign_setup.py'
CODE_SIGNING = 'Code Signing'  # openssl's name of the codeSigning usage
PEM_CERTIFICATE = re.compile(
    rb'-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----', re.S)


class SigningError(Exception):
    """A reason to stop: the message says what failed and what to do."""


def parse_arguments():
    parser = argparse.ArgumentParser(prog=PROGRAM)
    parser.add_argument('--osslsigncode', required=True)
    parser.add_argument('--openssl', required=True)
    parser.add_argument('--in', dest='unsigned', required=True)
    parser.add_argument('--out', dest='signed', required=True)
    parser.add_argument('--description', required=True)
    parser.add_argument('--time', required=True)
    parser.add_argument('--password-file', required=True)
    parser.add_argument('--url')
    parser.add_argument('--timestamp-url')
    parser.add_argument('--also-remove', action='append', default=[])
    parser.add_argument('--sha256-only', action='store_true')
    parser.add_argument('--pkcs12')
    parser.add_argument('--pkcs11-module')
    parser.add_argument('--key')
    parser.add_argument('--cert')
    arguments = parser.parse_args()
    token = (arguments.pkcs11_module, arguments.key, arguments.cert)
    if bool(arguments.pkcs12) == any(token) or \
            (any(token) and not all(token)):
        parser.error('give either --pkcs12, or --pkcs11-module, --key and '
                     '--cert')
    return arguments


def signature_digests(arguments):
    """The digest of each signature in the order they are made: the first
    is the image's own signature, the next nested in it."""
    return ['sha256'] if arguments.sha256_only else ['sha1', 'sha256']


def osslsigncode_command(arguments, digest, source, output, nested):
    """The osslsigncode sign command that signs source with a signature of
    `digest`, nested in source's own when `nested`, and writes the signed
    image to output; it names the password file, never the password."""
    command = [arguments.osslsigncode, 'sign'] + (['-nest'] if nested
                                                  else []) + \
        ['-h', digest, '-n', arguments.description, '-time', arguments.time,
         '-readpass', arguments.password_file]
    if arguments.url:
        command += ['-i', arguments.url]
    if arguments.timestamp_url:
        command += ['-ts', arguments.timestamp_url]
    if arguments.pkcs12:
        command += ['-pkcs12', arguments.pkcs12]
    else:
        command += ['-pkcs11module', arguments.pkcs11_module,
                    '-key', arguments.key, '-certs', arguments.cert]
    return command + ['-in', source, '-out', output]


def run(command, what, stdin=None):
    """Runs command and returns its output; raises SigningError with the
    command's own messages when it fails."""
    result = subprocess.run(command, input=stdin, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, check=False)
    output = result.stdout.decode(errors='replace')
    if result.returncode != 0:
        raise SigningError(f'{what} failed (exit code {result.returncode}):'
                           f'\n{output.rstrip()}')
    return output


def program_name(arguments):
    """The file name of the program that is signed, as messages name it."""
    return os.path.basename(arguments.unsigned)


DIGEST_NAMES = {'sha1': 'SHA-1', 'sha256': 'SHA-256'}


def sign(arguments, output):
    """Signs into output, each signature of signature_digests in turn
    (through output's .first file, removed again, when there are two), or
    raises SigningError with osslsigncode's reason and, for a failed time
    stamp, which setting to look at."""
    digests = signature_digests(arguments)
    first = output + '.first'
    source = arguments.unsigned
    try:
        for index, digest in enumerate(digests):
            target = output if index == len(digests) - 1 else first
            remove(target)
            sign_once(arguments, digest, source, target, index > 0)
            source = target
    finally:
        remove(first)


def sign_once(arguments, digest, source, output, nested):
    """One signature of `digest` by osslsigncode, or SigningError."""
    what = (f'osslsigncode, signing {program_name(arguments)} with its '
            f'{DIGEST_NAMES[digest]} signature' +
            (' (nested)' if nested else ''))
    try:
        run(osslsigncode_command(arguments, digest, source, output, nested),
            what)
    except SigningError as error:
        reason = str(error)
        if arguments.timestamp_url and 'timestamp' in reason.lower():
            reason += (f'\nThe time-stamping server of SIGN_TIMESTAMP_URL '
                       f'({arguments.timestamp_url}) gave no time stamp for '
                       f'the {DIGEST_NAMES[digest]} signature: check the '
                       'address and that this machine reaches it, or '
                       'configure without SIGN_TIMESTAMP_URL' +
                       ('' if arguments.sha256_only or digest != 'sha1' else
                        ' (a server that refuses SHA-1 requests takes '
                        'SIGN_SHA1=OFF: no SHA-1 signature)') + '.')
        raise SigningError(reason) from None


def read_password(path):
    """The password as osslsigncode takes it from its -readpass file."""
    with open(path, 'rb') as source:
        return source.read().rstrip(b'\r\n')


def pkcs12_certificates(arguments, where):
    """openssl's PEM of the PKCS#12 file's certificates that go with its
    key. Files in the older encryption (RC2, as older systems export) need
    OpenSSL's legacy provider, which osslsigncode loads by itself."""
    command = [arguments.openssl, 'pkcs12', '-in', arguments.pkcs12,
               '-nokeys', '-clcerts', '-passin', 'stdin']
    password = read_password(arguments.password_file) + b'\n'
    try:
        return run(command, f'reading the certificate of {where}',
                   stdin=password)
    except SigningError:
        return run(command + ['-legacy'],
                   f'reading the certificate of {where}', stdin=password)


def signing_certificate(arguments):
    """(PEM bytes, where it came from) of the certificate that signs."""
    if arguments.pkcs12:
        where = f'SIGN_PKCS12 {arguments.pkcs12}'
        pem = pkcs12_certificates(arguments, where).encode()
    else:
        with open(arguments.cert, 'rb') as source:
            pem = source.read()
        where = f'SIGN_CERT {arguments.cert} (its first certificate)'
    found = PEM_CERTIFICATE.search(pem)
    if not found:
        raise SigningError(f'{where} holds no certificate in PEM form.')
    return found.group(0) + b'\n', where


def extended_key_usages(lines):
    """The usages that openssl's "-ext extendedKeyUsage" lines list: a
    header, then the usages separated by commas; [] without the
    extension."""
    if not lines or not lines[0].startswith('X509v3 Extended Key Usage'):
        return []
    return [name.strip() for line in lines[1:] for name in line.split(',')
            if name.strip()]


def check_code_signing_usage(arguments):
    """Raises SigningError unless the signing certificate's extended key
    usage includes code signing, without which Windows rejects the
    signature (osslsigncode itself signs with any certificate)."""
    pem, where = signing_certificate(arguments)
    lines = run([arguments.openssl, 'x509', '-noout', '-subject', '-ext',
                 'extendedKeyUsage'], f'reading the certificate of {where}',
                stdin=pem).splitlines()
    usages = extended_key_usages(lines[1:])
    if CODE_SIGNING not in usages:
        subject = lines[0] if lines else 'subject unknown'
        raise SigningError(
            f'the certificate of {where}, {subject}, is not for code '
            f'signing: its extended key usage '
            f'({", ".join(usages) or "none given"}) lacks Code Signing '
            '(codeSigning), so Windows would reject the signature. Sign '
            'with a code-signing certificate.')


def remove(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def main():
    arguments = parse_arguments()
    program = program_name(arguments)
    partial = arguments.signed + '.partial'
    # An older signed image must not outlive a failed signing of a newer
    # program: OUT exists only after a signing that succeeded.
    remove(arguments.signed)
    remove(partial)
    remove(partial + '.first')
    os.makedirs(os.path.dirname(os.path.abspath(arguments.signed)),
                exist_ok=True)
    try:
        sign(arguments, partial)
        check_code_signing_usage(arguments)
        os.replace(partial, arguments.signed)
    except (SigningError, OSError) as error:
        remove(partial)
        for path in arguments.also_remove:
            remove(path)
        # The reason first: the last line says what the build did not
        # write (the package target, or this, removed the earlier zip).
        print(f'{PROGRAM}: {error}', file=sys.stderr)
        sys.exit(f'{PROGRAM}: {program} was not signed, and no signed '
                 f'{program} and no zip were written.')
    kinds = ' and nested '.join(DIGEST_NAMES[digest] for digest in
                                signature_digests(arguments))
    print(f'Signed {arguments.signed} as "{arguments.description}" '
          f'({kinds})')


if __name__ == '__main__':
    main()
