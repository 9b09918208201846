#!/usr/bin/python3
"""Checks a published NAME-setup.zip against this tree: rebuilds setup.exe
from the tree with the zip's own saver name and payload files, and compares
it byte for byte with the zip's setup.exe once its signature is removed; then
checks that signature. The zip's uninstaller, where it is the one this tree
builds (its version block says so), is compared with the rebuild's too, once
its own signature is removed; an author's own is payload only. Run through
scripts/verify-release:

    verify-release ZIP [--ca FILE] [--tsa-ca FILE] [--cache DIR] [--keep]

    --ca FILE   the authorities (PEM) that the signer's certificate must lead
                to; without it, the system's CA bundle is used
                (osslsigncode's default, /etc/ssl/certs/ca-certificates.crt)
    --tsa-ca FILE  the same for the time-stamping authority of a time-stamped
                signature; without it, the system's CA bundle
    --cache DIR  keep what the rebuild compiles in DIR (with ccache), so
                that checking several zips against this tree compiles each
                source once; the temporary folder is made in DIR too, and
                DIR is best beside the tree (their common folder is where
                the compiler's paths are taken to be relative). Without it,
                the rebuild compiles everything afresh, as a check of
                someone else's release should: whoever may write DIR
                decides what the rebuild is made of.
    --keep      keep the temporary folder (the unpacked files, the rebuild)

The last line is the verdict; the exit code says the same:
    0  PASS       the image is this tree's build, its signature verifies,
                and the zip's files match the digests that it carries
    1  FAIL       the zip, its setup.exe, a payload file, the uninstaller
                this tree builds or the signature fails a check
    2  NOT CHECKED  the check could not be made (usage, missing tool, an
                unreadable file, a rebuild that failed)
    3  UNSIGNED   the image is this tree's build and the zip's files match
                its digests, but it carries no signature, so nothing says
                who published it

setup.exe carries the SHA-256 of each of the three payload files and
installs only copies that match, so its signature covers them through those
digests. The rebuild, made from the zip's files, carries theirs; the same
96 bytes of the published image are the digests it carries, and each file
whose SHA-256 differs is named in the verdict. Whether the .scr and the
uninstaller carry Authenticode signatures of their own is reported too, but
does not change the verdict.

Nothing is extracted by name from the zip: each entry is first checked to be
a plain file name, then written under that name into a folder of our own.
"""

import os
import shutil
import sys
import tempfile

from release_check import rebuild as rebuilding
from release_check.archive import (expect_saver_files, open_zip, plain_names,
                                   read_entry)
from release_check.common import (Failure, NotChecked, cms, pefile, quoted,
                                  say, sha256, shown)
from release_check.image import (carried_digests, certificate_table,
                                 digest_regions, load_image, mismatches,
                                 payload_digests, saver_name, version_strings)
from release_check.rebuild import (TOOLCHAINS, check_name_rules,
                                   describe_tree, identity, image_toolchain,
                                   rebuild, toolchain)
from release_check.report import (EXIT_FAIL, EXIT_NOT_CHECKED, payload_fault,
                                  report_differences, report_payload,
                                  signed_verdict, unsigned_verdict)
from release_check.signatures import (described_authorities, digests_note,
                                      failure_clause, remove_signature,
                                      signature_line, signer_subject,
                                      signers, stamps_text,
                                      verify_signatures)

# What scripts/demo.py reads a zip and a setup.exe with, besides.
__all__ = ["Failure", "certificate_table", "load_image", "open_zip",
           "plain_names", "quoted", "read_entry", "saver_name", "sha256",
           "signer_subject"]

TOOLS = ("cmake", "ninja", "i686-w64-mingw32-g++", "i686-w64-mingw32-windres",
         "osslsigncode")


# --- arguments and tools -----------------------------------------------------

def parse_arguments(argv):
    """(zip path, {"--ca": FILE or None, "--tsa-ca": FILE or None}, keep,
    cache folder or None), or NotChecked with the usage."""
    usage = ("usage: verify-release ZIP [--ca FILE] [--tsa-ca FILE] "
             "[--cache DIR] [--keep]")
    zip_path, keep, cache = None, False, None
    authorities = {"--ca": None, "--tsa-ca": None}
    rest = list(argv)
    while rest:
        argument = rest.pop(0)
        if argument in authorities:
            if not rest:
                raise NotChecked(f"{argument} needs a file; {usage}")
            authorities[argument] = rest.pop(0)
        elif argument == "--cache":
            if not rest:
                raise NotChecked(f"--cache needs a folder; {usage}")
            cache = os.path.abspath(rest.pop(0))
        elif argument == "--keep":
            keep = True
        elif argument in ("-h", "--help"):
            say(__doc__)
            sys.exit(0)
        elif argument.startswith("-") or zip_path is not None:
            raise NotChecked(f"unexpected argument {quoted(argument)}; "
                             f"{usage}")
        else:
            zip_path = argument
    if zip_path is None:
        raise NotChecked(usage)
    for option, path in authorities.items():
        if path is not None and not os.path.isfile(path):
            raise NotChecked(f"{option} {shown(path)}: no such file")
    if cache is not None:
        if shutil.which("ccache") is None:
            raise NotChecked("--cache needs ccache, which is missing "
                             "(scripts/install-deps installs it)")
        try:
            os.makedirs(cache, exist_ok=True)
        except OSError as error:
            raise NotChecked(f"--cache {shown(cache)}: {error.strerror}")
    return zip_path, authorities, keep, cache


def check_tools():
    """NotChecked naming every tool the check needs and cannot find."""
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if pefile is None:
        missing.append("python3-pefile (Python module pefile)")
    if cms is None:
        missing.append("python3-asn1crypto (Python module asn1crypto)")
    if missing:
        raise NotChecked("missing tools: " + ", ".join(missing) +
                         " (scripts/install-deps installs them)")


# --- the whole check ---------------------------------------------------------

def check(zip_path, authorities, work):
    """Runs every check; returns (exit code, verdict text)."""
    archive = open_zip(zip_path)
    with archive:
        names = plain_names(archive)
        if "setup.exe" not in names:
            raise Failure("the zip holds no setup.exe at its top level; it "
                          "holds " + (", ".join(quoted(n) for n in names)
                                      or "nothing"))
        published = os.path.join(work, "setup.exe")
        read_entry(archive, "setup.exe", published)
        image = load_image(published, "the zip's setup.exe")
        name = saver_name(image)
        image.close()
        say(f"saver name (string 1 of setup.exe): {quoted(name)}")
        check_name_rules(name, work)
        files = expect_saver_files(names, name)
        say("zip: setup.exe and the saver's three files, named after it")
        payload = os.path.join(work, "payload")
        os.mkdir(payload)
        for entry in files[1:]:
            read_entry(archive, entry, os.path.join(payload, entry))
    return check_setup_exe(published, name, files, payload, authorities,
                           work)


def check_setup_exe(published, name, files, payload, authorities, work):
    """The rebuild, the comparison and the signature check of the
    published setup.exe; returns (exit code, verdict text)."""
    with open(published, "rb") as f:
        data = f.read()
    image = load_image(published, "the zip's setup.exe")
    table = certificate_table(data, image)
    image.close()
    signer = signer_subject(data[table[0] + 8:]) if table else None
    stripped = remove_signature(published, work) if table else published
    matches, fault = compare_with_rebuild(stripped, table is not None, name,
                                          files, payload, authorities, work)
    if table is None:
        say("signature: none")
        return unsigned_verdict(matches, fault, name)
    say(f"signer: {signer or 'not found in the signature'}")
    signatures = verify_signatures(published, authorities)
    subjects = signers(data[table[0] + 8:])
    for signature in signatures:
        say(signature_line(signature, subjects, len(signatures)))
    verified = all(signature.verified for signature in signatures)
    reason, stamp = failure_clause(signatures), stamps_text(signatures)
    against, stamp_against = described_authorities(authorities)
    say(f"signature: checked against {against}: {reason}")
    say("time stamp: " + (f"{stamp} (checked against {stamp_against})"
                          if stamp else "none"))
    note = digests_note(signatures)
    if note:
        say(f"signatures: {note}")
    if stamp:
        against += f", its time stamp against {stamp_against}"
    return signed_verdict(matches, fault, verified, reason, name, signer,
                          against, [s.digest for s in signatures], note)


def compare_with_rebuild(stripped, signed, name, files, payload, authorities,
                         work):
    """Rebuilds setup.exe, checks the payload against the digests that the
    published image (`stripped`, without its signature) carries and
    compares the two images; returns (whether they are the same, the
    payload's fault or None)."""
    with open(stripped, "rb") as f:
        image_bytes = f.read()
    preset, linker = image_toolchain(image_bytes)
    say(f"rebuilding setup.exe from {describe_tree()}")
    say(f"  with {TOOLCHAINS[preset][0]} (preset {preset}), as its "
        f"{linker} says: {toolchain(preset)}")
    build = rebuild(name, payload, work, preset, identity(stripped, work))
    rebuilt_path = os.path.join(build, "setup.exe")
    with open(rebuilt_path, "rb") as f:
        rebuilt = f.read()
    image = pefile.PE(data=rebuilt)
    digests = payload_digests(files, payload)
    found = carried_digests(image_bytes, rebuilt, image, digests)
    report_payload(found, digests, payload, authorities, signed, image)
    matches = image_bytes == rebuilt
    what = "setup.exe without its signature" if signed else "setup.exe"
    wrong = mismatches(found, digests)
    if matches:
        say(f"image: {what} is byte for byte the rebuild "
            f"({len(rebuilt)} bytes, sha256 {sha256(rebuilt_path)})")
    elif wrong and not found.elsewhere:
        say(f"image: {what} is byte for byte the rebuild but for the "
            "SHA-256 it carries of " + " and ".join(
                shown(file) for file, _, _ in wrong) + ", and the header "
            "checksum, which follows from every other byte")
    else:
        report_differences(what, image_bytes, rebuilt, image,
                           digest_regions(found, digests))
    faults = [payload_fault(found, digests, name),
              check_uninstaller(os.path.join(payload, files[3]),
                                os.path.join(build, "uninstall.exe"), name,
                                work)]
    return matches, "; and ".join(f for f in faults if f) or None


# --- the uninstaller this tree builds ----------------------------------------

def check_uninstaller(published, rebuilt_path, name, work):
    """Says whether the zip's uninstaller is the one this tree builds (its
    version block is the rebuild's) and, if so, whether it is the rebuild
    byte for byte once its own signature is removed; an author's own is
    payload only. Returns the verdict's words for one that differs, or
    None."""
    file_name = os.path.basename(published)
    rebuilt_strings = version_strings(rebuilt_path)
    if rebuilt_strings is None:
        raise NotChecked("the rebuilt uninstaller carries no version block")
    if version_strings(published) != rebuilt_strings:
        say(f"uninstaller: {shown(file_name)} is the author's own, not the "
            "one this tree builds (its version block is not this tree's "
            "uninstaller's): it is payload, checked through the SHA-256 "
            "that setup.exe carries")
        return None
    with open(published, "rb") as f:
        data = f.read()
    image = load_image(published, f"the zip's {shown(file_name)}")
    table = certificate_table(data, image, file_name)
    image.close()
    stripped = remove_signature(published, work, shown(file_name),
                                "uninstall-unsigned.exe") \
        if table else published
    with open(stripped, "rb") as f:
        image_bytes = f.read()
    with open(rebuilt_path, "rb") as f:
        rebuilt = f.read()
    what = f"{shown(file_name)} without its signature" if table else \
        shown(file_name)
    if image_bytes == rebuilt:
        say(f"uninstaller: {what} is byte for byte this tree's uninstaller, "
            f"the rebuild's ({len(rebuilt)} bytes, sha256 "
            f"{sha256(rebuilt_path)})")
        return None
    say(f"uninstaller: {shown(file_name)}'s version block is this tree's "
        "uninstaller's, so it is compared with the rebuild:")
    report_differences(what, image_bytes, rebuilt, pefile.PE(data=rebuilt),
                       [])
    return (f"{shown(file_name)} of the zip is not this tree's uninstaller "
            f"for {quoted(name)}, though its version block is that "
            "uninstaller's")


def main(argv):
    """Runs the check; prints the report and the verdict, returns the exit
    code (see the top of this file)."""
    try:
        zip_path, authorities, keep, cache = parse_arguments(argv)
        check_tools()
    except NotChecked as error:
        say(f"VERDICT: NOT CHECKED: {error}")
        return EXIT_NOT_CHECKED
    say(f"verify-release: {shown(os.path.abspath(zip_path))}")
    rebuilding.rebuild_cache = cache
    work = tempfile.mkdtemp(prefix="verify-release-", dir=cache)
    try:
        code, verdict = check(zip_path, authorities, work)
    except Failure as error:
        code, verdict = EXIT_FAIL, f"FAIL: {error}"
    except NotChecked as error:
        code, verdict = EXIT_NOT_CHECKED, f"NOT CHECKED: {error}"
    finally:
        if keep:
            say(f"kept the temporary folder {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    say("VERDICT: " + " ".join(verdict.split("\n")))
    return code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
