#!/usr/bin/env python3
"""Draws setup.ico: a monitor whose screen shows a planet with a ring among
stars, at 32 by 32 and 16 by 16 pixels in the 16 standard colours (4 bits a
pixel). The drawing is plain arithmetic, so the file comes out the same byte
for byte on every run:  python3 res/make_icon.py res/setup.ico
With --small it draws the 16 by 16 image alone, the uninstaller's icon,
which the system enlarges where it shows a large one (the uninstaller is
started from the list of removable programs, which shows the small one):
python3 res/make_icon.py --small res/uninstall.ico"""
import struct
import sys

PALETTE = [  # the 16 standard colours, as (red, green, blue)
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, NAVY, SILVER, GRAY, RED, YELLOW, AQUA, WHITE = 0, 4, 7, 8, 9, 11, 14, 15
CLEAR = None


def draw(size):
    """Returns rows of palette indices (CLEAR where the icon is see-through)."""
    s = size / 32.0
    pixels = [[CLEAR] * size for _ in range(size)]

    def box(x0, y0, x1, y1, colour):
        for y in range(round(y0 * s), round(y1 * s)):
            for x in range(round(x0 * s), round(x1 * s)):
                pixels[y][x] = colour

    box(1, 2, 31, 25, GRAY)      # monitor case with its shadow edge
    box(1, 2, 30, 24, SILVER)
    box(3, 4, 28, 22, BLACK)     # screen bezel
    box(4, 5, 27, 21, NAVY)      # screen
    box(12, 25, 20, 28, GRAY)    # neck
    box(7, 28, 25, 30, SILVER)   # foot
    box(7, 29, 25, 30, GRAY)

    cx, cy = 15.5 * s, 13.0 * s
    for y in range(size):
        for x in range(size):
            if pixels[y][x] != NAVY:
                continue
            px, py = x + 0.5, y + 0.5
            dx, dy = (px - cx) / s, (py - cy) / s
            ring = (dx / 10.0) ** 2 + (dy / 3.2) ** 2
            if dx * dx + dy * dy <= 16.0:
                pixels[y][x] = YELLOW if dx + dy < -1.5 else RED
            if 0.75 <= ring <= 1.0 and (dy > 0 or dx * dx + dy * dy > 16.0):
                pixels[y][x] = AQUA
    for x, y in ((6, 6), (24, 7), (20, 18), (8, 18), (25, 16), (11, 7)):
        px, py = int(x * s), int(y * s)
        if pixels[py][px] == NAVY:
            pixels[py][px] = WHITE
    return pixels


def image(size):
    """One icon image: header, palette, colour bits and mask, bottom row first."""
    pixels = draw(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0,
                         0, 0, 0, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0)
                       for r, g, b in PALETTE)
    colour_row = (size * 4 + 31) // 32 * 4
    mask_row = (size + 31) // 32 * 4
    colours, mask = b'', b''
    for row in reversed(pixels):
        bits = bytearray(colour_row)
        mask_bits = bytearray(mask_row)
        for x, index in enumerate(row):
            if index is CLEAR:
                mask_bits[x // 8] |= 0x80 >> (x % 8)
                index = 0
            bits[x // 2] |= index << (4 if x % 2 == 0 else 0)
        colours += bytes(bits)
        mask += bytes(mask_bits)
    return header + palette + colours + mask


def icon_file(sizes):
    images = [image(size) for size in sizes]
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        directory += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4,
                                 len(data), offset)
        offset += len(data)
    return directory + b''.join(images)


if __name__ == '__main__':
    small = sys.argv[1:2] == ['--small']
    with open(sys.argv[-1], 'wb') as out:
        out.write(icon_file([16] if small else [32, 16]))
