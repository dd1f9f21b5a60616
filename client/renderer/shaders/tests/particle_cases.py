#!/usr/bin/env python3
"""Writes particle_cases.inc: the expected pixels of the billboard program (5) and the particle
programs (11, 12), drawn as one-pixel points into a 32 x 32 RGBA32F target with depth, worked out
here in float32 from the stage formulas. A point shows one vertex's outputs unmixed: the pixel
its window position falls in, its colour and its depth. Every position is kept away from pixel
edges (the script refuses a case within 0.1 px of one), so "at the pixel" means within 0.5 px.

Matrices are the renderer's row-vector form (translation in the last row; view z grows away
from the camera, w = z): uploaded as they are, GLSL's column-major matrix times a column vector
gives the same product.

Usage: particle_cases.py OUT_INC"""
import math
import struct
import sys

SIDE = 32
NEAR, FAR = 1.0, 200.0
COT = 2.5
CAMERA = (0.0, 0.0, -50.0)
CLEAR = (0.125, 0.25, 0.375, 1.0)
PI_GLSL = 3.14159  # MathUtils.inc

# The atlas: 8 x 8 float texels, cells of 2 x 2 of one colour (uAtlasMeta = (0, 2, 1 / 8, 0)).
ATLAS_SIDE, CELL = 8, 2
CELLS = {
    (0, 0): (0.8, 0.6, 0.4, 1.0),   # KM5 albedo
    (1, 0): (0.5, 0.9, 0.3, 0.75),  # KM5 albedo with alpha
    (2, 0): (0.6, 0.7, 0.8, 1.0),   # KM7 albedo
    (3, 0): (0.5, 0.5, 1.0, 0.5),   # KM7 second texel: emissive mask
    (0, 1): (0.2, 0.4, 0.6, 0.0),   # KM7 third texel
}
WRAP_CLAMP = 3
# Slots (column s at x = 3 s, row 0): 0 and 1 KM5 over cells (0, 0) and (1, 0); 2 KM7.
KM7_EMISSIVE_SCALE = (0x20, 0x00)  # 8192 / 65535 x 32
KM7_EMISSIVE = (200, 100, 50, 128)
VIEWPORT_MAP = (0.3, 0.55, 0.95, 1.0)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def fmt(x):
    text = repr(f32(x))
    if "e" not in text and "." not in text and "inf" not in text:
        text += ".0"
    return text + "f"


def clamp(x, lo=0.0, hi=1.0):
    return min(max(x, lo), hi)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def normalize(v):
    n = math.sqrt(dot(v, v))
    return tuple(c / n for c in v)


def settings_texels():
    rows = []
    still = (127, 255, 127, 255)
    for s, cell in ((0, (0, 0)), (1, (1, 0))):
        x = 3 * s
        rows += [(x, 0, cell[0], cell[1], 0, 0), (x + 1, 0, 1, 1, 0, WRAP_CLAMP), (x + 2, 0) + still,
                 (x, 1, 0, 0, 0, 0)]
    x = 6
    rows += [(x, 0, 2, 0, 3, 0), (x + 1, 0, 0, 1) + KM7_EMISSIVE_SCALE, (x + 2, 0, 1, 1, 1, WRAP_CLAMP),
             (x, 1) + still, (x + 2, 1) + KM7_EMISSIVE]
    return rows


def km7_settings():
    scale = (KM7_EMISSIVE_SCALE[0] * 256.0 + KM7_EMISSIVE_SCALE[1]) / 65535.0 * 32.0
    return scale, tuple(c / 255.0 for c in KM7_EMISSIVE)


def atlas_texels():
    out = []
    for y in range(ATLAS_SIDE):
        for x in range(ATLAS_SIDE):
            out.extend(CELLS.get((x // CELL, y // CELL), (0.0, 0.0, 0.0, 1.0)))
    return out


def linear_to_srgb(c):
    return max(1.055 * c ** 0.416667 - 0.055, 0.0)


# ------------------------------------------------------------------ view

VIEW = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -CAMERA[0], -CAMERA[1], -CAMERA[2], 1]
PROJ = [COT, 0, 0, 0, 0, COT, 0, 0, 0, 0, (FAR + NEAR) / (FAR - NEAR), 1, 0, 0, -2 * NEAR * FAR / (FAR - NEAR), 0]
ZBUFFER = (NEAR * FAR, NEAR - FAR, FAR, NEAR)
# The shadow pass's light projection: orthographic, view depth NEAR..FAR onto clip z 0..1 (w 1),
# which the shadow stage moves to GL's -1..1.
SHADOW_PROJ = [1 / 20.0, 0, 0, 0, 0, 1 / 20.0, 0, 0, 0, 0, 1 / (FAR - NEAR), 0, 0, 0, -NEAR / (FAR - NEAR), 1]


def row_mul(v, m):
    return tuple(sum(v[k] * m[k * 4 + c] for k in range(4)) for c in range(4))


def window(view):
    clip = row_mul(view, PROJ)
    return window_of_clip(clip)


def window_of_clip(clip):
    x, y, z, w = clip
    px, py = (x / w * 0.5 + 0.5) * SIDE, (y / w * 0.5 + 0.5) * SIDE
    for c in (px, py):
        if abs(c - math.floor(c) - 0.5) > 0.4:
            raise ValueError("a point within 0.1 px of a pixel edge: %r" % ((px, py),))
    return int(math.floor(px)), int(math.floor(py)), z / w * 0.5 + 0.5


# ------------------------------------------------------------------ fog and scattering

SUN = normalize((0.3, 0.5, -0.8))
SUN_COLOUR = (0.9, 0.8, 0.7)
AMBIENT = (0.2, 0.25, 0.3)
FOG_COLOUR = (0.3, 0.5, 0.7, 1.0)
FOG_PARAMS = (1.0 / 40.0, 60.0, 1.0, 0.0)
SCATTER_OUT = (0.3, 0.5, 0.7)
SCATTER_IN = (0.4, 0.3, 0.2)
SCATTER_TINT = (0.6, 0.7, 0.8)
SCATTER_PARAMS = (5.0, 20.0, 0.0, 0.0)  # as uploaded: density x 1000, start distance


def scattering(world, keys):
    to_vertex = tuple(p - c for p, c in zip(world[:3], CAMERA))
    distance = math.sqrt(dot(to_vertex, to_vertex))
    out_s, in_s = (1.0, 1.0, 1.0), (0.0, 0.0, 0.0)
    if 46 in keys and 28 in keys:
        d = max(0.0, distance - SCATTER_PARAMS[1])
        tint = mix(SCATTER_TINT, (1.0, 1.0, 1.0), max(0.0, dot(normalize(to_vertex), SUN)) ** 2.0)
        m = -d * SCATTER_PARAMS[0] * 0.001
        out_s = tuple(math.exp(m * a) for a in SCATTER_OUT)
        in_s = tuple(a * (1.0 - math.exp(m * k)) for a, k in zip(SCATTER_IN, tint))
    if 53 in keys:
        fog = 1.0 - clamp((FOG_PARAMS[1] - distance) * FOG_PARAMS[0])
        in_s = mix(in_s, FOG_COLOUR[:3], fog)
        out_s = tuple(c * (1.0 - fog) for c in out_s)
    return out_s, in_s


def varyings(keys):
    return (46 in keys and 28 in keys) or 53 in keys


# ------------------------------------------------------------------ program 5

def rgb_to_hsl(c):
    r, g, b = c[:3]
    mn, mx = min(r, g, b), max(r, g, b)
    d = mx - mn
    l = (mn + mx) * 0.5
    s = d / (2.0 * min(l, 1.0 - l)) if 0.0 < l < 1.0 else 0.0
    h = 0.0
    if d > 0.0:
        if mx == r and mx != g:
            h += (g - b) / d
        if mx == g and mx != b:
            h += 2.0 + (b - r) / d
        if mx == b and mx != r:
            h += 4.0 + (r - g) / d
        h *= 1.0 / 6.0
        if h < 0.0:
            h += 1.0
    return [h, s, l, c[3]]


def hsl_to_rgb(hsl):
    h, s, l = hsl[:3]
    f = (6.0 * (h - 2.0 / 3.0), 0.0, 6.0 * (1.0 - h))
    if h < 2.0 / 3.0:
        f = (0.0, 6.0 * (2.0 / 3.0 - h), 6.0 * (h - 1.0 / 3.0))
    if h < 1.0 / 3.0:
        f = (6.0 * (1.0 / 3.0 - h), 6.0 * h, 0.0)
    f = tuple(min(x, 1.0) for x in f)
    c = tuple(2.0 * s * x + (1.0 - s) for x in f)
    rgb = tuple((1.0 - l) * x + (2.0 * l - 1.0) for x in c) if l >= 0.5 else tuple(l * x for x in c)
    return list(rgb) + [hsl[3]]


MODEL = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2.0, -1.0, 3.0, 1]
# Label transforms: pairs (offset x, offset y, scale x, scale y), (angle, -, -, -).
LABEL_TRANSFORMS = [(0.0, 0.0, 1.0, 1.0), (0.0, 0.0, 0.0, 0.0)] * 10
LABEL_TRANSFORMS[4] = (0.0, 0.0, 1.0, 1.0)
LABEL_TRANSFORMS[5] = (math.pi / 2, 0.0, 0.0, 0.0)
LABEL_TRANSFORMS[6] = (1.5, -2.25, 1.5, 0.5)
LABEL_TRANSFORMS[7] = (0.3, 0.0, 0.0, 0.0)
LABEL_TRANSFORMS[18] = (-3.0, 2.0, 0.5, 2.0)
LABEL_TRANSFORMS[19] = (-0.4, 0.0, 0.0, 0.0)
LABEL_DELTAS = [(0.0, 0.0, 0.0, 0.0)] * 32
LABEL_DELTAS[3] = (0.1, -0.2, 0.05, -0.25)
LABEL_DELTAS[31] = (-0.3, 0.1, 0.2, 0.5)
LABEL_DELTAS[5] = (0.25, -0.1, 0.1, 0.0)
# Bone 55 (the last) translates by (3, 0, 0); the others are identities.
BONE_55 = (3.0, 0.0, 0.0)
FADE = -0.0625


def billboard_point(v, keys, threshold):
    """v: (x, y, z, depth offset, colour bytes, size, slot, uv, bone, label, billboard label)."""
    x, y, z, depth, colour, size, slot, uv, bone, label, blabel = v
    anchor = (x, y, z, 1.0)
    if 67 in keys and min(bone, 55) == 55:
        anchor = (x + BONE_55[0], y + BONE_55[1], z + BONE_55[2], 1.0)
    world = row_mul(anchor, MODEL)
    view = list(row_mul(world, VIEW))
    sx, sy = size
    if 68 in keys:
        L = min(blabel, 18)
        t = LABEL_TRANSFORMS[L]
        view[0] += t[0]
        view[1] += t[1]
        sx, sy = sx * t[2], sy * t[3]
        a = f32(LABEL_TRANSFORMS[L + 1][0])
        sx, sy = math.cos(a) * sx - math.sin(a) * sy, math.sin(a) * sx + math.cos(a) * sy
    n = normalize(view[:3])
    for i in range(3):
        view[i] -= n[i] * depth
    view[0] += sx
    view[1] += sy
    clip = list(row_mul(view, PROJ))
    if 77 in keys:
        clip[2] = clip[3] * f32(0.9999)
    px, py, d = window_of_clip(clip)
    albedo = [c / 255.0 for c in colour]
    if 68 in keys:
        delta = LABEL_DELTAS[min(label, 31)]
        albedo[3] = clamp(albedo[3] + delta[3])
        if 70 in keys:
            albedo = [albedo[i] + delta[i] for i in range(3)] + [albedo[3]]
        elif 69 in keys:
            hsl = rgb_to_hsl(albedo)
            hsl[0] = (hsl[0] + delta[0]) % 1.0
            hsl[1] = clamp(hsl[1] + delta[1])
            hsl[2] = clamp(hsl[2] + delta[2])
            albedo = hsl_to_rgb(hsl)
    albedo[3] += FADE
    if 55 in keys:
        texel, second = CELLS[(2, 0)], CELLS[(3, 0)]
        c = [(t * a) ** 2 for t, a in zip(texel, albedo)]
        drawn = c[3] > threshold
        scale, em = km7_settings()
        e = mix(c[:3], em[:3], em[3])
        e = tuple(k + k * scale for k in e)
        c = list(mix(c[:3], e, linear_to_srgb(second[0]))) + [c[3]]
    else:
        texel = CELLS[(0, 0) if slot == 0 else (1, 0)]
        c = [(t * a) ** 2 for t, a in zip(texel, albedo)]
        drawn = c[3] > threshold
    if varyings(keys):
        out_s, in_s = scattering(world, keys)
        c = [c[i] * out_s[i] + in_s[i] for i in range(3)] + [c[3]]
    return px, py, d, c, drawn


CORNERS = [(-1, -1), (1, -1), (1, 1), (-1, 1)]


def quad(x, y, z, depth, colour, size, slot=0, bone=0, label=0, blabel=0):
    return [(x, y, z, depth, colour, (size[0] * cx, size[1] * cy), slot, (max(cx, 0), max(cy, 0)), bone, label, blabel)
            for cx, cy in CORNERS]


def nudged(size, e):
    return (size[0] + 0.07 * e, size[1] + 0.05 * e)


BILLBOARD_CASES = [
    # name, keys, compact layout, alpha threshold, vertices of a nudge (keeping corners off pixel edges)
    ("plain", [71], 0, 0.0, lambda e: quad(-3, 2, 1, 0.0, (200, 150, 100, 255), nudged((6.3, 4.9), e))),
    ("plain compact", [71], 1, 0.0, lambda e: quad(-3, 2, 1, 0.0, (200, 150, 100, 255), nudged((6.3, 4.9), e))),
    ("depth offset", [71], 0, 0.0, lambda e: quad(-3, 2, 1, 7.0, (200, 150, 100, 255), nudged((6.3, 4.9), e))),
    ("depth offset compact", [71], 1, 0.0,
     lambda e: quad(-3, 2, 1, 7.0, (200, 150, 100, 255), nudged((6.3, 4.9), e))),
    ("rotation and rgb deltas", [68, 70, 71], 0, 0.0,
     lambda e: [(-6.3, 4.4, 0, 0.0, (200, 150, 100, 255), (6.3 + 0.07 * e, 0.0), 0, (1, 0), 0, 3, 4),
                (-6.3, 4.4, 0, 0.0, (200, 150, 100, 255), (0.0, -6.3 - 0.07 * e), 0, (0, 1), 0, 200, 4)]
     + quad(4, -5, 2, 0.0, (120, 180, 60, 230), nudged((3.7, 2.3), e), label=3, blabel=6)
     + quad(4, 7, 2, 0.0, (120, 180, 60, 230), nudged((2.7, 1.3), e), label=31, blabel=40)),
    ("hsl deltas", [68, 69, 71], 0, 0.0,
     lambda e: quad(-3, 2, 1, 0.0, (200, 150, 100, 255), nudged((6.3, 4.9), e), label=5)),
    ("bones clamped", [67, 71], 0, 0.0,
     lambda e: quad(-3, 2, 1, 0.0, (200, 150, 100, 255), nudged((4.3, 3.9), e), bone=200)),
    ("alpha test passes", [71], 0, 0.24, lambda e: quad(-3, 2, 1, 0.0, (255, 255, 255, 144), nudged((6.3, 4.9), e))),
    ("alpha test discards", [71], 0, 0.26,
     lambda e: quad(-3, 2, 1, 0.0, (255, 255, 255, 144), nudged((6.3, 4.9), e))),
    ("far plane", [71, 77], 0, 0.0, lambda e: quad(-3, 2, 1, 0.0, (200, 150, 100, 255), nudged((6.3, 4.9), e))),
    ("fog and scattering", [28, 46, 53, 71], 0, 0.0,
     lambda e: quad(-3, 2, 30, 0.0, (200, 150, 100, 255), nudged((6.3, 4.9), e))),
    ("km7 emissive", [55, 71], 0, 0.0,
     lambda e: quad(-3, 2, 1, 0.0, (200, 150, 100, 255), nudged((6.3, 4.9), e), slot=2)),
]


# ------------------------------------------------------------------ programs 11 and 12

SOFT_DEPTH_TEXEL = 0.985  # the scene depth copy, everywhere
SOFT_INV_SCALE = 0.25
CLIP_PLANE = (0.0, 1.0, 0.0, -1.0)  # y >= 1 kept


def scene_view_depth():
    return ZBUFFER[0] / (ZBUFFER[1] * f32(SOFT_DEPTH_TEXEL) + ZBUFFER[2])


def particle_point(v, keys, program):
    pos, size, colour, slot, code, uv = v
    world = (pos[0], pos[1], pos[2], 1.0)
    view = list(row_mul(world, VIEW))
    angle = f32(code * 2.0 * PI_GLSL / 256.0)
    view[0] -= size[0] * math.cos(angle)
    view[1] -= size[1] * math.sin(angle)
    clip = list(row_mul(view, SHADOW_PROJ if program == 12 else PROJ))
    if program == 12:
        clip[2] = max(-1.0, (clip[2] - 0.5) * 2.0)
    px, py, d = window_of_clip(clip)
    tint = [c / 255.0 for c in colour]
    if 7 in keys:
        tint = [c * c for c in tint[:3]] + [tint[3]]
    if program == 12:
        if not keys.get("depth textures"):
            return px, py, d, None, True
        c = [a * t for a, t in zip(tint, CELLS[(0, 0) if slot == 0 else (1, 0)])]
        return px, py, d, [1.0 - c[3]], c[3] >= 0.001
    if 55 in keys:
        texel, second = CELLS[(2, 0)], CELLS[(3, 0)]
    else:
        texel = CELLS[(0, 0) if slot == 0 else (1, 0)]
    texel = list(texel)
    if 50 in keys:
        texel[:3] = VIEWPORT_MAP[:3]
        tint[:3] = (1.0, 1.0, 1.0)
    c = [a * t for a, t in zip(tint, texel)]
    if 55 in keys:
        scale, em = km7_settings()
        e = mix(c[:3], em[:3], em[3])
        e = tuple(k + k * scale for k in e)
        c = list(mix(c[:3], e, linear_to_srgb(second[0]))) + [c[3]]
    if varyings(keys):
        out_s, in_s = scattering(world, keys)
        c = [c[i] * out_s[i] + in_s[i] for i in range(3)] + [c[3]]
    drawn = True
    if 78 in keys and dot(world, CLIP_PLANE) < 0.0:
        drawn = False
    if 92 in keys and 95 in keys:
        c[3] *= clamp((scene_view_depth() - view[2]) * SOFT_INV_SCALE)
    if c[3] <= 0.001:
        drawn = False
    return px, py, d, c, drawn


def particle(pos, size, colour=(230, 180, 90, 255), slot=0, codes=(0, 64, 128, 192)):
    return lambda e: [((pos[0] + 0.03 * e, pos[1] + 0.02 * e, pos[2]), nudged(size, e), colour, slot, code, (code // 64) % 2)
                      for code in codes]


def fixed(vertices):
    return lambda e: [((p[0] + 0.07 * e, p[1] + 0.05 * e, p[2]),) + v[1:] for v in vertices for p in [v[0]]]


SOFT_Z = scene_view_depth() + CAMERA[2]  # world z whose view depth is the scene's
PARTICLE_CASES = [
    ("rotation codes", [71], 11, particle((1.3, 2.2, 0.0), (6.2, 5.1))),
    ("rotation codes compact size", [71], 11, particle((-4.1, -3.3, 10.0), (3.3, 2.4), slot=1, codes=(0, 64, 32, 96))),
    ("fog and scattering", [28, 46, 53, 71], 11, particle((1.3, 2.2, 30.0), (6.2, 5.1))),
    ("gamma inputs", [7, 71], 11, particle((1.3, 2.2, 0.0), (6.2, 5.1), codes=(0, 64))),
    ("soft", [71, 92, 93, 95], 11, fixed(
     [((-5.3, 4.3, SOFT_Z), (0.0, 0.0), (230, 180, 90, 255), 0, 0, 0),
      ((0.3, 4.3, SOFT_Z - 0.5 / SOFT_INV_SCALE), (0.0, 0.0), (230, 180, 90, 255), 0, 0, 0),
      ((5.3, 4.3, SOFT_Z - 2.0 / SOFT_INV_SCALE), (0.0, 0.0), (230, 180, 90, 255), 0, 0, 0)])),
    ("viewport map", [50, 71, 93], 11, particle((1.3, 2.2, 0.0), (6.2, 5.1), codes=(0, 64))),
    ("clip plane", [71, 78], 11, fixed(
     [((-4.3, 3.3, 0.0), (0.0, 0.0), (230, 180, 90, 255), 0, 0, 0),
      ((4.3, -3.3, 0.0), (0.0, 0.0), (230, 180, 90, 255), 0, 0, 0)])),
    ("km7 emissive", [55, 71], 11, particle((1.3, 2.2, 0.0), (6.2, 5.1), slot=2, codes=(0, 64))),
    ("shadow transmittance", {"depth textures": True}, 12,
     lambda e: particle((1.3, 2.2, 0.0), (6.2, 5.1), colour=(255, 255, 255, 160), codes=(0, 64))(e)
     + fixed([((-6.3, -4.3, 0.0), (0.0, 0.0), (255, 255, 255, 0), 0, 0, 0)])(e)),
    ("shadow packed depth", {"depth textures": False}, 12, particle((1.3, 2.2, 0.0), (6.2, 5.1), codes=(0, 64))),
]


def pack_depth(d):
    """PackFloatToRGBA with USE_MOD_PACK."""
    shifts = (256.0 ** 3, 256.0 ** 2, 256.0, 1.0)
    c = [f32(math.fmod(f32(f32(d) * f32(s * 255.0)), 256.0) / 255.0) for s in shifts]
    mask = (0.0, 1.0 / 256.0, 1.0 / 256.0, 1.0 / 256.0)
    prev = (c[0], c[0], c[1], c[2])
    return [c[i] - prev[i] * mask[i] for i in range(4)]


def c_floats(values):
    return "{" + ", ".join(fmt(v) for v in values) + "}"


def key_list(keys):
    bits = [k for k in keys if isinstance(k, int)] if not isinstance(keys, dict) else []
    return "{" + ", ".join(str(b) for b in bits) + ("" if bits else "0") + "}", len(bits)


def unique_pixels(points, name):
    seen = set()
    for p in points:
        if p[4]:
            if (p[0], p[1]) in seen:
                raise ValueError("two drawn points on one pixel in " + name)
            seen.add((p[0], p[1]))


def settle(maker, point, name):
    """The vertices of the first nudge whose points all keep off pixel edges and off each other."""
    for e in range(60):
        vs = maker(e)
        try:
            points = [point(v) for v in vs]
            unique_pixels(points, name)
            return vs, points
        except ValueError:
            continue
    raise ValueError("no nudge keeps " + name + " off the pixel edges")


def main(out_path):
    L = ["// Generated by particle_cases.py; do not edit.", ""]
    L.append("constexpr int kPtSide = %d;" % SIDE)
    L.append("constexpr float kPtClear[4] = %s;" % c_floats(CLEAR))
    L.append("constexpr float kPtView[16] = %s;" % c_floats(VIEW))
    L.append("constexpr float kPtProjection[16] = %s;" % c_floats(PROJ))
    L.append("constexpr float kPtShadowProjection[16] = %s;" % c_floats(SHADOW_PROJ))
    vp = [sum(VIEW[r * 4 + k] * PROJ[k * 4 + c] for k in range(4)) for r in range(4) for c in range(4)]
    L.append("constexpr float kPtViewProj[16] = %s;" % c_floats(vp))
    L.append("constexpr float kPtModel[16] = %s;" % c_floats(MODEL))
    L.append("constexpr float kPtCamera[3] = %s;" % c_floats(CAMERA))
    L.append("constexpr float kPtZBuffer[4] = %s;" % c_floats(ZBUFFER))
    L.append("constexpr float kPtSun[3] = %s;" % c_floats(SUN))
    L.append("constexpr float kPtSunColour[3] = %s;" % c_floats(SUN_COLOUR))
    L.append("constexpr float kPtAmbient[3] = %s;" % c_floats(AMBIENT))
    L.append("constexpr float kPtFogColour[4] = %s;" % c_floats(FOG_COLOUR))
    L.append("constexpr float kPtFogParams[4] = %s;" % c_floats(FOG_PARAMS))
    L.append("constexpr float kPtScattering[4][4] = {%s, %s, %s, %s};" % (
        c_floats(SCATTER_OUT + (0.0,)), c_floats(SCATTER_IN + (0.0,)), c_floats(SCATTER_TINT + (0.0,)),
        c_floats(SCATTER_PARAMS)))
    L.append("constexpr float kPtFade = %s;" % fmt(FADE))
    L.append("constexpr float kPtLabelTransforms[20][4] = {%s};" % ", ".join(c_floats(t) for t in LABEL_TRANSFORMS))
    L.append("constexpr float kPtLabelDeltas[32][4] = {%s};" % ", ".join(c_floats(t) for t in LABEL_DELTAS))
    L.append("constexpr float kPtBone55[3] = %s;" % c_floats(BONE_55))
    L.append("constexpr int kPtAtlasSide = %d;" % ATLAS_SIDE)
    L.append("constexpr float kPtAtlasMeta[4] = {0.0f, %s, %s, 0.0f};" % (fmt(CELL), fmt(1.0 / ATLAS_SIDE)))
    L.append("constexpr float kPtAtlasTexels[] = %s;" % c_floats(atlas_texels()))
    rows = settings_texels()
    L.append("constexpr int kPtSettingsTexels[%d][6] = {%s};" % (
        len(rows), ", ".join("{" + ", ".join(str(v) for v in r) + "}" for r in rows)))
    L.append("constexpr float kPtViewportMap[4] = %s;" % c_floats(VIEWPORT_MAP))
    L.append("constexpr float kPtSoftDepthTexel = %s;" % fmt(SOFT_DEPTH_TEXEL))
    L.append("constexpr float kPtSoftInvScale = %s;" % fmt(SOFT_INV_SCALE))
    L.append("constexpr float kPtClipPlane[4] = %s;" % c_floats(CLIP_PLANE))
    L.append("")
    L.append("struct PtBillboardVertex { float p[4]; uint8_t colour[4]; float size[2]; uint8_t slotUV[4]; "
             "uint8_t boneLabels[3]; };")
    L.append("struct PtParticleVertex { float p[3]; float size[2]; uint8_t colour[4]; uint8_t slotRotation[4]; "
             "int16_t uv[2]; };")
    L.append("struct PtExpected { int x, y; float depth; float rgba[4]; bool drawn; };")
    L.append("struct PtCase { const char* name; uint32_t keys[6]; int keyCount; int program; int compact; "
             "float threshold; int first; int count; };")
    verts, expected, cases = [], [], []
    billboard_expected = expected
    for name, keys, compact, threshold, maker in BILLBOARD_CASES:
        vs, points = settle(maker, lambda v: billboard_point(v, keys, threshold), name)
        unique_pixels(points, name)
        kl, kn = key_list(keys)
        cases.append('{"%s", %s, %d, 5, %d, %s, %d, %d}' % (name, kl, kn, compact, fmt(threshold), len(verts), len(vs)))
        for v, (px, py, d, c, drawn) in zip(vs, points):
            x, y, z, depth, colour, size, slot, uv, bone, label, blabel = v
            verts.append("{%s, {%s}, %s, {%d, 0, %d, %d}, {%d, %d, %d}}" % (
                c_floats((x, y, z, depth)), ", ".join(str(b) for b in colour), c_floats(size), slot, uv[0], uv[1],
                bone, label, blabel))
            expected.append("{%d, %d, %s, %s, %s}" % (px, py, fmt(d), c_floats(c), "true" if drawn else "false"))
    L.append("constexpr PtBillboardVertex kPtBillboardVertices[] = {%s};" % ",\n    ".join(verts))
    L.append("constexpr PtExpected kPtBillboardExpected[] = {%s};" % ",\n    ".join(billboard_expected))
    pverts, expected = [], []
    for name, keys, program, maker in PARTICLE_CASES:
        vs, points = settle(maker, lambda v: particle_point(v, keys, program), name)
        unique_pixels(points, name)
        kl, kn = key_list(keys)
        depth_textures = isinstance(keys, dict) and keys.get("depth textures")
        cases.append('{"%s", %s, %d, %d, %d, 0.0f, %d, %d}' % (name, kl, kn, program,
                                                              1 if depth_textures else 0, len(pverts), len(vs)))
        for v, (px, py, d, c, drawn) in zip(vs, points):
            pos, size, colour, slot, code, uv = v
            if c is None:
                c = pack_depth(d)
            elif len(c) == 1:
                c = [c[0], 0.0, 0.0, 0.0]
            pverts.append("{%s, %s, {%s}, {%d, 0, %d, 0}, {%d, %d}}" % (
                c_floats(pos), c_floats(size), ", ".join(str(b) for b in colour), slot, code, uv, uv))
            expected.append("{%d, %d, %s, %s, %s}" % (px, py, fmt(d), c_floats(c), "true" if drawn else "false"))
    L.append("constexpr PtParticleVertex kPtParticleVertices[] = {%s};" % ",\n    ".join(pverts))
    L.append("constexpr PtExpected kPtParticleExpected[] = {%s};" % ",\n    ".join(expected))
    L.append("constexpr PtCase kPtCases[] = {%s};" % ",\n    ".join(cases))
    L.append("")
    with open(out_path, "w") as o:
        o.write("\n".join(L))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "particle_cases.inc")
