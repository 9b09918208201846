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

import collections
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

EXIT_PASS, EXIT_FAIL, EXIT_NOT_CHECKED, EXIT_UNSIGNED = 0, 1, 2, 3
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SUFFIXES = (".scr", ".dat", "uninstall.exe")
SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
TOOLS = ("cmake", "ninja", "i686-w64-mingw32-g++", "i686-w64-mingw32-windres",
         "osslsigncode")
# With --cache: the folder that holds the compiled objects and the
# temporary folders (None: no cache), set once by main.
rebuild_cache = None
RT_STRING, ENGLISH_US = 6, 1033
SECURITY_DIRECTORY = 4
MOST_RANGES_SHOWN = 12

try:
    import pefile
except ImportError:
    pefile = None
try:
    from asn1crypto import cms
    from asn1crypto import parser as asn1_parser
except ImportError:
    cms = asn1_parser = None


class Failure(Exception):
    """The published zip fails a check (verdict FAIL)."""


class NotChecked(Exception):
    """The check could not be made (verdict NOT CHECKED)."""


def say(text=""):
    """One line of the report, at once (the rebuild takes seconds)."""
    print(text, flush=True)


def quoted(text):
    """Text shown in double quotes, safely (a name may hold a quote ')."""
    return f'"{shown(text)}"'


def shown(text):
    """Text as it can be printed safely: control and non-ASCII characters
    escaped, so that a name taken from a file cannot move the terminal."""
    return "".join(c if " " <= c <= "~" else c.encode(
        "unicode_escape", "backslashreplace").decode("ascii") for c in text)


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


def run(command, **kwargs):
    """Runs a command without a shell; its output as text, never raises for
    its exit code."""
    return subprocess.run(command, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, errors="replace", **kwargs)


# --- the zip -----------------------------------------------------------------

def open_zip(zip_path):
    """The zip archive; NotChecked if there is no such file, Failure if it
    is no zip."""
    if not os.path.exists(zip_path):
        raise NotChecked(f"{shown(zip_path)}: no such file")
    if not os.path.isfile(zip_path):
        raise NotChecked(f"{shown(zip_path)}: not a file")
    try:
        return zipfile.ZipFile(zip_path)
    except zipfile.BadZipFile as error:
        raise Failure(f"{shown(zip_path)} is not a zip archive ({error})")
    except OSError as error:
        raise NotChecked(f"cannot read {shown(zip_path)}: {error}")


def plain_names(archive):
    """The entries' names, each checked to be a plain file name at the zip's
    top level: no folder, no path, no "..", no drive, no duplicate."""
    bad, names = [], []
    for info in archive.infolist():
        name = info.filename
        if (info.is_dir() or "/" in name or "\\" in name or ":" in name
                or name in ("", ".", "..") or "\0" in name):
            bad.append(name)
        names.append(name)
    if bad:
        raise Failure("the zip holds paths, not plain file names at its top "
                      "level: " + ", ".join(quoted(n) for n in bad) +
                      "; a saver's zip holds its four files side by side")
    folded = [name.lower() for name in names]
    twice = sorted({n for n in names if folded.count(n.lower()) > 1})
    if twice:
        raise Failure("the zip holds more than one entry named " +
                      ", ".join(quoted(n) for n in twice))
    encrypted = [i.filename for i in archive.infolist() if i.flag_bits & 1]
    if encrypted:
        raise Failure("the zip holds encrypted entries: " +
                      ", ".join(quoted(n) for n in encrypted))
    return names


def read_entry(archive, name, target):
    """Writes entry `name` (a checked plain name) to the file `target`."""
    try:
        with archive.open(name) as source, open(target, "wb") as sink:
            shutil.copyfileobj(source, sink, 1 << 20)
    except (zipfile.BadZipFile, zipfile.LargeZipFile, zlib.error, OSError,
            NotImplementedError, EOFError) as error:
        raise Failure(f"the zip's entry {quoted(name)} cannot be read "
                      f"({error})")


def expect_saver_files(names, saver):
    """The zip holds exactly setup.exe and the saver's three files."""
    expected = ["setup.exe"] + [saver + suffix for suffix in SUFFIXES]
    missing = [n for n in expected if n not in names]
    extra = [n for n in names if n not in expected]
    if missing or extra:
        parts = []
        if missing:
            parts.append("lacks " + ", ".join(quoted(n) for n in missing))
        if extra:
            parts.append("also holds " +
                         ", ".join(quoted(n) for n in extra))
        raise Failure(
            f"the zip's files are not named after the saver's name "
            f"{quoted(saver)} in its setup.exe: it " + " and ".join(parts) +
            ". A saver's zip holds exactly setup.exe, NAME.scr, NAME.dat and "
            "NAMEuninstall.exe, named exactly after the name, case included")
    return expected


# --- setup.exe: its name and its signature -----------------------------------

def load_image(path, what):
    """The PE image at `path`, or Failure naming `what` is not one."""
    try:
        return pefile.PE(path, fast_load=False)
    except pefile.PEFormatError as error:
        raise Failure(f"{what} is not a PE image ({error})")


def saver_name(image):
    """String 1 of the image: the second string of string table block 1 in
    US English, up to its first NUL, as setup.exe reads it."""
    root = getattr(image, "DIRECTORY_ENTRY_RESOURCE", None)
    for entry in root.entries if root else []:
        if entry.id != RT_STRING:
            continue
        for block in entry.directory.entries:
            for language in block.directory.entries:
                if block.id == 1 and language.id == ENGLISH_US:
                    data = language.data.struct
                    return string_1(image.get_data(data.OffsetToData,
                                                   data.Size))
    raise Failure("setup.exe holds no string 1 (string table block 1, "
                  "US English): it is not a saver's setup program")


def string_1(block):
    """The second of a string table block's counted UTF-16 strings."""
    offset = 0
    for index in range(2):
        if offset + 2 > len(block):
            break
        (length,) = struct.unpack_from("<H", block, offset)
        text = block[offset + 2:offset + 2 + 2 * length]
        if index == 1 and len(text) == 2 * length:
            return text.decode("utf-16-le", "surrogatepass").split("\0")[0]
        offset += 2 + 2 * length
    raise Failure("setup.exe's string table block 1 is cut short")


def check_name_rules(name, work):
    """The name must pass the build's own rules (cmake/CheckSaverName.cmake),
    run by CMake itself; the name goes through a file, never a command line,
    so that any byte reaches the rules as it is."""
    name_file = os.path.join(work, "name.txt")
    with open(name_file, "wb") as f:
        f.write(name.encode("utf-8", "surrogatepass"))
    script = os.path.join(work, "check_name.cmake")
    with open(script, "w") as f:
        f.write('file(READ "${NAME_FILE}" name)\n'
                'include("${TREE}/cmake/CheckSaverName.cmake")\n'
                'check_saver_name("${name}")\n')
    result = run(["cmake", f"-DNAME_FILE={name_file}", f"-DTREE={REPO}",
                  "-P", script])
    if result.returncode != 0:
        raise Failure("the saver's name in setup.exe breaks the build's name "
                      "rules: " + cmake_message(result.stdout))


def cmake_message(output):
    """The text of a CMake error, without its location and call stack."""
    lines = []
    for line in output.splitlines():
        if line.startswith("CMake Error"):
            continue
        if line.startswith("Call Stack"):
            break
        if line.strip():
            lines.append(line.strip())
    return shown(" ".join(lines))


def certificate_table(data, image, what="setup.exe"):
    """(offset, size) of the image's certificate table, or None when it is
    unsigned; its signature starts 8 bytes in. Fails unless the table holds
    one Authenticode signature and nothing more: one WIN_CERTIFICATE of
    revision 2.0 and type PKCS#7 that fills the table, at the end of the
    file, with only zero padding after its signature. `what` names the
    image in the messages."""
    what = shown(what)
    directory = image.OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY_DIRECTORY]
    offset, size = directory.VirtualAddress, directory.Size
    if offset == 0 and size == 0:
        return None
    if offset + size != len(data) or size < 8:
        raise Failure(f"{what}'s certificate table (at 0x{offset:x}, "
                      f"{size} bytes) does not end the {len(data)}-byte file: "
                      "bytes that no signature covers are outside it")
    length, revision, kind = struct.unpack_from("<IHH", data, offset)
    if (length, revision, kind) != (size, 0x0200, 0x0002):
        raise Failure(f"{what}'s certificate table is not one Authenticode "
                      f"signature (length {length} of {size}, revision "
                      f"0x{revision:04x}, type 0x{kind:04x})")
    try:
        der_end = offset + 8 + asn1_parser.peek(data[offset + 8:])
    except ValueError as error:
        raise Failure(f"{what}'s signature is not DER ({error})")
    if any(data[der_end:]) or len(data) - der_end >= 8:
        raise Failure(f"{what}'s certificate table holds bytes after its "
                      "signature that are not padding")
    return offset, size


# --- the signer's subject, read from the signature itself --------------------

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


# --- the rebuild -------------------------------------------------------------

def describe_tree():
    """The tree's folder, and its commit when it is a Git work tree of its
    own (not a copy inside another repository's folder)."""
    top = run(["git", "-C", REPO, "rev-parse", "--show-toplevel"])
    if top.returncode != 0 or os.path.realpath(top.stdout.strip()) != \
            os.path.realpath(REPO):
        return REPO
    head = run(["git", "-C", REPO, "rev-parse", "--short", "HEAD"])
    status = run(["git", "-C", REPO, "status", "--porcelain",
                  "--untracked-files=no"])
    changed = " with uncommitted changes" if status.stdout.strip() else ""
    return f"{REPO} (commit {head.stdout.strip()}{changed})"


# The two toolchains that build setup.exe, by the configure preset of each:
# the compiler whose version the report names, and the tools a rebuild needs.
LLVM_BIN = os.environ.get("LLVM_BIN", "/usr/lib/llvm-14/bin")
TOOLCHAINS = {
    "windows": ("mingw-w64 GCC and GNU ld", "i686-w64-mingw32-g++",
                ("i686-w64-mingw32-g++", "i686-w64-mingw32-windres")),
    "windows-llvm": ("LLVM (clang, lld, llvm-windres)",
                     os.path.join(LLVM_BIN, "clang++"),
                     tuple(os.path.join(LLVM_BIN, tool) for tool in
                           ("clang++", "ld.lld", "llvm-windres"))),
}


def image_toolchain(image_bytes):
    """The preset whose toolchain linked the image, by the linker version
    in its optional header: GNU ld writes its own (2.40), lld its LLVM
    release (14.0)."""
    image = pefile.PE(data=image_bytes, fast_load=True)
    major = image.OPTIONAL_HEADER.MajorLinkerVersion
    minor = image.OPTIONAL_HEADER.MinorLinkerVersion
    preset = "windows" if major <= 2 else "windows-llvm"
    return preset, f"linker version {major}.{minor}"


def toolchain(preset):
    """The first line of the compiler's version, for the report."""
    result = run([TOOLCHAINS[preset][1], "--version"])
    return result.stdout.splitlines()[0] if result.stdout else "unknown"


# --- the author's identity, read back from the published setup.exe ----------

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16
# The series' own texts, which the build writes without the settings.
SERIES_COMPANY = " "
SERIES_COPYRIGHT = ("Copyright (C) Tessfield. The Orbolt Screen Savers may be "
                    "passed on freely, unchanged.")


def resources_of(image, kind):
    """{id: bytes} of the image's resources of one type (first language)."""
    found = {}
    root = getattr(image, "DIRECTORY_ENTRY_RESOURCE", None)
    for entry in root.entries if root else []:
        if entry.id != kind:
            continue
        for named in entry.directory.entries:
            data = named.directory.entries[0].data.struct
            found[named.id] = image.get_data(data.OffsetToData, data.Size)
    return found


def icon_file(image):
    """The image's icon group as a Windows icon file (.ico): its images in
    the group's order, as the file they were built from gave them; None
    without a whole group."""
    groups = resources_of(image, RT_GROUP_ICON)
    icons = resources_of(image, RT_ICON)
    if len(groups) != 1:
        return None
    group = next(iter(groups.values()))
    if len(group) < 6:
        return None
    (count,) = struct.unpack_from("<H", group, 4)
    if len(group) < 6 + 14 * count:
        return None
    entries, images = b"", []
    offset = 6 + 16 * count
    for index in range(count):
        entry = group[6 + 14 * index:6 + 14 * (index + 1)]
        (number,) = struct.unpack_from("<H", entry, 12)
        data = icons.get(number)
        if data is None:
            return None
        entries += entry[:8] + struct.pack("<II", len(data), offset)
        offset += len(data)
        images.append(data)
    return struct.pack("<HHH", 0, 1, count) + entries + b"".join(images)


def icon_sizes(ico):
    """"16x16, 32x32" of an icon file's images."""
    (count,) = struct.unpack_from("<H", ico, 4)
    return ", ".join(f"{ico[6 + 16 * i] or 256}x{ico[7 + 16 * i] or 256}"
                     for i in range(count))


def identity(published, work):
    """The identity settings (SAVER_VERSION, SAVER_PUBLISHER,
    SAVER_COPYRIGHT, SAVER_ICON) that the published setup.exe was built
    with, read from its version block and icon, as -D arguments for the
    rebuild; each said in the report. The series' own values give no
    setting."""
    image = pefile.PE(published)
    try:
        settings = []
        fixed = getattr(image, "VS_FIXEDFILEINFO", None)
        if fixed:
            ms, ls = fixed[0].FileVersionMS, fixed[0].FileVersionLS
            version = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
            settings.append(f"-DSAVER_VERSION={version}")
            say(f"identity: version {version} (the version block's fixed "
                "file version)")
        strings = version_strings(published) or {}
        company = strings.get("CompanyName", SERIES_COMPANY)
        if company != SERIES_COMPANY:
            settings.append(f"-DSAVER_PUBLISHER={company}")
        say(f"identity: publisher {quoted(company)}" if company !=
            SERIES_COMPANY else "identity: no publisher (the series' own "
            "CompanyName, a space)")
        copyright_text = strings.get("LegalCopyright", SERIES_COPYRIGHT)
        if copyright_text != SERIES_COPYRIGHT:
            settings.append(f"-DSAVER_COPYRIGHT={copyright_text}")
            say(f"identity: copyright {quoted(copyright_text)}")
        else:
            say("identity: the series' own copyright notice")
        ico = icon_file(image)
        with open(os.path.join(REPO, "res", "setup.ico"), "rb") as f:
            series_icon = f.read()
        if ico is not None and ico != series_icon:
            path = os.path.join(work, "author.ico")
            with open(path, "wb") as f:
                f.write(ico)
            settings.append(f"-DSAVER_ICON={path}")
            say(f"identity: the author's icon ({icon_sizes(ico)}), taken "
                "from setup.exe for the rebuild")
        else:
            say("identity: the series' own icon")
        return settings
    finally:
        image.close()


def rebuild(name, payload, work, preset, settings=()):
    """Configures and builds this tree's setup.exe and uninstaller,
    unsigned, with the saver's name and payload (whose uninstaller is then
    the build's payload, as an author's own is), the identity `settings`
    and the toolchain of `preset`; returns the build folder."""
    missing = [tool for tool in TOOLCHAINS[preset][2]
               if shutil.which(tool) is None]
    if missing:
        raise NotChecked(f"the published setup.exe was built with "
                         f"{TOOLCHAINS[preset][0]} (preset {preset}), and "
                         f"its rebuild needs {', '.join(missing)}, which is "
                         "missing (scripts/install-deps installs it)")
    build = os.path.join(work, "build")
    log = os.path.join(work, "rebuild.log")
    steps = [
        ["cmake", "-S", REPO, "--preset", preset, "-B", build,
         f"-DSAVER_NAME={name}", f"-DSAVER_PAYLOAD_DIR={payload}",
         "-DBUILD_TESTING=OFF"] + list(settings),
        ["cmake", "--build", build, "--target", "setup", "uninstall"],
    ]
    environment = {key: value for key, value in os.environ.items()
                   if not key.startswith(("CMAKE_", "CCACHE_"))}
    if rebuild_cache is not None:
        environment.update(
            CMAKE_C_COMPILER_LAUNCHER="ccache",
            CMAKE_CXX_COMPILER_LAUNCHER="ccache",
            CCACHE_DIR=os.path.join(rebuild_cache, "objects"),
            CCACHE_BASEDIR=os.path.commonpath([REPO, rebuild_cache]),
            CCACHE_NOHASHDIR="true")
    with open(log, "a") as out:
        for step in steps:
            result = run(step, env=environment)
            out.write(result.stdout)
            if result.returncode != 0:
                say(f"rebuild: {' '.join(step[:2])} failed; " +
                    failure_lines(result.stdout))
                raise NotChecked(f"the rebuild of setup.exe failed "
                                 f"({' '.join(step[:2])}), see above")
    return build


def failure_lines(output):
    """The failed step's own lines of a build's output, for the report: from
    the build tool's first "FAILED:" line on (other steps that ran on
    beside it print after it), else the end of the output."""
    lines = output.splitlines()
    failed = [i for i, line in enumerate(lines) if line.startswith("FAILED:")]
    if failed:
        shown_lines, what = lines[failed[0]:failed[0] + 15], "the failed step"
    else:
        shown_lines, what = lines[-15:], "the end of its output"
    return f"{what}:\n" + "\n".join("  " + line for line in shown_lines)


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


# --- naming a difference -----------------------------------------------------

def header_regions(image):
    """(start, end, label, is_field) of every header field of the image."""
    regions = []
    structures = [("DOS header", image.DOS_HEADER),
                  ("PE signature", image.NT_HEADERS),
                  ("COFF file header", image.FILE_HEADER),
                  ("optional header", image.OPTIONAL_HEADER)]
    structures += [(f"data directory {d.name[len('IMAGE_DIRECTORY_ENTRY_'):]}",
                    d) for d in image.OPTIONAL_HEADER.DATA_DIRECTORY]
    structures += [(f"section header {section_name(s)}", s)
                   for s in image.sections]
    for what, structure in structures:
        base = structure.get_file_offset()
        offsets = sorted(structure.__field_offsets__.items(),
                         key=lambda item: item[1])
        ends = [o for _, o in offsets[1:]] + [structure.sizeof()]
        for (field, offset), end in zip(offsets, ends):
            if what.startswith("optional header") and \
                    field == "DATA_DIRECTORY":
                continue
            regions.append((base + offset, base + end,
                            f"{what} field {field}", True))
    return regions


def section_name(section):
    """A section header's name without its NUL padding."""
    return section.Name.rstrip(b"\0").decode("latin-1")


def section_regions(image):
    """(start, end, label, False) of each section's data, its padding, and
    each resource's data in it."""
    regions = []
    for section in image.sections:
        name = section_name(section)
        start = section.PointerToRawData
        used = min(section.Misc_VirtualSize or section.SizeOfRawData,
                   section.SizeOfRawData)
        regions.append((start, start + section.SizeOfRawData,
                        f"section {name}", False))
        regions.append((start + used, start + section.SizeOfRawData,
                        f"padding at the end of section {name}", False))
    for entry in resource_entries(image):
        regions.append(entry)
    return regions


def resource_entries(image):
    """(start, end, label, False) of each resource's data."""
    found = []
    root = getattr(image, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in root.entries if root else []:
        type_name = pefile.RESOURCE_TYPE.get(kind.id, str(kind.name or
                                                          kind.id))
        for item in kind.directory.entries:
            for language in item.directory.entries:
                data = language.data.struct
                start = image.get_offset_from_rva(data.OffsetToData)
                found.append((start, start + data.Size,
                              f"resource {type_name} {item.id or item.name} "
                              f"(language {language.id}) in section .rsrc",
                              False))
    return found


def label_of(offset, regions, image):
    """The most specific region that holds `offset`."""
    best = None
    for start, end, label, is_field in regions:
        if start <= offset < end and (best is None or
                                      end - start < best[1] - best[0]):
            best = (start, end, label, is_field)
    if best is None:
        if offset < image.OPTIONAL_HEADER.SizeOfHeaders:
            return (0, 0, "DOS stub or header padding", False)
        return (0, 0, "data after the last section", False)
    return best


def differing_ranges(one, two):
    """[(start, end)] of the runs of offsets where the two differ, over
    their common length."""
    ranges, start = [], None
    for offset in range(min(len(one), len(two))):
        if one[offset] != two[offset]:
            if start is None:
                start = offset
        elif start is not None:
            ranges.append((start, offset))
            start = None
    if start is not None:
        ranges.append((start, min(len(one), len(two))))
    return ranges


def describe_differences(published, rebuilt, image, regions):
    """Lines that name where the published image differs from the rebuild:
    the header field (with both values), or the section and resource (or
    one of the further `regions`, (start, end, label, False)), and the file
    offsets; the first MOST_RANGES_SHOWN of them, then a count."""
    lines = []
    if len(published) != len(rebuilt):
        lines.append(f"size: published {len(published)} bytes, rebuilt "
                     f"{len(rebuilt)} bytes")
    ranges = differing_ranges(published, rebuilt)
    runs = labelled_runs(ranges, header_regions(image) +
                         section_regions(image) + regions, image)
    for start, end, region in runs[:MOST_RANGES_SHOWN]:
        lines.append(describe_run(start, end, region, published, rebuilt,
                                  image))
    if len(runs) > MOST_RANGES_SHOWN:
        lines.append(f"... and more: {len(ranges)} differing runs of bytes "
                     "in all")
    return lines


def labelled_runs(ranges, regions, image):
    """[start, end, region] of the differing bytes, split where the region
    changes; stops once there are more than MOST_RANGES_SHOWN (labelling
    is byte by byte)."""
    runs = []
    for start, end in ranges:
        for offset in range(start, end):
            region = label_of(offset, regions, image)
            if runs and runs[-1][1] == offset and runs[-1][2] == region:
                runs[-1][1] = offset + 1
            elif len(runs) > MOST_RANGES_SHOWN:
                return runs
            else:
                runs.append([offset, offset + 1, region])
    return runs


def describe_run(start, end, region, published, rebuilt, image):
    """One line for one run of differing bytes in one region: a header
    field with both its values, or the region with offsets in its section."""
    span = f"bytes 0x{start:x}-0x{end - 1:x} ({end - start} bytes)" \
        if end - start > 1 else f"byte 0x{start:x}"
    field_start, field_end, label, is_field = region
    if is_field and field_end - field_start <= 8:
        def value(data):
            return int.from_bytes(data[field_start:field_end], "little")
        note = " (it follows from every other byte)" \
            if label.endswith("field CheckSum") else ""
        return (f"{span}: {label}: published 0x{value(published):x}, "
                f"rebuilt 0x{value(rebuilt):x}{note}")
    return f"{span}: {label}{place_in_section(start, image)}"


def place_in_section(offset, image):
    """" (offset 0x.. in SECTION, RVA 0x..)" for a file offset in a
    section's data, else ""."""
    for section in image.sections:
        base = section.PointerToRawData
        if base <= offset < base + section.SizeOfRawData:
            return (f" (offset 0x{offset - base:x} in {section_name(section)}"
                    f", RVA 0x{section.VirtualAddress + offset - base:x})")
    return ""


# --- signatures --------------------------------------------------------------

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


def sha256(path):
    """The file's SHA-256, in hexadecimal."""
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


# --- the payload, through the digests that setup.exe carries -----------------

DIGEST_SIZE = 32

# Where the published setup.exe carries its payload's digests: `rebuilt_at`,
# the offset of the zip's files' digests in the rebuild; `at`, the offset of
# the published image's own (None when they cannot be located there);
# `carried`, those digests, [bytes] in install order (None likewise);
# `elsewhere`, whether the two images also differ beyond them and the
# header checksum.
Carried = collections.namedtuple("Carried",
                                 "rebuilt_at at carried elsewhere")


def payload_digests(files, payload):
    """[(name, SHA-256)] of the zip's three payload files, in install order,
    the order in which setup.exe carries their digests."""
    return [(name, bytes.fromhex(sha256(os.path.join(payload, name))))
            for name in files[1:]]


def digests_in_rebuild(rebuilt, digests):
    """The offset of the zip's files' digests in the rebuild, 96 bytes in a
    row; NotChecked unless they stand there exactly once."""
    row = b"".join(digest for _, digest in digests)
    count = rebuilt.count(row)
    if count != 1:
        raise NotChecked(
            "the rebuild of setup.exe carries the SHA-256 of the zip's three "
            f"files {count} times as {len(row)} bytes in a row, not once: "
            "this tree's setup.exe does not carry its payload's digests as "
            "this check expects")
    return rebuilt.find(row)


def masked(data, spans):
    """The bytes with each (start, end) of `spans` set to zero."""
    out = bytearray(data)
    for start, end in spans:
        end = min(end, len(out))
        out[start:end] = bytes(max(end - start, 0))
    return bytes(out)


def carried_digests(published, rebuilt, rebuilt_image, digests):
    """Where and which digests the published image carries (a Carried).
    They stand where the rebuild carries them when the two images agree
    everywhere else (but for the header checksum, which follows from the
    digests); otherwise where a digest of one of the zip's files stands
    exactly once, the others in a row with it; else nowhere that can be
    told."""
    rebuilt_at = digests_in_rebuild(rebuilt, digests)
    size = DIGEST_SIZE * len(digests)
    checksum = rebuilt_image.OPTIONAL_HEADER.get_field_absolute_offset(
        "CheckSum")
    spans = [(rebuilt_at, rebuilt_at + size), (checksum, checksum + 4)]
    elsewhere = len(published) != len(rebuilt) or \
        masked(published, spans) != masked(rebuilt, spans)
    at = rebuilt_at if not elsewhere else \
        digests_found_at(published, digests)
    if at is None:
        return Carried(rebuilt_at, None, None, elsewhere)
    carried = [published[at + DIGEST_SIZE * i:at + DIGEST_SIZE * (i + 1)]
               for i in range(len(digests))]
    return Carried(rebuilt_at, at, carried, elsewhere)


def digests_found_at(published, digests):
    """The one offset at which the published image would carry the three
    digests, told by those of the zip's files that it holds exactly once;
    None when it holds none of them, or they do not agree on one place."""
    starts = {published.find(digest) - DIGEST_SIZE * index
              for index, (_, digest) in enumerate(digests)
              if published.count(digest) == 1}
    if len(starts) != 1:
        return None
    at = starts.pop()
    fits = 0 <= at <= len(published) - DIGEST_SIZE * len(digests)
    return at if fits else None


def digest_regions(found, digests):
    """(start, end, label, False) of each digest in the rebuild, for naming
    a difference."""
    return [(found.rebuilt_at + DIGEST_SIZE * index,
             found.rebuilt_at + DIGEST_SIZE * (index + 1),
             f"the SHA-256 of {shown(name)} (where the rebuild carries it)",
             False)
            for index, (name, _) in enumerate(digests)]


def mismatches(found, digests):
    """[(name, carried, the file's)] of each payload file whose SHA-256 is
    not the one that the published setup.exe carries."""
    return [(name, carried, digest)
            for (name, digest), carried in zip(digests, found.carried or [])
            if carried != digest]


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
    verified, reason, stamp = verify_signature(published, authorities)
    against, stamp_against = described_authorities(authorities)
    say(f"signature: checked against {against}: " +
        ("verifies" if verified else reason))
    say("time stamp: " + (f"{stamp} (checked against {stamp_against})"
                          if stamp else "none"))
    if stamp:
        against += f", its time stamp against {stamp_against}"
    return signed_verdict(matches, fault, verified, reason, name, signer,
                          against)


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

def version_strings(path):
    """{key: value} of the image's version block (its first string table),
    or None when it is no PE image or has none."""
    try:
        image = pefile.PE(path)
    except pefile.PEFormatError:
        return None
    try:
        for info in getattr(image, "FileInfo", None) or []:
            for entry in info:
                if getattr(entry, "Key", None) == b"StringFileInfo":
                    return {key.decode("latin-1"): value.decode("latin-1")
                            for key, value in
                            entry.StringTable[0].entries.items()}
    except (AttributeError, IndexError):
        return None
    finally:
        image.close()
    return None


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


def signed_verdict(matches, fault, verified, reason, name, signer, against):
    """(exit code, verdict) for a signed published setup.exe."""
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
    return EXIT_PASS, (f"PASS: the zip's setup.exe is this tree's build for "
                       f"{quoted(name)}, signed by {signer}; the signature "
                       f"verifies against {against}, and covers the three "
                       "payload files through the SHA-256 digests that "
                       "setup.exe carries, which the zip's files match")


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
    global rebuild_cache
    rebuild_cache = cache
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
