#!/usr/bin/env python3
"""Writes point_light_snippet_cases.inc: a map-square point-light grid texture (256 x 128 RGBA8:
index quadrants per level and six record texels per light, words big-endian) holding three
lights of square (2, 3), and the diffuse and specular sums of the point-light evaluation at
positions, normals and levels, worked out here from the grid and light formulas (clamp to the
limits, tile from the square, quadrant per level, range and falloff codes, attenuation
pow(1 - min(1, |L / r|^2), falloff), wrap term, KM5 and KM7 specular); and the cube-face
coordinates of directions.

Usage: point_light_snippet_cases.py OUT_INC     (or --check OUT_INC to compare with the file)"""
import math
import struct
import sys

SQ_X, SQ_Z = 2, 3
X0, Z0 = SQ_X * 32768, SQ_Z * 32768
LIMITS = (X0 + 256.0, Z0 + 256.0, X0 + 32512.0, Z0 + 32512.0)
INTENSITIES = [0.0, 15.0, 8.0, 20.0]
SPECULAR_COLOUR = (0.2, 0.3, 0.4)
M1, M2, M3 = 16.0, 0.5, 5.0
CAMERA = (X0 + 16000.0, 3000.0, Z0 + 16000.0)
PI = 3.14159


def f(x):
    return struct.unpack("f", struct.pack("f", x))[0]


# index, levels listed, tiles (x0, x1, z0, z1), world position, range, colour RGB bytes, falloff, wrap
LIGHTS = [
    (1, [2, 3], (8, 12, 10, 14), (X0 + 10 * 512 + 100, 300, Z0 + 12 * 512 + 50), 1280, (255, 200, 100), 2.0, 0.25),
    (2, [0, 1, 2], (10, 12, 12, 14), (X0 + 11 * 512, 500, Z0 + 13 * 512), 768, (50, 120, 255), 3.5, 0.0),
    (3, [0], (0, 0, 12, 12), (X0 + 256, 200, Z0 + 12 * 512 + 256), 5376, (255, 255, 255), 1.0, 1.0),
]


def build_grid():
    img = bytearray(256 * 128 * 4)

    def texel(c, r):
        return (r * 256 + c) * 4

    for k, levels, (tx0, tx1, tz0, tz1), pos, rng, col, falloff, wrap in LIGHTS:
        for lv in levels:
            for z in range(tz0, tz1 + 1):
                for x in range(tx0, tx1 + 1):
                    at = texel(x + 64 * (lv & 1), z + 64 * (lv >> 1))
                    for ch in range(4):
                        if img[at + ch] == 0:
                            img[at + ch] = k
                            break
        row = k & 127
        first = 128 if k < 128 else 192
        rcode = int(f(f(rng) * f(11.636187))) & 0xFFFF
        fcode = int(f(f(min(max(falloff, 0.1), 10.0)) * f(6553.5))) & 0xFFFF
        wbyte = int(f(min(max(wrap, 0.0), 1.0)) * 255.0) & 0xFF
        # Light 3 names shadow slot 2, whose constants are disabled; the others have none.
        slot = 2 if k == 3 else 0xFFFF
        words = [int(pos[0]), int(pos[1]), int(pos[2]), rcode << 16 | slot,
                 col[0] << 24 | col[1] << 16 | col[2] << 8 | 255, fcode << 16 | wbyte << 8]
        for i, w in enumerate(words):
            at = texel(first + i, row)
            img[at:at + 4] = struct.pack(">I", w & 0xFFFFFFFF)
    return img


def norm(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def evaluate(img, pos, n, level, tile):
    """Diffuse and KM5 specular sums at a world position for the tile (x, z) of the level."""
    col_, row_ = tile[0] + 64 * (level & 1), tile[1] + 64 * (level >> 1)
    at = (row_ * 256 + col_) * 4
    diffuse = [0.0, 0.0, 0.0]
    specular = [0.0, 0.0, 0.0]
    view = norm(tuple(c - p for c, p in zip(CAMERA, pos)))
    for slot in range(4):
        k = img[at + slot]
        if k == 0:
            break
        first = 128 if k < 128 else 192
        rec = [(k & 127) * 256 + first + i for i in range(6)]
        t = [img[r * 4:r * 4 + 4] for r in rec]
        lp = [struct.unpack(">I", bytes(t[i]))[0] for i in range(3)]
        rng = (t[3][0] * 256 + t[3][1]) / 65535.0 * 5632.0
        colour = [t[4][i] / 255.0 for i in range(3)]
        falloff = (t[5][0] * 256 + t[5][1]) / 65535.0 * 10.0
        wrap = t[5][2] / 255.0
        L = tuple(a - b for a, b in zip(lp, pos))
        d = norm(L)
        s = tuple(c / rng for c in L)
        att = (1.0 - min(1.0, dot(s, s))) ** falloff
        ndl = dot(n, d)
        w = -wrap
        lam = (min(max(ndl, w), 1.0) - w) / (1.0 - w)
        inten = INTENSITIES[k]
        for i in range(3):
            diffuse[i] += colour[i] * inten * att * lam
        ndlc = max(0.0, ndl)
        h = norm(tuple(a + b for a, b in zip(view, d)))
        cos = min(max(dot(d, h), 0.0), 1.0)
        F = [s0 + (1.0 - s0) * (1.0 - cos) ** M3 for s0 in SPECULAR_COLOUR]
        ndh = max(0.0, dot(h, n))
        km5 = (M1 + 2.0) * 0.125 * ndh ** M1
        for i in range(3):
            specular[i] += F[i] * km5 * colour[i] * att * ndlc * inten
    return diffuse, specular


def evaluate_km7(img, pos, n, level, tile):
    """The KM7 specular sum: the Cook-Torrance term (GGX distribution, Schlick-Smith visibility)."""
    col_, row_ = tile[0] + 64 * (level & 1), tile[1] + 64 * (level >> 1)
    at = (row_ * 256 + col_) * 4
    specular = [0.0, 0.0, 0.0]
    view = norm(tuple(c - p for c, p in zip(CAMERA, pos)))
    for slot in range(4):
        k = img[at + slot]
        if k == 0:
            break
        first = 128 if k < 128 else 192
        rec = [(k & 127) * 256 + first + i for i in range(6)]
        t = [img[r * 4:r * 4 + 4] for r in rec]
        lp = [struct.unpack(">I", bytes(t[i]))[0] for i in range(3)]
        rng = (t[3][0] * 256 + t[3][1]) / 65535.0 * 5632.0
        colour = [t[4][i] / 255.0 for i in range(3)]
        falloff = (t[5][0] * 256 + t[5][1]) / 65535.0 * 10.0
        L = tuple(a - b for a, b in zip(lp, pos))
        d = norm(L)
        s = tuple(c / rng for c in L)
        att = (1.0 - min(1.0, dot(s, s))) ** falloff
        ndlc = max(0.0, dot(n, d))
        h = norm(tuple(a + b for a, b in zip(view, d)))
        cos = min(max(dot(d, h), 0.0), 1.0)
        F = [s0 + (1.0 - s0) * (1.0 - cos) ** M3 for s0 in SPECULAR_COLOUR]
        ndh = max(0.0, dot(n, h))
        a2 = (M2 * M2) ** 2
        dd = ndh * ndh * (a2 - 1.0) + 1.0
        D = a2 / (PI * (dd * dd + 0.0001))
        kk = 1.0 / math.sqrt(PI / 4.0 * M1 + PI / 2.0)
        ndv = max(0.0, dot(n, view))
        V = 1.0 / ((ndlc * (1.0 - kk) + kk) * (ndv * (1.0 - kk) + kk) + 0.0001)
        for i in range(3):
            specular[i] += F[i] * D * V * colour[i] * att * ndlc * INTENSITIES[k]
    return specular


def tile_of(x, z):
    """The shader's tile: clamp, fract(p x 3.05176e-05) x 32768 x 0.00195312, in single precision."""
    out = []
    for p, lo, hi in ((x, LIMITS[0], LIMITS[2]), (z, LIMITS[1], LIMITS[3])):
        p = f(min(max(f(p), f(lo)), f(hi)))
        q = f(p * f(3.05176e-05))
        q = f(q - math.floor(q))
        out.append(min(max(int(math.floor(f(f(q * 32768.0) * f(0.00195312)))), 0), 63))
    return tuple(out)


NORMALS = [(0.0, 1.0, 0.0), norm((1.0, 1.0, 0.0)), norm((-1.0, 0.2, 0.5)), (0.0, -1.0, 0.0)]


def cases():
    out = []
    spots = [(9, 11), (10, 12), (11, 13), (12, 14), (8, 14), (13, 12), (3, 3), (0, 12)]
    for level in range(4):
        for tx, tz in spots:
            for ni, n in enumerate(NORMALS):
                pos = (X0 + tx * 512 + 130.0, 40.0 * ni, Z0 + tz * 512 + 310.0)
                out.append((level, pos, n))
    # Outside the clamp limits: the border tiles (light 3 on tile (0, 12) of level 0).
    for pos in [(X0 - 4000.0, 0.0, Z0 + 12 * 512 + 256.0), (X0 + 40000.0, 0.0, Z0 + 12 * 512 + 256.0),
                (X0 + 100.0, 0.0, Z0 + 12 * 512 + 256.0)]:
        out.append((0, pos, NORMALS[0]))
    # Light 2 at its range and beyond: nothing from it.
    r2 = int(f(768.0 * f(11.636187))) / 65535.0 * 5632.0
    lp = LIGHTS[1][3]
    for extra in (0.0, 50.0):
        out.append((0, (lp[0] + r2 + extra, lp[1], lp[2]), NORMALS[1]))
    return out


def face_coords(v):
    a = [abs(c) for c in v]
    if a[0] >= a[1] and a[0] >= a[2]:
        face = 1 if v[0] < 0 else 0
        st = (v[2] if v[0] < 0 else -v[2], -v[1])
        k = 0.5 / a[0]
    elif a[1] >= a[2]:
        face = 3 if v[1] < 0 else 2
        st = (v[0], -v[2] if v[1] < 0 else v[2])
        k = 0.5 / a[1]
    else:
        face = 5 if v[2] < 0 else 4
        st = (-v[0] if v[2] < 0 else v[0], -v[1])
        k = 0.5 / a[2]
    return face, st[0] * k + 0.5, st[1] * k + 0.5


DIRECTIONS = [(1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1),
              (1, 1, 1), (-1, 1, 1), (1, -1, 1), (1, 1, -1), (-1, -1, -1), (0.3, -0.9, 0.2), (-0.5, 0.1, 0.8),
              (0.7, 0.2, -0.71), (1, 1, 0), (0, -1, -1)]


# Point-light shadows: a 24 x 24 D32F atlas with the six faces in 8 x 8 regions (three columns,
# two rows), four PointLightSMConsts (144 bytes each) and lookups of PointLightShadowAtten at
# quality LOW/MED (2 x 2 box) and HIGH/ULTRA (4 x 4 approximate box, smooth fade), ported from
# the filter library with offset taps (texel-offset limit 7, depth textures).
AN = 24
AT = f(1.0 / AN)


def atlas_depth(x, y):
    return f((((x * 5 + y * 3) % 16) + 0.5) / 16.0)


def face_extents(face):
    col, row = face % 3, face // 3
    return (f(col * 8 / AN), f(row * 8 / AN), f((col + 1) * 8 / AN), f((row + 1) * 8 / AN))


SM_CONSTS = [
    # enabled, fade start, smooth fade end, 1 / fade length, bias, strength
    (1.0, 100.0, 300.0, 1.0 / 200.0, 0.002, 1.0),
    (1.0, 50.0, 80.0, 1.0 / 30.0, -0.01, 0.6),
    (0.0, 100.0, 300.0, 1.0 / 200.0, 0.0, 1.0),
    (1.0, 1000.0, 2000.0, 1.0 / 1000.0, 0.0, 0.8),
]


def sm_block():
    out = []
    for en, start, end, inv, bias, strength in SM_CONSTS:
        out += [en, start, end, inv, 0.0, 0.0, bias, strength, f(8 / AN), f(8 / AN), AT, AT]
        for face in range(6):
            out += list(face_extents(face))
    return [f(v) for v in out]


def a_texel(u):
    return min(max(int(math.floor(f(u) * AN)), 0), AN - 1)


def a_compare(u, v, z):
    return 1.0 if atlas_depth(a_texel(u), a_texel(v)) >= z else 0.0


def a_tap(c, e, x, y, fx, fy):
    # Offsets within the limit are texel offsets of the hardware lookup, no clamp.
    return a_compare(f(c[0] + x * AT), f(c[1] + y * AT), c[2])


def a_start(c, e, border):
    u, v = f(c[0] + 0.5 * AT), f(c[1] + 0.5 * AT)
    u = min(max(u, f(e[0] + border * AT)), f(e[2] - border * AT))
    v = min(max(v, f(e[1] + border * AT)), f(e[3] - border * AT))
    return (u, v, c[2])


CUBE_CORNERS = [(-2, -2), (-2, 1), (1, -2), (1, 1)]


def cube_filter(quality, direction, d2, inv_r2, k):
    face, u, v = face_coords(direction)
    e = face_extents(face)
    uv = (f(f(u) * f(8 / AN) + e[0]), f(f(v) * f(8 / AN) + e[1]))
    z = f(f(d2 * inv_r2) + SM_CONSTS[k][4])
    if quality in ("LOW", "MED"):
        s = a_start((uv[0], uv[1], z), e, 1.5)
        return f(sum(a_tap(s, e, x, y, 0.0, 0.0) for y in (-1, 0) for x in (-1, 0)) * 0.25)
    s = a_start((uv[0], uv[1], z), e, 2.5)
    total = sum(a_tap(s, e, x, y, 0.5, 0.5) for x, y in CUBE_CORNERS)
    if total == 0.0 or total >= 3.9:
        return f(total * 0.25)
    total += sum(a_tap(s, e, x, y, 0.5, 0.5) for y in range(-2, 2) for x in range(-2, 2) if (x, y) not in CUBE_CORNERS)
    return f(total * 0.0625)


def shadow_atten(quality, to_light, view_depth, d2, inv_r2, k):
    en, start, end, inv, bias, strength = SM_CONSTS[k]
    d = (to_light[0], to_light[1], -to_light[2])
    a = cube_filter(quality, (-d[0], -d[1], -d[2]), d2, inv_r2, k)
    if quality in ("LOW", "MED"):
        t = min(max((view_depth - start) * inv, 0.0), 1.0)
    else:
        x = min(max((view_depth - start) / (end - start), 0.0), 1.0)
        t = x * x * (3.0 - 2.0 * x)
    a = a + t * (1.0 - a)
    return min(1.0, a + (1.0 - strength))


def shadow_cases():
    out = []
    dirs = [(1, 0.1, 0.2), (-1, 0.3, -0.2), (0.2, 1, 0.1), (0.1, -1, 0.3), (0.2, 0.1, 1), (-0.3, 0.2, -1),
            (0.7, 0.6, -0.5), (-0.4, -0.8, 0.6)]
    for quality in ("LOW", "MED", "HIGH", "ULTRA"):
        for k in (0, 1, 3):
            for i, v in enumerate(dirs):
                n = math.sqrt(sum(c * c for c in v))
                to_light = tuple(f(c / n) for c in v)
                d2 = f(300.0 + 97.0 * i) ** 2
                inv_r2 = f(1.0 / (1024.0 * 1024.0))
                view_depth = [20.0, 60.0, 150.0, 250.0, 65.0, 1500.0, 10.0, 90.0][i]
                out.append((quality, k, to_light, view_depth, f(d2), inv_r2,
                            shadow_atten(quality, to_light, view_depth, f(d2), inv_r2, k)))
    return out


def fl(v):
    t = "%.9g" % v
    if "." not in t and "e" not in t:
        t += ".0"
    return t + "f"


def write():
    img = build_grid()
    lines = ["// Written by point_light_snippet_cases.py; do not edit.", "// clang-format off"]
    texels = []
    for i in range(0, len(img), 4):
        if any(img[i:i + 4]):
            texels.append((i // 4 % 256, i // 4 // 256) + tuple(img[i:i + 4]))
    lines.append("constexpr int kGridTexels[][6] = {")
    for t in texels:
        lines.append("    {%d, %d, %d, %d, %d, %d}," % t)
    lines.append("};")
    lines.append("constexpr float kGridIntensities[] = {%s};" % ", ".join(fl(v) for v in INTENSITIES))
    lines.append("constexpr float kGridLimits[4] = {%s};" % ", ".join(fl(v) for v in LIMITS))
    lines.append("constexpr float kGridCamera[3] = {%s};" % ", ".join(fl(v) for v in CAMERA))
    lines.append("constexpr float kGridSpecular[3] = {%s};" % ", ".join(fl(v) for v in SPECULAR_COLOUR))
    lines.append("constexpr float kGridMaterial[3] = {%s, %s, %s};" % (fl(M1), fl(M2), fl(M3)))
    lines.append("// level, position, normal, tile x and z, diffuse, KM5 specular, KM7 specular")
    lines.append("struct GridCase { int level; float position[3], normal[3]; int tile[2]; float diffuse[3], km5[3], km7[3]; };")
    lines.append("constexpr GridCase kGridCases[] = {")
    for level, pos, n in cases():
        tile = tile_of(pos[0], pos[2])
        d, s = evaluate(img, pos, n, level, tile)
        s7 = evaluate_km7(img, pos, n, level, tile)
        vals = lambda v: ", ".join(fl(c) for c in v)
        lines.append("    {%d, {%s}, {%s}, {%d, %d}, {%s}, {%s}, {%s}}," % (level, vals(pos), vals(n), tile[0], tile[1],
                                                                           vals(d), vals(s), vals(s7)))
    lines.append("};")
    lines.append("struct FaceCase { float v[3]; int face; float u, t; };")
    lines.append("constexpr FaceCase kFaceCases[] = {")
    for v in DIRECTIONS:
        face, u, t = face_coords(v)
        lines.append("    {{%s}, %d, %s, %s}," % (", ".join(fl(c) for c in v), face, fl(u), fl(t)))
    lines.append("};")
    lines.append("constexpr float kAtlasDepths[%d] = {" % (AN * AN))
    for y in range(AN):
        lines.append("    " + ", ".join(fl(atlas_depth(x, y)) for x in range(AN)) + ",")
    lines.append("};")
    lines.append("constexpr float kShadowBlock[144] = {")
    block = sm_block()
    for i in range(0, len(block), 12):
        lines.append("    " + ", ".join(fl(v) for v in block[i:i + 12]) + ",")
    lines.append("};")
    lines.append("// quality bit (31 LOW .. 34 ULTRA), slot, direction to the light, view depth, d^2, 1 / r^2, attenuation")
    lines.append("struct ShadowCase { int quality, slot; float toLight[3], viewDepth, distanceSquared, invRangeSquared, atten; };")
    lines.append("constexpr ShadowCase kShadowCases[] = {")
    bits = {"LOW": 31, "MED": 32, "HIGH": 33, "ULTRA": 34}
    for q, k, tl, vd, d2, ir, a in shadow_cases():
        lines.append("    {%d, %d, {%s}, %s, %s, %s, %s}," % (bits[q], k, ", ".join(fl(c) for c in tl), fl(vd), fl(d2),
                                                               fl(ir), fl(a)))
    lines.append("};")
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2]) as fh:
            if fh.read() != write():
                sys.exit("point_light_snippet_cases.inc is not the script's output")
        return
    with open(sys.argv[1], "w") as fh:
        fh.write(write())


main()
