#!/usr/bin/env python3
"""Expected values of the world view's frame, written from the formulas of its description.

projection HALF_FOV ASPECT NEAR FAR: the 16 elements row by row, f = 1 / tan(halfFov / 2),
  (0,0) = f / aspect, (1,1) = f, (2,2) = (far + near) / (far - near), (2,3) = 1,
  (3,2) = -2 near far / (far - near), all other 0.
fade D...: clamp((7600 - round(clamp(d, 1860, 7600))) / 5740, 0, 1) per distance, rounding
  half away from zero.
wave MS: sin((ms mod 360000000) * 0.0027777778) * 25.
shadowfar FAR VIEW(16) [MINX MINY MINZ MAXX MAXY MAXZ WORLD(16)]...: each object's box corners
  taken through its world matrix (row vectors, translation in elements 12 to 14) into a world
  box, the union of those, its corners through the view matrix; the larger of FAR and the
  greatest view-space z.
cutoutdepth VIEW(16) MINX MINY MINZ MAXX MAXY MAXZ: the greatest view-space z of the box's
  corners.
Values are printed with 9 significant digits, one per line."""
import math
import struct
import sys


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def round_half_away(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)


def projection(half_fov, aspect, near, far):
    f = 1.0 / math.tan(half_fov * 0.5)
    m = [0.0] * 16
    m[0] = f / aspect
    m[5] = f
    m[10] = (far + near) / (far - near)
    m[11] = 1.0
    m[14] = -2.0 * near * far / (far - near)
    return m


def fade(d):
    c = round_half_away(min(max(d, 1860.0), 7600.0))
    return min(max((7600.0 - c) / 5740.0, 0.0), 1.0)


def wave(ms):
    return math.sin((ms % 360000000) * 0.0027777778) * 25.0


def transform(p, m):
    return [p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c] for c in range(3)]


def corners(lo, hi):
    return [[hi[0] if i & 1 else lo[0], hi[1] if i & 2 else lo[1], hi[2] if i & 4 else lo[2]] for i in range(8)]


def shadow_far(far, view, objects):
    lo = [math.inf] * 3
    hi = [-math.inf] * 3
    for box, world in objects:
        for p in corners(box[0:3], box[3:6]):
            q = transform(p, world)
            lo = [min(a, b) for a, b in zip(lo, q)]
            hi = [max(a, b) for a, b in zip(hi, q)]
    if not objects:
        return far
    return max(far, max(transform(p, view)[2] for p in corners(lo, hi)))


def main(argv):
    if argv[0] == "projection":
        values = projection(*[float(a) for a in argv[1:5]])
    elif argv[0] == "fade":
        values = [fade(float(a)) for a in argv[1:]]
    elif argv[0] == "wave":
        values = [wave(int(a)) for a in argv[1:]]
    elif argv[0] == "shadowfar":
        numbers = [float(a) for a in argv[1:]]
        far, view, rest = numbers[0], numbers[1:17], numbers[17:]
        objects = [(rest[i:i + 6], rest[i + 6:i + 22]) for i in range(0, len(rest), 22)]
        values = [shadow_far(far, view, objects)]
    elif argv[0] == "cutoutdepth":
        numbers = [float(a) for a in argv[1:]]
        view, box = numbers[0:16], numbers[16:22]
        values = [max(transform(p, view)[2] for p in corners(box[0:3], box[3:6]))]
    else:
        raise SystemExit("usage: projection H A N F | fade D... | wave MS... | shadowfar FAR VIEW OBJECTS...")
    for v in values:
        print(f"{v:.9g}")


if __name__ == "__main__":
    main(sys.argv[1:])
