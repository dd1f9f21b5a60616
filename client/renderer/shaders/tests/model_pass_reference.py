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
  stipple N the normal program's dithered discards over an N x N target for a quad with the tilted
            normal TILTED (int8; the view is unrotated, so its colour is the normalised normal
            x 0.5 + 0.5): first line the colour, then per case and pixel "CASE X Y K" with K = 1
            kept, 0 discarded, 2 either (the noise within 2e-3 of the value). The noise is
            fract(52.9829 fract(0.0671106 x + 0.00583715 y)) at the pixel centre, at most 0.999.
            stipple: the clip-plane fade at view depth 100 with near 1, far 150 and the near
            and far parameters (0, 50) and (80, 60): f = clamp((100 - (1 + 0)) / 50, 0, 1) x
            clamp(1 - (100 - (150 - 80)) / 60, 0, 1) = 0.5; kept when f exceeds the noise (the
            fragment's alpha does not enter).
            cutout: at view depth 100 with the cut-out at depth 0, centre (0, 0), start 0.3 and
            range factor 2: v = 0.8 (1 - clamp((|2 uv - 1| - 0.3) 2, 0, 1)); discarded when v^2
            exceeds the noise.
"""
import math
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


TILTED = (40, 30, -110)


def noise(x, y):
    t = f32(f32(f32(0.0671106) * f32(x)) + f32(f32(0.00583715) * f32(y)))
    u = f32(f32(52.9829) * f32(t - math.floor(t)))
    return min(max(f32(u - math.floor(u)), 0.0), f32(0.999))


def stipple(n):
    length = math.sqrt(sum((c / 127.0) ** 2 for c in TILTED))
    print(" ".join(repr(c / 127.0 / length * 0.5 + 0.5) for c in TILTED) + " 1.0")

    def mark(value, threshold, kept_when_above):
        if abs(value - threshold) < 2e-3:
            return 2
        return int((value > threshold) == kept_when_above)

    for j in range(n):
        for i in range(n):
            x, y = i + 0.5, j + 0.5
            g = noise(x, y)
            near = min(max((100.0 - (1.0 + 0.0)) / 50.0, 0.0), 1.0)
            far = min(max(1.0 - (100.0 - (150.0 - 80.0)) / 60.0, 0.0), 1.0)
            print(f"stipple {i} {j} {mark(near * far, g, True)}")
            uv = (x / n * 2 - 1, y / n * 2 - 1)
            o = min(max((math.hypot(*uv) - 0.3) * 2.0, 0.0), 1.0)
            v = 0.8 * (1 - o)
            print(f"cutout {i} {j} {mark(v * v, g, False)}")


if __name__ == "__main__":
    {"point": point, "sun": sun, "normal": normal, "alpha": alpha, "stipple": stipple}[sys.argv[1]](int(sys.argv[2]))
