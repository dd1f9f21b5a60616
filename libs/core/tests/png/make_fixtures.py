#!/usr/bin/env python3
"""Writes the PNG fixtures of image_test.cpp with zlib (independent of libpng).

The pixel patterns are restated in image_test.cpp; run from this folder to regenerate."""
import struct
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, depth, colour, rows_fn, interlace=0, extra=b""):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    raw = b""
    if interlace == 0:
        for y in range(height):
            raw += b"\x00" + rows_fn(list(range(width)), y)
    else:
        # Adam7: (x start, y start, x step, y step) per pass.
        passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
        for x0, y0, dx, dy in passes:
            xs = list(range(x0, width, dx))
            if not xs:
                continue
            for y in range(y0, height, dy):
                raw += b"\x00" + rows_fn(xs, y)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def grey1_row(xs, y):
    bits = [1 if (x + y) % 3 == 0 else 0 for x in xs]
    out = bytearray()
    for i in range(0, len(bits), 8):
        byte = 0
        for j, b in enumerate(bits[i:i + 8]):
            byte |= b << (7 - j)
        out.append(byte)
    return bytes(out)


PALETTE = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (0, 0, 0)]
TRNS = [0, 128, 255]


def palette_row(xs, y):
    return bytes((x + 2 * y) % 4 for x in xs)


def rgba16_row(xs, y):
    out = b""
    for x in xs:
        for c in range(4):
            out += struct.pack(">H", (((x * 64 + y * 16 + c * 40) & 0xFF) << 8) | 0xAB)
    return out


def rgb_row(xs, y):
    return b"".join(bytes(((x * 23) & 255, (y * 37) & 255, (x * y * 5) & 255)) for x in xs)


plte = chunk(b"PLTE", b"".join(bytes(c) for c in PALETTE))
files = {
    "grey1.png": png(10, 3, 1, 0, grey1_row),
    "palette_trns.png": png(5, 2, 8, 3, palette_row, extra=plte + chunk(b"tRNS", bytes(TRNS))),
    "palette.png": png(5, 2, 8, 3, palette_row, extra=plte),
    "rgba16.png": png(3, 2, 16, 6, rgba16_row),
    "rgb.png": png(11, 7, 8, 2, rgb_row),
    "rgb_interlaced.png": png(11, 7, 8, 2, rgb_row, interlace=1),
}
for name, data in files.items():
    with open(name, "wb") as f:
        f.write(data)
