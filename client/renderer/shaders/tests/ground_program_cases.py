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


# The atlas: 8 x 8 float texels, cells of 2 texels (uAtlasMeta = (0, 2, 1 / 8, 0)); layers 1 to 3
# are one-colour textures of one cell at cells (0, 0), (1, 0), (2, 0); the settings slots 0, 1, 2
# point at them. Each vertex carries the full weight of one layer; every vertex is white.
ATLAS_SIDE, CELL = 8, 2
LAYER_TEXELS = [(0.8, 0.3, 0.1, 0.6), (0.2, 0.6, 0.9, 1.0), (0.5, 0.5, 0.25, 1.0)]
# Per-layer property bytes: high nibble the blend towards grey, low nibble the brightness step.
LAYER_PROPS = [0x00, 0xF0, 0x05]
GREY = 0.580392
GRID = 64.0


# Cell (3, 0): a texture of two texel columns, A then B, for the tiling scale.
STRIPES = [(0.9, 0.1, 0.2, 1.0), (0.1, 0.8, 0.3, 1.0)]
REPEAT_GRID = 16.0
REPEAT_POINTS = [(10, 12), (20, 10), (28, 20), (34, 12), (42, 14), (13, 30), (20, 36), (44, 10)]


def atlas_texels():
    out = []
    for y in range(ATLAS_SIDE):
        for x in range(ATLAS_SIDE):
            cell = x // CELL if y < CELL else 4
            if cell == 3:
                out.extend(STRIPES[x % 2])
            else:
                out.extend(LAYER_TEXELS[cell] if cell < 3 else (0.0, 0.0, 0.0, 1.0))
    return out


def settings_texels():
    # (x, y, r, g, b, a) bytes: t00 = cells of textures 1 and 2, t10 = their sizes in cells.
    rows = []
    for k in range(4):
        rows.append((3 * k, 0, k, 0, 0, 0))
        rows.append((3 * k + 1, 0, 1, 1, 0, 0))
    return rows


# Flag byte of the specular-mask case: layers 1 and 3 mask their specular by their alpha.
MASK_FLAGS = 2 | 8


def atlas_vertex_bytes(flags=0):
    out = bytearray()
    for k, (x, y, z) in enumerate(CORNERS):
        weight = [0, 0, 0, 0]
        weight[k] = 1
        out += struct.pack("<3hH", x, y, z, 0)
        out += bytes([0, 0, 1, 0]) + struct.pack("<2H", 2, 0)
        out += struct.pack("<4b", *NORMAL, 0)
        out += bytes([8, 8, 8, 0]) + bytes([255, 255, 255, 255]) + bytes(weight) + bytes(LAYER_PROPS + [flags])
    return out


def repeat_vertex_bytes(scale):
    out = bytearray()
    for x, y, z in CORNERS:
        out += struct.pack("<3hH", x, y, z, 0)
        out += bytes([3, 0, 0, 0]) + struct.pack("<2H", 0, 0)
        out += struct.pack("<4b", *NORMAL, 0)
        out += bytes([scale, scale, scale, 0]) + bytes([255] * 4) + bytes([1, 0, 0, 0]) + bytes(4)
    return out


def repeat_colour(x, scale):
    uv = math.fmod((x + 0.5) * 8.0 / (scale * REPEAT_GRID), 1.0)
    column = int(uv * 2.0)
    assert abs(uv * 2.0 - round(uv * 2.0)) > 0.05, (x, scale)
    return [STRIPES[column][c] ** 2.2 for c in range(3)] + [1.0]


def layer_alpha(k):
    return LAYER_TEXELS[k][3] * (1.0 + (LAYER_PROPS[k] % 16) / 15.0)


def specular_view(px, py):
    w = weights(px + 0.5, py + 0.5)
    bits = [(MASK_FLAGS >> (k + 1)) & 1 for k in range(3)]
    specular = sum(layer_alpha(k) * w[k] * bits[k] for k in range(3))
    v = max(0.0, (1.0 + specular * 4.0 - 0.5) / 4.0)
    return [v, v, v, 1.0]


def layer_colour(k):
    b = LAYER_PROPS[k]
    lo, hi = b % 16, (b - b % 16) / 255.0
    tint = [(1.0 + (GREY - 1.0) * hi) * (1.0 + lo / 15.0) for _ in range(3)]
    return [LAYER_TEXELS[k][c] ** 2.2 * tint[c] for c in range(3)]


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
    blend_rows = []
    for px, py in POINTS:
        w = weights(px + 0.5, py + 0.5)
        colour = [sum(w[k] * layer_colour(k)[c] for k in range(3)) for c in range(3)] + [1.0]
        blend_rows.append("{%d, %d, {%s}}" % (px, py, ", ".join(fmt(c) for c in colour)))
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
           "constexpr int kAtlasSide = %d;\nconstexpr float kAtlasMeta[4] = {0.0f, %s, %s, 0.0f};\n" % (
               ATLAS_SIDE, fmt(CELL), fmt(1.0 / ATLAS_SIDE)),
           "constexpr float kGroundGridSize = %s;\n" % fmt(GRID),
           "constexpr float kAtlasTexels[] = {%s};\n" % ", ".join(fmt(c) for c in atlas_texels()),
           "constexpr int kSettingsTexels[][6] = {%s};\n" % ", ".join(
               "{%s}" % ", ".join(str(v) for v in row) for row in settings_texels()),
           "constexpr uint8_t kGroundAtlasVertices[] = {%s};\n" % ", ".join(str(b) for b in atlas_vertex_bytes()),
           "struct BlendPoint {\n    int x, y;\n    float colour[4];\n};\n",
           "constexpr BlendPoint kBlendPoints[] = {%s};\n" % ", ".join(blend_rows),
           "constexpr uint8_t kGroundMaskVertices[] = {%s};\n" % ", ".join(
               str(b) for b in atlas_vertex_bytes(MASK_FLAGS)),
           "constexpr BlendPoint kSpecularPoints[] = {%s};\n" % ", ".join(
               "{%d, %d, {%s}}" % (x, y, ", ".join(fmt(c) for c in specular_view(x, y))) for x, y in POINTS),
           "constexpr float kRepeatGridSize = %s;\n" % fmt(REPEAT_GRID),
           "constexpr uint8_t kRepeat8Vertices[] = {%s};\n" % ", ".join(str(b) for b in repeat_vertex_bytes(8)),
           "constexpr uint8_t kRepeat16Vertices[] = {%s};\n" % ", ".join(str(b) for b in repeat_vertex_bytes(16)),
           "struct RepeatPoint {\n    int x, y;\n    float at8[4], at16[4];\n};\n",
           "constexpr RepeatPoint kRepeatPoints[] = {%s};\n" % ", ".join(
               "{%d, %d, {%s}, {%s}}" % (x, y, ", ".join(fmt(c) for c in repeat_colour(x, 8)),
                                         ", ".join(fmt(c) for c in repeat_colour(x, 16)))
               for x, y in REPEAT_POINTS if min(weights(x + 0.5, y + 0.5)) > 0.02),
           "constexpr float kGroundWorldNormalColour[3] = {%s};\n" % ", ".join(fmt(c * 0.5 + 0.5) for c in world_n),
           "constexpr float kGroundViewNormalColour[3] = {%s};\n" % ", ".join(fmt(c * 0.5 + 0.5) for c in view_n)]
    with open(sys.argv[1], "w") as fh:
        fh.write("".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
