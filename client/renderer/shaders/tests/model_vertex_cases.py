#!/usr/bin/env python3
"""Writes model_vertex_cases.inc: the expected results of the model vertex-stage draws (a quad
in both vertex streams on a 64 x 32 target), worked out here from the vertex stages' formulas:
pixel boxes of projected corners, label colour deltas, pushed and shadow depths, world
positions and the normal of a bone whose 3 x 3 diagonal is zero.

Usage: model_vertex_cases.py OUT_INC"""
import colorsys
import math
import sys

W, H = 64, 32
SCALE = 0.5
# Quantised corners (int16) and the model translation.
CORNERS = [(-100, -60, 20), (100, -60, 20), (100, 60, 20), (-100, 60, 20)]
MODEL_T = (10.0, 5.0, 0.0)
# Orthographic view-projection: clip = (x / 100, y / 50, z / 100, 1).
VP = (0.01, 0.02, 0.01)


def project(p):
    return (p[0] * VP[0], p[1] * VP[1], p[2] * VP[2])


def world(q, bone_t=(0.0, 0.0, 0.0)):
    return tuple(q[i] * SCALE + bone_t[i] + MODEL_T[i] for i in range(3))


def to_pixels(ndc):
    return ((ndc[0] * 0.5 + 0.5) * W, (ndc[1] * 0.5 + 0.5) * H)


def box(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return (min(xs), min(ys), max(xs), max(ys))


def plain_box(bone_t=(0.0, 0.0, 0.0)):
    return box([to_pixels(project(world(c, bone_t))) for c in CORNERS])


def offset_along_normal(wp, n, pixels):
    """The outline push of a clip position along the screen direction of the normal."""
    clip = project(wp)
    if pixels <= 0:
        return clip
    ndc = [clip[0], clip[1]]
    p0 = to_pixels(ndc)
    q = project(tuple(wp[i] - n[i] for i in range(3)))
    p1 = to_pixels(q)
    d = (p0[0] - p1[0], p0[1] - p1[1])
    length = math.hypot(*d)
    if length > 0:
        ndc[0] += d[0] / length * pixels / W
        ndc[1] += d[1] / length * pixels / H
    return (ndc[0], ndc[1], q[2])


def outline_box(pixels):
    points = []
    for c in CORNERS:
        n = (math.copysign(1, c[0]), math.copysign(1, c[1]), 0.0)
        s = math.sqrt(2.0)
        points.append(to_pixels(offset_along_normal(world(c), (n[0] / s, n[1] / s, 0.0), pixels)))
    return box(points)


def u8(v):
    return v / 255.0


COLOUR = (200, 100, 50, 128)
UNWHITENED = (60, 120, 180, 7)
FADE = 0.1


def clamp(x, a=0.0, b=1.0):
    return min(max(x, a), b)


def label_rgb(delta):
    rgb = [u8(c) for c in UNWHITENED[:3]]
    a = clamp(u8(COLOUR[3]) + FADE + delta[3])
    return [rgb[i] + delta[i] for i in range(3)] + [a]


def label_hsl(delta):
    r, g, b = (u8(c) for c in UNWHITENED[:3])
    h, l, s = colorsys.rgb_to_hls(r, g, b)
    h = (h + delta[0]) % 1.0
    s = clamp(s + delta[1])
    l = clamp(l + delta[2])
    a = clamp(u8(COLOUR[3]) + FADE + delta[3])
    return list(colorsys.hls_to_rgb(h, l, s)) + [a]


def window_depth(z_ndc):
    return z_ndc * 0.5 + 0.5


def shadow_depth(z_clip, clamp_near):
    z = (z_clip - 0.5) * 2.0
    if clamp_near:
        z = max(-1.0, z)
    return window_depth(z)


RGB_DELTA = (0.1, -0.2, 0.3, -0.3)
HSL_DELTA = (0.9, 0.3, -0.1, -0.3)


def zero_diagonal_bone_normal():
    """A bone mapping x to z and y to x has a zero diagonal: the normal matrix gets 1 in its
    first two diagonal entries (columns (1, 0, 1), (1, 1, 0), (0, 1, 0))."""
    n = (76 / 127.0, 0.0, 102 / 127.0)
    cols = [(1.0, 0.0, 1.0), (1.0, 1.0, 0.0), (0.0, 1.0, 0.0)]
    v = [sum(cols[j][i] * n[j] for j in range(3)) for i in range(3)]
    length = math.sqrt(sum(c * c for c in v))
    return [c / length for c in v]


PROBE = (35, 17)
FOG_COLOUR = (0.2, 0.4, 0.6)


def fog_150():
    """Fog through the vertex varyings, camera 150 in front of the quad's centre (every corner
    at the same distance), band (1 / 100, 200): (out rgb, in rgb)."""
    c = world(CORNERS[0])
    centre = (MODEL_T[0], MODEL_T[1], c[2])
    camera = (centre[0], centre[1], centre[2] - 150.0)
    d = math.sqrt(sum((c[i] - camera[i]) ** 2 for i in range(3)))
    f = 1.0 - clamp((200.0 - d) * 0.01)
    return [1.0 - f] * 3 + [f * k for k in FOG_COLOUR]


def world_pos_at(pixel):
    """vWorldPos at a pixel centre: the scaled model position there plus the world matrix's
    translation (1, 2, 3)."""
    x = ((pixel[0] + 0.5) / W - 0.5) * 2.0 / VP[0] - MODEL_T[0]
    y = ((pixel[1] + 0.5) / H - 0.5) * 2.0 / VP[1] - MODEL_T[1]
    return [x + 1.0, y + 2.0, CORNERS[0][2] * SCALE + 3.0]


def main():
    out = ["// Written by model_vertex_cases.py from the vertex stages' formulas; do not edit.", ""]

    def arr(name, values):
        def lit(v):
            t = "%.9g" % v
            return t + ("f" if ("." in t or "e" in t) else ".0f")
        out.append("constexpr float %s[] = {%s};" % (name, ", ".join(lit(v) for v in values)))

    arr("kPlainBox", plain_box())
    arr("kBone55Box", plain_box((-20.0, 10.0, 0.0)))
    arr("kOutline3Box", outline_box(3.0))
    arr("kLabelRGB", label_rgb(RGB_DELTA))
    arr("kLabelHSL", label_hsl(HSL_DELTA))
    arr("kPlainDepth", [window_depth(project(world(CORNERS[0]))[2])])
    arr("kPushedDepth", [window_depth(0.9999)])
    # Shadow model matrices put clip z at 10 * 0.05 + offset.
    arr("kShadowDepths", [shadow_depth(0.5 + 0.2, True), shadow_depth(0.5 - 0.4, True), shadow_depth(0.5 - 0.6, True)])
    # Point-light shadow: the world matrix translates by (1, 2, 3).
    arr("kWorldPosAtProbe", world_pos_at(PROBE))
    arr("kFog150", fog_150())
    arr("kZeroDiagonalNormal", zero_diagonal_bone_normal())
    open(sys.argv[1], "w").write("\n".join(out) + "\n")


main()
