#!/usr/bin/env python3
"""Writes sun_shadow_cases.inc: inputs and expected values of the sun-shadow cascade tests, worked
out here from the cascade formulas (splits with float32 powf, sphere candidates and their tie
rules, light-space boxes, orthographic projections, frustum planes, culling boxes, texel snapping,
receiver tiles and the 656-byte SunlightShadows block of the quality presets). Matrices are
row-vector (p' = p x M), stored row by row.

Usage: sun_shadow_cases.py OUT_INC     (or --check OUT_INC to compare with the file)"""
import math
import random
import struct
import sys


def f(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def powf(a, b):
    return f(math.pow(f(a), f(b)))


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def add(a, b):
    return [a[i] + b[i] for i in range(3)]


def scale(a, s):
    return [x * s for x in a]


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def norm(a):
    n = math.sqrt(dot(a, a))
    return [x / n for x in a]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def dist(a, b):
    d = sub(a, b)
    return math.sqrt(dot(d, d))


def look_at(eye, target, up):
    """Left-handed: +z of the view points from eye to target."""
    z = norm(sub(target, eye))
    x = norm(cross(up, z))
    y = norm(cross(z, x))
    return [x[0], y[0], z[0], 0.0,
            x[1], y[1], z[1], 0.0,
            x[2], y[2], z[2], 0.0,
            -dot(x, eye), -dot(y, eye), -dot(z, eye), 1.0]


def perspective(fov, aspect, n, fa):
    ys = 1.0 / math.tan(fov / 2)
    xs = ys / aspect
    return [xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, (fa + n) / (fa - n), 1.0, 0, 0, -2 * n * fa / (fa - n), 0]


def mul(a, b):
    return [sum(a[4 * r + k] * b[4 * k + c] for k in range(4)) for r in range(4) for c in range(4)]


def xform(v, m):
    return [sum(v[k] * m[4 * k + c] for k in range(4)) for c in range(4)]


def point(p, m):
    return xform([p[0], p[1], p[2], 1.0], m)[:3]


def inverse(m):
    a = [[m[4 * r + c] for c in range(4)] + [1.0 if r == c else 0.0 for c in range(4)] for r in range(4)]
    for c in range(4):
        p = max(range(c, 4), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        piv = a[c][c]
        a[c] = [x / piv for x in a[c]]
        for r in range(4):
            if r != c:
                k = a[r][c]
                a[r] = [a[r][i] - k * a[c][i] for i in range(8)]
    return [a[r][4 + c] for r in range(4) for c in range(4)]


def identity():
    return [1.0 if r == c else 0.0 for r in range(4) for c in range(4)]


def c_round(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)


# Splits -------------------------------------------------------------------------------------

def splits(count, n, fa, blend):
    count = max(1, min(4, count))
    out = []
    for k in range(1, count + 1):
        r = f(f(k) / f(count))
        uni = f(f(n) + f(f(f(fa) - f(n)) * r))
        lg = f(f(f(blend) * f(n)) * powf(f(f(fa) / f(n)), r))
        out.append(f(f(f(1.0 - blend) * uni) + lg))
    while len(out) < 4:
        out.append(out[-1])
    return out


# Fits ---------------------------------------------------------------------------------------

def slice_corners(proj, a, b):
    ip = inverse(proj)

    def ratio(clip, y):
        p = xform(clip, ip)
        return (p[1] if y else p[0]) / p[2]
    xr = ratio([1, 0, 1, 1], False)
    xl = ratio([-1, 0, 1, 1], False)
    yb = ratio([0, -1, 1, 1], True)
    yt = ratio([0, 1, 1, 1], True)
    out = []
    for d in (a, b):
        out += [[xr * d, yt * d, d], [xl * d, yt * d, d], [xl * d, yb * d, d], [xr * d, yb * d, d]]
    return out


def bounds_spheres(pts):
    lo = [min(p[i] for p in pts) for i in range(3)]
    hi = [max(p[i] for p in pts) for i in range(3)]
    ext = [None] * 6
    for p in pts:
        for axis in range(3):
            if ext[2 * axis] is None or p[axis] < ext[2 * axis][axis]:
                ext[2 * axis] = p
            if ext[2 * axis + 1] is None or p[axis] > ext[2 * axis + 1][axis]:
                ext[2 * axis + 1] = p
    sep = [ext[2 * i + 1][i] - ext[2 * i][i] for i in range(3)]
    pair = 2 if (sep[2] > sep[0] and sep[2] > sep[1]) else (1 if sep[1] > sep[0] else 0)
    ea, eb = ext[2 * pair], ext[2 * pair + 1]
    a = [[(lo[i] + hi[i]) / 2 for i in range(3)], 0.0]
    b = [[sum(p[i] for p in pts) / len(pts) for i in range(3)], 0.0]
    c = [[(ea[i] + eb[i]) / 2 for i in range(3)], dist(ea, eb) / 2]
    return a, b, c


def fit_sphere(pts):
    a, b, c = bounds_spheres(pts)
    for s in (a, b):
        s[1] = max(dist(p, s[0]) for p in pts)
    centre, r = c[0][:], c[1]
    for p in pts:
        e = dist(p, centre)
        if e > r:
            move = (e - r) / 2
            centre = add(centre, scale(sub(p, centre), move / e))
            r = (e + r) / 2
    c = [centre, r]
    best = a
    if b[1] < best[1]:
        best = b
    if c[1] < best[1]:
        best = c
    # Near-equal radii with centres apart: float rounding may pick either.
    tie = any(abs(o[1] - best[1]) < 1e-5 * max(1.0, best[1]) and dist(o[0], best[0]) > 1e-4 * max(1.0, best[1])
              for o in (a, b, c))
    return best, tie


def up_for(d):
    return [1.0, 0.0, 0.0] if abs(d[1]) + 1.1920929e-7 > 1.0 else [0.0, 1.0, 0.0]


def light_view(eye, direction):
    return look_at(eye, add(eye, scale(direction, 500.0)), up_for(direction))


def fit(cam):
    """One cascade fit: cam holds view, proj, V, a, b, mode, ext, clip."""
    view, proj, V, a, b = cam["view"], cam["proj"], cam["V"], cam["a"], cam["b"]
    corners = slice_corners(proj, a, b)
    (centre, r), tie = fit_sphere(corners)
    iv = inverse(view)
    wc = point(centre, iv)
    to_light = mul(iv, V)
    lc = [point(p, to_light) for p in corners]
    lo = [min(p[i] for p in lc) for i in range(3)]
    hi = [max(p[i] for p in lc) for i in range(3)]
    if cam["mode"] == 2:
        fwd = [V[2], V[6], V[10]]
        wcf = [f(x) for x in wc]
        cv = look_at(wcf, add(wcf, fwd), up_for(fwd))
        vlo, vhi = [-r] * 3, [r] * 3
    else:
        cv = V
        vlo, vhi = lo, hi
    zn = vlo[2] + cam["ext"]
    p = [0.0] * 16
    p[0] = 2 / (vhi[0] - vlo[0])
    p[5] = 2 / (vhi[1] - vlo[1])
    p[12] = -(vlo[0] + vhi[0]) / (vhi[0] - vlo[0])
    p[13] = -(vlo[1] + vhi[1]) / (vhi[1] - vlo[1])
    if cam["clip"] == 0:
        p[10] = 1 / (vhi[2] - zn)
        p[14] = zn / (zn - vhi[2])
    else:
        p[10] = 2 / (vhi[2] - zn)
        p[14] = -(zn + vhi[2]) / (vhi[2] - zn)
    p[15] = 1.0
    m = mul(cv, p)
    col = [[m[4 * r_ + c] for r_ in range(4)] for c in range(4)]

    def plane(v):
        n = math.sqrt(v[0] ** 2 + v[1] ** 2 + v[2] ** 2)
        return [x / n for x in v]
    planes = [plane([col[3][i] - col[0][i] for i in range(4)]), plane([col[3][i] + col[0][i] for i in range(4)]),
              plane([col[3][i] + col[1][i] for i in range(4)]), plane([col[3][i] - col[1][i] for i in range(4)]),
              plane([col[3][i] - col[2][i] for i in range(4)]), plane([col[3][i] + col[2][i] for i in range(4)])]
    iV = inverse(V)
    bc = [(lo[i] + hi[i]) / 2 for i in range(3)]
    half = [(hi[i] - lo[i]) / 2 for i in range(3)]
    cull_centre = point(bc, iV)
    axes = [[iV[4 * r_ + c] for c in range(3)] for r_ in range(3)]
    return {"sphere": wc + [r], "tie": tie, "box": lo + hi, "view": cv, "volume": vlo + vhi, "proj": p,
            "planes": sum(planes, []), "cull": cull_centre + half + sum(axes, [])}


def final_projection(fitted, mode, ext, size, casters=None, receivers=None):
    """The cascade pass's snapped projection of the fit (depth 0..1)."""
    vlo, vhi = fitted["volume"][:3], fitted["volume"][3:]
    l, b, n, r, t, fa = vlo[0], vlo[1], vlo[2] + ext, vhi[0], vhi[1], vhi[2]
    if mode == 2:
        h = vhi[0]
        l, b, n, r, t, fa = -h, -h, -h + ext, h, h, h
    elif mode == 1:
        found = None
        for box in (casters, receivers):
            if box is not None:
                found = box if found is None else [min(found[i], box[i]) for i in range(3)] + \
                    [max(found[3 + i], box[3 + i]) for i in range(3)]
        if found is not None:
            if max(l, found[0]) < min(r, found[3]):
                l, r = max(l, found[0]), min(r, found[3])
            if max(b, found[1]) < min(t, found[4]):
                b, t = max(b, found[1]), min(t, found[4])
        nc = max(n, casters[2]) if casters is not None else n
        fc = min(fa, receivers[5]) if receivers is not None else fa
        if nc < fc:
            n, fa = nc, fc
    p = [0.0] * 16
    p[0] = 2 / (r - l)
    p[5] = 2 / (t - b)
    p[10] = 1 / (fa - n)
    p[12] = (l + r) / (l - r)
    p[13] = (b + t) / (b - t)
    p[14] = -n / (fa - n)
    p[15] = 1.0
    o = xform([0, 0, 0, 1], mul(fitted["view"], p))
    ox, oy = o[0] * size / 2, o[1] * size / 2
    p[12] += (c_round(ox) - ox) * 2 / size
    p[13] += (c_round(oy) - oy) * 2 / size
    return p, mul(fitted["view"], p), n, fa


def texel_on_plane(fvp, size, origin, u, v, at=None):
    """The cell texel (from 1) under the point at (origin's when none) and, at that texel's centre,
    the plane origin + a u + b v: (a, b) and the depth there."""
    c = xform((at if at is not None else origin) + [1.0], fvp)
    tx = int(1 + (c[0] * 0.5 + 0.5) * size)
    ty = int(1 + (c[1] * 0.5 + 0.5) * size)
    # The window position is affine in a and b: solve for the texel centre.
    o = xform(origin + [1.0], fvp)
    eu = xform(add(origin, u) + [1.0], fvp)
    ev = xform(add(origin, v) + [1.0], fvp)
    wx = [(eu[0] - o[0]) * 0.5 * size, (ev[0] - o[0]) * 0.5 * size]
    wy = [(eu[1] - o[1]) * 0.5 * size, (ev[1] - o[1]) * 0.5 * size]
    gx = tx + 0.5 - (1 + (o[0] * 0.5 + 0.5) * size)
    gy = ty + 0.5 - (1 + (o[1] * 0.5 + 0.5) * size)
    det = wx[0] * wy[1] - wx[1] * wy[0]
    a = (gx * wy[1] - wx[1] * gy) / det
    b = (wx[0] * gy - gx * wy[0]) / det
    depth = xform(add(origin, add(scale(u, a), scale(v, b))) + [1.0], fvp)[2]
    return tx, ty, (a, b), depth


def random_unit(rng):
    while True:
        v = [rng.uniform(-1, 1) for _ in range(3)]
        n = math.sqrt(dot(v, v))
        if 0.1 < n <= 1:
            return [x / n for x in v]


def f32(v):
    return [f(x) for x in v]


def make_camera(rng):
    eye = f32([rng.uniform(-1000, 1000), rng.uniform(0, 500), rng.uniform(-1000, 1000)])
    d = random_unit(rng)
    d[1] *= 0.8
    d = norm(d)
    view = f32(look_at(eye, add(eye, d), [0.0, 1.0, 0.0]))
    proj = f32(perspective(rng.uniform(0.5, 1.6), rng.uniform(1.0, 2.0), rng.uniform(0.5, 5.0),
                           rng.uniform(1000.0, 20000.0)))
    return eye, view, proj


# Receiver tiles -----------------------------------------------------------------------------

def receiver_tiles(depths, w, h, ivp, cvp, width):
    tiles = [1.0] * (32 * 18)
    for i in range(h):
        for j in range(w):
            d = depths[i * w + j]
            clip = [2 * j / w - 1, 1 - 2 * i / h, 1 - 2 * d, 1]
            wp = xform(clip, ivp)
            pt = [wp[0] / wp[3], wp[1] / wp[3], wp[2] / wp[3]]
            c = xform(pt + [1.0], cvp)
            u, v, z = c[0] / c[3] * 0.5 + 0.5, c[1] / c[3] * 0.5 + 0.5, c[2] / c[3] * 0.5 + 0.5
            if not (0 <= u < 1 and 0 <= v < 1):
                continue
            col, row = int(32 * u), int(18 - 18 * v)
            if row >= 18:
                continue
            tiles[row * 32 + col] = min(tiles[row * 32 + col], max(1 - z, 0.0))
    half = width // 2
    out = []
    for r in range(18):
        for c in range(32):
            vals = [tiles[rr * 32 + cc] for rr in range(r - half, r - half + width) for cc in
                    range(c - half, c - half + width) if 0 <= rr < 18 and 0 <= cc < 32]
            out.append(min(vals) if vals else 1.0)
    return out, tiles


# The SunlightShadows block ------------------------------------------------------------------

PRESETS = {0: (10000.0, 2, [2, 2, 2, 2], 1024), 1: (12500.0, 3, [2, 2, 2, 2], 1024),
           2: (17500.0, 4, [0, 0, 0, 1], 1024), 3: (25000.0, 4, [0, 0, 0, 1], 2048)}
BIASES = [-0.0065, -0.0055, -0.005, -0.0045]


def block(level, eye, view, proj, direction):
    far, count, modes, map_size = PRESETS[level]
    near, blend, ext = 5.0, 0.55, -7250.0
    atlas = 2 * map_size
    t = f(1.0 / atlas)
    s = splits(count, near, far, blend)
    V = light_view(eye, direction)
    out = [0.0] * 164
    out[0:4] = s
    out[4:8] = [t, 1.0 / (map_size - 2 * t), 1.0, float(count)]
    fade = 0.8 * s[0] if count == 1 else s[count - 2] + (s[count - 1] - s[count - 2]) * 0.8
    out[8:12] = [fade, far, 1.0 / (far - fade), t]
    cells = [(0.25, 0.25), (0.75, 0.25), (0.25, 0.75), (0.75, 0.75)]
    ss = 0.25 - t
    for i in range(count):
        a = 0.0 if i == 0 else s[i - 1]
        fitted = fit({"view": view, "proj": proj, "V": V, "a": a, "b": s[i], "mode": modes[i], "ext": ext,
                      "clip": 0})
        p, vp, _, _ = final_projection(fitted, modes[i], ext, map_size - 2)
        tex = [ss, 0, 0, 0, 0, ss, 0, 0, 0, 0, 1, 0, cells[i][0], cells[i][1], f(BIASES[i]), 1]
        m = mul(p, tex)
        out[12 + 4 * i:16 + 4 * i] = [m[0], m[5], m[10], m[15]]
        out[28 + 4 * i:32 + 4 * i] = [m[12], m[13], m[14], 0.0]
        out[44 + 16 * i:60 + 16 * i] = mul(vp, tex)
        sp = fitted["sphere"]
        out[108 + 4 * i:112 + 4 * i] = sp[:3] + [sp[3] * sp[3]]
        cu, cv = (i % 2) * 0.5, (i // 2) * 0.5
        out[124 + 4 * i:128 + 4 * i] = [cu + t, cv + t, cu + 0.5 - t, cv + 0.5 - t]
        out[140 + 4 * i:144 + 4 * i] = [cu, cv, cu + 0.5, cv + 0.5]
    out[156:160] = [1.0 if count >= k else 0.0 for k in range(1, 5)]
    out[163] = near + (far - near) * 0.7
    return out, V


# Output -------------------------------------------------------------------------------------

def fmt(x):
    x = f(x)
    if math.isinf(x) or math.isnan(x):
        raise ValueError("not finite")
    r = repr(x)
    if "e" not in r and "." not in r:
        r += ".0"
    return r + "f"


def floats(name, values):
    return "constexpr float %s[%d] = {%s};\n" % (name, len(values), ", ".join(fmt(v) for v in values))


def main():
    rng = random.Random(1913)
    out = ["// Written by sun_shadow_cases.py; do not edit.\n"]

    # Splits: (count, near, far, blend) then the four splits.
    split_rows = []
    for near, far in ((5.0, 12500.0), (5.0, 17500.0), (0.1, 150.0)):
        for count in (1, 2, 3, 4):
            for blend in (0.0, 1.0, 0.55):
                split_rows += [count, near, far, blend] + splits(count, near, far, blend)
    out.append(floats("kSplitCases", split_rows))

    # Fits: 200 cameras and suns, the last ones straight up and down.
    fit_rows = []
    ties = []
    for k in range(200):
        eye, view, proj = make_camera(rng)
        if k >= 196:
            direction = [0.0, 1.0 if k % 2 == 0 else -1.0, 0.0]
        else:
            direction = f32(random_unit(rng))
        V = light_view(eye, direction)
        far = rng.choice([150.0, 12500.0, 17500.0])
        count = rng.randint(1, 4)
        s = splits(count, 5.0, far, 0.55)
        i = rng.randrange(count)
        a = 0.0 if i == 0 else s[i - 1]
        cam = {"view": view, "proj": proj, "V": V, "a": a, "b": s[i], "mode": rng.choice([0, 2]),
               "ext": rng.choice([-7250.0, -150.0]), "clip": rng.choice([0, 1])}
        r = fit(cam)
        final, fvp, _, _ = final_projection(r, cam["mode"], cam["ext"], 1022)
        ties.append(1 if r["tie"] else 0)
        fit_rows += eye + direction + view + proj + [a, s[i], cam["mode"], cam["ext"], cam["clip"]]
        fit_rows += V + r["sphere"] + r["box"] + r["view"] + r["volume"] + r["proj"] + r["planes"] + r["cull"]
        fit_rows += final + fvp
    out.append("constexpr int kFitCaseCount = 200;\n")
    out.append("constexpr int kFitCaseFloats = %d;\n" % (len(fit_rows) // 200))
    out.append(floats("kFitCases", fit_rows))
    out.append("constexpr int kFitSphereTies[200] = {%s};\n" % ", ".join(str(t) for t in ties))

    # Fit mode 1: a box fit narrowed to a caster and a receiver box in light space.
    eye, view, proj = make_camera(rng)
    direction = f32(norm([0.3, -0.8, 0.2]))
    V = light_view(eye, direction)
    cam = {"view": view, "proj": proj, "V": V, "a": 0.0, "b": 400.0, "mode": 1, "ext": -150.0, "clip": 0}
    r = fit(cam)
    lo, hi = r["box"][:3], r["box"][3:]
    mid = [(lo[i] + hi[i]) / 2 for i in range(3)]
    casters = [mid[0] - 20, mid[1] - 30, lo[2] - 60, mid[0] + 25, mid[1] + 10, mid[2]]
    receivers = [mid[0] - 40, mid[1] - 5, mid[2] - 10, mid[0] + 10, mid[1] + 35, mid[2] + 50]
    narrowed, nvp, nn, nf = final_projection(r, 1, -150.0, 1022, casters, receivers)
    out.append(floats("kNarrowCase", eye + direction + view + proj + casters + receivers + narrowed + [nn, nf]))

    # Receiver tiles over exactly representable matrices and depths.
    w, h = 48, 27
    depths = [((i * 7 + j * 3) % 64) / 64.0 for i in range(h) for j in range(w)]
    cvp = [0.75, 0, 0, 0, 0, 0.875, 0, 0, 0, 0, 0.5, 0, 0.125, -0.0625, 0.25, 1]
    tile_rows = []
    for width in (1, 3, 5, 7):
        res, _ = receiver_tiles(depths, w, h, identity(), cvp, width)
        tile_rows += res
    out.append(floats("kTileDepths", depths))
    out.append(floats("kTileCascadeViewProj", cvp))
    out.append(floats("kTileResults", tile_rows))
    # A sample at u = 1.0 exactly: x' = 2x + 1 sends column 16 of 32 there.
    edge_vp = [2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1]
    edge_depths = [0.25] * (32 * 4)
    res, raw = receiver_tiles(edge_depths, 32, 4, identity(), edge_vp, 1)
    out.append(floats("kEdgeCascadeViewProj", edge_vp))
    out.append(floats("kEdgeTiles", res))

    # The block at levels 0 to 3 for one camera and sun.
    eye = f32([120.0, 40.0, -260.0])
    view = f32(look_at(eye, add(eye, norm([0.3, -0.2, 0.9])), [0.0, 1.0, 0.0]))
    proj = f32(perspective(1.0, 16.0 / 9.0, 1.0, 20000.0))
    direction = f32(norm([0.4, -0.8, 0.3]))
    out.append(floats("kBlockCamera", eye + direction + view + proj))
    for level in range(4):
        values, V = block(level, eye, view, proj, direction)
        out.append(floats("kBlockLevel%d" % level, values))
    out.append(floats("kBlockLightView", light_view(eye, direction)))

    # A quad at the top of a box drawn into cascade 0 at level 1: the texel under its centre and
    # the depth there, on the plane y = top, and two floor points in and beside its shadow.
    eye = f32([0.0, 60.0, -80.0])
    view = f32(look_at(eye, [0.0, 0.0, 0.0], [0.0, 1.0, 0.0]))
    proj = f32(perspective(1.0, 16.0 / 9.0, 1.0, 20000.0))
    direction = f32(norm([0.3, -0.9, 0.2]))
    far, count, modes, map_size = PRESETS[1]
    sp = splits(count, 5.0, far, 0.55)
    V = light_view(eye, direction)
    fitted = fit({"view": view, "proj": proj, "V": V, "a": 0.0, "b": sp[0], "mode": 2, "ext": -7250.0, "clip": 0})
    size = map_size - 2
    fp, fvp, _, _ = final_projection(fitted, 2, -7250.0, size)
    top, box = 200.0, [-30.0, -30.0, 30.0, 30.0]
    tx, ty, (X, Z), depth = texel_on_plane(fvp, size, [0.0, top, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, 1.0])
    assert box[0] < X < box[2] and box[1] < Z < box[3]
    # Floor points (y = 0): the quad's centre cast along the sunlight, and one well beside it.
    t = top / -direction[1]
    shaded = [t * direction[0], 0.0, t * direction[2]]
    lit = [shaded[0] + 300.0, 0.0, shaded[2]]
    out.append(floats("kDrawCase", eye + direction + view + proj + fp + box + [top, tx, ty, depth] + shaded + lit))

    # The quad as a caster of the real cascade pass. Fit mode 1 narrowed to the quad alone (its
    # light-space box the caster box, no receiver): the texel under the quad's centre and the
    # depth there. Then, in kDrawCase's cascade, a quad from the box top's far edge running 1000
    # units sunward past the cascade's near plane: its corners (world, whole units) and a texel
    # whose centre sees the quad 500 units sunward of the near plane (depth below 0).
    narrow_fit = fit({"view": view, "proj": proj, "V": V, "a": 0.0, "b": sp[0], "mode": 1, "ext": -7250.0, "clip": 0})
    lc = [point([x, top, z], narrow_fit["view"]) for x in (box[0], box[2]) for z in (box[1], box[3])]
    casters = [min(p[i] for p in lc) for i in range(3)] + [max(p[i] for p in lc) for i in range(3)]
    _, nvp, _, _ = final_projection(narrow_fit, 1, -7250.0, size, casters, None)
    ntx, nty, (NX, NZ), ndepth = texel_on_plane(nvp, size, [0.0, top, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, 1.0])
    assert box[0] < NX < box[2] and box[1] < NZ < box[3]

    lv = fitted["view"]
    near = -fitted["volume"][3] - 7250.0
    a0, a1 = [box[0], top, box[1]], [box[2], top, box[1]]
    sideways = [0.0, 0.0, -120.0]
    za = point(a0, lv)[2]
    step = point(add(a0, sideways), lv)[2] - za
    along = za - step - (near - 1000.0)
    reach = [float(c_round(v)) for v in add(scale(direction, -along), sideways)]
    quad = [a0, a1, add(a1, reach), add(a0, reach)]
    assert point(quad[3], lv)[2] < near - 900.0
    za, zf = point(a0, lv)[2], point(quad[3], lv)[2]
    t = (za - (near - 500.0)) / (za - zf)
    mid = add(add(a0, scale(sub(a1, a0), 0.5)), scale(reach, t))
    ctx, cty, (s_, t_), cdepth = texel_on_plane(fvp, size, a0, sub(a1, a0), reach, mid)
    assert 0.0 < s_ < 1.0 and 0.0 < t_ < 1.0 and cdepth < -0.01 and 1 <= ctx <= size and 1 <= cty <= size
    # Without depth clamping the programs pull each corner's depth up to 0 (the near plane), and
    # the texel takes the depth its triangle (corners 0 1 2 or 0 2 3) interpolates from them.
    w = [max(0.0, xform(q + [1.0], fvp)[2]) for q in quad]
    pancake = w[0] + s_ * (w[1] - w[0]) + t_ * (w[2] - w[1]) if s_ >= t_ else w[0] + s_ * (w[2] - w[3]) + t_ * (w[3] - w[0])
    out.append(floats("kCasterCase", [ntx, nty, ndepth] + sum(quad, []) + [ctx, cty, pancake]))

    # The lit programs over a floor (y = 0, normal up) under that camera and sun: the albedo
    # (vertex colour bytes over 255), ambient and sun colours, the colours of the floor point in
    # the quad's shadow (ambient only) and of one 80 units west, 50 beyond the shadow's edge
    # (ambient plus the sun colour times the cosine to the sun), and the window pixels of both in
    # a lit_w x lit_h target.
    lit_w, lit_h = 160, 90
    albedo = [200 / 255.0, 160 / 255.0, 120 / 255.0]
    ambient, sun = f32([0.3, 0.35, 0.4]), f32([0.9, 0.8, 0.7])
    cosine = max(0.0, -direction[1])
    in_shadow = [ambient[k] * albedo[k] for k in range(3)]
    in_sun = [(ambient[k] + sun[k] * cosine) * albedo[k] for k in range(3)]
    vp = mul(view, proj)
    pixels = []
    for q in (shaded, [shaded[0] - 80.0, 0.0, shaded[2]]):
        c = xform([q[0], q[1], q[2], 1.0], vp)
        pixels += [float(int((c[0] / c[3] * 0.5 + 0.5) * lit_w)), float(int((c[1] / c[3] * 0.5 + 0.5) * lit_h))]
    assert all(8 <= pixels[k] < (lit_w, lit_h)[k % 2] - 8 for k in range(4)), pixels
    out.append(floats("kLitDrawCase", albedo + ambient + sun + in_shadow + in_sun + [lit_w, lit_h] + pixels))

    # The shadow's fade: per level a cascade far distance that puts the floor point under the
    # shadowed pixel's centre 40 % into the fade band (start: 80 % into the last cascade), and
    # the colour there: the sunlit part times the standard fade (levels 0, 1: linear from the
    # start to the far distance) or the smooth one (levels 2, 3: smoothstep).
    def fade_start(count, far_distance):
        sp = splits(count, 5.0, far_distance, 0.55)
        return f(0.8 * sp[0]) if count == 1 else f(sp[count - 2] + (sp[count - 1] - sp[count - 2]) * 0.8)

    ivp = inverse(vp)
    nx, ny = (pixels[0] + 0.5) / lit_w * 2 - 1, (pixels[1] + 0.5) / lit_h * 2 - 1
    a, b = xform([nx, ny, -1.0, 1.0], ivp), xform([nx, ny, 1.0, 1.0], ivp)
    a, b = [a[i] / a[3] for i in range(3)], [b[i] / b[3] for i in range(3)]
    q = [a[i] + a[1] / (a[1] - b[1]) * (b[i] - a[i]) for i in range(3)]
    depth = abs(xform(q + [1.0], view)[2])
    fades = []
    for level in range(4):
        count = PRESETS[level][1]
        lo, hi = depth * 1.0001, depth * 20.0
        for _ in range(100):
            mid = (lo + hi) / 2
            start = fade_start(count, mid)
            lo, hi = (mid, hi) if (depth - start) / (mid - start) > 0.4 else (lo, mid)
        far_distance = f(lo)
        start = fade_start(count, far_distance)
        r = min(1.0, max(0.0, (depth - start) * f(1.0 / f(far_distance - start))))
        k = r * r * (3 - 2 * r) if level >= 2 else r
        fades += [far_distance] + [(ambient[c] + sun[c] * cosine * k) * albedo[c] for c in range(3)]
    out.append(floats("kFadeCase", fades))

    text = "".join(out)
    if sys.argv[1] == "--check":
        with open(sys.argv[2]) as fh:
            if fh.read() != text:
                print("sun_shadow_cases.inc differs from what the script writes")
                return 1
        print("1 passed, 0 failed")
        return 0
    with open(sys.argv[1], "w") as fh:
        fh.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
