#!/usr/bin/env python3
# Draws the deal pictures the local tracking service hands out, one pair per colour: the large
# picture deal-<n>.png (640 x 480, as many pixels as the detail's 314 x 224-point picture has at
# scale 2) and the small square one deal-<n>-small.png (92 x 92, a list row's 46-point picture at
# scale 2): a parcel on a soft background. Run it again after changing the templates' count or
# colours; only the standard library is needed.
import math
import struct
import zlib
from pathlib import Path

SIZES = {"": (640, 480), "-small": (92, 92)}
HUES = [
    (0.90, 0.45, 0.20), (0.25, 0.55, 0.85), (0.30, 0.65, 0.45), (0.80, 0.35, 0.45),
    (0.55, 0.40, 0.80), (0.95, 0.65, 0.20), (0.20, 0.60, 0.65), (0.60, 0.50, 0.35),
    (0.85, 0.30, 0.25), (0.35, 0.45, 0.70), (0.75, 0.55, 0.30), (0.40, 0.60, 0.30),
]


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def inside_rounded(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and left <= x <= right and top <= y <= bottom


def pixel(x, y, hue, width, height):
    light = mix(hue, (1, 1, 1), 0.82)
    lighter = mix(hue, (1, 1, 1), 0.93)
    colour = mix(lighter, light, y / height)
    # The parcel: a box with a darker lid and a tape stripe, scaled to the picture's height.
    unit = height / 240
    cx = width / 2
    left, right, top, bottom = cx - 60 * unit, cx + 60 * unit, 70 * unit, 180 * unit
    if inside_rounded(x, y, left, top, right, bottom, 8 * unit):
        colour = mix(hue, (1, 1, 1), 0.15)
        if y < top + 28 * unit:
            colour = mix(hue, (0, 0, 0), 0.12)
        if abs(x - cx) < 9 * unit:
            colour = mix(hue, (1, 1, 1), 0.65)
    # A soft shadow under it.
    elif ((x - cx) / (75 * unit)) ** 2 + ((y - 190 * unit) / (9 * unit)) ** 2 <= 1:
        colour = mix(colour, (0, 0, 0), 0.12)
    return bytes(int(round(c * 255)) for c in colour)


def png(rows, width, height):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    folder = Path(__file__).resolve().parent
    for n, hue in enumerate(HUES):
        for suffix, (width, height) in SIZES.items():
            rows = [b"".join(pixel(x + 0.5, y + 0.5, hue, width, height) for x in range(width)) for y in range(height)]
            (folder / f"deal-{n}{suffix}.png").write_bytes(png(rows, width, height))


if __name__ == "__main__":
    main()
