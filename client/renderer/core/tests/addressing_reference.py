# Addressing reference: prints one line per case, written from the world's rules (units of 1/512
# tile, squares of 64 tiles, level << 28 | x << 14 | z, groups x | z << 7, rotations of a chunk).
import math


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


for x in (0, 511, 512, 32767, 32768, 65535, 65536, 1000000):
    print("split", x, x >> 15, (x >> 9) & 63, x & 0x7FFF)
for x in (-1, -32768, -40000, 5, 32768, 70000):
    sq = trunc_div(x, 32768)
    print("height", x, sq, x - sq * 32768)
for p in (-1.5, -513.0, 0.0, 511.9, 512.0, 32767.5, 32768.0, 100000.25):
    tile = trunc_div(math.trunc(p), 512)
    print("entity", p, tile >> 6, tile & 63)
for level, tx, tz in ((3, 16383, 16383), (1, 0, 0), (0, 5, 9), (2, 8191, 1)):
    print("pack", level, tx, tz, (level << 28) | (tx << 14) | tz)
for x, z in ((3, 5), (0, 0), (127, 127), (50, 50)):
    print("group", x, z, x | (z << 7))
for x, z in ((2, 1), (0, 0), (100, 60)):
    print("node", x, z, x << 15, 0, z << 15)
rot = {0: lambda t, o: (t, o), 1: lambda t, o: (o, 7 - t), 2: lambda t, o: (7 - t, 7 - o),
       3: lambda t, o: (7 - o, t)}
for sx, sz, r, cx, cz in ((0, 0, 1, 0, 0), (0, 0, 2, 0, 0), (0, 0, 3, 0, 0), (9, 17, 0, 5, 6),
                          (3, 6, 1, 2, 7), (14, 4, 3, 7, 0), (63, 62, 2, 1, 1)):
    f, s = rot[r](sx % 8, sz % 8)
    tx, tz = cx * 8 + f, cz * 8 + s
    print("remap", sx, sz, r, cx, cz, tx, tz, tx * 512 + 256, tz * 512 + 256)
