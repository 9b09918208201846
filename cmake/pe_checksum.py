#!/usr/bin/env python3
"""Writes the header checksum of a PE image into it, as GNU ld does and as
lld 14 does not (it leaves 0):

    pe_checksum.py IMAGE

The checksum is the sum of the file's 16-bit words, the field itself taken
as zero, folded to 16 bits with the carries, plus the file's length: what
the image's signing (osslsigncode) writes too, so that the signed image
without its signature is the linked image byte for byte."""
import struct
import sys


def checksum(data, field):
    """The PE checksum of `data`, whose checksum field is at `field`."""
    data = data[:field] + b"\0\0\0\0" + data[field + 4:]
    if len(data) % 2:
        data += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return ((total & 0xFFFF) + (total >> 16)) + len(data) & 0xFFFFFFFF


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        data = f.read()
    (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
    # The optional header follows the signature (4) and the file header
    # (20); its checksum is at offset 64 in PE32 and PE32+ alike.
    field = pe_offset + 4 + 20 + 64
    value = checksum(data, field)
    with open(path, "r+b") as f:
        f.seek(field)
        f.write(struct.pack("<I", value))


if __name__ == "__main__":
    main()
