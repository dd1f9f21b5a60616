#!/usr/bin/env python3
"""Writes ground_program_cases.inc: the expected pixels of the ground program draws (one
triangle of the 36-byte ground stream, drawn top-down into a 64 x 64 RGBA32F target), worked
out here from the ground stages' formulas: barycentric vertex colours with the fade, fog that
spares unlit tiles, and the world and view-space normals of programs 6 and 7.

Usage: ground_program_cases.py OUT_INC"""
import math
import struct
import sys

SIDE = 64
# World x and z are window x and y: clip = (x / 32 - 1, z / 32 - 1, 0).
CORNERS = [(4, 7, 4), (60, 7, 8), (10, 7, 58)]
COLOURS = [(255, 0, 0, 255), (0, 255, 0, 200), (0, 0, 255, 100)]
NORMAL = (40, 100, -30)  # int8, normalised by 127
FADE = -0.25
FOG_COLOUR = (0.25, 0.5, 0.75, 1.0)
# A view rotated 30 degrees about x (row-major rows of the 3 x 3 part).
ANGLE = math.radians(30.0)
VIEW = [[1.0, 0.0, 0.0], [0.0, math.cos(ANGLE), -math.sin(ANGLE)], [0.0, math.sin(ANGLE), math.cos(ANGLE)]]
POINTS = [(12, 10), (30, 12), (14, 40), (40, 20), (20, 25)]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def fmt(x):
    text = repr(f32(x))
    if "e" not in text and "." not in text:
        text += ".0"
    return text + "f"


def weights(px, py):
    (x0, _, y0), (x1, _, y1), (x2, _, y2) = CORNERS
    d = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)
    w1 = ((px - x0) * (y2 - y0) - (x2 - x0) * (py - y0)) / d
    w2 = ((x1 - x0) * (py - y0) - (px - x0) * (y1 - y0)) / d
    return (1 - w1 - w2, w1, w2)


def normalize(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def vertex_bytes(flags):
    out = bytearray()
    for (x, y, z), colour in zip(CORNERS, COLOURS):
        out += struct.pack("<3hH", x, y, z, 0)
        out += bytes([0, 0, 0, 0]) + struct.pack("<2H", 0, 0)
        out += struct.pack("<4b", *NORMAL, 0)
        out += bytes([8, 8, 8, 0]) + bytes(colour) + bytes([1, 0, 0, 0]) + bytes([0, 0, 0, flags])
    return out


def main():
    world_n = normalize(tuple(c / 127.0 for c in NORMAL))
    view_n = normalize(tuple(sum(VIEW[r][k] * world_n[k] for k in range(3)) for r in range(3)))
    rows = []
    for px, py in POINTS:
        w = weights(px + 0.5, py + 0.5)
        assert min(w) > 0.02, (px, py, w)
        colour = [sum(w[i] * COLOURS[i][c] / 255.0 for i in range(3)) for c in range(4)]
        faded = colour[:3] + [colour[3] + FADE]
        rows.append("    {%d, %d, {%s}, {%s}},\n" % (px, py, ", ".join(fmt(c) for c in colour),
                                                   ", ".join(fmt(c) for c in faded)))
    out = ["// Written by ground_program_cases.py; do not edit.\n",
           "constexpr int kGroundSide = %d;\n" % SIDE,
           "constexpr float kGroundFade = %s;\n" % fmt(FADE),
           "constexpr float kGroundFogColour[4] = {%s};\n" % ", ".join(fmt(c) for c in FOG_COLOUR),
           "constexpr float kGroundViewRotation[3][3] = {%s};\n" % ", ".join(
               "{%s}" % ", ".join(fmt(c) for c in row) for row in VIEW),
           "constexpr uint8_t kGroundLitVertices[] = {%s};\n" % ", ".join(str(b) for b in vertex_bytes(0)),
           "constexpr uint8_t kGroundUnlitVertices[] = {%s};\n" % ", ".join(str(b) for b in vertex_bytes(1)),
           "struct GroundPoint {\n    int x, y;\n    float colour[4], faded[4];\n};\n",
           "constexpr GroundPoint kGroundPoints[] = {\n" + "".join(rows) + "};\n",
           "constexpr float kGroundWorldNormalColour[3] = {%s};\n" % ", ".join(fmt(c * 0.5 + 0.5) for c in world_n),
           "constexpr float kGroundViewNormalColour[3] = {%s};\n" % ", ".join(fmt(c * 0.5 + 0.5) for c in view_n)]
    with open(sys.argv[1], "w") as fh:
        fh.write("".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
