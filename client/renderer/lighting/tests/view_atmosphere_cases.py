#!/usr/bin/env python3
"""Writes view_atmosphere_cases.inc: inputs and expected values of the view, stipple, scattering,
spherical-harmonics and small-program tests, worked out here in float32 from the blocks' and the
shaders' formulas. Matrices are row-vector (p' = p x M), stored row by row.

Usage: view_atmosphere_cases.py OUT_INC     (or --check OUT_INC to compare with the file)"""
import math
import os
import struct
import sys

# The packing formula as the shader library's own cases work it out.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shaders", "tests"))
from library_cases import pack_rgba  # noqa: E402


def f(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def sub(a, b):
    return [f(a[i] - b[i]) for i in range(3)]


def dot(a, b):
    return f(f(f(a[0] * b[0]) + f(a[1] * b[1])) + f(a[2] * b[2]))


def length(a):
    return f(math.sqrt(dot(a, a)))


def norm(a):
    n = length(a)
    return [f(x / n) for x in a]


def cross(a, b):
    return [f(a[1] * b[2] - a[2] * b[1]), f(a[2] * b[0] - a[0] * b[2]), f(a[0] * b[1] - a[1] * b[0])]


def look_at(eye, target, up):
    """Left-handed: the camera looks along +z of its view space."""
    z = norm(sub(target, eye))
    x = norm(cross(up, z))
    y = cross(z, x)
    return [x[0], y[0], z[0], 0.0,
            x[1], y[1], z[1], 0.0,
            x[2], y[2], z[2], 0.0,
            -dot(x, eye), -dot(y, eye), -dot(z, eye), 1.0]


def perspective(fov, aspect, n, fa):
    ys = f(1.0 / math.tan(fov / 2))
    xs = f(ys / aspect)
    return [xs, 0, 0, 0,
            0, ys, 0, 0,
            0, 0, f((fa + n) / (fa - n)), 1.0,
            0, 0, f(-2 * n * fa / (fa - n)), 0]


def mul(a, b):
    return [f(sum(a[4 * r + k] * b[4 * k + c] for k in range(4))) for r in range(4) for c in range(4)]


def xform(v4, m):
    return [f(sum(v4[k] * m[4 * k + c] for k in range(4))) for c in range(4)]


def camera_of(view):
    # The eye is the point the view takes to the origin: -t x B^-1 for the 3x3 part B.
    b = [[view[4 * r + c] for c in range(3)] for r in range(3)]
    t = view[12:15]
    det = (b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) - b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0])
           + b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0]))
    inv = [[0.0] * 3 for _ in range(3)]
    for r in range(3):
        for c in range(3):
            m = [[b[i][j] for j in range(3) if j != r] for i in range(3) if i != c]
            inv[r][c] = ((-1) ** (r + c)) * (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det
    return [f(-sum(t[k] * inv[k][c] for k in range(3))) for c in range(3)]


def clampf(x, lo, hi):
    return min(max(x, lo), hi)


def stipple(bmin, bmax, cam, view, proj, vis):
    cx = f((bmin[0] + bmax[0]) / 2)
    cz = f((bmin[2] + bmax[2]) / 2)
    hh = f(bmax[1] - bmin[1])
    y0 = f(bmin[1] + f(0.7 * hh))
    h = f(f(0.10000002) * hh)
    ty = y0 if h == 0 else f(y0 + f(clampf(f(f(cam[1] - y0) / h), 0.0, 1.0) * h))
    focus = [cx, ty, cz]
    d = sub(cam, focus)
    ln = length(d)
    e = max(f(bmax[2] - bmin[2]), f(bmax[0] - bmin[0]))
    q = focus if ln == 0 else [f(focus[i] + f(d[i] * f(e / ln))) for i in range(3)]
    vp = xform(q + [1.0], view)
    v = [f(vp[i] / vp[3]) for i in range(3)]
    r = xform(v + [1.0], proj)
    sx = f(r[0] / r[3]) if r[3] != 0 else 0.0
    sy = f(r[1] / r[3]) if r[3] != 0 else 0.0
    dist = length(v)
    k = 0.05 if dist == 0 else clampf(f(2000.0 / dist), 0.05, 1.0)
    return [sx, sy, dist, vis, f(0.2 * k), f(1.25 * k), 0.1]


def sh(normal, coefs):
    n = list(normal) + [1.0]
    x1 = [f(sum(coefs[c][i] * n[i] for i in range(4))) for c in range(3)]
    b = [f(n[0] * n[1]), f(n[1] * n[2]), f(n[2] * n[2]), f(n[2] * n[0])]
    x2 = [f(sum(coefs[3 + c][i] * b[i] for i in range(4))) for c in range(3)]
    x3 = [f(coefs[6][c] * f(n[0] * n[0] - n[1] * n[1])) for c in range(3)]
    return [f(x1[c] + x2[c] + x3[c]) for c in range(3)]


def scattering(view_dir, distance, sun):
    out_amount, in_amount, tint0 = [0.3, 0.3, 0.3], [0.3, 0.3, 0.5], [0.6, 0.6, 0.6]
    density, start = f(0.00001 * 1000), 17500.0
    d = max(0.0, distance - start)
    h = max(0.0, dot(view_dir, sun)) ** 2
    tint = [t + (1 - t) * h for t in tint0]
    m = -d * density * 0.001
    return [math.exp(m * a) for a in out_amount], [in_amount[i] * (1 - math.exp(m * tint[i])) for i in range(3)]


def lit(v):
    t = "%.9g" % (v + 0.0)
    if not any(ch in t for ch in ".en"):
        t += ".0"
    return t + "f"


def floats(name, values):
    return "constexpr float %s[%d] = {%s};\n" % (name, len(values), ", ".join(lit(v) for v in values))


def main():
    out = ["// Written by view_atmosphere_cases.py; do not edit.\n"]
    eye, target = [30.0, 40.0, -120.0], [5.0, 2.0, 10.0]
    view = look_at(eye, target, [0.0, 1.0, 0.0])
    proj = perspective(1.0471976, 1.0, 0.1, 1000.0)
    out.append(floats("kLookAtView", view))
    out.append(floats("kPerspective", proj))
    image = camera_of(view) + [0.0] + view + proj + mul(view, proj) + [f(0.1 * 1000.0), f(0.1 - 1000.0), 1000.0, 0.1]
    out.append(floats("kViewTransformsImage", image))
    # x / (y d + z) for d = 0 and 1 in float32: 0.1 and 1000 less the rounding of -999.9 + 1000.
    zb = image[52:56]
    out.append(floats("kDepthReconstruction", [f(zb[0] / f(f(zb[1] * d) + zb[2])) for d in (0.0, 1.0)]))

    # Stipple cutouts: (box min, box max, camera, visibility). The view looks at the focus from
    # the camera; Q lies E short of the focus, so its distance is L - E.
    cases = []
    def add(bmin, bmax, cam, vis, look):
        # Without a look target: an unrotated view from the camera.
        v = look_at(cam, look, [0.0, 1.0, 0.0]) if look else [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0,
                                                               -cam[0], -cam[1], -cam[2], 1]
        cases.append((bmin, bmax, cam, v, vis))
    # Camera exactly at the focus (box 2 x 10 x 2 at the origin: focus height 7..8, camera at 7.5).
    add([-1.0, 0.0, -1.0], [1.0, 10.0, 1.0], [0.0, 7.5, 0.0], 0.5, None)
    # Q at 4000 and at 1900 units from the eye (E = 2, the camera level with the focus).
    add([-1.0, 0.0, -1.0], [1.0, 10.0, 1.0], [4002.0, 7.5, 0.0], 1.0, [0.0, 7.5, 0.0])
    add([-1.0, 0.0, -1.0], [1.0, 10.0, 1.0], [1902.0, 7.5, 0.0], 1.0, [0.0, 7.5, 0.0])
    # Off-centre on screen, camera above the box.
    add([10.0, 0.0, 20.0], [14.0, 20.0, 26.0], [100.0, 300.0, -500.0], 0.75, [0.0, 0.0, 0.0])
    # A flat box: the focus at its bottom (y 5).
    add([0.0, 5.0, 0.0], [8.0, 5.0, 8.0], [40.0, 60.0, 90.0], 1.0, [4.0, 5.0, 4.0])
    sproj = perspective(1.0471976, 1.7777778, 0.1, 10000.0)
    out.append(floats("kStippleProjection", sproj))
    out.append("struct StippleCase {\n    float boxMin[3], boxMax[3], camera[3], view[16], visibility, expected[7];\n};\n")
    out.append("const StippleCase kStippleCases[] = {\n")
    for bmin, bmax, cam, v, vis in cases:
        e = stipple(bmin, bmax, cam, v, sproj, vis)
        fl = lambda xs: "{" + ", ".join(lit(x) for x in xs) + "}"
        out.append("    {%s, %s, %s, %s, %s, %s},\n" % (fl(bmin), fl(bmax), fl(cam), fl(v), lit(vis), fl(e)))
    out.append("};\n")

    # Spherical harmonics: seven coefficient vectors and normals.
    coefs = [[0.5, 0.25, -0.125, 0.75], [0.1, -0.2, 0.3, 0.4], [-0.3, 0.6, 0.2, 0.1], [0.05, 0.1, -0.15, 0.2],
             [0.2, -0.05, 0.1, -0.1], [-0.1, 0.15, 0.05, 0.25], [0.3, 0.2, 0.1, 0.0]]
    out.append(floats("kSHCoefs", [c for row in coefs for c in row]))
    normals = [[0.0, 0.0, 1.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], norm([1.0, -2.0, 0.5]), norm([-0.3, 0.4, -0.8])]
    out.append(floats("kSHNormals", [c for n in normals for c in n]))
    out.append(floats("kSHExpected", [c for n in normals for c in sh(n, coefs)]))

    # Scattering with the fresh block's values (density 0.00001 x 1000, start 17500).
    sun = [0.0, 1.0, 0.0]
    rows = []
    for view_dir, distance in ([[1.0, 0.0, 0.0], 17000.0], [[1.0, 0.0, 0.0], 117500.0], [[0.0, 1.0, 0.0], 117500.0]):
        o, i = scattering(view_dir, distance, sun)
        rows += view_dir + [distance] + o + i
    out.append(floats("kScatteringCases", rows))

    # Atlas lookups (nearest): a 64-texel atlas with 7 levels whose texel (x, y) of level L holds
    # (x / 64, y / 64, L / 8, 1); a 16-texel texture at cell (2, 1) of 8-texel cells. Modes:
    # 0 clamp, 1 repeat, 2 dynamic with the wrap code; mip 0 plain, 1 gradients, 2 explicit level.
    side, cell, slot = 64, 8, (2.0, 1.0, 16.0)
    settings = [0.0, float(cell), f(1.0 / side), 6.0]
    out.append(floats("kAtlasSettings", settings))
    out.append(floats("kAtlasSlot", list(slot)))

    def wrap_axis(u, mode, clamp_bit, repeat_bit):
        half = 0.5 / slot[2]
        if mode == 0 or (mode == 2 and clamp_bit):
            return min(max(u, half), 1 - half)
        if mode == 1 or (mode == 2 and repeat_bit):
            return u - math.floor(u)
        return 1 - abs(1 - (u - 2 * math.floor(u / 2)))

    def lookup(mode, wrap, u, v, grad, mip):
        wu = wrap_axis(u, mode, wrap & 1, wrap & 4)
        wv = wrap_axis(v, mode, wrap & 2, wrap & 8)
        au = wu * slot[2] * settings[2] + slot[0] * settings[1] * settings[2]
        av = wv * slot[2] * settings[2] + slot[1] * settings[1] * settings[2]
        if mip == 1:
            # The gradients in atlas units are capped at 0.025; GL's nearest-mip level from them.
            g = min(abs(grad * settings[2] * slot[2]), 0.025)
            lam = math.log2(g * side) if g > 0 else -1
            level = 0 if lam <= 0.5 else math.ceil(lam + 0.5) - 1
        elif mip == 2:
            level = min(max(0.0, 0.5 * math.log2((grad * slot[2]) ** 2)), settings[3]) if grad > 0 else 0
            level = int(round(level))
        else:
            level = 0
        n = side >> level
        return [math.floor(au * n) / side, math.floor(av * n) / side, level / 8.0, 1.0]

    atlas = []
    for mode, wrap, u, v, grad, mip in [
            (0, 0, -0.3, 0.5, 0, 0), (0, 0, 1.3, 0.5, 0, 0), (0, 0, 0.5, -0.7, 0, 0), (0, 0, 0.5, 1.9, 0, 0),
            (1, 0, 1.28, 0.5, 0, 0), (1, 0, -0.72, 0.5, 0, 0),
            (2, 0, 1.28, 0.5, 0, 0), (2, 1, 1.28, 0.5, 0, 0), (2, 4, 1.28, 0.5, 0, 0), (2, 0, 0.5, 1.28, 0, 0),
            (2, 2, 0.5, 1.28, 0, 0), (2, 8, 0.5, 1.28, 0, 0),
            (0, 0, 0.5, 0.5, 1.0, 1), (0, 0, 0.5, 0.5, 0.05, 1), (0, 0, 0.5, 0.5, 1.0, 2)]:
        atlas += [float(mode), float(wrap), u, v, grad, float(mip)] + lookup(mode, wrap, u, v, grad, mip)
    out.append(floats("kAtlasCases", atlas))
    # Texel endings at (0.28, 0.5): raw (20 / 64, 16 / 64, 0); without sRGB textures texel 0 goes
    # through SRGBToLinear (pow 2.2), with them texels 1 and 2 through LinearToSRGB.
    raw = [20 / 64.0, 16 / 64.0, 0.0]
    to_linear = [c ** 2.2 for c in raw]
    to_srgb = [max(1.055 * c ** 0.416667 - 0.055, 0.0) for c in raw]
    out.append(floats("kAtlasEndings", raw + to_linear + to_srgb))

    # Program 8: a triangle through ViewTransforms into 64 x 64; colours at three pixel centres.
    tri = [[-4.0, -3.0, 10.0], [5.0, -2.0, 12.0], [0.0, 6.0, 8.0]]
    colours = [[1.0, 0.0, 0.0, 1.0], [0.0, 1.0, 0.0, 0.5], [0.0, 0.0, 1.0, 0.25]]
    tview = look_at([0.0, 0.0, -5.0], [0.0, 0.0, 10.0], [0.0, 1.0, 0.0])
    tproj = perspective(1.2, 1.0, 0.5, 100.0)
    vp = mul(tview, tproj)
    clip = [xform(p + [1.0], vp) for p in tri]
    screen = [[(c[0] / c[3] * 0.5 + 0.5) * 64, (c[1] / c[3] * 0.5 + 0.5) * 64] for c in clip]
    out.append(floats("kTriangleView", tview))
    out.append(floats("kTriangleProjection", tproj))
    out.append(floats("kTriangle", [c for p in tri for c in p]))
    out.append(floats("kTriangleColours", [c for col in colours for c in col]))

    def bary(px, py):
        (x0, y0), (x1, y1), (x2, y2) = screen
        den = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2)
        a = ((y1 - y2) * (px - x2) + (x2 - x1) * (py - y2)) / den
        b = ((y2 - y0) * (px - x2) + (x0 - x2) * (py - y2)) / den
        return a, b, 1 - a - b
    samples = []
    # Well inside: the centroid and points a third of the way from it to each corner.
    cxs = sum(s[0] for s in screen) / 3
    cys = sum(s[1] for s in screen) / 3
    points = [(cxs, cys)] + [(cxs + (s[0] - cxs) / 2, cys + (s[1] - cys) / 2) for s in screen]
    for px, py in points:
        ix, iy = int(px), int(py)
        a, b, c = bary(ix + 0.5, iy + 0.5)
        assert min(a, b, c) > 0.05
        # Perspective-correct interpolation: weights over clip w.
        w = [a / clip[0][3], b / clip[1][3], c / clip[2][3]]
        s = sum(w)
        colour = [sum(w[k] * colours[k][ch] for k in range(3)) / s for ch in range(4)]
        samples += [float(ix), float(iy)] + colour
    # A pixel well outside (the bottom-right corner) stays clear.
    a, b, c = bary(63.5, 0.5)
    assert min(a, b, c) < 0
    out.append(floats("kTriangleSamples", samples))
    # Program 9 without depth textures: PackFloatToRGBA of the remapped depth of clip z 0.3.
    out.append(floats("kPackedDepth", pack_rgba(f(((0.3 - 0.5) * 2 + 1) / 2))))
    # Program 20 with IRRADIANCE on the normal (0, 0, 1).
    out.append(floats("kIrradianceOfPlusZ", sh([0.0, 0.0, 1.0], coefs)))
    text = "".join(out)
    if sys.argv[1] == "--check":
        with open(sys.argv[2]) as fh:
            if fh.read() != text:
                print("view_atmosphere_cases.inc differs from what the script writes")
                return 1
        print("1 passed, 0 failed")
        return 0
    with open(sys.argv[1], "w") as fh:
        fh.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
