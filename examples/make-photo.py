#!/usr/bin/env python3
"""Draws photo.png, the sample card photo: a head-and-shoulders figure against
a soft sky, with shading and grain so that it looks like a photograph.
Only the standard library is used; the output is the same on every run."""
import math
import random
import struct
import sys
import zlib

W, H = 240, 300


def pixel(x, y, rng):
    # Sky: blue at the top, warm towards the horizon.
    t = y / H
    r, g, b = 120 + 110 * t, 160 + 60 * t, 225 - 40 * t
    # Soft light from the upper left.
    glow = math.exp(-((x - 40) ** 2 + (y - 40) ** 2) / 9000.0)
    r, g, b = r + 60 * glow, g + 50 * glow, b + 20 * glow
    # Shoulders: a dark jacket with a lit edge.
    sx = (x - W / 2) / 105.0
    shoulder = 235 + 40 * sx * sx
    if y > shoulder:
        shade = 0.55 + 0.45 * math.cos(sx * 1.3)
        r, g, b = 40 * shade + 10, 50 * shade + 12, 85 * shade + 20
    # Neck and head: skin tones with a round highlight.
    nx = (x - W / 2) / 20.0
    if 170 < y <= shoulder + 5 and abs(nx) < 1.0:
        r, g, b = 200 - 30 * abs(nx), 150 - 25 * abs(nx), 120 - 20 * abs(nx)
    hx, hy = (x - W / 2) / 55.0, (y - 120) / 70.0
    d = hx * hx + hy * hy
    if d < 1.0:
        light = 0.75 + 0.25 * (1 - d) - 0.15 * hx
        r, g, b = 225 * light, 170 * light, 135 * light
        # Hair on the upper part of the head.
        if hy < -0.35 + 0.25 * hx * hx:
            r, g, b = 70 * light, 45 * light, 30 * light
        # Eyes and mouth.
        for ex in (-0.38, 0.38):
            if (hx - ex) ** 2 / 0.02 + (hy + 0.05) ** 2 / 0.006 < 1:
                r, g, b = 40, 30, 30
        if abs(hx) < 0.3 and abs(hy - 0.45) < 0.04:
            r, g, b = 150, 70, 70
    # Vignette and film grain.
    v = 1 - 0.35 * (((x - W / 2) / W) ** 2 + ((y - H / 2) / H) ** 2)
    n = rng.gauss(0, 6)
    return tuple(max(0, min(255, int(c * v + n))) for c in (r, g, b))


def main(out):
    rng = random.Random(6200)
    rows = bytearray()
    for y in range(H):
        rows.append(0)
        for x in range(W):
            rows.extend(pixel(x, y, rng))

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "photo.png")
