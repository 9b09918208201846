#!/usr/bin/env python3
"""Writes samples/sample.scr, the stand-in screen saver of a build without a
saver of its own: a real 32-bit (i386) Windows GUI program, as small as the
format allows, that ends at once (ExitProcess(0), imported from KERNEL32,
which every 32-bit Windows has), so that the configure's check of the
payload takes it and a run of it under Wine or Windows shows nothing. The
bytes are laid out here field by field, so the file comes out the same on
every run:  python3 samples/make_sample.py samples/sample.scr

The layout: the headers in the first 512 bytes (an MS-DOS header without a
stub, the PE headers, one section header), then one 512-byte section at
RVA 0x1000 holding the code, the import directory and the import tables."""
import struct
import sys

IMAGE_BASE = 0x400000
SECTION_RVA = 0x1000
FILE_ALIGNMENT = 0x200
SECTION_ALIGNMENT = 0x1000
PE_OFFSET = 0x40

# Where each part lies in the section (offsets from its start).
CODE, DIRECTORY, LOOKUP, ADDRESSES, HINT_NAME, DLL_NAME = \
    0x00, 0x10, 0x40, 0x48, 0x50, 0x60


def rva(offset):
    """The relative virtual address of an offset in the section."""
    return SECTION_RVA + offset


def section():
    """The section's bytes: the call of ExitProcess(0) and its import."""
    data = bytearray(FILE_ALIGNMENT)
    # push 0; call dword [the import address table's ExitProcess]
    code = b'\x6a\x00\xff\x15' + struct.pack('<I', IMAGE_BASE + rva(ADDRESSES))
    data[CODE:CODE + len(code)] = code
    # One import descriptor, then the zeroed one that ends the directory.
    data[DIRECTORY:DIRECTORY + 20] = struct.pack(
        '<IIIII', rva(LOOKUP), 0, 0, rva(DLL_NAME), rva(ADDRESSES))
    data[LOOKUP:LOOKUP + 8] = struct.pack('<II', rva(HINT_NAME), 0)
    data[ADDRESSES:ADDRESSES + 8] = struct.pack('<II', rva(HINT_NAME), 0)
    hint_name = b'\x00\x00ExitProcess\x00'
    data[HINT_NAME:HINT_NAME + len(hint_name)] = hint_name
    dll = b'KERNEL32.dll\x00'
    data[DLL_NAME:DLL_NAME + len(dll)] = dll
    return bytes(data)


def headers():
    """The MS-DOS header, the PE headers and the one section's header."""
    dos = bytearray(PE_OFFSET)
    dos[0:2] = b'MZ'
    dos[0x3c:0x40] = struct.pack('<I', PE_OFFSET)
    # i386, one section, no time stamp and no symbols; the optional header
    # of PE32; relocations stripped, executable, 32-bit.
    coff = b'PE\x00\x00' + struct.pack('<HHIIIHH', 0x14c, 1, 0, 0, 0, 0xe0,
                                       0x010f)
    directories = [(0, 0)] * 16
    directories[1] = (rva(DIRECTORY), 40)  # the import directory
    directories[12] = (rva(ADDRESSES), 8)  # the import address table
    optional = struct.pack(
        '<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII',
        0x10b, 0, 0,                      # PE32, no linker version
        FILE_ALIGNMENT, 0, 0,             # code, data, uninitialised data
        rva(CODE), SECTION_RVA, SECTION_RVA + SECTION_ALIGNMENT,
        IMAGE_BASE, SECTION_ALIGNMENT, FILE_ALIGNMENT,
        4, 0, 0, 0, 4, 0,                 # OS, image, subsystem versions
        0,                                # reserved
        SECTION_RVA + SECTION_ALIGNMENT,  # size of the image
        FILE_ALIGNMENT,                   # size of the headers
        0,                                # no checksum
        2,                                # the Windows GUI subsystem
        0,                                # no DLL characteristics
        0x100000, 0x1000, 0x100000, 0x1000,  # stack and heap
        0, len(directories))
    optional += b''.join(struct.pack('<II', *d) for d in directories)
    # Code, initialised data; executable, readable and writable (the
    # loader writes the import address table).
    section_header = struct.pack('<8sIIIIIIHHI', b'.text', FILE_ALIGNMENT,
                                 SECTION_RVA, FILE_ALIGNMENT, FILE_ALIGNMENT,
                                 0, 0, 0, 0, 0xe0000060)
    data = bytes(dos) + coff + optional + section_header
    return data + bytes(FILE_ALIGNMENT - len(data))


if __name__ == '__main__':
    with open(sys.argv[1], 'wb') as out:
        out.write(headers() + section())
