#!/usr/bin/env python3
"""Expected values of the occlusion passes, computed without the client's code.

  downsample   a 192 x 108 depth image (GL row order, bottom row first) on the first line,
               then one line per occlusion-grid cell in read-back order (row r = image row
               107 - r, column c):  r c n  hi lo [hi lo]  grid [grid]
               with the n candidate depths of the cell packed as program 24 packs them (high and
               low byte, as round(255 x)) and the grid value each decodes to.
  quad Z       the window depth of clip-space depth Z at w = 1 with the depth range 0 to 1.
  maxdepth     lines "minx miny minz maxx maxy maxz m0..m15 expected" of boxes and view
               matrices with the largest of 0 and the corners' m[2] x + m[6] y + m[10] z + m[14].

Program 24 reads the depth at its own texture coordinate u = (i + 0.5) / 96 and at u + 1/192;
u * 192 falls on a texel boundary (2i + 1 and 2i + 2), where nearest sampling may take either
neighbour: both are listed. Depths are clamped to [0, 0.999999] and packed as
(fract(d) - fract(255 d) / 255, fract(255 d)) in float32; the grid reads 1 - (hi / 254 + lo / (254 x 255)).
"""
import math
import random
import struct
import sys

W, H = 192, 108


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def fract(x):
    return f32(x - math.floor(x))


def depth(x, y):
    if y >= 104:
        return 1.0
    if y >= 100:
        return 0.0
    if y >= 54:
        return 0.25 if x < 96 else 0.75  # a step half-way across
    return f32(0.05 + 0.9 * x / 191.0 + 0.0005 * y)  # a ramp


def pack(d):
    d = min(max(d, 0.0), f32(0.999999))
    lo = fract(f32(255.0) * d)
    hi = f32(fract(d) - f32(lo / 255.0))
    return int(round(hi * 255.0)), int(round(lo * 255.0))


def grid_value(hi, lo):
    return 1.0 - (hi / 254.0 + lo / (254.0 * 255.0))


def downsample():
    print(" ".join(repr(f32(depth(x, y))) for y in range(H) for x in range(W)))
    for r in range(H):
        y = H - 1 - r
        for i in range(W // 2):
            for columns, c in (((2 * i, 2 * i + 1), 2 * i), ((2 * i + 1, min(2 * i + 2, W - 1)), 2 * i + 1)):
                candidates = sorted({pack(depth(x, y)) for x in columns})
                fields = [str(r), str(c), str(len(candidates))]
                fields += [f"{hi} {lo}" for hi, lo in candidates]
                fields += [repr(grid_value(hi, lo)) for hi, lo in candidates]
                print(" ".join(fields))


def maxdepth():
    rng = random.Random(131)
    boxes = []
    # A camera at the origin looking along +z: a box in front, one straddling, one wholly behind.
    eye = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]
    boxes.append(([-1, -1, 4, 1, 1, 9], eye))
    boxes.append(([-1, -1, -3, 1, 1, 2], eye))
    boxes.append(([-1, -1, -9, 1, 1, -4], eye))
    for _ in range(5):
        yaw = rng.uniform(0, 2 * math.pi)
        c, s = math.cos(yaw), math.sin(yaw)
        t = [rng.uniform(-30, 30) for _ in range(3)]
        # Column-major storage: element m[4 * column + row].
        m = [c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, t[0], t[1], t[2], 1]
        lo = [rng.uniform(-20, 20) for _ in range(3)]
        hi = [v + rng.uniform(0.5, 10) for v in lo]
        boxes.append((lo + hi, [f32(v) for v in m]))
    for b, m in boxes:
        best = 0.0
        for k in range(8):
            x = b[3] if k & 1 else b[0]
            y = b[4] if k & 2 else b[1]
            z = b[5] if k & 4 else b[2]
            best = max(best, m[2] * x + m[6] * y + m[10] * z + m[14])
        print(" ".join(repr(float(v)) for v in b + m + [best]))


def quad(z):
    print(repr(f32((f32(z) / 1.0 + 1.0) * 0.5)))


if __name__ == "__main__":
    if sys.argv[1] == "quad":
        quad(float(sys.argv[2]))
    else:
        {"downsample": downsample, "maxdepth": maxdepth}[sys.argv[1]]()
