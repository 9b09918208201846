"""Facts of a PE image: the saver's name in setup.exe, its certificate
table, its resources (icon, version block), where it differs from another
image, and where it carries its payload's SHA-256 digests."""

import collections
import os
import struct

from release_check.common import (Failure, NotChecked, asn1_parser, pefile,
                                  sha256, shown)

RT_STRING, ENGLISH_US = 6, 1033
RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16
SECURITY_DIRECTORY = 4
MOST_RANGES_SHOWN = 12


# --- setup.exe's name and its certificate table ------------------------------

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


# --- resources: the icon and the version block -------------------------------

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
