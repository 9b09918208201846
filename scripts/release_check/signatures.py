"""Authenticode signatures: the signer's subject read from the signature
itself, osslsigncode's verdict on it, a payload program's own signature,
and an image without its signature."""

import collections
import os
import re

from release_check.common import Failure, cms, pefile, run, shown
from release_check.image import SECURITY_DIRECTORY

SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"

NAME_ATTRIBUTES = {
    "2.5.4.3": "CN", "2.5.4.6": "C", "2.5.4.7": "L", "2.5.4.8": "ST",
    "2.5.4.10": "O", "2.5.4.11": "OU", "2.5.4.5": "serialNumber",
    "1.2.840.113549.1.9.1": "emailAddress",
}


def signer_subject(signature):
    """The subject of the certificate that the signer of the image's own
    signature names by issuer and serial number, as "CN=..., O=...", or
    None if the signature (DER, padding after it allowed) does not hold
    it."""
    try:
        return subject_of(cms.ContentInfo.load(signature)["content"])
    except (ValueError, TypeError, KeyError, IndexError):
        return None


NESTED_SIGNATURE = "1.3.6.1.4.1.311.2.4.1"  # an unsigned attribute


def signers(signature):
    """The signer's subject of each signature in the image's signature
    (DER, padding after it allowed): its own first, then each nested in
    it, in the order osslsigncode reports them (None for one not found)."""
    try:
        content = cms.ContentInfo.load(signature)["content"]
        subjects = [subject_of(content)]
        attributes = content["signer_infos"][0]["unsigned_attrs"]
        # (not .native, which would parse the Authenticode content too)
        for attribute in attributes if attributes.contents else []:
            if attribute["type"].dotted == NESTED_SIGNATURE:
                subjects += [subject_of(value["content"])
                             for value in attribute["values"]]
        return subjects
    except (ValueError, TypeError, KeyError, IndexError):
        return []


def subject_of(signed):
    """The subject of the certificate that a SignedData's first signer
    names by issuer and serial number, or None."""
    try:
        signer = signed["signer_infos"][0]["sid"]
        if signer.name != "issuer_and_serial_number":
            return None
        issuer = signer.chosen["issuer"]
        serial = signer.chosen["serial_number"].native
        for choice in signed["certificates"] or []:
            certificate = choice.chosen
            if choice.name == "certificate" and \
                    certificate.issuer == issuer and \
                    certificate.serial_number == serial:
                return format_name(certificate.subject)
    except (ValueError, TypeError, KeyError, IndexError):
        return None
    return None


def format_name(name):
    """An X.509 name as "CN=..., O=...", in the order it holds them."""
    parts = []
    for rdn in name.chosen:
        for attribute in rdn:
            oid = attribute["type"].dotted
            value = attribute["value"].native
            text = value if isinstance(value, str) else repr(value)
            parts.append(f"{NAME_ATTRIBUTES.get(oid, 'OID ' + oid)}="
                         f"{shown(text)}")
    return ", ".join(parts)


def remove_signature(published, work, what="setup.exe",
                     stripped_name="setup-unsigned.exe"):
    """The published image without its signature, by osslsigncode (which
    also writes the header checksum afresh); returns its path."""
    stripped = os.path.join(work, stripped_name)
    result = run(["osslsigncode", "remove-signature", "-in", published,
                  "-out", stripped])
    if result.returncode != 0:
        raise Failure(f"osslsigncode cannot remove {what}'s signature: " +
                      result.stdout.strip())
    return stripped


# Which Windows read a signature of each digest, for the report.
READ_BY = {
    "SHA-1": "read by every Windows that checks signatures, XP included",
    "SHA-256": "read by Windows 8 and later, and by 7 and Vista with their "
               "SHA-2 updates, not by XP",
}

# One signature as osslsigncode verify reports it: its place (0: the
# image's own, then those nested in it), its digest ("SHA-1"), whether it
# verifies, the clause of why not (None when it does), and its time stamp
# (None, or "TIME, verifies" or "TIME, does NOT verify").
Signature = collections.namedtuple("Signature",
                                   "index digest verified reason stamp")


def verify_signatures(path, authorities):
    """Every signature of the image, a Signature each, from osslsigncode
    verify, which checks the image's own and each nested one; [] when it
    reports none. Its exit code says only that one of them verifies, so
    each is judged by its own lines. A time stamp that does not verify
    fails its signature, though osslsigncode then checks the signature at
    the current time and passes it."""
    command = ["osslsigncode", "verify", "-in", path]
    for option, flag in (("--ca", "-CAfile"), ("--tsa-ca", "-TSA-CAfile")):
        if authorities[option]:
            command[2:2] = [flag, authorities[option]]
    result = run(command)
    output = result.stdout
    parts = re.split(r"^Signature Index: *(\d+).*$", output, flags=re.M)
    # OpenSSL's own error lines come on its error output, apart from the
    # signature that they are about.
    errors = "\n".join(line for line in output.splitlines()
                       if ":error:" in line)
    found = []
    for index, text in zip(parts[1::2], parts[2::2]):
        found.append(judged(int(index), text, errors))
    if not found:
        return [Signature(0, "unknown", False,
                          "does not verify: " + failure_reason(output),
                          None)]
    if result.returncode != 0 and all(s.verified for s in found):
        # A failure that no signature's lines tell: none is taken as good.
        return [s._replace(verified=False, reason="does not verify: " +
                           failure_reason(output)) for s in found]
    return found


def judged(index, text, errors):
    """The Signature of one signature's lines of osslsigncode verify."""
    digest = re.search(r"^Message digest algorithm *: *(\S+)", text, re.M)
    digest = digest_name(digest.group(1) if digest else "unknown")
    stamp = re.search(r"Timestamp time: (.*)", text)
    stamp_failed = "Timestamp Server Signature verification: failed" in text
    stamp_text = None if stamp is None else \
        f"{stamp.group(1).strip()}, " + ("does NOT verify" if stamp_failed
                                         else "verifies")
    if "MISMATCH" in text:
        reason = ("digest does not match the image: the signed part was "
                  "changed after signing")
    elif "Signature verification: ok" not in text:
        reason = "does not verify: " + failure_reason(
            text if own_reason(text) else text + "\n" + errors)
    elif stamp_failed:
        reason = "time stamp does not verify: " + failure_reason(
            text if own_reason(text) else text + "\n" + errors)
    else:
        return Signature(index, digest, True, None, stamp_text)
    return Signature(index, digest, False, reason, stamp_text)


def digest_name(algorithm):
    """osslsigncode's name of a digest ("SHA256") as the report's
    ("SHA-256")."""
    found = re.fullmatch(r"SHA(\d+)", algorithm.upper())
    return f"SHA-{found.group(1)}" if found else shown(algorithm)


def signature_name(signature, count):
    """How the report names a signature: "the SHA-1 signature", or "the
    nested SHA-256 signature" for one nested in the image's own."""
    nested = "nested " if signature.index > 0 else ""
    return f"the {nested}{signature.digest} signature" if count > 1 else \
        "the signature"


def signature_line(signature, subjects, count):
    """The report's line for one of `count` signatures, with its signer
    (`subjects`, as signers gives them)."""
    where = "the image's own" if signature.index == 0 else \
        "nested in the first"
    subject = subjects[signature.index] if signature.index < len(subjects) \
        else None
    read_by = READ_BY.get(signature.digest,
                          "a digest that Windows does not commonly read")
    result = "verifies" if signature.verified else \
        clause("it", signature.reason)
    return (f"signature {signature.index + 1} of {count}: "
            f"{signature.digest}, {where} ({read_by}), signed by "
            f"{subject or 'a signer not found in the signature'}, "
            f"time stamp {signature.stamp or 'none'}: {result}")


def digests_note(signatures):
    """What the set of signatures leaves out, for the report and a PASS;
    None for a SHA-1 signature with a SHA-256 one nested."""
    digests = [s.digest for s in signatures]
    if digests[:1] == ["SHA-1"] and "SHA-256" in digests[1:]:
        return None
    if "SHA-1" not in digests:
        return ("it has no SHA-1 signature, so Windows XP, and Vista "
                "without its SHA-2 update, take setup.exe's signature as "
                "invalid")
    return ("it has no SHA-256 signature nested in its SHA-1 one, as this "
            "tree's build signs")


def verify_signature(path, authorities):
    """(verified, reason, time stamp) of the image's signatures together:
    verified when every one verifies, the reason naming each that does not,
    and the time stamps."""
    signatures = verify_signatures(path, authorities)
    return (all(s.verified for s in signatures),
            failure_clause(signatures), stamps_text(signatures))


def failure_clause(signatures):
    """The verdict's clause for the signatures that do not verify, each
    named by its digest; "verifies" when they all do. When all of them
    fail alike (their digest, their time stamp, or their chain) that is
    said once, with osslsigncode's reason once if it is the same."""
    failed = [s for s in signatures if not s.verified]
    if not failed:
        return "verifies"
    count = len(signatures)
    kinds = {s.reason.split(":")[0] for s in failed}
    if len(failed) == count and len(kinds) == 1:
        every = "" if count == 1 else \
            (" (both signatures, " if count == 2 else
             f" (all {count} signatures, ") + " and ".join(
                signature_name(s, count)[4:-10] for s in signatures) + ")"
        if len({s.reason for s in failed}) == 1:
            return clause("the signature", failed[0].reason) + every
        return clause("the signature", kinds.pop()) + every + ": " + \
            "; ".join(signature_name(s, count)[4:-10] + ": " +
                      s.reason.split(":", 1)[1].strip() for s in failed)
    return "; and ".join(clause(signature_name(s, count), s.reason)
                         for s in failed)


def clause(subject, reason):
    """ "the SHA-1 signature does not verify: ..." or "...'s digest does
    not match ..." of one subject and its reason ("it": "its digest")."""
    if reason.startswith(("digest", "time stamp")):
        owner = "its" if subject == "it" else f"{subject}'s"
        return f"{owner} {reason}"
    return f"{subject} {reason}"


def stamps_text(signatures):
    """The time stamps of the signatures for the report, None without
    any."""
    if not any(s.stamp for s in signatures):
        return None
    if len(signatures) == 1:
        return signatures[0].stamp
    return "; ".join(f"{signature_name(s, len(signatures))[4:]}'s "
                     f"{s.stamp or 'none'}" for s in signatures)


def described_authorities(authorities):
    """What the signature and its time stamp were checked against."""
    def one(option):
        path = authorities[option]
        return f"the authorities in {shown(path)}" if path else \
            f"the system's CA bundle ({SYSTEM_CA_BUNDLE}; no {option} given)"
    return one("--ca"), one("--tsa-ca")


def own_reason(text):
    """Whether osslsigncode's lines of one signature say why it failed."""
    return re.search(r"(?:Verify error|Error): ?(.*)", text) is not None


def failure_reason(output):
    """osslsigncode's own words for a failed chain, else OpenSSL's reason
    ("...:error:CODE:LIBRARY routines:FUNCTION:REASON:FILE:LINE:"), else
    the start of its output."""
    reasons = re.findall(r"(?:Verify error|Error): ?(.*)", output) or \
        re.findall(r":error:[0-9A-F]+:[^:]*:[^:]*:([^:]+):", output)[-1:]
    if reasons:
        return shown(reasons[0].strip())
    return shown(" ".join(output.split())[:300])


def payload_signature(path, authorities):
    """What a payload file carries: not a PE file, no signature, or a
    signature that verifies or not."""
    with open(path, "rb") as f:
        head = f.read(64)
    if head[:2] != b"MZ":
        return "not a PE file, so it carries no Authenticode signature"
    try:
        image = pefile.PE(path, fast_load=True)
    except pefile.PEFormatError:
        return "not a PE file, so it carries no Authenticode signature"
    directory = image.OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY_DIRECTORY]
    image.close()
    if directory.VirtualAddress == 0 and directory.Size == 0:
        return "a PE file without an Authenticode signature of its own"
    verified, reason, _ = verify_signature(path, authorities)
    if verified:
        return "carries an Authenticode signature of its own, which verifies"
    return ("WARNING: carries an Authenticode signature of its own, but "
            + reason)
