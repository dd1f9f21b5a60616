#!/usr/bin/env python3
"""Writes lit_model_cases.inc: the expected pixels of program 0 (the lit model stages) drawing
one quad of the model layout into a 16 x 16 RGBA32F target, worked out here from the stages'
formulas: vertex colours, Gouraud and forward sun lighting, the KM5 specular lobe, the atlas
texel of flag-8 faces, texture alpha usage, the alpha test, distance fog, the clip plane, tint,
the debug-normal view, forced opacity, per-vertex light scattering and the DA7 material terms
(metalness, Cook-Torrance specular, emissive).

Usage: lit_model_cases.py OUT_INC"""
import math
import struct
import sys

SIDE = 16
SCALE = 0.5
HALF = 50.0  # world half extent of the quad (int16 corners of +-100 at scale 0.5)
CAMERA = (0.0, 0.0, -100.0)
POINTS = [(3, 4), (12, 9), (8, 8)]
CLEAR = (0.125, 0.25, 0.375, 1.0)

AMBIENT = (0.2, 0.25, 0.3)
SUN_COLOUR = (0.9, 0.8, 0.7)
WHITENED = (230, 220, 210)
UNWHITENED = (200, 120, 60)
FOG_COLOUR = (0.3, 0.5, 0.7, 1.0)
TINT = (0.9, 0.1, 0.2, 0.25)
ENV_POWER_BASE = 256.0
MAPPING_PARAMS = (0.0, 0.0, 0.0, -1.0)  # no shadow lookups (z 0); the cascade count w
# The scattering block: out- and in-scattering amounts, tint, then density, start distance and two
# pass-through values (the block uploads density x 1000; the stage scales by 0.001).
SCATTER_OUT = (0.3, 0.5, 0.7)
SCATTER_IN = (0.4, 0.3, 0.2)
SCATTER_TINT = (0.6, 0.7, 0.8)
SCATTER_PARAMS = (0.005, 20.0, 8.0, 1.5)
CORNERS = [(-HALF, -HALF, 0.0), (HALF, -HALF, 0.0), (HALF, HALF, 0.0), (-HALF, HALF, 0.0)]
TRIANGLES = [(0, 1, 2), (0, 2, 3)]

NORMALS = [(0, 0, -127), (64, 0, -110), (-50, 90, -60)]
SUNS = [(0.0, 0.0, -1.0), (0.5, 0.5, -0.7), (0.3, -0.9, 0.3)]

# The atlas: 8 x 8 float texels in cells of 2 x 2 (uAtlasMeta = (0, 2, 1 / 8, 0)).
ATLAS_SIDE, CELL = 8, 2
CELLS = {
    (0, 0): (0.8, 0.6, 0.4, 128.0 / 255.0),  # KM5 albedo, alpha on the 127/128 threshold
    (1, 0): (0.7, 0.5, 0.3, 0.6),            # KM5 albedo of the unlit (flag 32) face
    (2, 0): (0.6, 0.7, 0.8, 1.0),            # DA7 albedo
    (3, 0): (0.5, 0.5, 1.0, 0.5),            # DA7 second texel: emissive mask 0.5
    (0, 1): (1.0, 0.4, 0.0, 0.0),            # DA7 third texel: metal, roughness 0.4
    (1, 1): (0.0, 0.5, 1.0, 0.5),            # DA7 second texel: no emission
    (2, 1): (0.0, 0.4, 0.0, 0.0),            # DA7 third texel: dielectric
}

KM5_SPECULAR = (15, 240)  # 16-bit 4080: power 16
DA7_EMISSIVE_SCALE = (0x20, 0x00)
DA7_EMISSIVE = (200, 100, 50, 128)
DA7_NON_METAL = 10
DA7_FRESNEL = (0x80, 0x00)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def fmt(x):
    text = repr(f32(x))
    if "e" not in text and "." not in text:
        text += ".0"
    return text + "f"


def normalize(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def clamp(x, lo=0.0, hi=1.0):
    return min(max(x, lo), hi)


def unpack16(hi, lo):
    return hi * 256.0 + lo


# Settings slots: KM5 slots 0 and 1 (cells (0, 0) and (1, 0)); DA7 slot 2 a metal without
# emission, slot 3 a dielectric with the emissive mask.
SLOTS = {
    0: {"kind": "km5", "cell": (0, 0)},
    1: {"kind": "km5", "cell": (1, 0)},
    2: {"kind": "da7", "cells": [(2, 0), (1, 1), (0, 1)]},
    3: {"kind": "da7", "cells": [(2, 0), (3, 0), (2, 1)]},
}


def settings_texels():
    rows = []  # (x, y, r, g, b, a)
    still = (127, 255, 127, 255)  # speeds of 0
    for s, slot in SLOTS.items():
        x = 3 * s
        if slot["kind"] == "km5":
            cx, cy = slot["cell"]
            rows += [(x, 0, cx, cy, 0, 0), (x + 1, 0, 1, 1, 0, 0), (x + 2, 0) + still,
                     (x, 1) + KM5_SPECULAR + (0, 0)]
        else:
            (ax, ay), (bx, by), (tx, ty) = slot["cells"]
            rows += [(x, 0, ax, ay, bx, by), (x + 1, 0, tx, ty) + DA7_EMISSIVE_SCALE, (x + 2, 0, 1, 1, 1, 0),
                     (x, 1) + still, (x + 1, 1, 0, 0, 0, 0), (x + 2, 1) + DA7_EMISSIVE,
                     (x + 1, 2, DA7_NON_METAL) + DA7_FRESNEL + (0,)]
    return rows


def atlas_texels():
    out = []
    for y in range(ATLAS_SIDE):
        for x in range(ATLAS_SIDE):
            out.extend(CELLS.get((x // CELL, y // CELL), (0.0, 0.0, 0.0, 1.0)))
    return out


def linear(texel):
    return tuple(c ** 2.2 for c in texel[:3]) + (texel[3],)


def world_at(px, py):
    return (((px + 0.5) / SIDE * 2.0 - 1.0) * HALF, ((py + 0.5) / SIDE * 2.0 - 1.0) * HALF, 0.0)


def vertex_distance():
    return math.sqrt(HALF * HALF * 2 + CAMERA[2] * CAMERA[2])


def vertex_scattering(corner, keys, sun_l, fog_params):
    """(out, in) of one corner: aerial perspective along the view ray, then distance fog."""
    to_vertex = tuple(p - c for p, c in zip(corner, CAMERA))
    distance = math.sqrt(dot(to_vertex, to_vertex))
    out_s, in_s = (1.0, 1.0, 1.0), (0.0, 0.0, 0.0)
    if 46 in keys and 28 in keys:
        view_dir = normalize(to_vertex)
        d = max(0.0, distance - SCATTER_PARAMS[1])
        tint = mix(SCATTER_TINT, (1.0, 1.0, 1.0), max(0.0, dot(view_dir, sun_l)) ** 2.0)
        m = -d * (SCATTER_PARAMS[0] * 1000.0) * 0.001
        out_s = tuple(math.exp(m * a) for a in SCATTER_OUT)
        in_s = tuple(a * (1.0 - math.exp(m * k)) for a, k in zip(SCATTER_IN, tint))
    if 53 in keys:
        fog = 1.0 - clamp((fog_params[1] - distance) * fog_params[0])
        in_s = mix(in_s, FOG_COLOUR[:3], fog)
        out_s = tuple(c * (1.0 - fog) for c in out_s)
    return out_s, in_s


def interpolate(px, py, values):
    """The corner values mixed barycentrically at the pixel centre, in the quad's triangle."""
    x, y, _ = world_at(px, py)
    for tri in TRIANGLES:
        (x0, y0, _), (x1, y1, _), (x2, y2, _) = (CORNERS[i] for i in tri)
        d = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)
        w1 = ((x - x0) * (y2 - y0) - (x2 - x0) * (y - y0)) / d
        w2 = ((x1 - x0) * (y - y0) - (x - x0) * (y1 - y0)) / d
        w = (1.0 - w1 - w2, w1, w2)
        if min(w) >= -1e-9:
            return tuple(sum(w[k] * values[tri[k]][c] for k in range(3)) for c in range(len(values[0])))
    raise ValueError((px, py))


def shade(case, px, py):
    keys = set(case["bits"])
    flags, slot, alpha = case["flags"], case["slot"], case["alpha"]
    sun_l = normalize(case["sun"])
    n_vertex = normalize(tuple(c / 127.0 for c in case["normal"]))
    pos = world_at(px, py)
    if 78 in keys and 77 not in keys and dot(pos + (1.0,), case["clip"]) < 0.0:
        return None
    flag8 = (flags & 8) != 0
    # Vertex stage.
    if 59 in keys and flag8:
        rgb = tuple(c / 255.0 for c in WHITENED)
    else:
        rgb = tuple(c / 255.0 for c in UNWHITENED)
    if 74 in keys and 77 not in keys:
        rgb = tuple(c + TINT[3] * (t - c) for c, t in zip(rgb, TINT))
    if 41 in keys:
        light = tuple(a + s * dot(n_vertex, sun_l) for a, s in zip(AMBIENT, SUN_COLOUR))
        rgb = tuple(c * l for c, l in zip(rgb, light))
    vertex = rgb + (alpha / 255.0,)
    da7 = 55 in keys
    # Fragment stage: the textures of flag-8 faces.
    albedo = (1.0, 1.0, 1.0, 1.0)
    second = (0.0, 0.5, 1.0, 0.5)
    third = (0.0, 0.9, 0.0, 0.0)
    specular_power = 0.0
    if 59 in keys and flag8:
        if da7:
            cells = SLOTS[slot]["cells"]
            albedo = linear(CELLS[cells[0]])
            second, third = CELLS[cells[1]], CELLS[cells[2]]
        else:
            albedo = linear(CELLS[SLOTS[slot]["cell"]])
    if 59 in keys:
        if not da7:
            specular_power = unpack16(*KM5_SPECULAR) / 255.0
            if 61 not in keys and 62 not in keys:
                albedo = albedo[:3] + (1.0,)
    spec_mul, emissive = 1.0, 0.0
    if 61 in keys and not da7:
        s = [float((flags & 1) != 0), float((flags & 2) != 0), float((flags & 4) != 0)]
        if 26 not in keys:
            s[0] *= flag8
            s[2] *= flag8
        spec_mul += s[0] * albedo[3] * 4.0
        emissive = s[1]
        albedo = albedo[:3] + (min(albedo[3] + s[0] + s[2], 1.0),)
    colour = tuple(a * v for a, v in zip(albedo, vertex)) if 73 in keys else albedo
    if (61 in keys and 62 in keys and not da7) or (da7 and (61 in keys or 73 in keys)):
        if colour[3] <= case["threshold"]:
            return None
    if 41 in keys:
        return colour
    n = normalize(n_vertex)
    ambient = AMBIENT if (28 in keys or 46 in keys) else (0.0, 0.0, 0.0)
    rel = tuple(p - c for p, c in zip(pos, CAMERA))
    to_eye = normalize(tuple(-c for c in rel))
    n_dot_l = max(0.0, dot(n, sun_l))
    h = normalize(tuple(e + l for e, l in zip(to_eye, sun_l)))
    if da7:
        gloss = 1.0 - third[1]
        non_metal = DA7_NON_METAL / 255.0
        f0 = mix((non_metal,) * 3, colour[:3], third[0])
        surface = mix(colour[:3], (0.0, 0.0, 0.0), third[0])
        spec_power = ENV_POWER_BASE ** gloss
        fresnel_exponent = unpack16(*DA7_FRESNEL) / 65535.0 * 10.0
        sun_diffuse = tuple(c * n_dot_l for c in SUN_COLOUR) if 28 in keys else (1.0, 1.0, 1.0)
        sun_specular = (0.0, 0.0, 0.0)
        if 28 in keys and 23 in keys:
            fresnel = tuple(f + (1.0 - f) * (1.0 - clamp(dot(sun_l, h))) ** fresnel_exponent for f in f0)
            a = third[1] * third[1]
            a2 = a * a
            nh = max(0.0, dot(n, h))
            d = nh * nh * (a2 - 1.0) + 1.0
            ndf = a2 / (3.14159 * (d * d + 0.0001))
            k = 1.0 / math.sqrt(3.14159 / 4.0 * spec_power + 3.14159 / 2.0)
            nv = max(0.0, dot(n, to_eye))
            vis = 1.0 / ((n_dot_l * (1.0 - k) + k) * (nv * (1.0 - k) + k) + 0.0001)
            sun_specular = tuple(f * ndf * vis * c * n_dot_l for f, c in zip(fresnel, SUN_COLOUR))
        if 22 not in keys:
            sun_diffuse = (0.0, 0.0, 0.0)
        diffuse = [0.0, 0.0, 0.0]
        specular = [0.0, 0.0, 0.0]
        if 21 in keys:
            diffuse = list(ambient)
        diffuse = [x + y for x, y in zip(diffuse, sun_diffuse)]
        if 23 in keys:
            specular = [x + y for x, y in zip(specular, sun_specular)]
        if 24 in keys:
            diffuse = [x * c for x, c in zip(diffuse, surface)]
        result = [x + y for x, y in zip(diffuse, specular)] + [colour[3]]
        if 59 in keys:
            source = tuple(c / 255.0 for c in DA7_EMISSIVE)
            e = mix(surface, source[:3], source[3])
            scale = unpack16(*DA7_EMISSIVE_SCALE) / 65535.0 * 32.0
            e = tuple(c + c * scale for c in e)
            result[:3] = mix(result[:3], e, second[0])
    else:
        sun_diffuse = tuple(c * n_dot_l for c in SUN_COLOUR) if 28 in keys else (1.0, 1.0, 1.0)
        sun_specular = (0.0, 0.0, 0.0)
        if 28 in keys and 23 in keys:
            fresnel = 0.65 + 0.35 * (1.0 - clamp(dot(sun_l, h))) ** 5.0
            lobe = (specular_power + 2.0) * 0.125 * max(0.0, dot(h, n)) ** specular_power
            sun_specular = tuple(fresnel * lobe * c * n_dot_l for c in SUN_COLOUR)
        if 22 not in keys:
            sun_diffuse = (0.0, 0.0, 0.0)
        result = [0.0, 0.0, 0.0, colour[3]]
        if 21 in keys:
            result[:3] = [x + y for x, y in zip(result[:3], ambient)]
        result[:3] = [x + y for x, y in zip(result[:3], sun_diffuse)]
        if 23 in keys:
            result[:3] = [x + y * spec_mul for x, y in zip(result[:3], sun_specular)]
        if 24 in keys:
            result[:3] = [x * c for x, c in zip(result[:3], colour[:3])]
        if 61 in keys and emissive > 0.0:
            result[3] *= result[3]
            result[:3] = mix(result[:3], colour[:3], emissive)
    if 53 in keys or 46 in keys:
        corners = [vertex_scattering(c, keys, sun_l, case["fog"]) for c in CORNERS]
        out_s = interpolate(px, py, [c[0] for c in corners])
        in_s = interpolate(px, py, [c[1] for c in corners])
        result[:3] = [c * o + i for c, o, i in zip(result[:3], out_s, in_s)]
    if 74 in keys and 77 in keys:
        result[:3] = [c + t for c, t in zip(result[:3], TINT)]
    if 2 in keys:
        result = [c * 0.5 + 0.5 for c in n] + [1.0]
    if 10 in keys and not da7:
        result[:3] = [max(0.0, (spec_mul - 0.5) / 4.0)] * 3
    if 6 in keys and 29 in keys and 27 not in keys:
        # No lookup leaves the cascade at -1: red and blue for cascades 0 and 3, green for 1 or the count.
        cascade, count = -1, int(MAPPING_PARAMS[3])
        result[:3] = [float(cascade == 0) + float(cascade == 3), float(cascade == 1) + float(cascade == count),
                      float(cascade == 2) + float(cascade == 3)]
    if 81 in keys:
        result[3] = 1.0
    return tuple(result)


LIT = [21, 22, 24, 28, 71, 73]


def case(name, bits, normal=NORMALS[1], sun=SUNS[1], flags=0, slot=0, alpha=255, threshold=0.0,
         fog=(0.0, 0.0, 1.0, 0.0), clip=(0.0, 0.0, 0.0, 1.0)):
    return {"name": name, "bits": sorted(set(bits)), "normal": normal, "sun": sun, "flags": flags, "slot": slot,
            "alpha": alpha, "threshold": threshold, "fog": fog, "clip": clip}


def cases():
    out = []
    for i, n in enumerate(NORMALS):
        for j, s in enumerate(SUNS):
            tag = "normal %d sun %d" % (i, j)
            out.append(case("gouraud " + tag, [41, 28, 71, 73], n, s))
            out.append(case("forward " + tag, LIT, n, s))
            out.append(case("specular " + tag, LIT + [23, 59], n, s, flags=8))
    out.append(case("flag 8 takes the atlas texel", LIT + [59], flags=8))
    out.append(case("no flag 8: white albedo, unwhitened colour", LIT + [59], flags=0))
    out.append(case("flag 32: colour with alpha squared", LIT + [59, 61], flags=8 | 2, slot=1))
    out.append(case("flag 32 without texture alpha usage", LIT + [59], flags=8 | 2, slot=1))
    out.append(case("flag 64: texel alpha masks the specular", LIT + [23, 59, 61], flags=8 | 1))
    out.append(case("flag 64: the specular-map view", LIT + [10, 59, 61], flags=8 | 1))
    out.append(case("flag 64 counts only with flag 8", LIT + [10, 59, 61], flags=1))
    out.append(case("flag 16: the texel alpha becomes 1", LIT + [59, 61], flags=8 | 4))
    out.append(case("texel alpha 128 survives threshold 127", LIT + [59, 61, 62], flags=8, threshold=127.0 / 255.0))
    out.append(case("texel alpha 128 discarded at threshold 128", LIT + [59, 61, 62], flags=8,
                    threshold=128.0 / 255.0))
    out.append(case("fog at the far distance", LIT + [53], fog=(0.01, 50.0, 1.0, 0.0)))
    out.append(case("fog half way", LIT + [53], fog=(0.01, vertex_distance() + 50.0, 1.0, 0.0)))
    out.append(case("light scattering", LIT + [46]))
    out.append(case("light scattering and fog", LIT + [46, 53], fog=(0.01, vertex_distance() + 50.0, 1.0, 0.0)))
    # Scattering without the sun: the vertex stage passes out (1, 1, 1) and in (0, 0, 0).
    unlit = [b for b in LIT if b != 28] + [46]
    out.append(case("light scattering without the sun", unlit))
    out.append(case("light scattering without the sun, textured", unlit + [59], flags=8))
    out.append(case("clip plane keeps x above 0", LIT + [78], clip=(1.0, 0.0, 0.0, 0.0)))
    out.append(case("clip plane ignored when pushed to the far plane", LIT + [77, 78], clip=(1.0, 0.0, 0.0, 0.0)))
    out.append(case("tint blends the vertex colour", LIT + [74]))
    out.append(case("tint adds when pushed to the far plane", LIT + [74, 77]))
    out.append(case("debug normals", LIT + [2], normal=NORMALS[2]))
    out.append(case("shadow cascade view", LIT + [6, 29, 33]))
    out.append(case("half alpha", LIT, alpha=128))
    out.append(case("force opaque", LIT + [81], alpha=128))
    for j, s in enumerate(SUNS[:2]):
        out.append(case("da7 metal sun %d" % j, LIT + [23, 55, 59], sun=s, flags=8, slot=2))
        out.append(case("da7 dielectric emissive sun %d" % j, LIT + [23, 55, 59], sun=s, flags=8, slot=3))
    out.append(case("da7 metal without specular is black", LIT + [55, 59], flags=8, slot=2))
    return out


def c_floats(values):
    return "{%s}" % ", ".join(fmt(v) for v in values)


def main():
    rows = []
    for c in cases():
        expected = []
        for px, py in POINTS:
            got = shade(c, px, py)
            expected.append(c_floats(got if got is not None else CLEAR))
        rows.append('    {"%s", {%s}, %d, {%s}, %d, %d, %d, %s, %s, %s, %s, {%s}},\n' % (
            c["name"], ", ".join(str(b) for b in c["bits"]), len(c["bits"]), ", ".join(str(v) for v in c["normal"]),
            c["flags"], c["slot"], c["alpha"], c_floats(normalize(c["sun"])), fmt(c["threshold"]),
            c_floats(c["fog"]), c_floats(c["clip"]), ", ".join(expected)))
    out = ["// Written by lit_model_cases.py; do not edit.\n",
           "constexpr int kLitSide = %d;\n" % SIDE,
           "constexpr int kLitPoints[%d][2] = {%s};\n" % (len(POINTS), ", ".join("{%d, %d}" % p for p in POINTS)),
           "constexpr float kLitClear[4] = %s;\n" % c_floats(CLEAR),
           "constexpr float kLitCamera[3] = %s;\n" % c_floats(CAMERA),
           "constexpr float kLitAmbient[3] = %s;\n" % c_floats(AMBIENT),
           "constexpr float kLitSunColour[3] = %s;\n" % c_floats(SUN_COLOUR),
           "constexpr uint8_t kLitWhitened[3] = {%s};\n" % ", ".join(str(v) for v in WHITENED),
           "constexpr uint8_t kLitUnwhitened[3] = {%s};\n" % ", ".join(str(v) for v in UNWHITENED),
           "constexpr float kLitFogColour[4] = %s;\n" % c_floats(FOG_COLOUR),
           "constexpr float kLitTint[4] = %s;\n" % c_floats(TINT),
           "constexpr float kLitEnvPowerBase = %s;\n" % fmt(ENV_POWER_BASE),
           "constexpr float kLitMappingParams[4] = %s;\n" % c_floats(MAPPING_PARAMS),
           "constexpr float kLitScattering[4][4] = {%s, %s, %s, %s};\n" % (
               c_floats(SCATTER_OUT + (0.0,)), c_floats(SCATTER_IN + (0.0,)), c_floats(SCATTER_TINT + (0.0,)),
               c_floats(SCATTER_PARAMS)),
           "constexpr int kLitAtlasSide = %d;\n" % ATLAS_SIDE,
           "constexpr float kLitAtlasMeta[4] = {0.0f, %s, %s, 0.0f};\n" % (fmt(CELL), fmt(1.0 / ATLAS_SIDE)),
           "constexpr float kLitAtlasTexels[] = {%s};\n" % ", ".join(fmt(c) for c in atlas_texels()),
           "constexpr int kLitSettingsTexels[][6] = {%s};\n" % ", ".join(
               "{%s}" % ", ".join(str(v) for v in row) for row in settings_texels()),
           "struct LitCase {\n    const char* name;\n    uint32_t bits[12];\n    int bitCount;\n"
           "    int8_t normal[3];\n    uint8_t flags, slot, alpha;\n    float sun[3];\n    float threshold;\n"
           "    float fog[4];\n    float clip[4];\n    float expected[%d][4];\n};\n" % len(POINTS),
           "constexpr LitCase kLitCases[] = {\n" + "".join(rows) + "};\n"]
    with open(sys.argv[1], "w") as fh:
        fh.write("".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
