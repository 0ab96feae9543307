#!/usr/bin/env python3
"""Draws the updater's icon and writes it as a Windows .ico file.

The icon holds 48x48, 32x32 and 16x16 pictures in 24-bit colour with a
transparency mask: a blue rounded tile with a white arrow pointing down into a
tray, the usual sign for "bring up to date". Only the standard library is used,
so the picture can be rebuilt anywhere:

    python3 tools/make_icon.py ui/updater.ico
"""

import struct
import sys

SIZES = (48, 32, 16)
TILE_TOP = (0x3A, 0x7B, 0xD5)     # RGB
TILE_BOTTOM = (0x1D, 0x4E, 0x9A)
EDGE = (0x12, 0x33, 0x66)
WHITE = (0xFF, 0xFF, 0xFF)


def inside_rounded_square(x, y, size, radius):
    """True when pixel centre (x, y) lies in the rounded tile."""
    cx, cy = x + 0.5, y + 0.5
    lo, hi = radius, size - radius
    nx = min(max(cx, lo), hi)
    ny = min(max(cy, lo), hi)
    return (cx - nx) ** 2 + (cy - ny) ** 2 <= radius ** 2


def in_arrow(x, y, size):
    """The arrow (shaft and head) and the tray below it, in tile coordinates."""
    u, v = (x + 0.5) / size, (y + 0.5) / size
    shaft = abs(u - 0.5) <= 0.09 and 0.16 <= v <= 0.50
    head = 0.42 <= v <= 0.68 and abs(u - 0.5) <= (0.68 - v) * 1.05
    tray_bottom = 0.74 <= v <= 0.84 and 0.20 <= u <= 0.80
    tray_sides = 0.60 <= v <= 0.84 and (0.20 <= u <= 0.29 or 0.71 <= u <= 0.80)
    return shaft or head or tray_bottom or tray_sides


def pixel(x, y, size):
    """(r, g, b, opaque) of one pixel; rows counted from the top."""
    margin = max(1, size // 16)
    inner = size - 2 * margin
    tx, ty = x - margin, y - margin
    radius = max(2.0, inner * 0.18)
    if not (0 <= tx < inner and 0 <= ty < inner) or not inside_rounded_square(tx, ty, inner, radius):
        return (0, 0, 0, False)
    if not inside_rounded_square(tx - 1, ty - 1, inner - 2, max(1.0, radius - 1)) or tx == 0 or ty == 0:
        return EDGE + (True,)
    if in_arrow(tx, ty, inner):
        return WHITE + (True,)
    t = ty / max(1, inner - 1)
    colour = tuple(round(a + (b - a) * t) for a, b in zip(TILE_TOP, TILE_BOTTOM))
    return colour + (True,)


def picture(size):
    """The DIB of one picture: header, 24-bit colour rows, 1-bit mask rows (bottom-up)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 24, 0, 0, 0, 0, 0, 0)
    colour_stride = (size * 3 + 3) & ~3
    mask_stride = ((size + 31) // 32) * 4
    colour_rows = []
    mask_rows = []
    for y in reversed(range(size)):
        row = bytearray()
        mask = bytearray(mask_stride)
        for x in range(size):
            r, g, b, opaque = pixel(x, y, size)
            row += bytes((b, g, r))
            if not opaque:
                mask[x // 8] |= 0x80 >> (x % 8)
        row += bytes(colour_stride - len(row))
        colour_rows.append(bytes(row))
        mask_rows.append(bytes(mask))
    return header + b"".join(colour_rows) + b"".join(mask_rows)


def icon_file():
    pictures = [picture(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(pictures))
    offset = 6 + 16 * len(pictures)
    for size, data in zip(SIZES, pictures):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 24, len(data), offset)
        offset += len(data)
    return out + b"".join(pictures)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUTPUT.ico")
    with open(sys.argv[1], "wb") as out:
        out.write(icon_file())


if __name__ == "__main__":
    main()
