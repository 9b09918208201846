#!/usr/bin/env python3
"""Fits a linked PE image's headers into one 512-byte block, then writes
its header checksum (pe_checksum.py):

    pe_headers.py IMAGE

Both linkers put a 64-byte MS-DOS program (the stub that says the program
cannot be run in DOS mode) between the MS-DOS header and the PE headers.
With four sections the headers then run 16 or 24 bytes past the first 512
bytes of the file, and the linker gives them a second block of their own:
512 bytes of the image that hold nothing. This puts the PE headers right
after the MS-DOS header (at 0x40) and makes the MS-DOS header its own
stub: DOS loads it from byte 0x20 (a two-paragraph header) and runs the
28 bytes there, which print "Needs Windows" and end with exit code 1, in
fields that neither DOS nor Windows reads. The sections' bytes move down by
the block saved; nothing in an image that is not yet signed points at a
file offset besides the section table. An image whose headers fit already,
or would not fit even so, is left as it is (its checksum written)."""
import struct
import sys

import pe_checksum

DOS_HEADER = 0x40
STUB_AT = 0x20  # two 16-byte paragraphs of header
# push cs; pop ds; mov dx, message; mov ah, 9; int 21h (print up to "$");
# mov ax, 4C01h; int 21h (exit code 1)
STUB_CODE = bytes([0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21,
                   0xB8, 0x01, 0x4C, 0xCD, 0x21])
STUB_MESSAGE = b"Needs Windows$"


def dos_header():
    """The MS-DOS header with its stub: a 32-byte header, a 32-byte load
    module (the stub's code and message) and, at 0x3C, where the PE headers
    start."""
    header = bytearray(DOS_HEADER)
    # e_magic, bytes on the last page, pages, relocations, header
    # paragraphs, least and most memory (paragraphs), SS, SP, checksum, IP,
    # CS, relocation table offset (0x40, which tells a program of the PE
    # headers: there are no relocations), overlay.
    struct.pack_into("<2sHHHHHHHHHHHHH", header, 0, b"MZ", DOS_HEADER, 1, 0,
                     STUB_AT // 16, 0x10, 0x10, 0, 0x100, 0, 0, 0,
                     DOS_HEADER, 0)
    stub = STUB_CODE + STUB_MESSAGE
    assert len(stub) <= 0x3C - STUB_AT
    header[STUB_AT:STUB_AT + len(stub)] = stub
    struct.pack_into("<I", header, 0x3C, DOS_HEADER)
    return bytes(header)


def compacted(data):
    """The image with its headers in the fewest file-alignment blocks, or
    `data` itself when that saves nothing."""
    (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
    sections, optional_size = struct.unpack_from("<H12xH", data,
                                                 pe_offset + 6)
    optional = pe_offset + 24
    file_alignment, = struct.unpack_from("<I", data, optional + 36)
    headers_size, = struct.unpack_from("<I", data, optional + 60)
    pe_headers = data[pe_offset:optional + optional_size + 40 * sections]
    needed = DOS_HEADER + len(pe_headers)
    fitted = -(-needed // file_alignment) * file_alignment
    if pe_offset <= DOS_HEADER or fitted >= headers_size:
        return data
    directories = optional + (96 if data[optional + 1] == 1 else 112)
    certificates = struct.unpack_from("<II", data, directories + 4 * 8)
    if certificates != (0, 0):
        sys.exit("pe_headers.py: the image is signed already; its headers "
                 "stay as they are")
    if any(data[pe_offset + len(pe_headers):headers_size]):
        sys.exit("pe_headers.py: the headers' padding holds bytes; the "
                 "image is left as it is")
    saved = headers_size - fitted
    image = bytearray(dos_header() + pe_headers)
    image += bytes(fitted - len(image))
    optional = DOS_HEADER + 24
    struct.pack_into("<I", image, optional + 60, fitted)
    table = optional + optional_size
    for index in range(sections):
        field = table + 40 * index + 20
        (raw,) = struct.unpack_from("<I", image, field)
        if raw:
            struct.pack_into("<I", image, field, raw - saved)
    return bytes(image) + data[headers_size:]


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        data = f.read()
    image = compacted(data)
    if image != data:
        with open(path, "wb") as f:
            f.write(image)
    pe_checksum.main()


if __name__ == "__main__":
    main()
