"""The report's words: how setup.exe covers its payload, where an image
differs from the rebuild, and the verdicts."""

import os

from release_check.common import quoted, say, shown
from release_check.image import (DIGEST_SIZE, describe_differences,
                                 mismatches, place_in_section)
from release_check.signatures import payload_signature

EXIT_PASS, EXIT_FAIL, EXIT_NOT_CHECKED, EXIT_UNSIGNED = 0, 1, 2, 3


def report_payload(found, digests, payload, authorities, signed, image):
    """Says how setup.exe covers the payload, and for each file its SHA-256,
    whether that is the digest setup.exe carries, and for the programs
    their own signatures."""
    size = DIGEST_SIZE * len(digests)
    if found.carried is None:
        say("payload: the SHA-256 digests that setup.exe carries of the "
            "three files CANNOT BE LOCATED in it: it differs from the rebuild "
            f"beyond the {size} bytes at 0x{found.rebuilt_at:x} where the "
            "rebuild carries them, and it holds no digest of the zip's "
            "files that would tell where they are:")
    else:
        cover = "setup.exe's signature covers the three files through the " \
            "SHA-256 digests that setup.exe carries" if signed else \
            "setup.exe carries the SHA-256 digests of the three files"
        say(f"payload: {cover}, {size} bytes at 0x{found.at:x}"
            f"{place_in_section(found.at, image)}; it installs only copies "
            "that match them" + ("" if signed else ", but no signature "
                                 "covers them (setup.exe is unsigned)") + ":")
    for (name, digest), carried in zip(digests, found.carried or
                                       [None] * len(digests)):
        path = os.path.join(payload, name)
        line = f"  {shown(name)}: sha256 {digest.hex()}"
        if carried == digest:
            line += ", the digest setup.exe carries"
        elif carried is not None:
            line += (", NOT the digest setup.exe carries "
                     f"({carried.hex()})")
        if not name.endswith(".dat"):
            line += "; " + payload_signature(path, authorities)
        say(line)


def payload_fault(found, digests, name):
    """The verdict's words for a payload that setup.exe does not carry
    (each file whose SHA-256 differs, or digests that cannot be located),
    or None."""
    if found.carried is None:
        return (f"the zip's setup.exe is not this tree's build for "
                f"{quoted(name)}, and the SHA-256 digests of the payload "
                "that it carries cannot be located in it")
    wrong = mismatches(found, digests)
    if not wrong:
        return None
    text = "; ".join(f"{shown(file)} of the zip does not match the SHA-256 "
                     f"that setup.exe carries (carries {carried.hex()}, the "
                     f"file has {digest.hex()})"
                     for file, carried, digest in wrong)
    if found.elsewhere:
        return text + (f"; and the zip's setup.exe is not this tree's build "
                       f"for {quoted(name)} elsewhere either")
    return text + (f"; the zip's setup.exe is otherwise this tree's build "
                   f"for {quoted(name)}")


def report_differences(what, image_bytes, rebuilt, image, regions):
    """Says where the image differs from the rebuild."""
    say(f"image: {what} DIFFERS from the rebuild:")
    for line in describe_differences(image_bytes, rebuilt, image, regions):
        say("  " + line)
    say("  (a rebuild with other versions of the toolchain than the "
        "author's, mingw-w64 and binutils or LLVM, also differs)")


def unsigned_verdict(matches, fault, name):
    """(exit code, verdict) for a published setup.exe without signature."""
    if fault:
        return EXIT_FAIL, f"FAIL: {fault} (unsigned)"
    if not matches:
        return EXIT_FAIL, (f"FAIL: the zip's setup.exe is not this tree's "
                           f"build for {quoted(name)} (unsigned)")
    return EXIT_UNSIGNED, (f"UNSIGNED: the zip's setup.exe is this tree's "
                           f"build for {quoted(name)}, and the zip's three "
                           "files match the SHA-256 digests that it carries, "
                           "but it carries no signature: nothing says who "
                           "published it")


def signed_verdict(matches, fault, verified, reason, name, signer, against,
                   digests, note):
    """(exit code, verdict) for a signed published setup.exe, whose
    signatures are of `digests` (the image's own first), with the note of
    what they leave out (or None)."""
    also = "" if verified else f"; and {reason}"
    if fault:
        return EXIT_FAIL, f"FAIL: {fault}{also}"
    if not matches:
        return EXIT_FAIL, (f"FAIL: the zip's setup.exe is not this tree's "
                           f"build for {quoted(name)}{also}")
    if not verified:
        return EXIT_FAIL, (f"FAIL: the zip's setup.exe is this tree's build "
                           f"for {quoted(name)}, but {reason} (checked "
                           f"against {against})")
    kinds = digests[0] + "".join(f", with {digest} nested"
                                 for digest in digests[1:])
    every = "each signature" if len(digests) > 1 else "the signature"
    return EXIT_PASS, (f"PASS: the zip's setup.exe is this tree's build for "
                       f"{quoted(name)}, signed by {signer} ({kinds}); "
                       f"{every} verifies against {against}, and covers the "
                       "three payload files through the SHA-256 digests "
                       "that setup.exe carries, which the zip's files match" +
                       (f"; but {note}" if note else ""))
