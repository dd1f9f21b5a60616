"""Expected values of the mesh part draw tests: the model vertex layout (offsets, strides and
attribute hashes) and the wrapped animation clock. One 'key value' pair a line."""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from build_expected import attribute_hash  # noqa: E402

FORMAT_BYTES = {16: 8, 26: 4, 8: 4, 12: 4}
ROWS = [(0, "aVertexPosition_BoneLabel", 16, 0, 0), (1, "aTextureUV", 26, 0, 5),
        (1, "aVertexNormal_BatchFlags", 8, 1, 3), (1, "aVertexTangent", 8, 1, 6),
        (1, "aVertexColour", 12, 1, 10), (1, "aVertexColourUnwhitenedRGB_TilePositionLevel", 12, 1, 10),
        (1, "aMaterialSettingsSlotXY_TilePositionXZ", 12, 0, 14)]


def wrap(t):
    while t < 0:
        t += 65535
    while t >= 65535:
        t -= 65535
    return t


def distance_level(n, first, base, factor):
    if n <= first:
        return 0
    for j in range(1, 10):
        if n <= base * factor ** (j - 1):
            return j
    return 10


def screen_level(size):
    return 0 if size >= 0.009 else 2 if size >= 0.00225 else 3 if size >= 0.0005625 else 4


def key(mode, k, p, program, d):
    """The queue key table, most significant field first."""
    fields = {0: [(k, 8), (d, 32), (255 - p, 8), (program, 16)], 1: [(k, 8), (0xFFFFFFFF - d, 32), (p, 8), (program, 16)],
              2: [(k, 8), (program, 16), (d, 32), (255 - p, 8)], 3: [(k, 8), (program, 16), (0xFFFFFFFF - d, 32), (p, 8)],
              4: [(d, 32), (k, 8), (255 - p, 8), (program, 16)], 5: [(0xFFFFFFFF - d, 32), (k, 8), (p, 8), (program, 16)]}
    out = 0
    for value, bits in fields[mode]:
        out = (out << bits) | value
    return out


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def fade(start, start_value, end, end_value, t):
    """The fade at time t: the start value before the start time, else the end value from the end
    time on (so a start after the end keeps the start value until the start)."""
    if t < start:
        return f32(start_value)
    if t >= end:
        return f32(end_value)
    f = f32((t - start) / (end - start))
    return f32(f32(start_value) + f32(f32(end_value) - f32(start_value)) * f)


def toward_zero(a, b):
    q = abs(a) // b
    return q if a >= 0 else -q


def footprint(x, z, w, l):
    tx = toward_zero(math.floor(x - 256 * w), 512)
    tz = toward_zero(math.floor(z - 256 * l), 512)
    return (512 * tx, 512 * tz, 512 * (w + tx) - 1, 512 * (l + tz) - 1)


def skinned_edges(size=64, scale=0.5, view_scale=0.01, shift=40.0):
    """Pixel columns of the skinned quad's left and right edges: corners at -40 and 40 (16-bit units)
    times the inverse scale, the right-hand ones moved by the bone's shift, then the view scale."""
    left = -40 * scale * view_scale
    right = (40 * scale + shift) * view_scale
    return tuple((x + 1.0) * 0.5 * size for x in (left, right))


FADES = [(1000, 0.2, 3000, 0.8, 3000), (1000, 0.2, 3000, 0.8, 1500), (1000, 0.2, 3000, 0.8, 999),
         (5000, 0.9, 2000, 0.1, 3000), (4000, -1.0, 4000, 1.0, 4000), (4000, -1.0, 4000, 1.0, 3999)]
FOOTPRINTS = [(1000.0, 3000.0, 2, 3), (-100.0, -100.0, 1, 1), (-1000.0, 700.5, 1, 2), (256.0, 511.9, 1, 1)]


def main():
    running = {0: 0, 1: 0}
    offsets, hashes = [], []
    for stream, name, fmt, normalised, usage in ROWS:
        offset = running[stream]
        offsets.append(offset)
        hashes.append(attribute_hash(stream, name, fmt, normalised, usage, offset))
        running[stream] += FORMAT_BYTES[fmt]
    print("model offsets " + ",".join(str(o) for o in offsets))
    print("model hashes " + ",".join("%08x" % h for h in hashes))
    print("model strides %d,%d" % (running[0], running[1]))
    for n in (5000.0, 8500.0, 14450.1, 1e9):
        print("s1 %.1f %d" % (n, distance_level(n, 5000.0, 8500.0, 1.7)))
        print("s2 %.1f %d" % (n, distance_level(n, 12000.0, 26400.0, 2.2)))
    for size in (0.01, 0.005, 0.001, 0.0001):
        print("screen %g %d" % (size, screen_level(size)))
    # Pass 4, priority 3, part index 20: p = (3 x 16) mod 256 | 15; depth 120, program 7.
    p = ((3 * 16) % 256) | min(20, 15)
    print("priority %d" % p)
    for mode in range(6):
        print("key %d %016x" % (mode, key(mode, 2, p, 7, 120)))
    for t in (-1.0, 70000.0, 0.0, 65535.0, 131071.5):
        print("wrap %r %.1f" % (t, wrap(t)))
    print("skinned edges %.2f %.2f" % skinned_edges())
    for args in FADES:
        print("fade %d %d %d %.9g" % (args[0], args[2], args[4], fade(*args)))
    for x, z, w, l in FOOTPRINTS:
        print("footprint %g %g %d %d %s" % (x, z, w, l, ",".join(str(v) for v in footprint(x, z, w, l))))


if __name__ == "__main__":
    main()
