#!/usr/bin/python3
"""Checks of a published zip: scripts/verify-release on a signed zip and on
altered copies of it, and Windows' trust API (WinVerifyTrust, as Wine
implements it) on the signed, altered and unsigned setup.exe.

    release_test.py prepare WORK SOURCE_DIR   the zips, once per run
    release_test.py list                      the verify-release cases
    release_test.py verify WORK CASE          one verify-release case
    release_test.py trust-list                the WinVerifyTrust cases
    release_test.py trust WORK STATE TRUST_EXE CASE
    release_test.py install WORK STATE DRIVER_EXE
                                              the signed zip under Wine
    release_test.py cleanup WORK              delete the keys again

`prepare` snapshots the tree into WORK/tree (so that edits made to the tree
while the tests run change neither the zips nor the rebuilds), makes a
throwaway certificate authority and code-signing certificate with openssl in
WORK/pki, builds and signs the package with them, and derives the altered
zips from it. Every case then runs WORK/tree/scripts/verify-release, which
rebuilds from that same snapshot. `cleanup` deletes the private keys and the
password; the zips stay for a look after a failure.
"""

import concurrent.futures
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "e2e"))
from wineenv import WineEnv, windows_path  # noqa: E402

import pefile  # noqa: E402
from asn1crypto import cms  # noqa: E402
from asn1crypto import parser as asn1_parser  # noqa: E402

NAME = "100% Night Sky #2 (Tom's & $un)"
SUFFIXES = (".scr", ".dat", "uninstall.exe")
EPOCH = 315532800  # the package's own fixed time, 1980-01-01
SIGNER = "CN=Night Sky Test Author, O=Throwaway Test Publisher"
# The one text changed in the second tree: the same length, so the layout
# stays and the difference is in that text alone.
CHANGED_TEXT = (b"Successfully Installed!", b"Successfully Installed.")


# --- preparing: keys, builds, zips -------------------------------------------

def run(command, cwd=None, env=None):
    """Runs a command; its output, or stops the test with it on failure."""
    result = subprocess.run(command, cwd=cwd, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True,
                            errors="replace")
    if result.returncode != 0:
        raise SystemExit(f"{' '.join(command)} failed:\n{result.stdout}")
    return result.stdout


def snapshot(source, target):
    """A copy of the tree without its build folders and history."""
    shutil.copytree(source, target, symlinks=True, ignore=lambda folder, names:
                    [n for n in names if n in (".git", "__pycache__")
                     or (folder == source and n in ("build", "out"))])


def make_authority(pki, name, subject):
    """A self-signed authority NAME.key, NAME.pem and NAME.der in pki."""
    key, cert = os.path.join(pki, name + ".key"), os.path.join(pki,
                                                                name + ".pem")
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
         "-keyout", key, "-out", cert, "-days", "30", "-subj", subject,
         "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    run(["openssl", "x509", "-in", cert, "-outform", "DER", "-out",
         os.path.join(pki, name + ".der")])
    return key, cert


def issue_certificate(pki, name, subject, usage, ca_key, ca_cert):
    """NAME.key and NAME.pem in pki: a key, and its certificate issued by the
    authority for the extended key usage `usage`."""
    key, csr = (os.path.join(pki, name + ext) for ext in (".key", ".csr"))
    cert = os.path.join(pki, name + ".pem")
    run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
         "-out", csr, "-subj", subject])
    extensions = os.path.join(pki, name + ".cnf")
    with open(extensions, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,"
                f"digitalSignature\n{usage}\n")
    run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey",
         ca_key, "-CAcreateserial", "-out", cert, "-days", "30", "-extfile",
         extensions])
    return key, cert


def make_pki(pki):
    """A throwaway authority, a code-signing certificate it issued, in a
    password-protected PKCS#12 file, and a time-stamping certificate."""
    os.makedirs(pki, mode=0o700)
    ca_key, ca_cert = make_authority(pki, "ca", "/CN=Throwaway Test CA")
    key, cert = issue_certificate(
        pki, "signer", "/CN=Night Sky Test Author/O=Throwaway Test Publisher",
        "extendedKeyUsage=codeSigning", ca_key, ca_cert)
    password = os.path.join(pki, "password")
    with open(password, "w") as f:
        f.write(os.urandom(18).hex())
    p12 = os.path.join(pki, "signer.p12")
    run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert,
         "-certfile", ca_cert, "-out", p12, "-passout", "file:" + password])
    make_time_stamper(pki, ca_key, ca_cert)
    return p12, password


def make_time_stamper(pki, ca_key, ca_cert):
    """A time-stamping key and certificate issued by the authority, and its
    chain in tsa-chain.pem, for osslsigncode's own time stamps."""
    _, cert = issue_certificate(pki, "tsa", "/CN=Throwaway Time Stamps",
                                "extendedKeyUsage=critical,timeStamping",
                                ca_key, ca_cert)
    with open(os.path.join(pki, "tsa-chain.pem"), "w") as chain:
        for path in (cert, ca_cert):
            with open(path) as f:
                chain.write(f.read())


def time_stamped(signed, work):
    """The signed image with a time stamp (of now) on each of its two
    signatures from the test's own time-stamping authority, made by
    osslsigncode without a server."""
    pki = os.path.join(work, "pki")
    source = os.path.join(work, "signed.exe")
    with open(source, "wb") as f:
        f.write(signed)
    for index in (0, 1):
        target = os.path.join(work, f"time-stamped-{index}.exe")
        run(["osslsigncode", "add", "-index", str(index), "-TSA-certs",
             os.path.join(pki, "tsa-chain.pem"), "-TSA-key",
             os.path.join(pki, "tsa.key"), "-TSA-time",
             str(int(time.time())), "-in", source, "-out", target])
        source = target
    with open(source, "rb") as f:
        return f.read()


def sample_payload(tree, build):
    """A payload folder beside the build folder `build` holding the tree's
    sample screen saver and data file under NAME (a saver not named like the
    sample has its own folder); returns its path."""
    folder = build + "-samples"
    os.makedirs(folder, exist_ok=True)
    for suffix in (".scr", ".dat"):
        shutil.copyfile(os.path.join(tree, "samples", "sample" + suffix),
                        os.path.join(folder, NAME + suffix))
    return folder


def build_package(tree, build, p12, password, payload=None, settings=()):
    """The signed package of `tree`, with the files in the folder `payload`
    or the samples; returns (zip, unsigned setup.exe)."""
    # The toolchain of the build the tests run in: SETUP_WINDOWS_PRESET.
    preset = os.environ.get("SETUP_WINDOWS_PRESET", "windows")
    if payload is None:
        payload = sample_payload(tree, build)
    run(["cmake", "-S", tree, "--preset", preset, "-B", build,
         "-DBUILD_TESTING=OFF", f"-DSAVER_NAME={NAME}",
         f"-DSIGN_PKCS12={p12}", f"-DSIGN_PASSWORD_FILE={password}",
         f"-DSAVER_PAYLOAD_DIR={payload}"] + list(settings))
    run(["cmake", "--build", build, "--target", "package"])
    return (os.path.join(build, f"{NAME}-setup.zip"),
            os.path.join(build, "setup.exe"))


def zip_entries(zip_path):
    """[(name, bytes)] of a zip, in its order."""
    with zipfile.ZipFile(zip_path) as archive:
        return [(name, archive.read(name)) for name in archive.namelist()]


def write_zip(path, entries):
    """A zip of [(name, bytes)], names taken as they are (even paths)."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            archive.writestr(name, data)


def with_setup(entries, setup):
    """The entries with setup.exe's bytes replaced."""
    return with_file(entries, "setup.exe", setup)


def with_file(entries, suffix, data):
    """The entries with the bytes of the one whose name ends in `suffix`
    replaced."""
    return [(n, data if n.endswith(suffix) else d) for n, d in entries]


def payload_sha256(entries):
    """{suffix: SHA-256 in hexadecimal} of the entries' payload files."""
    files = dict(entries)
    return {suffix: hashlib.sha256(files[NAME + suffix]).hexdigest()
            for suffix in SUFFIXES}


def digests_offset(entries):
    """Where setup.exe carries the SHA-256 of the entries' three payload
    files, 96 bytes in a row, in install order."""
    files = dict(entries)
    row = b"".join(hashlib.sha256(files[NAME + suffix]).digest()
                   for suffix in SUFFIXES)
    if files["setup.exe"].count(row) != 1:
        raise SystemExit("setup.exe does not carry its payload's digests "
                         "once")
    return files["setup.exe"].find(row)


def flipped(data, offset, count=1):
    """The bytes with one bit of each of `count` bytes from `offset`
    changed."""
    changed = bytearray(data)
    for at in range(offset, offset + count):
        changed[at] ^= 0x01
    return bytes(changed)


def text_offset(image_bytes):
    """An offset in the middle of .text: code or read-only data."""
    image = pefile.PE(data=image_bytes)
    text = [s for s in image.sections if s.Name.rstrip(b"\0") == b".text"][0]
    return text.PointerToRawData + text.Misc_VirtualSize // 2


def time_stamp_offset(image_bytes):
    """The lowest byte of the COFF header's link time stamp."""
    return pefile.PE(data=image_bytes).FILE_HEADER.get_file_offset() + 4


def manifest_offset(image_bytes):
    """A byte in the middle of the manifest resource."""
    image = pefile.PE(data=image_bytes)
    for kind in image.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id == pefile.RESOURCE_TYPE["RT_MANIFEST"]:
            data = kind.directory.entries[0].directory.entries[0].data.struct
            return image.get_offset_from_rva(data.OffsetToData) + \
                data.Size // 2
    raise SystemExit("setup.exe holds no manifest")


def signature_value_offset(signed):
    """An offset in the RSA signature value of the image's own signature
    (the SHA-1 one)."""
    image = pefile.PE(data=signed)
    table = image.OPTIONAL_HEADER.DATA_DIRECTORY[4].VirtualAddress
    end = table + 8 + asn1_parser.peek(signed[table + 8:])
    content = cms.ContentInfo.load(signed[table + 8:end])["content"]
    value = content["signer_infos"][0]["signature"].contents
    if signed.count(value, table) != 1:
        raise SystemExit("the signature's value is not found once")
    return signed.find(value, table) + len(value) // 2


def nested_signature_value_offset(signed):
    """An offset in the signature's last bytes: the RSA signature value of
    the SHA-256 signature nested in the image's own (which ends it in an
    untimestamped signature)."""
    image = pefile.PE(data=signed)
    table = image.OPTIONAL_HEADER.DATA_DIRECTORY[4].VirtualAddress
    return table + 8 + asn1_parser.peek(signed[table + 8:]) - 10


def changed_tree(tree, target):
    """A copy of the tree with one text of the program changed."""
    snapshot(tree, target)
    for folder in ("src", "res"):
        for root, _, names in os.walk(os.path.join(target, folder)):
            for name in names:
                path = os.path.join(root, name)
                with open(path, "rb") as f:
                    data = f.read()
                if CHANGED_TEXT[0] in data:
                    with open(path, "wb") as f:
                        f.write(data.replace(*CHANGED_TEXT))
                    return os.path.relpath(path, target)
    raise SystemExit(f"no file of src/ or res/ holds {CHANGED_TEXT[0]!r}: "
                     "choose another text to change")


def first_difference(one, two):
    """(offset, section name) of the first byte of a section where two
    images differ (the headers differ too, in their checksum)."""
    for section in pefile.PE(data=one).sections:
        start = section.PointerToRawData
        for offset in range(start, start + section.SizeOfRawData):
            if one[offset] != two[offset]:
                return offset, section.Name.rstrip(b"\0").decode()
    raise SystemExit("the changed tree gave the same sections")


# The folder in WORK of the cases' cache of compiled objects.
REBUILD_CACHE = "rebuild-cache"


def prepare(work, source):
    """The fixture: snapshot, keys, the signed package, every altered zip
    and setup.exe, and facts.json (the offsets the cases expect named)."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    tree = os.path.join(work, "tree")
    snapshot(source, tree)
    p12, password = make_pki(os.path.join(work, "pki"))
    signed_zip, unsigned = build_package(tree, os.path.join(work, "build"),
                                         p12, password)
    entries = zip_entries(signed_zip)
    signed = dict(entries)["setup.exe"]
    with open(unsigned, "rb") as f:
        unsigned_bytes = f.read()
    zips = os.path.join(work, "zips")
    os.makedirs(zips)
    facts = {"signed_part_offset": text_offset(signed),
             "signature_offset": signature_value_offset(signed),
             "nested_signature_offset": nested_signature_value_offset(signed),
             "header_offset": time_stamp_offset(signed),
             "manifest_offset": manifest_offset(signed),
             "digests_offset": digests_offset(entries),
             "sha256": payload_sha256(entries)}
    if 0 <= facts["signed_part_offset"] - facts["digests_offset"] < 96:
        raise SystemExit("the byte changed in .text is one of the payload's "
                         "digests: choose another")

    shutil.copyfile(signed_zip, os.path.join(zips, "signed.zip"))
    write_damaged_zip(signed_zip, os.path.join(zips, "damaged.zip"))
    write_altered_payload_zips(zips, entries, facts)
    # The packages built from other payloads, settings and trees need
    # nothing of each other: they are built side by side, and the cases'
    # cache of compiled objects (--cache) is filled meanwhile by checking
    # the signed zip once, so that the cases, which start side by side,
    # find it full. Each writes facts of its own names only.
    keys = (p12, password)
    with concurrent.futures.ThreadPoolExecutor(max_workers=5) as pool:
        stamped = pool.submit(write_program_payload_zips, work, tree, keys,
                              unsigned_bytes, signed, facts)
        others = [
            pool.submit(write_other_uninstaller_zip, work, tree, keys,
                        entries, facts),
            pool.submit(write_identity_zip, work, tree, keys),
            pool.submit(write_sha256_alone_zip, work, tree, keys),
            pool.submit(write_changed_tree_zips, work, tree, keys,
                        unsigned_bytes, facts),
            pool.submit(run, [
                "/bin/bash", os.path.join(tree, "scripts", "verify-release"),
                os.path.join(zips, "signed.zip"), "--ca", ca(work),
                "--cache", os.path.join(work, REBUILD_CACHE)])]
        stamped = stamped.result()
        for other in others:
            other.result()
    write_zip(os.path.join(zips, "unsigned.zip"),
              with_setup(entries, unsigned_bytes))
    write_zip(os.path.join(zips, "signed-part-byte.zip"), with_setup(
        entries, flipped(signed, facts["signed_part_offset"])))
    write_zip(os.path.join(zips, "signature-byte.zip"), with_setup(
        entries, flipped(signed, facts["signature_offset"])))
    write_zip(os.path.join(zips, "nested-signature-byte.zip"), with_setup(
        entries, flipped(signed, facts["nested_signature_offset"])))
    write_zip(os.path.join(zips, "header-and-resource-bytes.zip"),
              with_setup(entries, flipped(flipped(
                  signed, facts["header_offset"]), facts["manifest_offset"])))
    write_misnamed_zips(zips, entries)
    write_zip(os.path.join(zips, "digests-not-located.zip"), with_setup(
        entries, flipped(flipped(signed, facts["digests_offset"], 96),
                         facts["signed_part_offset"])))

    broken = os.path.join(work, "tree-broken")
    snapshot(tree, broken)
    with open(os.path.join(broken, "src", "setup", "driver.cpp"), "a") as f:
        f.write("\n#error a tree that does not build\n")

    setups = os.path.join(work, "setups")
    os.makedirs(setups)
    for name, data in (("signed.exe", signed), ("unsigned.exe",
                                                 unsigned_bytes),
                       ("signed-part-byte.exe",
                        flipped(signed, facts["signed_part_offset"])),
                       ("signature-byte.exe",
                        flipped(signed, facts["signature_offset"])),
                       ("bytes-after-signature.exe",
                        hidden_after_signature(signed, True)),
                       ("time-stamped.exe", stamped)):
        with open(os.path.join(setups, name), "wb") as f:
            f.write(data)
    with open(os.path.join(work, "facts.json"), "w") as f:
        json.dump(facts, f)
    print(f"prepared in {work}: {sorted(os.listdir(zips))}, {facts}")
    return 0


def write_changed_tree_zips(work, tree, keys, unsigned, facts):
    """The package of a copy of the tree with one change, and that zip with
    its .dat cut short; the first byte where its setup.exe differs from
    `unsigned` goes into the facts."""
    other = os.path.join(work, "tree-changed")
    facts["changed_file"] = changed_tree(tree, other)
    changed_zip, changed_unsigned = build_package(
        other, os.path.join(work, "build-changed"), *keys)
    zips = os.path.join(work, "zips")
    shutil.copyfile(changed_zip, os.path.join(zips, "changed-tree.zip"))
    write_zip(os.path.join(zips, "changed-tree-dat-cut-short.zip"),
              cut_short(zip_entries(changed_zip), ".dat"))
    with open(changed_unsigned, "rb") as f:
        facts["changed_offset"], facts["changed_section"] = first_difference(
            unsigned, f.read())


def write_misnamed_zips(zips, entries):
    """Zips whose files do not follow the name in their setup.exe, or that
    hold more, or paths; and one whose setup.exe names a forbidden name."""
    renamed = [(n.replace("Night Sky", "Night Skies"), d) for n, d in entries]
    write_zip(os.path.join(zips, "misnamed.zip"), renamed)
    write_zip(os.path.join(zips, "extra-file.zip"),
              entries + [("readme.txt", b"read me\n")])
    write_zip(os.path.join(zips, "path-entry.zip"),
              entries + [("../escaped-by-verify-release.txt", b"out\n")])
    setup = dict(entries)["setup.exe"]
    old = "Night Sky".encode("utf-16-le")
    new = "Night Sk?".encode("utf-16-le")
    if setup.count(old) != 1:
        raise SystemExit("setup.exe does not hold its name once in UTF-16")
    bad = setup.replace(old, new)
    write_zip(os.path.join(zips, "bad-name.zip"),
              [(n.replace("Night Sky", "Night Sk?"),
                bad if n == "setup.exe" else d) for n, d in entries])
    write_zip(os.path.join(zips, "setup-not-pe.zip"),
              with_setup(entries, b"MZ but no more of a program\n"))
    write_zip(os.path.join(zips, "bytes-after-signature.zip"),
              with_setup(entries, hidden_after_signature(setup, True)))
    write_zip(os.path.join(zips, "bytes-after-table.zip"),
              with_setup(entries, hidden_after_signature(setup, False)))
    with open(os.path.join(zips, "not-a-zip.zip"), "w") as f:
        f.write("this is a text file, not a zip archive\n")


def write_damaged_zip(source, target):
    """The zip with one byte changed in the middle of its data file's
    compressed bytes."""
    with open(source, "rb") as f:
        data = bytearray(f.read())
    with zipfile.ZipFile(source) as archive:
        info = [i for i in archive.infolist()
                if i.filename.endswith(".dat")][0]
    name_length, extra_length = struct.unpack_from("<HH", data,
                                                   info.header_offset + 26)
    start = info.header_offset + 30 + name_length + extra_length
    data[start + info.compress_size // 2] ^= 0xFF
    with open(target, "wb") as f:
        f.write(data)


def write_program_payload_zips(work, tree, keys, scr, uninstaller, facts):
    """The package built with programs as its payload (the samples are not
    programs): an unsigned one as the .scr, a signed one as the uninstaller.
    Time-stamped as it is, and with one byte of the uninstaller changed
    after the build; returns the time-stamped setup.exe."""
    folder = os.path.join(work, "programs")
    os.makedirs(folder)
    files = {".scr": scr, ".dat": b"the saver's settings\n",
             "uninstall.exe": uninstaller}
    for suffix, data in files.items():
        with open(os.path.join(folder, NAME + suffix), "wb") as f:
            f.write(data)
    built, _ = build_package(tree, os.path.join(work, "build-programs"),
                             *keys, payload=folder)
    entries = zip_entries(built)
    stamped = time_stamped(dict(entries)["setup.exe"], work)
    zips = os.path.join(work, "zips")
    write_zip(os.path.join(zips, "time-stamped.zip"),
              with_setup(entries, stamped))
    altered = flipped(uninstaller, facts["signed_part_offset"])
    write_zip(os.path.join(zips, "tampered-payload.zip"),
              with_file(entries, "uninstall.exe", altered))
    facts["programs_sha256"] = payload_sha256(entries)
    facts["sha256"]["uninstall.exe altered"] = \
        hashlib.sha256(altered).hexdigest()
    return stamped


def write_other_uninstaller_zip(work, tree, keys, entries, facts):
    """The package built with an uninstaller that calls itself this tree's
    (the signed zip's, with one byte of its code changed) as the author's
    own: setup.exe carries its digest, so only the comparison with the
    rebuilt uninstaller finds it."""
    folder = os.path.join(work, "other uninstaller")
    os.makedirs(folder)
    files = dict(entries)
    uninstaller = files[NAME + "uninstall.exe"]
    facts["uninstaller_offset"] = text_offset(uninstaller)
    files[NAME + "uninstall.exe"] = flipped(uninstaller,
                                            facts["uninstaller_offset"])
    for suffix in SUFFIXES:
        with open(os.path.join(folder, NAME + suffix), "wb") as f:
            f.write(files[NAME + suffix])
    built, _ = build_package(tree, os.path.join(work, "build-other"),
                             *keys, payload=folder)
    shutil.copyfile(built, os.path.join(work, "zips",
                                        "other-uninstaller.zip"))


def write_sha256_alone_zip(work, tree, keys):
    """The signed package built with SIGN_SHA1=OFF: the SHA-256 signature
    alone, no SHA-1 one."""
    built, _ = build_package(tree, os.path.join(work, "build-sha256"), *keys,
                             settings=["-DSIGN_SHA1=OFF"])
    shutil.copyfile(built, os.path.join(work, "zips", "sha256-alone.zip"))


IDENTITY = {"SAVER_VERSION": "2.1.300.65535",
            "SAVER_PUBLISHER": "Tom Q. & Co",
            "SAVER_COPYRIGHT": "Copyright (C) 2026 Tom Q."}


def write_identity_zip(work, tree, keys):
    """The signed package built with the author's version, publisher,
    copyright and icon (the series' images and two larger ones)."""
    sys.path.insert(0, os.path.join(tree, "tests", "config"))
    import make_program  # noqa: E402
    icon = os.path.join(work, "author.ico")
    with open(os.path.join(tree, "res", "setup.ico"), "rb") as f:
        series = f.read()
    with open(icon, "wb") as f:
        f.write(make_program.made(series, "icon-large"))
    # Listed out of their codes' order: the build orders them, and the
    # rebuild reads them back from the string tables.
    settings = [f"-D{key}={value}" for key, value in IDENTITY.items()] + [
        "-DSAVER_LANGUAGES=ja;fr"]
    built, _ = build_package(tree, os.path.join(work, "build-identity"),
                             *keys, settings=settings + [f"-DSAVER_ICON={icon}"])
    shutil.copyfile(built, os.path.join(work, "zips", "identity.zip"))


def write_altered_payload_zips(zips, entries, facts):
    """The signed zip with one byte of its .scr changed, and with its .dat
    cut short; their SHA-256 go into the facts."""
    files = dict(entries)
    scr = flipped(files[NAME + ".scr"], len(files[NAME + ".scr"]) // 2)
    write_zip(os.path.join(zips, "scr-byte.zip"),
              with_file(entries, ".scr", scr))
    shorter = cut_short(entries, ".dat")
    write_zip(os.path.join(zips, "dat-cut-short.zip"), shorter)
    facts["sha256"]["scr altered"] = hashlib.sha256(scr).hexdigest()
    facts["sha256"]["dat cut short"] = payload_sha256(shorter)[".dat"]


def cut_short(entries, suffix):
    """The entries with the file whose name ends in `suffix` cut to half
    its length."""
    data = [d for n, d in entries if n.endswith(suffix)][0]
    return with_file(entries, suffix, data[:len(data) // 2])


def hidden_after_signature(signed, in_table):
    """The signed image with 16 more bytes at its end: inside the
    certificate table (its sizes grown to hold them), or after it. Neither
    changes the digest, which leaves the table out."""
    image = pefile.PE(data=signed)
    directory = image.OPTIONAL_HEADER.DATA_DIRECTORY[4]
    table = directory.VirtualAddress
    grown = bytearray(signed + b"hidden payload!!")
    if in_table:
        size = directory.Size + 16
        struct.pack_into("<I", grown, directory.get_file_offset() + 4, size)
        struct.pack_into("<I", grown, table, size)
    return bytes(grown)


def cleanup(work):
    """Deletes the private keys, the PKCS#12 file and its password."""
    pki = os.path.join(work, "pki")
    for name in os.listdir(pki) if os.path.isdir(pki) else []:
        if name.endswith((".key", ".p12")) or name == "password":
            os.remove(os.path.join(pki, name))
    return 0


# --- the verify-release cases ------------------------------------------------

def ca(work, name="ca"):
    """The PEM certificate of one of the test's authorities."""
    return os.path.join(work, "pki", name + ".pem")


def path_without_osslsigncode(work):
    """A PATH that has every tool of the check but osslsigncode."""
    folder = os.path.join(work, "bin-without-osslsigncode")
    os.makedirs(folder, exist_ok=True)
    for tool in ("cmake", "ninja", "i686-w64-mingw32-g++",
                 "i686-w64-mingw32-windres", "git"):
        link = os.path.join(folder, tool)
        if not os.path.lexists(link) and shutil.which(tool):
            os.symlink(shutil.which(tool), link)
    return folder


COVERS = ("setup.exe's signature covers the three files through the SHA-256 "
          "digests that setup.exe carries")


def as_carried(sha256, *suffixes):
    """The report's lines for payload files that have the SHA-256 that
    setup.exe carries (`sha256`: {suffix: hexadecimal})."""
    return [f"{NAME}{suffix}: sha256 {sha256[suffix]}, the digest setup.exe "
            "carries" for suffix in suffixes]


def not_carried(suffix, carried, has):
    """The verdict's words for a payload file whose SHA-256 is `has`, where
    setup.exe carries `carried`."""
    return (f"{NAME}{suffix} of the zip does not match the SHA-256 that "
            f"setup.exe carries (carries {carried}, the file has {has})")


def named_as_not_carried(*suffixes):
    """The start of the verdict's words for each of these payload files, to
    hold that the others are not named."""
    return [f"{NAME}{suffix} of the zip does not match" for suffix in
            suffixes]


def one_payload_file_altered(zip_name, suffix, altered):
    """The case of the signed zip with the file ending in `suffix` altered
    after the build (`altered`: the facts' name for its new SHA-256): named
    first in the verdict, the other two as setup.exe carries them, and the
    image the rebuild but for that file's digest."""
    others = [other for other in SUFFIXES if other != suffix]
    return dict(
        zip=zip_name, args=lambda w: ["--ca", ca(w)], exit=1, verdict="FAIL",
        must=lambda f: [
            "VERDICT: FAIL: " + not_carried(suffix, f["sha256"][suffix],
                                            f["sha256"][altered]),
            f"but for the SHA-256 it carries of {NAME}{suffix}, and the "
            "header checksum"] + as_carried(f["sha256"], *others),
        must_not=lambda f: named_as_not_carried(*others))


# Each case: the zip (in WORK/zips), the arguments after it, the exit code
# and verdict, texts the output must hold (a function of the prepared
# facts), texts it must not hold; and where it differs, the tree whose
# verify-release runs (in WORK) and a PATH.
CASES = {
    "signed_passes": dict(
        zip="signed.zip", args=lambda w: ["--ca", ca(w)], exit=0,
        verdict="PASS", must=lambda f: [
            f"signer: {SIGNER}", "is byte for byte the rebuild",
            "identity: version 1.0.0.5 (the version block's fixed file "
            "version)", "identity: no publisher (the series' own "
            "CompanyName, a space)",
            "identity: the series' own copyright notice",
            "identity: the series' own icon",
            "identity: English only (no string table besides string 1's)",
            "signature: checked against the authorities in", ": verifies",
            "time stamp: none", COVERS,
            # The sample screen saver: a program, unsigned.
            "a PE file without an Authenticode signature of its own",
            f"uninstaller: {NAME}uninstall.exe without its signature is byte "
            "for byte this tree's uninstaller, the rebuild's",
            "uninstall.exe: sha256 ",
            "carries an Authenticode signature of its own, which verifies",
            "and covers the three payload files through the SHA-256 digests "
            "that setup.exe carries, which the zip's files match",
            # Both signatures, each checked on its own.
            "signature 1 of 2: SHA-1, the image's own (read by every "
            "Windows that checks signatures, XP included), signed by "
            f"{SIGNER}, time stamp none: verifies",
            "signature 2 of 2: SHA-256, nested in the first (read by "
            "Windows 8 and later, and by 7 and Vista with their SHA-2 "
            f"updates, not by XP), signed by {SIGNER}, time stamp none: "
            "verifies",
            f"signed by {SIGNER} (SHA-1, with SHA-256 nested); each "
            "signature verifies against the authorities in"] +
        as_carried(f["sha256"], *SUFFIXES),
        must_not=lambda f: ["signatures: it has no"]),
    # Signed with SIGN_SHA1=OFF: the SHA-256 signature alone passes, and
    # the report and the verdict say which Windows take it as invalid.
    "sha256_alone_passes_with_a_note": dict(
        zip="sha256-alone.zip", args=lambda w: ["--ca", ca(w)], exit=0,
        verdict="PASS", must=lambda f: [
            "is byte for byte the rebuild",
            "signature 1 of 1: SHA-256, the image's own",
            "signatures: it has no SHA-1 signature, so Windows XP, and "
            "Vista without its SHA-2 update, take setup.exe's signature as "
            "invalid",
            f"signed by {SIGNER} (SHA-256); the signature verifies against",
            "; but it has no SHA-1 signature"],
        must_not=lambda f: ["signature 2 of"]),
    # The rebuild takes the author's identity from the published setup.exe
    # (its version block and its icon), and the report says it.
    "identity_passes": dict(
        zip="identity.zip", args=lambda w: ["--ca", ca(w)], exit=0,
        verdict="PASS", must=lambda f: [
            "identity: version 2.1.300.65535 (the version block's fixed file "
            "version)", 'identity: publisher "Tom Q. & Co"',
            'identity: copyright "Copyright (C) 2026 Tom Q."',
            "identity: the author's icon (256x256, 48x48, 32x32, 16x16), "
            "taken from setup.exe for the rebuild",
            "identity: languages fr, ja (the string tables besides string "
            "1's)",
            "is byte for byte the rebuild",
            f"uninstaller: {NAME}uninstall.exe without its signature is byte "
            "for byte this tree's uninstaller, the rebuild's"]),
    "time_stamped_passes_with_programs_as_payload": dict(
        zip="time-stamped.zip",
        args=lambda w: ["--ca", ca(w), "--tsa-ca", ca(w)], exit=0,
        verdict="PASS", must=lambda f: [
            "is byte for byte the rebuild", "time stamp: SHA-1 signature's ",
            "; nested SHA-256 signature's ",
            "verifies (checked against the authorities in",
            ".scr: sha256 ",
            "a PE file without an Authenticode signature of its own",
            "uninstall.exe: sha256 ",
            "carries an Authenticode signature of its own, which verifies",
            f"uninstaller: {NAME}uninstall.exe is the author's own, not the "
            "one this tree builds",
            COVERS] + as_carried(f["programs_sha256"], *SUFFIXES),
        must_not=lambda f: ["this tree's uninstaller, the rebuild's"]),
    "time_stamp_from_an_untrusted_authority": dict(
        zip="time-stamped.zip", args=lambda w: ["--ca", ca(w)], exit=1,
        verdict="FAIL", must=lambda f: [
            "is byte for byte the rebuild",
            "the signature's time stamp does not verify",
            "does NOT verify (checked against the system's CA bundle"],
        must_not=lambda f: named_as_not_carried(*SUFFIXES)),
    "signed_without_ca_uses_the_system_bundle": dict(
        zip="signed.zip", args=lambda w: [], exit=1, verdict="FAIL",
        must=lambda f: ["is byte for byte the rebuild",
                        "the system's CA bundle", "does not verify"]),
    "unsigned_build_matches": dict(
        zip="unsigned.zip", args=lambda w: ["--ca", ca(w)], exit=3,
        verdict="UNSIGNED", must=lambda f: [
            "setup.exe is byte for byte the rebuild", "signature: none",
            "setup.exe carries the SHA-256 digests of the three files",
            "but no signature covers them (setup.exe is unsigned)",
            "is byte for byte this tree's uninstaller, the rebuild's",
            "the zip's three files match the SHA-256 digests that it "
            "carries"] + as_carried(f["sha256"], *SUFFIXES)),
    "byte_changed_in_signed_part": dict(
        zip="signed-part-byte.zip", args=lambda w: ["--ca", ca(w)], exit=1,
        verdict="FAIL", must=lambda f: [
            "DIFFERS from the rebuild",
            f"byte 0x{f['signed_part_offset']:x}: section .text",
            "digest does not match",
            "(both signatures, SHA-1 and nested SHA-256)"],
        must_not=lambda f: ["byte for byte the rebuild"]),
    "bytes_changed_in_a_header_field_and_a_resource": dict(
        zip="header-and-resource-bytes.zip", args=lambda w: ["--ca", ca(w)],
        exit=1, verdict="FAIL", must=lambda f: [
            f"byte 0x{f['header_offset']:x}: COFF file header field "
            "TimeDateStamp: published 0x1, rebuilt 0x0",
            f"byte 0x{f['manifest_offset']:x}: resource RT_MANIFEST 1 "
            "(language 1033) in section .rsrc", "digest does not match"]),
    # A byte of either signature's value changed: that signature is named,
    # and the other still verifies. (osslsigncode verify's exit code is 0
    # when one of them verifies.)
    "byte_changed_in_signature": dict(
        zip="signature-byte.zip", args=lambda w: ["--ca", ca(w)], exit=1,
        verdict="FAIL", must=lambda f: [
            "is byte for byte the rebuild",
            "VERDICT: FAIL: the zip's setup.exe is this tree's build for "
            f'"{NAME}", but the SHA-1 signature does not verify: signature '
            "failure", "signature 2 of 2: SHA-256"],
        must_not=lambda f: ["nested SHA-256 signature does not verify"]),
    "byte_changed_in_nested_signature": dict(
        zip="nested-signature-byte.zip", args=lambda w: ["--ca", ca(w)],
        exit=1, verdict="FAIL", must=lambda f: [
            "is byte for byte the rebuild",
            "VERDICT: FAIL: the zip's setup.exe is this tree's build for "
            f'"{NAME}", but the nested SHA-256 signature does not verify: '
            "signature failure",
            f"signed by {SIGNER}, time stamp none: verifies"],
        must_not=lambda f: ["the SHA-1 signature does not verify"]),
    "built_from_a_changed_tree": dict(
        zip="changed-tree.zip", args=lambda w: ["--ca", ca(w)], exit=1,
        verdict="FAIL", must=lambda f: [
            "DIFFERS from the rebuild", f"0x{f['changed_offset']:x}",
            f"section {f['changed_section']}",
            "signature: checked against the authorities in",
            ": verifies"]),
    # A payload file changed after the build is named in the verdict, first,
    # with the digest that setup.exe carries and the file's; the rest of
    # setup.exe is still found to be this tree's build, and its signature
    # verifies. A payload program's own broken signature is shown besides.
    "payload_program_altered_after_signing": dict(
        zip="tampered-payload.zip", args=lambda w: ["--ca", ca(w)], exit=1,
        verdict="FAIL", must=lambda f: [
            "VERDICT: FAIL: " + not_carried(
                "uninstall.exe", f["programs_sha256"]["uninstall.exe"],
                f["sha256"]["uninstall.exe altered"]) +
            f"; the zip's setup.exe is otherwise this tree's build for "
            f'"{NAME}"\n',
            "is byte for byte the rebuild but for the SHA-256 it carries of "
            f"{NAME}uninstall.exe, and the header checksum",
            f"{NAME}uninstall.exe: sha256 "
            f"{f['sha256']['uninstall.exe altered']}, NOT the digest "
            f"setup.exe carries ({f['programs_sha256']['uninstall.exe']})",
            "WARNING: carries an Authenticode signature of its own, but the "
            "signature's digest does not match",
            "signature: checked against the authorities in"
            ] + as_carried(f["programs_sha256"], ".scr", ".dat"),
        must_not=lambda f: named_as_not_carried(".scr", ".dat") +
        ["DIFFERS from the rebuild"]),
    # An uninstaller whose version block is this tree's uninstaller's but
    # whose code is not, whose digest setup.exe carries all the same: named
    # in the verdict, with where it differs from the rebuilt one.
    "uninstaller_not_this_trees_build": dict(
        zip="other-uninstaller.zip", args=lambda w: ["--ca", ca(w)], exit=1,
        verdict="FAIL", must=lambda f: [
            "image: setup.exe without its signature is byte for byte the "
            "rebuild",
            f"uninstaller: {NAME}uninstall.exe's version block is this "
            "tree's uninstaller's, so it is compared with the rebuild:",
            f"image: {NAME}uninstall.exe without its signature DIFFERS from "
            "the rebuild:",
            f"byte 0x{f['uninstaller_offset']:x}: section .text",
            "WARNING: carries an Authenticode signature of its own, but the "
            "signature's digest does not match",
            f"VERDICT: FAIL: {NAME}uninstall.exe of the zip is not this "
            f'tree\'s uninstaller for "{NAME}", though its version block is '
            "that uninstaller's"],
        must_not=lambda f: named_as_not_carried(*SUFFIXES)),
    "payload_scr_with_one_byte_changed": one_payload_file_altered(
        "scr-byte.zip", ".scr", "scr altered"),
    "payload_dat_cut_short": one_payload_file_altered(
        "dat-cut-short.zip", ".dat", "dat cut short"),
    # Built from another tree as well: the digests are still found by the
    # files that match, the one that does not is named first, and the
    # image's other differences after it.
    "payload_dat_cut_short_in_a_zip_from_a_changed_tree": dict(
        zip="changed-tree-dat-cut-short.zip", args=lambda w: ["--ca", ca(w)],
        exit=1, verdict="FAIL", must=lambda f: [
            "VERDICT: FAIL: " + not_carried(".dat", f["sha256"][".dat"],
                                            f["sha256"]["dat cut short"]) +
            f"; and the zip's setup.exe is not this tree's build for "
            f'"{NAME}" elsewhere either',
            "DIFFERS from the rebuild", f"0x{f['changed_offset']:x}",
            f"the SHA-256 of {NAME}.dat (where the rebuild carries it)"
            ] + as_carried(f["sha256"], ".scr", "uninstall.exe"),
        must_not=lambda f: named_as_not_carried(".scr", "uninstall.exe")),
    # Neither where the rebuild carries them nor anywhere else does the
    # image hold the files' digests: that is said, and no file is blamed.
    "payload_digests_cannot_be_located": dict(
        zip="digests-not-located.zip", args=lambda w: ["--ca", ca(w)],
        exit=1, verdict="FAIL", must=lambda f: [
            "the SHA-256 digests that setup.exe carries of the three files "
            "CANNOT BE LOCATED in it",
            f"beyond the 96 bytes at 0x{f['digests_offset']:x}",
            f"the SHA-256 of {NAME}.scr (where the rebuild carries it)",
            "VERDICT: FAIL: the zip's setup.exe is not this tree's build for "
            f'"{NAME}", and the SHA-256 digests of the payload that it '
            "carries cannot be located in it; and the signature's digest "
            "does not match"],
        must_not=lambda f: named_as_not_carried(*SUFFIXES) +
        ["the digest setup.exe carries"]),
    "files_not_named_after_the_name": dict(
        zip="misnamed.zip", args=lambda w: [], exit=1, verdict="FAIL",
        must=lambda f: ["not named after the saver's name",
                        f'lacks "{NAME}.scr"']),
    "an_extra_file": dict(
        zip="extra-file.zip", args=lambda w: [], exit=1, verdict="FAIL",
        must=lambda f: ['also holds "readme.txt"']),
    "a_path_in_the_zip": dict(
        zip="path-entry.zip", args=lambda w: [], exit=1, verdict="FAIL",
        must=lambda f: ["paths, not plain file names",
                        '"../escaped-by-verify-release.txt"']),
    "a_name_the_build_refuses": dict(
        zip="bad-name.zip", args=lambda w: [], exit=1, verdict="FAIL",
        must=lambda f: ["breaks the build's name rules",
                        "holds the character '?' at byte 14"]),
    "setup_exe_not_a_program": dict(
        zip="setup-not-pe.zip", args=lambda w: [], exit=1, verdict="FAIL",
        must=lambda f: ["the zip's setup.exe is not a PE image"]),
    "bytes_hidden_in_the_certificate_table": dict(
        zip="bytes-after-signature.zip", args=lambda w: ["--ca", ca(w)],
        exit=1, verdict="FAIL",
        must=lambda f: ["holds bytes after its signature that are not "
                        "padding"]),
    "bytes_hidden_after_the_certificate_table": dict(
        zip="bytes-after-table.zip", args=lambda w: ["--ca", ca(w)], exit=1,
        verdict="FAIL", must=lambda f: ["does not end the"]),
    "a_damaged_entry": dict(
        zip="damaged.zip", args=lambda w: [], exit=1, verdict="FAIL",
        must=lambda f: [f'the zip\'s entry "{NAME}.dat" cannot be read']),
    "not_a_zip": dict(
        zip="not-a-zip.zip", args=lambda w: [], exit=1, verdict="FAIL",
        must=lambda f: ["is not a zip archive"]),
    "no_such_zip": dict(
        zip="missing.zip", args=lambda w: [], exit=2,
        verdict="NOT CHECKED", must=lambda f: ["missing.zip: no such file"]),
    "no_such_ca_file": dict(
        zip="signed.zip", args=lambda w: ["--ca", ca(w, "missing")], exit=2,
        verdict="NOT CHECKED", must=lambda f: ["missing.pem: no such file"]),
    "a_tree_that_does_not_build": dict(
        zip="signed.zip", args=lambda w: ["--ca", ca(w)], exit=2,
        verdict="NOT CHECKED", tree="tree-broken", must=lambda f: [
            "the rebuild of setup.exe failed (cmake --build), see above",
            "#error a tree that does not build"]),
    "osslsigncode_missing": dict(
        zip="signed.zip", args=lambda w: [], exit=2, verdict="NOT CHECKED",
        path=path_without_osslsigncode,
        must=lambda f: ["missing tools: osslsigncode"]),
    "cache_without_ccache": dict(
        zip="signed.zip", args=lambda w: ["--cache", os.path.join(w, "c")],
        exit=2, verdict="NOT CHECKED", path=path_without_osslsigncode,
        must=lambda f: ["--cache needs ccache, which is missing"]),
    "cache_without_a_folder": dict(
        zip="signed.zip", args=lambda w: ["--cache"], exit=2,
        verdict="NOT CHECKED", must=lambda f: ["--cache needs a folder"]),
}


def verify_case(work, name):
    """Runs verify-release for one case and checks its exit code, its
    verdict line and its texts; nothing may be written outside."""
    case = CASES[name]
    with open(os.path.join(work, "facts.json")) as f:
        facts = json.load(f)
    env = dict(os.environ)
    if "path" in case:
        env["PATH"] = case["path"](work)
    tree = os.path.join(work, case.get("tree", "tree"))
    arguments = case["args"](work)
    if "path" not in case and "--cache" not in arguments:
        # The cases share one cache of what the rebuilds compile, as an
        # author who checks a series of zips against one tree would; what
        # a compiler cache could hide (a build that depends on its folder)
        # is package_reproducible's to find, which builds without one.
        arguments += ["--cache", os.path.join(work, REBUILD_CACHE)]
    command = ["/bin/bash", os.path.join(tree, "scripts", "verify-release"),
               os.path.join(work, "zips", case["zip"])] + arguments
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, errors="replace", timeout=240)
    print(result.stdout)
    failures = []
    if result.returncode != case["exit"]:
        failures.append(f"exit code {result.returncode}, expected "
                        f"{case['exit']}")
    lines = result.stdout.strip().splitlines()
    if not lines or not lines[-1].startswith(f"VERDICT: {case['verdict']}"):
        failures.append(f"the last line is not the verdict "
                        f"{case['verdict']}")
    for text in case["must"](facts):
        if text not in result.stdout:
            failures.append(f"the output lacks {text!r}")
    for text in case.get("must_not", lambda f: [])(facts):
        if text in result.stdout:
            failures.append(f"the output holds {text!r}")
    for folder in (tempfile.gettempdir(), os.path.dirname(os.getcwd())):
        escaped = os.path.join(folder, "escaped-by-verify-release.txt")
        if os.path.exists(escaped):
            failures.append(f"a zip entry was written outside: {escaped}")
    for message in failures:
        print("FAIL:", message)
    return 1 if failures else 0


# --- WinVerifyTrust under Wine -----------------------------------------------

# Each case: the file, whether the test authority is in the machine's Root
# store, and the status WinVerifyTrust gives under Wine.
TRUST_CASES = {
    # These three are what Windows gives too: the signature verifies to a
    # trusted root; a changed byte of the signed part; no signature at all.
    "signed_with_trusted_root": ("signed.exe", True, 0x00000000),
    "byte_changed_in_signed_part": ("signed-part-byte.exe", True,
                                    0x80096010),  # TRUST_E_BAD_DIGEST
    "unsigned_build": ("unsigned.exe", True, 0x800B0100),  # NOSIGNATURE
    # The RSA signature value itself changed: Wine checks it and reports
    # TRUST_E_CERT_SIGNATURE.
    "byte_changed_in_signature_value": ("signature-byte.exe", True,
                                        0x80096004),
    # Time-stamped by the test's own authority (the Root store trusts it).
    "time_stamped": ("time-stamped.exe", True, 0x00000000),
}

# The cases that document Wine where it departs from Windows: the file,
# the Root store, the status Wine gives today, and what Windows does
# instead. A change of Wine's answer fails them as a change in Wine, not as
# a fault of ours.
WINE_DEPARTURES = {
    # Bytes hidden in the certificate table after the signature.
    # verify-release refuses them always.
    "wine_departure_bytes_hidden_in_the_certificate_table": (
        "bytes-after-signature.exe", True, 0x00000000,
        "Windows refuses them once its certificate padding check is on"),
    # So under Wine the trusted-root case proves the signature and the
    # digest, not the trust in the authority.
    "wine_departure_untrusted_root_accepted": (
        "signed.exe", False, 0x00000000,
        "Windows refuses a chain to a root it does not trust "
        "(CERT_E_UNTRUSTEDROOT, 0x800B0109)"),
}


def trust_status(env, trust_exe, path):
    """The status WinVerifyTrust gives for the file, under Wine."""
    result = env.wine([trust_exe, "verify", windows_path(path)])
    events = [json.loads(line) for line in result.stdout.decode(
        "latin-1").splitlines() if line.startswith("{")]
    if result.returncode != 0 or not events or "status" not in events[0]:
        raise SystemExit(f"trust.exe verify failed ({result.returncode}): "
                         f"{events} {result.stderr.decode(errors='replace')}")
    print(f"  {os.path.basename(path)}: {events[0]}")
    return int(events[0]["status"], 16)


def set_root(env, trust_exe, der, trusted):
    """Trusts or distrusts the authority in the prefix's Root store."""
    command = "add-root" if trusted else "remove-root"
    env.wine([trust_exe, command, windows_path(der)], check=True)


def trust_case(work, state, trust_exe, name):
    """One WinVerifyTrust case; the test authority is distrusted again
    afterwards, so that no other test sees it."""
    on_windows = None
    if name in WINE_DEPARTURES:
        path, trusted, expected, on_windows = WINE_DEPARTURES[name]
    else:
        path, trusted, expected = TRUST_CASES[name]
    env = WineEnv.load(state)
    der = os.path.join(work, "pki", "ca.der")
    set_root(env, trust_exe, der, trusted)
    try:
        status = trust_status(env, trust_exe,
                              os.path.join(work, "setups", path))
    finally:
        set_root(env, trust_exe, der, False)
    if status != expected and on_windows:
        print(f"FAIL: Wine has changed: WinVerifyTrust under Wine gave "
              f"0x{status:08X}, where this case documents Wine's departure "
              f"from Windows (Wine gave 0x{expected:08X}; {on_windows}). "
              "Check what Wine does now and update the case.")
        return 1
    if status != expected:
        print(f"FAIL: WinVerifyTrust gave 0x{status:08X}, expected "
              f"0x{expected:08X}")
        return 1
    if on_windows:
        print(f"Documents Wine: it gives 0x{status:08X}; {on_windows}.")
    return 0


# --- the signed zip installs -------------------------------------------------

def install_case(work, state, driver_exe):
    """The signed zip, unpacked and run under Wine by the end-to-end case of
    the unsigned package (e2e.py zip): the same boxes, files and Uninstall
    key."""
    zip_path = os.path.join(work, "zips", "signed.zip")
    e2e = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                       "e2e", "e2e.py")
    return subprocess.run([sys.executable, e2e, "zip", state, zip_path, NAME,
                           driver_exe], stdin=subprocess.DEVNULL).returncode


def main(argv):
    """Dispatches the commands listed at the top of this file."""
    if argv[1:] == ["list"]:
        print(";".join(CASES))
        return 0
    if argv[1:] == ["trust-list"]:
        print(";".join(list(TRUST_CASES) + list(WINE_DEPARTURES)))
        return 0
    if len(argv) == 4 and argv[1] == "prepare":
        return prepare(argv[2], argv[3])
    if len(argv) == 4 and argv[1] == "verify":
        return verify_case(argv[2], argv[3])
    if len(argv) == 6 and argv[1] == "trust":
        return trust_case(*argv[2:])
    if len(argv) == 5 and argv[1] == "install":
        return install_case(*argv[2:])
    if len(argv) == 3 and argv[1] == "cleanup":
        return cleanup(argv[2])
    print(__doc__, file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv))
