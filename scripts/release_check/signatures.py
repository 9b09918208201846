"""Authenticode signatures: the signer's subject read from the signature
itself, osslsigncode's verdict on it, a payload program's own signature,
and an image without its signature."""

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
    """The subject of the certificate that the (first) signer names by
    issuer and serial number, as "CN=..., O=...", or None if the signature
    (DER, padding after it allowed) does not hold it."""
    try:
        signed = cms.ContentInfo.load(signature)["content"]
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


def verify_signature(path, authorities):
    """(verified, reason, time stamp) from osslsigncode verify. The time
    stamp is None, or "TIME" and whether it verifies. A time stamp that does
    not verify fails the signature, though osslsigncode then only checks
    the signature at the current time and succeeds."""
    command = ["osslsigncode", "verify", "-in", path]
    for option, flag in (("--ca", "-CAfile"), ("--tsa-ca", "-TSA-CAfile")):
        if authorities[option]:
            command[2:2] = [flag, authorities[option]]
    result = run(command)
    output = result.stdout
    stamp = re.search(r"Timestamp time: (.*)", output)
    stamp_failed = "Timestamp Server Signature verification: failed" in output
    stamp_text = None if stamp is None else \
        f"{stamp.group(1).strip()}, " + ("does NOT verify" if stamp_failed
                                         else "verifies")
    if result.returncode == 0 and not stamp_failed:
        return True, "verifies", stamp_text
    if result.returncode == 0:
        return False, ("the signature's time stamp does not verify: " +
                       failure_reason(output)), stamp_text
    return False, verify_failure(output), stamp_text


def described_authorities(authorities):
    """What the signature and its time stamp were checked against."""
    def one(option):
        path = authorities[option]
        return f"the authorities in {shown(path)}" if path else \
            f"the system's CA bundle ({SYSTEM_CA_BUNDLE}; no {option} given)"
    return one("--ca"), one("--tsa-ca")


def verify_failure(output):
    """Why osslsigncode verify failed, as a clause about the signature."""
    if "MISMATCH" in output:
        return ("the signature's digest does not match the image: the "
                "signed part was changed after signing")
    return f"the signature does not verify: {failure_reason(output)}"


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
