#!/usr/bin/env python3
"""Level 0 of image 0 of a texture file as RGBA8, decoded here from the container and block
formats (DXT1, DXT5, ETC2 individual mode with EAC alpha, raw RGBA8), independently of the
client.

    texture_expect.py FILE dds|ktx|raw

prints "W H" and the texels in hex, row by row from the top."""
import struct
import sys


def c565(v):
    r, g, b = (v >> 11) & 31, (v >> 5) & 63, v & 31
    return [(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)]


def colour_block(blk, four_always):
    c0, c1, idx = struct.unpack("<HHI", blk)
    p0, p1 = c565(c0), c565(c1)
    if c0 > c1 or four_always:
        pal = [p0 + [255], p1 + [255], [(2 * a + b) // 3 for a, b in zip(p0, p1)] + [255],
               [(a + 2 * b) // 3 for a, b in zip(p0, p1)] + [255]]
    else:
        pal = [p0 + [255], p1 + [255], [(a + b) // 2 for a, b in zip(p0, p1)] + [255], [0, 0, 0, 0]]
    return [[list(pal[(idx >> (2 * (4 * y + x))) & 3]) for x in range(4)] for y in range(4)]


def dxt5_block(blk):
    a0, a1 = blk[0], blk[1]
    bits = int.from_bytes(blk[2:8], "little")
    if a0 > a1:
        al = [a0, a1] + [((7 - i) * a0 + i * a1) // 7 for i in range(1, 7)]
    else:
        al = [a0, a1] + [((5 - i) * a0 + i * a1) // 5 for i in range(1, 5)] + [0, 255]
    px = colour_block(blk[8:16], True)
    for y in range(4):
        for x in range(4):
            px[y][x][3] = al[(bits >> (3 * (4 * y + x))) & 7]
    return px


ETC_TABLES = [[2, 8], [5, 17], [9, 29], [13, 42], [18, 60], [24, 80], [33, 106], [47, 183]]
EAC_TABLES = [[-3, -6, -9, -15, 2, 5, 8, 14], [-3, -7, -10, -13, 2, 6, 9, 12], [-2, -5, -8, -13, 1, 4, 7, 12],
              [-2, -4, -6, -13, 1, 3, 5, 12], [-3, -6, -8, -12, 2, 5, 7, 11], [-3, -7, -9, -11, 2, 6, 8, 10],
              [-4, -7, -8, -11, 3, 6, 7, 10], [-3, -5, -8, -11, 2, 4, 7, 10], [-2, -6, -8, -10, 1, 5, 7, 9],
              [-2, -5, -8, -10, 1, 4, 7, 9], [-2, -4, -8, -10, 1, 3, 7, 9], [-2, -5, -7, -10, 1, 4, 6, 9],
              [-3, -4, -7, -10, 2, 3, 6, 9], [-1, -2, -3, -10, 0, 1, 2, 9], [-4, -6, -8, -9, 3, 5, 7, 8],
              [-3, -5, -7, -9, 2, 4, 6, 8]]


def clamp(v):
    return max(0, min(255, v))


def etc2_block(blk):
    alpha = blk[0:8]
    base, mult, table = alpha[0], alpha[1] >> 4, alpha[1] & 15
    abits = int.from_bytes(alpha[2:8], "big")
    col = int.from_bytes(blk[8:16], "big")
    if (col >> 33) & 1:
        raise SystemExit("differential mode is not written by the packer")
    flip = (col >> 32) & 1
    halves = [[((col >> s) & 15) * 17 for s in (60, 52, 44)], [((col >> s) & 15) * 17 for s in (56, 48, 40)]]
    cws = [(col >> 37) & 7, (col >> 34) & 7]
    px = [[None] * 4 for _ in range(4)]
    for x in range(4):
        for y in range(4):
            i = x * 4 + y
            half = (y >= 2) if flip else (x >= 2)
            msb, lsb = (col >> (16 + i)) & 1, (col >> i) & 1
            a, b = ETC_TABLES[cws[half]]
            mod = [a, b, -a, -b][msb * 2 + lsb]
            rgb = [clamp(c + mod) for c in halves[half]]
            ai = (abits >> (45 - 3 * i)) & 7
            av = base if mult == 0 else clamp(base + EAC_TABLES[table][ai] * mult)
            px[y][x] = rgb + [av]
    return px


def blocks(data, w, h, size, decode):
    out = [[None] * w for _ in range(h)]
    bw = max(1, (w + 3) // 4)
    for by in range((h + 3) // 4):
        for bx in range(bw):
            at = (by * bw + bx) * size
            px = decode(data[at:at + size])
            for y in range(4):
                for x in range(4):
                    if by * 4 + y < h and bx * 4 + x < w:
                        out[by * 4 + y][bx * 4 + x] = px[y][x]
    return out


def main():
    b = open(sys.argv[1], "rb").read()
    kind = sys.argv[2]
    if kind == "dds":
        dds = b[5:]
        h, w = struct.unpack("<II", dds[12:20])
        four = dds[84:88]
        data = dds[128:]
        img = blocks(data, w, h, 8, lambda k: colour_block(k, False)) if four == b"DXT1" else blocks(
            data, w, h, 16, dxt5_block)
    elif kind == "ktx":
        ktx = b[5:]
        w, h = struct.unpack("<II", ktx[36:44])
        kv = struct.unpack("<I", ktx[60:64])[0]
        data = ktx[64 + kv + 4:]
        img = blocks(data, w, h, 16, etc2_block)
    else:
        w, h = struct.unpack(">II", b[1:9])
        t = b[9:]
        img = [[list(t[(y * w + x) * 4:(y * w + x) * 4 + 4]) for x in range(w)] for y in range(h)]
    print(w, h)
    print("".join("%02x%02x%02x%02x" % tuple(p) for row in img for p in row))


main()
