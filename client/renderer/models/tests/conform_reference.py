#!/usr/bin/env python3
"""Ground conforming reference: height-grid samples, tilt matrices and contour heights.

Written from the formulas alone (integer steps with division toward zero, single-precision
steps rounded through struct). Prints one case a line:
  G id rows cols h...                      a height grid (id -1 is the empty grid)
  S grid u v fx fz rot base expected       SampleHeightGrid
  T grid fx fz pitch roll rot base m0..m15 ComputeGroundTiltTransform
  C mode thr fx fz rot base mh so gridA gridB x y z expected   ContourVertexHeight
  F type param w l rot offset gridA gridB y0 y1 ...            the fitted test model's heights
"""
import math
import random
import struct

INT_MIN = -2147483648
TILE = 512


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def trunc_int(v):
    if v != v:
        return 0
    if v >= 2147483648.0:
        return 2147483647
    if v <= -2147483648.0:
        return INT_MIN
    return int(v)


def columns(grid):
    if len(grid) < 2:
        return 0
    return min(len(r) for r in grid)


def sample(u, v, fx, fz, rot, grid, base):
    cols = columns(grid)
    if cols < 2:
        return INT_MIN
    ru, rv = {0: (u, v), 1: (v, -u), 2: (-u, -v), 3: (-v, u)}.get(rot, (u, v))
    px = min(max(tdiv(fx, 2) + ru + TILE, 0), len(grid) * TILE - 513)
    pz = min(max(tdiv(fz, 2) + rv + TILE, 0), cols * TILE - 513)
    i, j = px // TILE, pz // TILE
    ax, az = px % TILE, pz % TILE
    a = tdiv(grid[i][j] * (TILE - ax) + grid[i + 1][j] * ax, TILE)
    b = tdiv(grid[i][j + 1] * (TILE - ax) + grid[i + 1][j + 1] * ax, TILE)
    h = tdiv(a * (TILE - az) + b * az, TILE)
    return h - base


TWO_PI = f32(6.28318530718)
PI = f32(3.14159265359)


def limit(angle, lim):
    if lim == 0:
        return angle
    lf = f32(lim)
    if angle > PI:
        return max(angle, f32(TWO_PI - lf))
    return min(angle, lf)


def tilt(fx, fz, pl, rl, rot, grid, base):
    m = [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0]
    if columns(grid) < 2:
        return m
    hx, hz = tdiv(fx, 2), tdiv(fz, 2)
    A = sample(hx, -hz, fx, fz, rot, grid, base)
    B = sample(-hx, -hz, fx, fz, rot, grid, base)
    C = sample(hx, hz, fx, fz, rot, grid, base)
    D = sample(-hx, hz, fx, fz, rot, grid, base)
    cp, sp = 1.0, 0.0
    if fz != 0:
        p = f32(math.fmod(math.atan2(f32(max(A, B) - max(C, D)), f32(fz)), TWO_PI))
        if p != 0.0:
            p = limit(p, pl)
            cp, sp = f32(math.cos(p)), f32(math.sin(p))
            m[5], m[6], m[9], m[10] = cp, sp, -sp, cp
    if fx != 0:
        r = f32(math.fmod(math.atan2(f32(max(A, C) - max(B, D)), f32(fx)), TWO_PI))
        if r != 0.0:
            r = limit(r, rl)
            cr, sr = f32(math.cos(r)), f32(math.sin(r))
            m[0:3] = [cr, sr, 0.0]
            m[4:7] = [f32(-sr * cp), f32(cr * cp), sp]
            m[8:11] = [f32(sr * sp), f32(-cr * sp), cp]
    s = max(B + C, A + D)
    if s != 0:
        half = f32(f32(s) / 2.0)
        m[12], m[13], m[14], m[15] = f32(m[4] * half), f32(m[5] * half), f32(m[6] * half), 1.0
    return m


def contour(mode, thr, fx, fz, rot, base, mh, so, ga, gb, x, y, z):
    y = f32(y)
    keep = trunc_int(y)
    u, v = trunc_int(x), trunc_int(z)

    def s(g):
        return sample(u, v, fx, fz, rot, g, base)
    if mode == 1:
        sa = s(ga)
        return keep if sa == INT_MIN else trunc_int(f32(f32(sa) + y))
    if mode == 2:
        if mh == 0 or thr == 0:
            return keep
        t = f32(f32(65535.0 * y) / f32(mh))
        if not t < f32(thr):
            return keep
        sa = s(ga)
        if sa == INT_MIN:
            return keep
        return trunc_int(f32(y + f32(f32(f32(f32(thr) - t) * f32(sa)) / f32(thr))))
    if mode == 4:
        sb = s(gb)
        return keep if sb == INT_MIN else trunc_int(f32(f32(f32(sb) + y) - f32(so)))
    if mode == 5:
        sb = s(gb)
        if sb == INT_MIN or so == 0:
            return keep
        sa = s(ga)
        if sa == INT_MIN:
            return keep
        return trunc_int(f32(f32(sa) + f32(f32(f32(sb - thr - sa) * y) / f32(so))))
    return keep


# The fitted test model (the C++ test builds the same): one part, one piece, an emitter and an
# effector point, as (x, y, z) in that order; the effector's corners B and C are listed too.
FIT_PART = [(-300.0, 0.0, -200.0), (250.0, 400.0, 100.0), (0.0, 800.0, 0.0), (511.0, 123.5, -511.0)]
FIT_PIECE = [(10.0, 50.0, 20.0), (-400.0, 700.0, 300.0)]
FIT_EMITTER = [(100.0, 10.0, 100.0), (-100.0, 20.0, 50.0), (0.0, 30.0, -60.0)]
FIT_EFFECTOR = [(200.0, 40.0, -100.0), (200.0, 40.0, -100.0), (200.0, 40.0, -100.0)]


def fit_model(ftype, param, w, l, rot, offset, ga, gb):
    pts = FIT_PART + FIT_PIECE + FIT_EMITTER
    ys = [p[1] for p in FIT_PART + FIT_PIECE + FIT_EMITTER + FIT_EFFECTOR[:1]]
    top = trunc_int(max(ys))
    height = trunc_int(f32(max(ys) - min(ys)))
    out = [contour(ftype, param, w, l, rot, offset, top, height, ga, gb, x, y, z) for (x, y, z) in pts]
    e = FIT_EFFECTOR[0]
    out.append(contour(ftype, param, w, l, rot, offset, top, height, ga, gb, *e))
    out += [trunc_int(FIT_EFFECTOR[1][1]), trunc_int(FIT_EFFECTOR[2][1])]
    return out


def main():
    rng = random.Random(153)
    grids = {-1: []}
    for gid in range(12):
        rows, cols = rng.randint(2, 6), rng.randint(2, 6)
        if gid == 0:
            grids[gid] = [[700] * cols for _ in range(rows)]  # flat
        else:
            grids[gid] = [[rng.randint(-4000, 4000) for _ in range(cols)] for _ in range(rows)]
    grids[12] = [[0] * 4 for _ in range(4)]  # flat at 0
    for gid, g in grids.items():
        rows = len(g)
        cols = len(g[0]) if g else 0
        print('G', gid, rows, cols, *[h for r in g for h in r])
    for _ in range(600):
        gid = rng.choice(list(grids))
        g = grids[gid]
        fx, fz = rng.choice([0, 512, 1024, 1536, rng.randint(0, 3000)]), rng.choice([0, 512, 1024, rng.randint(0, 3000)])
        u, v = rng.randint(-2500, 2500), rng.randint(-2500, 2500)
        rot, base = rng.randint(0, 4), rng.choice([0, 700, rng.randint(-3000, 3000)])
        print('S', gid, u, v, fx, fz, rot, base, sample(u, v, fx, fz, rot, g, base))
    for k in range(300):
        gid = rng.choice(list(grids)) if k >= 6 else [0, 0, 12, 5, 6, 7][k]
        g = grids[gid]
        fx = rng.choice([0, 512, 1024, 2048, rng.randint(1, 2048)])
        fz = rng.choice([0, 512, 1024, 2048, rng.randint(1, 2048)])
        pl, rl = rng.choice([0, 0, 1, rng.randint(0, 1020) & 0x3fc]), rng.choice([0, 1, rng.randint(0, 1020) & 0x3fc])
        rot, base = rng.randint(0, 3), rng.choice([0, 700, rng.randint(-3000, 3000)])
        if k < 3:
            base = 700 if gid == 0 else 0
        m = tilt(fx, fz, pl, rl, rot, g, base)
        print('T', gid, fx, fz, pl, rl, rot, base, *['%.9g' % x for x in m])
    for _ in range(1500):
        mode = rng.choice([0, 1, 2, 3, 4, 5, 6])
        ga, gb = rng.choice(list(grids)), rng.choice(list(grids))
        thr = rng.choice([0, 1, rng.randint(1, 65535), rng.randint(-100, 100)])
        fx, fz = rng.randint(0, 2048), rng.randint(0, 2048)
        rot, base = rng.randint(0, 3), rng.randint(-2000, 2000)
        mh, so = rng.choice([0, rng.randint(1, 3000), -50]), rng.choice([0, rng.randint(1, 3000), -70])
        x, y, z = [f32(rng.uniform(-2000, 2000)) for _ in range(3)]
        print('C', mode, thr, fx, fz, rot, base, mh, so, ga, gb, '%.9g' % x, '%.9g' % y, '%.9g' % z,
              contour(mode, thr, fx, fz, rot, base, mh, so, grids[ga], grids[gb], x, y, z))
    for ftype in (1, 2, 4, 5, 3, 0, 7):
        for ga, gb in ((3, 4), (-1, 4), (3, -1)):
            args = (ftype, 30000 if ftype == 2 else 150, 1024, 1536, 1, 200)
            print('F', *args, ga, gb, *fit_model(*args, grids[ga], grids[gb]))


main()
