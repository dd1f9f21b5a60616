#!/usr/bin/env python3
"""Random occlusion grids, views and boxes with the occlusion test's expected answers, computed
without the client's code.

  cases SEED GRIDS BOXES FILE

The file (text): per grid a line
  grid W H MINDEPTH EXEMPT(minx miny minz maxx maxy maxz) VP(m0..m15) DIST(m L) then W*H depths
and per box after it a line
  box SCALE cx cy cz ex ey ez a00 a01 a02 a10 a11 a12 a20 a21 a22 VISIBLE TESTS PROJECTED VISIBLECOUNT
(the last four: the answer and how much each counter grows). Boxes whose answer lies within
1e-4 of a decision are left out. All inputs are float32 values.

The test: the half extents times the scale; thin boxes (smallest extent below m and above 0)
have every extent below L multiplied by m / smallest; a test is counted; the world box is the
centre plus or minus the absolute axis rows times the extents; touching the exempt box is
visible; the eight corners go to clip space (row vectors); a corner with z < -w is visible; a
projection is counted; screen x = (x/w + 1) W / 2, y = (1 - y/w) H / 2, depth = (1 - z/w) / 2,
nearest = the largest depth; a rectangle wholly off the grid or covering all of it is visible
when nearest > the minimum depth; otherwise the texels from floor(max(min, 0)) (one less at the
edge) to floor(clamp(max + 1, 0, size)) are scanned and the first texel with nearest >= its
value makes the box visible; a box found visible is counted.
"""
import math
import random
import struct
import sys

from reference_camera import view_projection


def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


class Ambiguous(Exception):
    pass


def near(a, b, scale=1.0):
    return abs(a - b) < 1e-4 * max(1.0, abs(a), abs(b)) * scale


def less(a, b):
    if near(a, b):
        raise Ambiguous()
    return a < b


def random_view(rng):
    eye = [rng.uniform(-20, 20), rng.uniform(2, 20), rng.uniform(-20, 20)]
    yaw = rng.uniform(0, 2 * math.pi)
    m, f = view_projection(eye, [math.sin(yaw), rng.uniform(-0.4, 0.1), math.cos(yaw)], 0.5, rng.uniform(100, 400),
                           1 / math.tan(rng.uniform(0.4, 0.8)), 16 / 9)
    return [f32(v) for v in m], eye, f


def rotation(rng):
    a, b, c = (rng.uniform(0, 2 * math.pi) for _ in range(3))
    ca, sa, cb, sb, cc, sc = math.cos(a), math.sin(a), math.cos(b), math.sin(b), math.cos(c), math.sin(c)
    rz = [[ca, sa, 0], [-sa, ca, 0], [0, 0, 1]]
    ry = [[cb, 0, -sb], [0, 1, 0], [sb, 0, cb]]
    rx = [[1, 0, 0], [0, cc, sc], [0, -sc, cc]]
    mul = lambda p, q: [[sum(p[i][k] * q[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
    return [[f32(v) for v in row] for row in mul(mul(rz, ry), rx)]


def test(grid, box):
    W, H, depths, mind, exempt, vp, (m, L) = grid
    scale, c, e, axes = box
    e = list(e)
    if scale != 1.0:
        e = [v * scale for v in e]
    if m > 0:
        s = min(e)
        if less(s, m) and s > 0:
            k = m / s
            e = [v * k if less(v, L) else v for v in e]
    counts = [1, 0, 0]
    r = [sum(abs(axes[i][j] * e[i]) for i in range(3)) for j in range(3)]
    mn = [c[j] - r[j] for j in range(3)]
    mx = [c[j] + r[j] for j in range(3)]
    overlap = True
    for j in range(3):
        if near(mx[j], exempt[0][j]) or near(mn[j], exempt[1][j]):
            raise Ambiguous()
        if not (mx[j] >= exempt[0][j] and mn[j] <= exempt[1][j]):
            overlap = False
    if overlap:
        return True, counts
    clips = []
    for i in range(8):
        p = [mx[0] if i & 1 else mn[0], mx[1] if i & 2 else mn[1], mx[2] if i & 4 else mn[2]]
        clip = [sum(p[k] * vp[4 * k + j] for k in range(3)) + vp[12 + j] for j in range(4)]
        if less(clip[2], -clip[3]):
            return True, counts
        clips.append(clip)
    counts[1] = 1
    xs, ys, ds = [], [], []
    for x, y, z, w in clips:
        xs.append((x / w + 1) * W / 2)
        ys.append((1 - y / w) * H / 2)
        ds.append((1 - z / w) / 2)
    x0f, x1f, y0f, y1f, nearest = min(xs), max(xs), min(ys), max(ys), max(ds)
    for a, b in ((x1f, 0), (y1f, 0), (x0f, W), (y0f, H), (x0f, 0), (y0f, 0), (x1f, W), (y1f, H)):
        if near(a, b):
            raise Ambiguous()
    off = x1f < 0 or y1f < 0 or x0f > W or y0f > H
    covers = x0f <= 0 and y0f <= 0 and x1f >= W and y1f >= H
    if off or covers:
        visible = not less(nearest, mind) and not near(nearest, mind)
        if visible:
            counts[2] = 1
        return visible, counts
    for v in (x0f, x1f + 1, y0f, y1f + 1):
        if near(v, round(v)):
            raise Ambiguous()
    x0 = math.floor(max(x0f, 0))
    if x0 == W:
        x0 -= 1
    y0 = math.floor(max(y0f, 0))
    if y0 == H:
        y0 -= 1
    x1 = math.floor(min(max(x1f + 1, 0), W))
    y1 = math.floor(min(max(y1f + 1, 0), H))
    if x0 >= x1 or y0 >= y1:
        return False, counts
    for y in range(y0, y1):
        for x in range(x0, x1):
            t = depths[y * W + x]
            if near(nearest, t):
                raise Ambiguous()
            if nearest >= t:
                counts[2] = 1
                return True, counts
    return False, counts


def make_grid(rng, W, H):
    # A far background with near blobs: larger = nearer.
    base = rng.uniform(0.001, 0.02)
    depths = [base] * (W * H)
    for _ in range(rng.randint(0, 12)):
        cx, cy = rng.uniform(0, W), rng.uniform(0, H)
        rx, ry = rng.uniform(3, 60), rng.uniform(3, 40)
        d = rng.uniform(0.01, 0.2)
        for y in range(max(0, int(cy - ry)), min(H, int(cy + ry) + 1)):
            for x in range(max(0, int(cx - rx)), min(W, int(cx + rx) + 1)):
                depths[y * W + x] = max(depths[y * W + x], d)
    depths = [f32(v) for v in depths]
    return depths, min(depths)


def cases(seed, grids, boxes, path):
    rng = random.Random(seed)
    out = []
    kept = 0
    for g in range(grids):
        W, H = 192, 108
        depths, mind = make_grid(rng, W, H)
        vp, eye, forward = random_view(rng)
        dist = (f32(100.0 * rng.choice([0, 0.01, 0.02])), f32(200.0 * 0.02)) if rng.random() < 0.5 else (0.0, 0.0)
        if rng.random() < 0.5:
            dist = (f32(rng.choice([0.5, 1.0, 2.0])), f32(rng.choice([2.0, 4.0, 8.0])))
        ec = [f32(eye[i] + forward[i] * rng.uniform(5, 60)) for i in range(3)]
        eh = f32(rng.uniform(0.5, 4)) if rng.random() < 0.5 else 0.0
        exempt = ([f32(ec[i] - eh) for i in range(3)], [f32(ec[i] + eh) for i in range(3)])
        grid = (W, H, depths, mind, exempt, vp, dist)
        out.append('grid %d %d %r %s %s %s %s' % (W, H, mind, ' '.join(repr(v) for v in exempt[0] + exempt[1]),
                                                  ' '.join(repr(v) for v in vp), ' '.join(repr(v) for v in dist),
                                                  ' '.join(repr(v) for v in depths)))
        for _ in range(boxes):
            scale = rng.choice([1.0, 1.0, 1.35])
            dist_ahead = rng.uniform(-20, 200)
            c = [f32(eye[i] + forward[i] * dist_ahead + rng.uniform(-60, 60)) for i in range(3)]
            e = [f32(rng.uniform(0.1, 20) * rng.choice([1, 1, 0.05])) for _ in range(3)]
            axes = rotation(rng) if rng.random() < 0.7 else [[1.0, 0, 0], [0, 1.0, 0], [0, 0, 1.0]]
            try:
                visible, counts = test(grid, (scale, c, e, axes))
            except Ambiguous:
                continue
            except ZeroDivisionError:
                continue
            kept += 1
            out.append('box %r %s %s %s %d %d %d %d' % (scale, ' '.join(repr(v) for v in c), ' '.join(repr(v) for v in e),
                                                     ' '.join(repr(v) for row in axes for v in row), int(visible),
                                                     *counts))
    with open(path, 'w') as f:
        f.write('\n'.join(out) + '\n')
    print(kept)


if __name__ == '__main__':
    if sys.argv[1] == 'cases':
        cases(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    else:
        sys.exit('unknown mode ' + sys.argv[1])
