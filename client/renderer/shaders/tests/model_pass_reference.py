#!/usr/bin/env python3
"""Expected pixels of the shadow programs' fragment stages over an N x N target, computed
without the client's code. Pixel (i, j) (bottom row j = 0) has its centre at clip
x = (i + 0.5) / N * 2 - 1, y = (j + 0.5) / N * 2 - 1.

  point N   first line: the 96 bytes of the PointLightShadowPass block (uLightViewProjTrans,
            uLightPos, uLightNearFarClip; std140, little-endian float32) in hex; then the N * N
            stored depths |uLightPos - P|^2 * uLightNearFarClip.z, P = (3x + 1, 2y - 4, 5 + x).
  normal N  the colour (n * 0.5 + 0.5, 1) of the normal n = normalize(0.3, 0.4 x, 0.8) at each pixel
            (n interpolated before normalising), N * N lines "r g b a".
  sun N     the N * N window depths (z + 1) / 2 of clip depth z = 0.5 x at w = 1.
  alpha N   the alpha test of the highlight program (1) and the KM5 normal program (2) with
            ALPHA_ENABLED, TEXTURE_ATLAS and VERTEX_COLOUR over the atlas of lit_model_cases.py
            (slot 0, cell (0, 0), texel alpha 128 / 255): lines "NAME FLAGS ALPHA THRESHOLD
            GLOBAL KEPT" with the record's flag byte (bit 3 = flag 8, bit 2 = flag 16, bit 0 =
            flag 64, as lit_model_cases.py writes them), the vertex alpha byte, the threshold and
            whether TEXTURE_ALBEDO_GLOBAL is set (those rows are the highlight program's only).
            Without flag 8 and TEXTURE_ALBEDO_GLOBAL the texel is not read: a = 1; else
            a = min(texel alpha + flag 64 + flag 16, 1); then a *= vertex alpha; kept when
            a > threshold (and the vertex alpha is not 0).
"""
import os
import struct
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

LIGHT = (0.5, -1.0, 2.0, 0.0)
CLIP = (0.1, 64.0, 1.0 / 64.0, 0.0)


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def centres(n):
    for j in range(n):
        for i in range(n):
            yield (i + 0.5) / n * 2 - 1, (j + 0.5) / n * 2 - 1


def point(n):
    matrix = [1.0 if r == c else 0.0 for c in range(4) for r in range(4)]
    block = struct.pack("<16f", *matrix) + struct.pack("<4f", *LIGHT) + struct.pack("<4f", *CLIP)
    assert len(block) == 96
    print(block.hex())
    z = f32(CLIP[2])
    for x, y in centres(n):
        p = (3 * x + 1, 2 * y - 4, 5 + x)
        d = sum((f32(LIGHT[k]) - p[k]) ** 2 for k in range(3))
        print(repr(d * z))


def normal(n):
    for x, _ in centres(n):
        v = (0.3, 0.4 * x, 0.8)
        length = sum(c * c for c in v) ** 0.5
        print(" ".join(repr(c / length * 0.5 + 0.5) for c in v) + " 1.0")


def sun(n):
    for x, _ in centres(n):
        print(repr((0.5 * x + 1) / 2))


ALPHA_CASES = [
    # name, flag byte, vertex alpha, threshold
    ("untextured", 0, 255, 0.6),
    ("flag8", 8, 255, 0.6),
    ("flag8_low_threshold", 8, 255, 0.5),
    ("flag8_flag16", 8 | 4, 255, 0.6),
    ("flag8_flag64", 8 | 1, 255, 0.6),
    ("flag16_alone", 4, 255, 0.6),
    ("flag64_alone", 1, 255, 0.6),
    ("flag8_flag16_half_vertex", 8 | 4, 128, 0.6),
    ("flag8_flag64_half_vertex", 8 | 1, 128, 0.4),
    ("zero_vertex_alpha", 0, 0, -1.0),
]
GLOBAL_CASES = [
    ("global_untextured_flags", 0, 255, 0.6),
    ("global_flag16", 4, 255, 0.6),
    ("global_flag8_low_threshold", 8, 255, 0.5),
]


def alpha(_):
    import lit_model_cases

    texel = f32(lit_model_cases.CELLS[(0, 0)][3])
    for rows, albedo_global in ((ALPHA_CASES, False), (GLOBAL_CASES, True)):
        for name, flags, vertex, threshold in rows:
            a = 1.0
            if flags & 8 or albedo_global:
                a *= min(texel + float(flags & 1 != 0) + float(flags & 4 != 0), 1.0)
            a *= vertex / 255.0
            kept = vertex != 0 and a > f32(threshold)
            print(f"{name} {flags} {vertex} {threshold!r} {int(albedo_global)} {int(kept)}")


if __name__ == "__main__":
    {"point": point, "sun": sun, "normal": normal, "alpha": alpha}[sys.argv[1]](int(sys.argv[2]))
