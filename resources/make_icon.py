#!/usr/bin/env python3
"""Writes Quillbox.ico: the program's icon in 16, 32 and 48 pixels, 32-bit with alpha.

The picture is drawn here, pixel by pixel: a dark rounded square with a blue ring and a
drive-shaped bar across it. Run it again after changing the drawing:
    python3 resources/make_icon.py resources/Quillbox.ico
"""
import math
import struct
import sys

SIZES = (16, 32, 48)
BODY = (38, 40, 46)
RING = (0, 159, 232)
BAR = (235, 238, 242)


def coverage(inside, x, y, samples=4):
    """Share of the pixel (x, y) that the shape covers, by supersampling."""
    hits = 0
    for sy in range(samples):
        for sx in range(samples):
            if inside(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def draw(size):
    """Rows of (r, g, b, a) from the top, each channel 0-255."""
    s = float(size)
    radius = s * 0.22

    def rounded(px, py):
        cx = min(max(px, radius), s - radius)
        cy = min(max(py, radius), s - radius)
        return (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2

    def ring(px, py):
        d = math.hypot(px - s / 2, py - s / 2)
        return s * 0.24 <= d <= s * 0.36

    def bar(px, py):
        return s * 0.18 <= px <= s * 0.82 and s * 0.46 <= py <= s * 0.58

    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            alpha = coverage(rounded, x, y)
            colour = BODY
            for shape, fill in ((ring, RING), (bar, BAR)):
                share = coverage(shape, x, y)
                colour = tuple(round(c * (1 - share) + f * share) for c, f in zip(colour, fill))
            row.append(colour + (round(alpha * 255),))
        rows.append(row)
    return rows


def dib(size, rows):
    """An icon image: BITMAPINFOHEADER (double height), bottom-up BGRA pixels, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def main(path):
    images = [dib(size, draw(size)) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "Quillbox.ico")
