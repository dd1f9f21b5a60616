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
    for t in (-1.0, 70000.0, 0.0, 65535.0, 131071.5):
        print("wrap %r %.1f" % (t, wrap(t)))


if __name__ == "__main__":
    main()
