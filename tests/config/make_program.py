#!/usr/bin/env python3
"""Writes a file of one kind for the configure's check of the payload's
programs, made from the sample screen saver (a 32-bit Windows GUI program)
with its header fields changed, or from scratch:

    make_program.py SAMPLE KIND OUT

KIND: i386 (the sample itself), x64, arm64, arm (a 32-bit ARM one), console,
dll, native (the native subsystem), dos (an MS-DOS program: no PE header),
elf, text, empty, script, binary (bytes that begin no program); and of
icons, from the series' icon (res/setup.ico, a 32x32 and a 16x16 image):
icon-32 (its 32x32 image alone), icon-cut (its last 100 bytes cut off),
icon-large (a 256x256 PNG image and a 48x48 one besides its own), png (a
PNG picture, not an icon)."""
import struct
import sys

PE_OFFSET_AT = 0x3c


def patched(sample, machine=None, subsystem=None, characteristics=None):
    """The sample with the PE header's fields changed."""
    data = bytearray(sample)
    pe = struct.unpack_from('<I', data, PE_OFFSET_AT)[0]
    if machine is not None:
        struct.pack_into('<H', data, pe + 4, machine)
    if characteristics is not None:
        struct.pack_into('<H', data, pe + 22, characteristics)
    if subsystem is not None:
        struct.pack_into('<H', data, pe + 24 + 68, subsystem)
    return bytes(data)


def icon(images):
    """An icon file of the images [(directory entry's first 8 bytes, data)]."""
    data = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for head, image in images:
        data += head + struct.pack('<II', len(image), offset)
        offset += len(image)
    return data + b''.join(image for _, image in images)


def icon_images(ico):
    """[(directory entry's first 8 bytes, data)] of an icon file."""
    count = struct.unpack_from('<H', ico, 4)[0]
    images = []
    for index in range(count):
        entry = 6 + 16 * index
        size, offset = struct.unpack_from('<II', ico, entry + 8)
        images.append((ico[entry:entry + 8], ico[offset:offset + size]))
    return images


PNG = b'\x89PNG\r\n\x1a\n' + bytes(40)


def made(sample, kind):
    """The bytes of a file of that kind."""
    kinds = {
        'i386': lambda: sample,
        'x64': lambda: patched(sample, machine=0x8664),
        'arm64': lambda: patched(sample, machine=0xaa64),
        'arm': lambda: patched(sample, machine=0x1c4),
        'console': lambda: patched(sample, subsystem=3),
        'native': lambda: patched(sample, subsystem=1),
        'dll': lambda: patched(sample, characteristics=0x210e),
        'dos': lambda: b'MZ' + bytes(62) + b'\xb8\x00\x4c\xcd\x21',
        'elf': lambda: b'\x7fELF\x01\x01\x01' + bytes(57),
        'text': lambda: b'Night Sky: my screen saver\r\n',
        'empty': lambda: b'',
        'script': lambda: b'#!/bin/sh\necho saver\n',
        'binary': lambda: b'PK\x03\x04' + bytes(60),
        'icon-32': lambda: icon(icon_images(sample)[:1]),
        'icon-cut': lambda: sample[:-100],
        'icon-large': lambda: icon(
            [(struct.pack('<BBBBHH', 0, 0, 0, 0, 1, 32), PNG),
             (struct.pack('<BBBBHH', 48, 48, 0, 0, 1, 32), bytes(9640))]
            + icon_images(sample)),
        'png': lambda: PNG,
    }
    return kinds[kind]()


if __name__ == '__main__':
    with open(sys.argv[1], 'rb') as f:
        sample_bytes = f.read()
    with open(sys.argv[3], 'wb') as out:
        out.write(made(sample_bytes, sys.argv[2]))
