#!/usr/bin/env python3
"""Writes shading_includes_cases.inc: inputs and expected values of the shading-include tests
(shadow filters tap by tap, fog, depth, stipple, noise, normals and the lighting terms), worked
out here in float32 from the formulas of the shading includes' description, not from the GLSL.

Usage: shading_includes_cases.py OUT_INC"""
import math
import struct
import sys


def f(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def clamp(x, a, b):
    return min(max(x, a), b)


def smoothstep(a, b, x):
    t = clamp(f((x - a) / (b - a)), 0.0, 1.0)
    return f(t * t * (3.0 - 2.0 * t))


def fract(x):
    return f(x - math.floor(x))


# ---------------------------------------------------------------- shadow maps
N = 16
T = f(1.0 / N)


def depth_level(x, y):
    return (x * 7 + y * 11) % 16


def depth_of(x, y):
    """The D32F map: level k holds (k + 0.5) / 16."""
    return f((depth_level(x, y) + 0.5) / 16.0)


def packed_byte(x, y):
    return depth_level(x, y) * 16 + 8


def packed_of(x, y):
    """The RGBA8 map holds (0, 0, 0, byte): it unpacks to byte / 255."""
    return f(packed_byte(x, y) / 255.0)


def translucency_of(x, y):
    if (x + 2 * y) % 5 != 0:
        return 1.0
    return f(((x * 3 + y) % 8) / 8.0)


MAP = {"size": N, "extents": (0.0, 0.0, 1.0, 1.0)}


def texel(u, size=None):
    size = size or MAP["size"]
    return clamp(int(math.floor(f(u) * size)), 0, size - 1)


class Caps:
    def __init__(self, max_offset, vendor_zero):
        self.max_offset = max_offset
        self.vendor_zero = vendor_zero


def stored(kind, u, v):
    x, y = texel(u), texel(v)
    return depth_of(x % 16, y % 16) if kind == 0 else packed_of(x, y)


EDGE_TAPS = []


def compare(kind, u, v, z):
    for w in (u, v):
        r = f(w * MAP["size"]) % 1.0
        if min(r, 1.0 - r) < 0.05:
            EDGE_TAPS.append(w)
    return 1.0 if stored(kind, u, v) >= z else 0.0


def tap(caps, kind, c, x, y, fx, fy):
    t = f(1.0 / MAP["size"])
    e = MAP["extents"]
    r = max(abs(x), abs(y), 1)
    if caps.max_offset >= r and not caps.vendor_zero:
        return compare(kind, f(c[0] + x * t), f(c[1] + y * t), c[2])
    u = f(c[0] + f(f(x + fx) * t))
    v = f(c[1] + f(f(y + fy) * t))
    u = clamp(u, f(e[0] + 0.5 * t), f(e[2] - 0.5 * t))
    v = clamp(v, f(e[1] + 0.5 * t), f(e[3] - 0.5 * t))
    return compare(kind, u, v, c[2])


def box_start(caps, c, shift, border):
    t = f(1.0 / MAP["size"])
    e = MAP["extents"]
    u, v = c[0], c[1]
    if shift and caps.max_offset > 1:
        u, v = f(u + 0.5 * t), f(v + 0.5 * t)
    u = clamp(u, f(e[0] + border * t), f(e[2] - border * t))
    v = clamp(v, f(e[1] + border * t), f(e[3] - border * t))
    return (u, v, c[2])


def grid(lo, hi):
    return [(x, y) for y in range(lo, hi + 1) for x in range(lo, hi + 1)]


CORNERS = [(-2, -2), (-2, 1), (1, -2), (1, 1)]


def filt(name, caps, kind, c):
    if name == "1x1":
        return compare(kind, c[0], c[1], c[2])
    if name == "2x2":
        s = box_start(caps, c, True, 1.5)
        return f(sum(tap(caps, kind, s, x, y, 0.0, 0.0) for x, y in grid(-1, 0)) * 0.25)
    if name == "4x4approx":
        s = box_start(caps, c, True, 2.5)
        total = sum(tap(caps, kind, s, x, y, 0.5, 0.5) for x, y in CORNERS)
        if total == 0.0 or total >= 3.9:
            return f(total * 0.25)
        total += sum(tap(caps, kind, s, x, y, 0.5, 0.5) for x, y in grid(-2, 1) if (x, y) not in CORNERS)
        return f(total * 0.0625)
    if name == "4x4":
        s = box_start(caps, c, False, 5.0)
        return f(sum(tap(caps, kind, s, x, y, 0.0, 0.0) for x, y in grid(-2, 1)) * 0.0625)
    if name == "8x8":
        s = box_start(caps, c, False, 5.0)
        return smoothstep(2.0, 58.0, sum(tap(caps, kind, s, x, y, 0.0, 0.0) for x, y in grid(-4, 3)))
    if name == "disk":
        return f(sum(tap(caps, kind, c, 0, 0, dx, dy) for dx, dy in DISK) * 0.125)
    if name == "exp":
        return f(math.exp(100.0 * f(compare(kind, c[0], c[1], c[2]) - c[2])))
    raise ValueError(name)


DISK = [(0.0, 0.0), (0.527837, -0.085868), (-0.040088, 0.536087), (-0.670445, -0.179949),
        (-0.419418, -0.616039), (0.440453, -0.639399), (-0.757088, 0.349334), (0.574619, 0.685879)]
DISK = [(f(a), f(b)) for a, b in DISK]

FILTERS = ["1x1", "2x2", "4x4approx", "4x4", "8x8", "disk", "exp"]
CAPS = [Caps(7, False), Caps(0, False), Caps(1, False), Caps(7, True)]
# Texel (i, j) plus a quarter texel, so every tap lies well inside a texel.
POINTS = [(5, 5), (6, 9), (7, 7), (8, 5), (9, 10), (10, 6), (6, 6), (10, 10)]
RECEIVERS = [4, 8, 11]  # receiver depth k / 16


def translucency_tap(uv, x, y, fx, fy):
    u = f(uv[0] + f(f(x + fx) * T))
    v = f(uv[1] + f(f(y + fy) * T))
    return translucency_of(texel(u), texel(v))


def translucency_filter(name, uv):
    if name == "2x2":
        return min([1.0] + [translucency_tap(uv, x, y, 0.0, 0.0) for x, y in grid(-1, 0)])
    border = 2.5 if name == "4x4approx" else 5.0
    uv = (clamp(uv[0], f(border * T), f(1 - border * T)), clamp(uv[1], f(border * T), f(1 - border * T)))
    if name == "4x4approx":
        m = min([1.0] + [translucency_tap(uv, x, y, 0.5, 0.5) for x, y in CORNERS])
        if m < 1.0:
            return m
        return min([m] + [translucency_tap(uv, x, y, 0.5, 0.5) for x, y in grid(-2, 1) if (x, y) not in CORNERS])
    return min([1.0] + [translucency_tap(uv, x, y, 0.0, 0.0) for x, y in grid(-2, 1)])


# ---------------------------------------------------------------- sunlight attenuation
SUN_MAP = 64
SUN_COUNT_CASES = [4, 2]


def cascade_cell(i):
    return (0.5 * (i % 2), 0.5 * (i // 2))


def cascade_reach(i):
    return f(2.0 ** i)


def cascade_scale(i):
    return (f(0.2 / cascade_reach(i)), f(0.2 / cascade_reach(i)), 1.0, 1.0)


def cascade_offset(i):
    cu, cv = cascade_cell(i)
    return (f(cu + 0.25), f(cv + 0.25), 0.5, 0.0)


def cascade_coords(i, p):
    s, o = cascade_scale(i), cascade_offset(i)
    return [f(f(p[k] * s[k]) + o[k]) for k in range(4)]


def min_extents(i):
    t = f(1.0 / SUN_MAP)
    cu, cv = cascade_cell(i)
    return (f(cu + t), f(cv + t), f(cu + 0.5 - t), f(cv + 0.5 - t))


def max_extents(i):
    cu, cv = cascade_cell(i)
    return (cu, cv, cu + 0.5, cv + 0.5)


FADE = (50.0, 100.0, f(1.0 / 50.0))
LOW_QUALITY_DEPTH = 40.0
STRENGTH = 0.8


def sun_block(count):
    """The SunlightShadows block image, 164 floats in std140 order."""
    b = [0.0] * 164
    b[0:4] = [10.0, 20.0, 40.0, 80.0]
    b[4:8] = [f(1.0 / SUN_MAP), 0.0, STRENGTH, float(count)]
    b[8:12] = [FADE[0], FADE[1], FADE[2], 0.0]
    for i in range(4):
        b[12 + 4 * i:16 + 4 * i] = list(cascade_scale(i))
        b[28 + 4 * i:32 + 4 * i] = list(cascade_offset(i))
        s, o = cascade_scale(i), cascade_offset(i)
        m = [s[0], 0, 0, 0, 0, s[1], 0, 0, 0, 0, s[2], 0, o[0], o[1], o[2], 1.0]  # columns
        b[44 + 16 * i:60 + 16 * i] = m
        r = cascade_reach(i)
        b[108 + 4 * i:112 + 4 * i] = [0.0, 0.0, 0.0, f(r * r)]
        b[124 + 4 * i:128 + 4 * i] = list(min_extents(i))
        b[140 + 4 * i:144 + 4 * i] = list(max_extents(i))
    b[156:160] = [1.0, 1.0 if count >= 2 else 0.0, 1.0 if count >= 3 else 0.0, 1.0 if count >= 4 else 0.0]
    b[163] = LOW_QUALITY_DEPTH
    return [f(x) for x in b]


def sun_atten(quality, count, p, view_depth, strength):
    caps = Caps(7, False)
    sphere = quality in ("LOW", "MED")
    if sphere:
        d2 = f(p[0] * p[0] + p[1] * p[1] + p[2] * p[2])
        cascade = next((i for i in range(4) if d2 < f(cascade_reach(i) ** 2)), 4)
    else:
        cascade = 4
        for i in range(4):
            c = cascade_coords(i, p)
            e = min_extents(i)
            if not (0.0 <= c[2] <= 1.0):
                continue
            if i in (0, 3):
                ok = min(c[0], c[1]) >= e[0] and max(c[0], c[1]) <= e[2]
            else:
                ok = e[0] <= c[0] <= e[2] and e[1] <= c[1] <= e[3]
            if ok:
                cascade = i
                break
    if cascade >= count:
        return cascade, 1.0
    c = cascade_coords(cascade, p)
    MAP["size"] = SUN_MAP
    MAP["extents"] = max_extents(cascade) if sphere else min_extents(cascade)
    near = {"LOW": "2x2", "MED": "4x4approx", "HIGH": "4x4", "ULTRA": "4x4"}[quality]
    name = near if (quality != "LOW" and view_depth < LOW_QUALITY_DEPTH) else "2x2"
    a = filt(name, caps, 0, (c[0], c[1], c[2]))
    MAP["size"] = N
    MAP["extents"] = (0.0, 0.0, 1.0, 1.0)
    a = min(1.0, f(a + f(1.0 - f(STRENGTH * strength))))
    if sphere:
        t = clamp(f((view_depth - FADE[0]) * FADE[2]), 0.0, 1.0)
    else:
        t = smoothstep(FADE[0], FADE[1], view_depth)
    return cascade, f(a + f(t * f(1.0 - a)))


def sun_point(cascade, tx, ty, k):
    """A world point whose cascade coordinates lie a quarter into texel (tx, ty) of the map."""
    s, o = cascade_scale(cascade), cascade_offset(cascade)
    u = f((tx + 0.25) / SUN_MAP)
    v = f((ty + 0.25) / SUN_MAP)
    return [f((u - o[0]) / s[0]), f((v - o[1]) / s[1]), f(k / 16.0 - 0.5), 1.0]


# ---------------------------------------------------------------- material settings
ATLAS_META_Y = 4.0


def put16(texels, key, ch, v):
    texels[key][ch] = v >> 8
    texels[key][ch + 1] = v & 255


def encode_standard(slot, r):
    c, row = slot
    t = {(3 * c + i, 4 * row + j): [0, 0, 0, 0] for i in range(3) for j in range(4)}
    at = lambda i, j: (3 * c + i, 4 * row + j)
    x1, y1, x2, y2 = r["cells"]
    t[at(0, 0)] = [x1 & 255, y1 & 255, x2 & 255, y2 & 255]
    bits = sum(((v >> 8) & 1) << k for k, v in enumerate(r["cells"]))
    t[at(1, 0)] = [r["sizes"][0], r["sizes"][1], bits, r["wrap"]]
    put16(t, at(2, 0), 0, r["speed"][0])
    put16(t, at(2, 0), 2, r["speed"][1])
    put16(t, at(0, 1), 0, r["specular"])
    put16(t, at(0, 1), 2, r["normal"])
    t[at(1, 1)] = list(r["refraction"])
    put16(t, at(2, 1), 0, r["viewport"][0])
    put16(t, at(2, 1), 2, r["viewport"][1])
    put16(t, at(0, 2), 0, r["viewport"][2])
    put16(t, at(0, 2), 2, r["viewport"][3])
    return t


def encode_km7(slot, r):
    c, row = slot
    t = {(3 * c + i, 4 * row + j): [0, 0, 0, 0] for i in range(3) for j in range(4)}
    at = lambda i, j: (3 * c + i, 4 * row + j)
    cells = r["cells"]
    t[at(0, 0)] = [v & 255 for v in cells[:4]]
    t[at(1, 0)] = [cells[4] & 255, cells[5] & 255, 0, 0]
    put16(t, at(1, 0), 2, r["emissive"])
    t[at(2, 0)] = list(r["sizes"]) + [r["wrap"]]
    put16(t, at(0, 1), 0, r["speed"][0])
    put16(t, at(0, 1), 2, r["speed"][1])
    put16(t, at(1, 1), 0, r["specular"])
    put16(t, at(1, 1), 2, r["normal"])
    t[at(2, 1)] = list(r["emissiveColour"])
    t[at(0, 2)] = list(r["refraction"])
    bits = sum(((v >> 8) & 1) << k for k, v in enumerate(cells))
    t[at(1, 2)] = [r["nonMetal"], 0, 0, bits]
    put16(t, at(1, 2), 1, r["fresnel"])
    put16(t, at(2, 2), 0, r["viewport"][0])
    put16(t, at(2, 2), 2, r["viewport"][1])
    put16(t, at(0, 3), 0, r["viewport"][2])
    put16(t, at(0, 3), 2, r["viewport"][3])
    return t


def speed(v, dead):
    v = float(v - 32767)
    if dead and abs(v) < 1.5:
        v = 0.0
    return f(v * f(2.0 / 32767.0))


def refraction(b):
    return [f(b[0] / 255.0), f(f(f(b[1] / 255.0) * 2.0) + 1.0), f(f((b[2] * 256 + b[3]) / 65535.0) * 10.0),
            f(b[3] / 255.0)]


def decode_standard(r):
    x1, y1, x2, y2 = r["cells"]
    return [[x1, y1, f(r["sizes"][0] * ATLAS_META_Y), r["wrap"]],
            [x2, y2, f(r["sizes"][1] * ATLAS_META_Y), f(r["specular"] / 255.0)],
            [speed(r["speed"][0], True), speed(r["speed"][1], True), f(f(f(r["normal"] / 255.0) * 0.1) - 8.0), 0.0],
            refraction(r["refraction"]),
            [speed(v, True) for v in r["viewport"]]]


def decode_km7(r):
    c = r["cells"]
    s = r["sizes"]
    return [[c[0], c[1], f(s[0] * ATLAS_META_Y), r["wrap"]],
            [c[2], c[3], f(s[1] * ATLAS_META_Y), f(f(r["specular"] / 65535.0) * 8192.0)],
            [c[4], c[5], f(s[2] * ATLAS_META_Y), f(f(f(r["normal"] / 255.0) * 0.1) - 8.0)],
            [speed(r["speed"][0], False), speed(r["speed"][1], False), f(f(r["emissive"] / 65535.0) * 32.0),
             f(r["nonMetal"] / 255.0)],
            [f(v / 255.0) for v in r["emissiveColour"]],
            refraction(r["refraction"]),
            [f(f(r["fresnel"] / 65535.0) * 10.0), 0.0, 0.0, 0.0],
            [speed(v, True) for v in r["viewport"]]]


STANDARD_RECORDS = [
    ((2, 0), dict(cells=(300, 7, 511, 0), sizes=(4, 16), wrap=9, speed=(32766, 32768), specular=40000,
                  normal=12345, refraction=(10, 200, 77, 250), viewport=(32767, 32768, 40000, 1000))),
    ((1, 1), dict(cells=(1, 2, 3, 258), sizes=(255, 1), wrap=255, speed=(33767, 12767), specular=0,
                  normal=65535, refraction=(0, 0, 0, 0), viewport=(65535, 0, 32769, 32765))),
    ((41, 31), dict(cells=(44, 300, 12, 400), sizes=(8, 8), wrap=3, speed=(32767, 40000), specular=255,
                    normal=20480, refraction=(255, 255, 255, 255), viewport=(30000, 35000, 32767, 32770))),
]
KM7_RECORDS = [
    ((2, 0), dict(cells=(300, 7, 511, 0, 260, 33), sizes=(4, 16, 32), wrap=9, speed=(32768, 32766), specular=40000,
                  normal=12345, emissive=65535, emissiveColour=(10, 20, 30, 40), refraction=(10, 200, 77, 250),
                  nonMetal=10, fresnel=30000, viewport=(32767, 32768, 40000, 1000))),
    ((1, 1), dict(cells=(1, 2, 3, 258, 5, 6), sizes=(255, 1, 2), wrap=255, speed=(33767, 12767), specular=1,
                  normal=65535, emissive=1000, emissiveColour=(255, 0, 128, 255), refraction=(0, 0, 0, 0),
                  nonMetal=255, fresnel=65535, viewport=(65535, 0, 32769, 32765))),
    ((41, 31), dict(cells=(44, 300, 12, 400, 500, 256), sizes=(8, 8, 8), wrap=3, speed=(32767, 40000), specular=255,
                    normal=20480, emissive=0, emissiveColour=(1, 2, 3, 4), refraction=(255, 255, 255, 255),
                    nonMetal=128, fresnel=1, viewport=(30000, 35000, 32767, 32770))),
]


# ---------------------------------------------------------------- caustics and volumetrics
def caustic_map(x, y):
    return f((x + 4 * y + 1) / 16.0)


def caustics(world, shadow, normal, overwater, fade=(0.0, 2.0)):
    s = 0.0
    if world[1] <= 0.0:
        s = 1.0 if shadow >= 1.0 else 0.0
    elif overwater:
        s = f(clamp(-normal[1], 0.0, 1.0) * f(1.0 - smoothstep(fade[0], fade[1], world[1])))
    else:
        return 0.0
    if s <= 0.0:
        return 0.0
    # The caustics view maps world (x, z) to clip (x, z) with w = 1.
    c = [f(world[0] / 2.0), f(world[2] / 2.0)]
    e = [smoothstep(0.4, 0.5, abs(v)) for v in c]
    c = [f(v + 0.5) for v in c]
    s = f(s * max(0.0, f(1.0 - f(e[0] + e[1]))))
    if s <= 0.0:
        return 0.0
    tx, ty = [clamp(int(math.floor(v * 4)), 0, 3) for v in c]
    total = 4.0 * caustic_map(tx, ty)
    for j in (-1, 0, 1):
        for i in (-1, 0, 1):
            total += caustic_map(clamp(tx + i, 0, 3), clamp(ty + j, 0, 3))
    return f(f(total * s) / 12.0)


CAUSTIC_CASES = [
    # world position, shadow, normal y, overwater
    ((-0.25, 0.0, -0.25), 1.0, 1.0, 0),   # at the plane: underwater
    ((0.25, -1.0, 0.75), 1.0, 1.0, 0),
    ((0.25, -1.0, 0.25), 0.5, 1.0, 0),    # shadowed below the water
    ((0.9, -1.0, 0.25), 1.0, 1.0, 0),     # half way through the edge fade
    ((0.95, -1.0, 0.95), 1.0, 1.0, 0),    # both fades: gone
    ((0.25, 1.0, 0.25), 1.0, -1.0, 0),    # above the plane without CAUSTICS_OVERWATER
    ((0.25, 1.0, 0.25), 1.0, -1.0, 1),
    ((0.25, 0.5, 0.25), 1.0, -0.5, 1),
]

VOLUME_PARAMS = (0.1, 0.05, 0.0, 2.0)
MIE = (1.0, 1.5, 0.5, 0.3)
VOLUME_FADE_END = 2.0


def volume_shadow(p, lit_map):
    """ShadowSample over the 4-cascade block with the identity light view."""
    q = p + [1.0]
    for i in range(4):
        c = cascade_coords(i, q)
        e = min_extents(i)
        if not (0.0 <= c[2] <= 1.0):
            continue
        if i in (0, 3):
            ok = min(c[0], c[1]) >= e[0] and max(c[0], c[1]) <= e[2]
        else:
            ok = e[0] <= c[0] <= e[2] and e[1] <= c[1] <= e[3]
        if ok:
            return 1.0 if (1.0 if lit_map else 0.0) >= c[2] else 0.0
    return 1.0


def scattered_in_ray(steps, d, distance, dither, lit_map, params=VOLUME_PARAMS, sun=(0.0, 1.0, 0.0)):
    max_dist = f(VOLUME_FADE_END * 1.4)
    m = min(max_dist, distance)
    end = [f(d[k] * m) for k in range(3)]
    depth = 0.0
    step = f(1.0 / steps)
    t = f(dither * step)
    step_len = f(m * step)
    lit = unlit = 0.0
    for _ in range(steps):
        p = [f(end[k] * t) for k in range(3)]
        sh = volume_shadow(p, lit_map)
        A = f(2.0 * step_len)
        W = f(params[0] * A)
        depth = f(depth + f(params[1] * A))
        lit = f(lit + f(f(W * f(math.exp(-depth))) * sh))
        unlit = f(unlit + f(f(W * f(math.exp(-depth))) * f(1.0 - sh)))
        t = f(t + step)
    if distance > max_dist:
        A = f(distance - max_dist)
        depth = f(depth + f(params[1] * A))
        lit = f(lit + f(f(params[0] * A) * f(math.exp(-depth))))
    total = f(lit + unlit)
    if total > 0.0:
        r = f(math.pow(f(lit / total), params[3]))
        lit = f(total * r)
        unlit = f(total * f(1.0 - r))
        cos = dot(d, list(sun))
        lit = f(lit * f(f(MIE[3] * MIE[0]) / f(math.pow(f(MIE[1] - f(MIE[2] * cos)), 1.5))))
    return [lit, depth, unlit, 1.0]


VOLUME_CASES = [
    # direction, distance, lit map, zero scattering
    ((1.0, 0.0, 0.0), 2.0, 1, 0),
    ((1.0, 0.0, 0.0), 2.0, 0, 0),
    ((0.6, 0.8, 0.0), 6.0, 1, 0),
    ((0.6, 0.8, 0.0), 6.0, 0, 0),
    ((0.0, 0.0, 1.0), 2.0, 1, 1),
]


# ---------------------------------------------------------------- depth reconstruction
def mat_mul(a, b):
    """Column-major 4 x 4 products, as GLSL multiplies."""
    return [f(sum(a[k * 4 + r] * b[c * 4 + k] for k in range(4))) for c in range(4) for r in range(4)]


def mat_vec(m, v):
    return [f(sum(m[k * 4 + r] * v[k] for k in range(4))) for r in range(4)]


def inverse(m):
    a = [[m[c * 4 + r] for c in range(4)] + [1.0 if r == k else 0.0 for k in range(4)] for r in range(4)]
    for c in range(4):
        p = max(range(c, 4), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        d = a[c][c]
        a[c] = [x / d for x in a[c]]
        for r in range(4):
            if r != c:
                k = a[r][c]
                a[r] = [a[r][i] - k * a[c][i] for i in range(8)]
    return [f(a[r][4 + c]) for c in range(4) for r in range(4)]


PROJECTION = [f(1.5), 0, 0, 0, 0, f(2.0), 0, 0, 0, 0, f(-1.0002), -1.0, 0, 0, f(-0.20002), 0]
VIEW = [1, 0, 0, 0, 0, f(0.8), f(-0.6), 0, 0, f(0.6), f(0.8), 0, f(-1.0), f(-2.0), f(-3.0), 1]
WORLD_POINTS = [(0.5, 1.0, -4.0), (-2.0, 0.25, -9.0), (3.0, -1.0, -20.0)]


# ---------------------------------------------------------------- normal-map frames
def cross3(a, b):
    return [f(a[1] * b[2] - a[2] * b[1]), f(a[2] * b[0] - a[0] * b[2]), f(a[0] * b[1] - a[1] * b[0])]


def add3(*vs):
    return [f(sum(v[k] for v in vs)) for k in range(3)]


def scale3(v, k):
    return [f(x * k) for x in v]


def unpack_normal(t):
    a, b, c = t
    n = [f(f(v * f(255.0 / 127.0)) - f(1.00787)) for v in (c, a, b)]
    return [n[0], -n[1], n[2]]


def cotangent_frame(n, N, dpdx, dpdy, duvdx, duvdy):
    A = cross3(N, dpdx)
    C = cross3(dpdy, N)
    T = add3(scale3(C, duvdx[0]), scale3(A, duvdy[0]))
    B = add3(scale3(C, duvdx[1]), scale3(A, duvdy[1]))
    m = max(dot(T, T), dot(B, B))
    k = f(1.0 / math.sqrt(m))
    T, B = scale3(T, k), scale3(B, k)
    return normalize(add3(scale3(T, n[0]), scale3(B, n[1]), scale3(N, n[2])))


def tangent_frame(n, N, tangent):
    B = scale3(cross3(N, tangent[:3]), tangent[3])
    return normalize(add3(scale3(tangent[:3], n[0]), scale3(B, n[1]), scale3(N, n[2])))


# A tilted quad under an orthographic view: position and texture coordinate are affine in the
# window position, P = P0 + x * dPdx + y * dPdy, so their derivatives are these constants.
TILTED = dict(N=[0.0, f(0.8), f(0.6)], dpdx=[0.01, 0.0, 0.0], dpdy=[0.0, 0.006, -0.008],
              duvdx=[0.02, 0.005], duvdy=[-0.004, 0.03])
NORMAL_TEXELS = [(0.5, 0.5, 0.5), (0.3, 0.9, 0.6), (0.8, 0.7, 0.2), (0.6, 0.8, 0.5)]
TANGENTS = [[1.0, 0.0, 0.0, 1.0], [0.0, 0.6, -0.8, -1.0]]


# ---------------------------------------------------------------- noise
def ign(x, y):
    return clamp(fract(f(52.9829 * fract(f(f(0.0671106 * x) + f(0.00583715 * y))))), 0.0, 0.999)


def mod289(x):
    return f(x - f(math.floor(f(x * f(1.0 / 289.0))) * 289.0))


def permute(x):
    return mod289(f(f(f(x * 34.0) + 1.0) * x))


def cnoise(px, py):
    pi = [mod289(f(math.floor(px))), mod289(f(math.floor(py))), mod289(f(math.floor(px) + 1.0)),
          mod289(f(math.floor(py) + 1.0))]
    pf = [fract(px), fract(py), f(fract(px) - 1.0), f(fract(py) - 1.0)]
    ix = [pi[0], pi[2], pi[0], pi[2]]
    iy = [pi[1], pi[1], pi[3], pi[3]]
    fx = [pf[0], pf[2], pf[0], pf[2]]
    fy = [pf[1], pf[1], pf[3], pf[3]]
    i = [permute(f(permute(ix[k]) + iy[k])) for k in range(4)]
    gx = [f(f(fract(f(i[k] * f(0.0243902))) * 2.0) - 1.0) for k in range(4)]
    gy = [f(abs(gx[k]) - 0.5) for k in range(4)]
    tx = [f(math.floor(f(gx[k] + 0.5))) for k in range(4)]
    gx = [f(gx[k] - tx[k]) for k in range(4)]
    g = [(gx[k], gy[k]) for k in range(4)]  # g00, g10, g01, g11
    order = [0, 2, 1, 3]  # norm holds (g00, g01, g10, g11)
    norm = {}
    for k in order:
        r = f(f(g[k][0] * g[k][0]) + f(g[k][1] * g[k][1]))
        norm[k] = f(f(1.79284) - f(f(0.853735) * r))
    n = [f(f(g[k][0] * norm[k] * fx[k]) + f(g[k][1] * norm[k] * fy[k])) for k in range(4)]
    fade = [f(t * t * t * (t * (t * 6.0 - 15.0) + 10.0)) for t in (pf[0], pf[1])]
    nx0 = f(n[0] + f(fade[0] * f(n[1] - n[0])))
    nx1 = f(n[2] + f(fade[0] * f(n[3] - n[2])))
    return f(2.3 * f(nx0 + f(fade[1] * f(nx1 - nx0))))


# ---------------------------------------------------------------- lighting
def dot(a, b):
    return f(sum(f(a[i] * b[i]) for i in range(len(a))))


def normalize(a):
    n = f(math.sqrt(dot(a, a)))
    return [f(x / n) for x in a]


def fresnel(F0, c, p):
    return f(F0 + f(f(1.0 - F0) * f(math.pow(f(1.0 - c), p))))


def blinn(p, c):
    return f(f(f(p + 2.0) * 0.125) * f(math.pow(c, p)))


PI = 3.14159


def ggx(a, c):
    a2 = f(a * a)
    d = f(f(c * c * f(a2 - 1.0)) + 1.0)
    return f(a2 / f(PI * f(d * d + 0.0001)))


def schlick_smith(p, l, v):
    k = f(1.0 / math.sqrt(f(f(PI / 4.0) * p + PI / 2.0)))
    return f(1.0 / f(f(f(l * (1 - k)) + k) * f(f(v * (1 - k)) + k) + 0.0001))


def km5(N_, E, L, p, specular):
    """EvaluateSunlightKM5 without shadows: Diffuse and Specular over a white sun."""
    ndl = max(0.0, dot(N_, L))
    diffuse = ndl
    specular_term = 0.0
    if specular:
        H = normalize([f(E[i] + L[i]) for i in range(3)])
        F = fresnel(0.65, clamp(dot(L, H), 0.0, 1.0), 5.0)
        specular_term = f(f(F * blinn(p, max(0.0, dot(H, N_)))) * ndl)
    return diffuse, specular_term


def km7(N_, E, L, F0, p, rough, fexp, specular):
    ndl = max(0.0, dot(N_, L))
    specular_term = [0.0, 0.0, 0.0]
    if specular:
        H = normalize([f(E[i] + L[i]) for i in range(3)])
        c = clamp(dot(L, H), 0.0, 1.0)
        D = ggx(f(rough * rough), max(0.0, dot(N_, H)))
        V = schlick_smith(p, ndl, max(0.0, dot(N_, E)))
        specular_term = [f(f(fresnel(F0[i], c, fexp) * f(D * V)) * ndl) for i in range(3)]
    return ndl, specular_term


LIGHT_CASES = [
    # normal, to eye, to sun, power, roughness, F0
    ([0, 1, 0], [0, 1, 0], [0, 1, 0], 16.0, 0.5, [0.04, 0.04, 0.04]),
    ([0, 1, 0], [0.6, 0.8, 0], [0, 0.8, 0.6], 32.0, 0.3, [0.9, 0.6, 0.2]),
    ([0.6, 0.8, 0], [0, 0, 1], [0, 1, 0], 8.0, 0.8, [0.5, 0.5, 0.5]),
    ([0, 0, 1], [0, 0, 1], [0.48, 0.6, 0.64], 64.0, 0.0, [0.04, 0.04, 0.04]),
    ([0, 1, 0], [0, 0.6, 0.8], [0, -0.6, 0.8], 16.0, 0.5, [0.04, 0.04, 0.04]),  # facing away
    ([0, 1, 0], [0, 1, 0], [0, 1, 0], 64.0, 0.0, [1.0, 1.0, 1.0]),  # mirror-smooth
]


def main(out):
    lines = ["// Written by shading_includes_cases.py; do not edit.", ""]

    def arr(name, values, per_line=8):
        lines.append("const float %s[] = {" % name)
        for i in range(0, len(values), per_line):
            lines.append("    " + ", ".join("%.9g" % v for v in values[i:i + per_line]) + ",")
        lines.append("};")

    # Shadow filters: caps index, map kind (0 depth, 1 packed), filter, u, v, z, expected.
    rows = []
    for ci, caps in enumerate(CAPS):
        for kind in (0, 1):
            for fi, name in enumerate(FILTERS):
                for (i, j) in POINTS:
                    for k in RECEIVERS:
                        c = (f((i + 0.25) / N), f((j + 0.25) / N), f(k / 16.0))
                        rows += [ci, kind, fi, c[0], c[1], c[2], filt(name, CAPS[ci], kind, c)]
    arr("kFilterCases", rows, 7)
    lines.append("const int kFilterCaps[][2] = {%s};" % ", ".join("{%d, %d}" % (c.max_offset, int(c.vendor_zero))
                                                                 for c in CAPS))
    arr("kDepthMap", [depth_of(x, y) for y in range(N) for x in range(N)], 16)
    lines.append("const unsigned char kPackedMap[] = {%s};" % ", ".join(
        str(packed_byte(x, y)) for y in range(N) for x in range(N)))
    arr("kTranslucencyMap", [translucency_of(x, y) for y in range(N) for x in range(N)], 16)
    rows = []
    for fi, name in enumerate(["2x2", "4x4approx", "4x4"]):
        for (i, j) in POINTS + [(3, 8), (12, 4), (2, 2)]:
            uv = (f((i + 0.25) / N), f((j + 0.25) / N))
            rows += [fi, uv[0], uv[1], translucency_filter(name, uv)]
    arr("kTranslucencyCases", rows, 4)

    # Noise at 64 points.
    rows = []
    for k in range(64):
        x = f(k * 3.37 + 0.5)
        y = f(k * 1.91 - 7.25)
        rows += [x, y, ign(x, y), cnoise(f(x * 0.173), f(y * 0.173))]
    arr("kNoiseCases", rows, 4)

    # View depth from depth-buffer values.
    rows = []
    for d in (0.0, 0.5, 1.0):
        rows += [d, f(100.0 / f(f(f(-999.9) * d) + 1000.0))]
    arr("kViewDepthCases", rows, 2)

    # Lighting terms: normal, eye, sun, power, roughness, F0, then KM5 diffuse, specular and KM7
    # diffuse and specular.
    rows = []
    for n, e, l, p, r, F0 in LIGHT_CASES:
        n, e, l = normalize(n), normalize(e), normalize(l)
        d5, s5 = km5(n, e, l, p, True)
        d7, s7 = km7(n, e, l, F0, p, r, 5.0, True)
        rows += n + e + l + [p, r] + F0 + [d5, s5, d7] + s7
    arr("kLightCases", rows, 20)
    # Sunlight attenuation: quality, count, point, view depth, strength, cascade, attenuation.
    rows = []
    # Points a quarter into a texel of one cascade whose taps, in every cascade that may take
    # them, lie well inside texels (nearest sampling is then exact).
    points = []
    for cascade in range(4):
        kept = 0
        for tx, ty in [(a, b) for a in range(6, 27, 3) for b in range(6, 27, 4)]:
            cu, cv = cascade_cell(cascade)
            p = sun_point(cascade, tx + int(cu * SUN_MAP), ty + int(cv * SUN_MAP), 4)
            del EDGE_TAPS[:]
            for quality in ("LOW", "MED", "HIGH", "ULTRA"):
                sun_atten(quality, 4, p, 10.0, 1.0)
            if EDGE_TAPS:
                continue
            points += [p, p[:2] + [f(9 / 16.0 - 0.5), 1.0]]
            kept += 1
            if kept == 2:
                break
    points.append([f(30.0), 0.0, 0.0, 1.0])  # outside every cascade
    for qi, quality in enumerate(["LOW", "MED", "HIGH", "ULTRA"]):
        for count in SUN_COUNT_CASES:
            for p in points:
                for depth, strength in [(10.0, 1.0), (75.0, 1.0), (120.0, 1.0), (10.0, 0.0)]:
                    del EDGE_TAPS[:]
                    cascade, a = sun_atten(quality, count, p, depth, strength)
                    assert not EDGE_TAPS, p
                    rows += [qi, count] + p + [depth, strength, cascade, a]
    arr("kSunCases", rows, 10)
    arr("kSunBlock4", sun_block(4), 8)
    arr("kSunBlock2", sun_block(2), 8)

    # Material settings: the texels of each layout's records (x, y, r, g, b, a), then per record
    # the decoded fields, four values each.
    for name, records, encode, decode in [("Standard", STANDARD_RECORDS, encode_standard, decode_standard),
                                          ("KM7", KM7_RECORDS, encode_km7, decode_km7)]:
        texels = []
        fields = []
        for slot, r in records:
            for (x, y), v in sorted(encode(slot, r).items()):
                texels += [x, y] + v
            for field in decode(r):
                fields += [float(v) for v in field]
        lines.append("const int kSettings%sTexels[] = {%s};" % (name, ", ".join(str(v) for v in texels)))
        arr("kSettings%sFields" % name, fields, 4)

    rows = []
    for w, shadow, ny, over in CAUSTIC_CASES:
        rows += list(w) + [shadow, ny, over, caustics(w, shadow, (0.0, ny, 0.0), over)]
    arr("kCausticCases", rows, 7)
    rows = []
    for d, distance, lit_map, zero in VOLUME_CASES:
        params = (0.0,) + VOLUME_PARAMS[1:] if zero else VOLUME_PARAMS
        rows += list(d) + [distance, lit_map, zero] + scattered_in_ray(8, list(d), distance, 0.5, lit_map, params)
    arr("kVolumeCases", rows, 10)
    arr("kVolumeParams", list(VOLUME_PARAMS) + list(MIE), 8)

    view_proj = mat_mul(PROJECTION, VIEW)
    rows = []
    for p in WORLD_POINTS:
        clip = mat_vec(view_proj, list(p) + [1.0])
        ndc = [f(clip[k] / clip[3]) for k in range(3)]
        uv = [f(ndc[0] * 0.5 + 0.5), f(ndc[1] * 0.5 + 0.5)]
        depth = f(ndc[2] * 0.5 + 0.5)
        view_pos = mat_vec(VIEW, list(p) + [1.0])[:3]
        rows += uv + [depth] + view_pos + list(p) + [0.0, 0.0]
    arr("kReconstructCases", rows, 11)
    arr("kInverseProjection", inverse(PROJECTION), 4)
    arr("kInverseViewProjection", inverse(view_proj), 4)

    rows = []
    for t in NORMAL_TEXELS:
        n = unpack_normal(list(t))
        per_fragment = cotangent_frame(n, TILTED["N"], TILTED["dpdx"], TILTED["dpdy"], TILTED["duvdx"],
                                       TILTED["duvdy"])
        rows += list(t) + per_fragment
        for tangent in TANGENTS:
            rows += tangent_frame(n, TILTED["N"], tangent)
    arr("kFrameCases", rows, 12)
    arr("kTiltedFrame", TILTED["N"] + TILTED["dpdx"] + TILTED["dpdy"] + TILTED["duvdx"] + TILTED["duvdy"], 13)
    arr("kFrameTangents", TANGENTS[0] + TANGENTS[1], 8)

    with open(out, "w") as o:
        o.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
