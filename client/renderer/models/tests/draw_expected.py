"""Expected values of the mesh part draw tests: the model vertex layout (offsets, strides and
attribute hashes) and the wrapped animation clock. One 'key value' pair a line."""
import os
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


if __name__ == "__main__":
    main()
