#!/usr/bin/env python3
"""Expected red channel of the deferred sunlight shadow program over the floor-and-wall
normal-depth image of screen_space_reference.py seen through a turned and moved camera (VIEW),
with the light view the identity, per shadow quality and cascade count, worked out in float32 from the
shadow formulas: the light-view position of each pixel from its depth through the inverse
projection, the cascade picked by sphere (low, medium: around the world position the program
passes, zero) or by map coordinates (high, ultra: the first cascade whose coordinates lie in its
extents), the box filters over a comparison sampler with bilinear weights, the strength and the
fade by view depth from the ViewTransforms depth parameters.

Usage: deferred_shadow_reference.py ATLAS_SIZE

Prints, one line each:
  block4 / block2    the 656-byte SunlightShadows block (164 floats) for four and two cascades
  tile BLOCK         then 256 depths: the map texel (x, y) holds tile[(y / BLOCK % 16) * 16 +
                     x / BLOCK % 16]
  near NEAR FAR      the depth parameters' planes
  view               the camera's view matrix (16 floats, row-vector, row by row)
  expect QUALITY COUNT then "x y value" per pixel with geometry whose result no rounding step can
                     change (no tap's 2 x 2 footprint reads both sides of a comparison, no
                     coordinate within rounding of an extent or a depth split)
  sky                then "x y" per pixel without geometry
  colour QUALITY COUNT then "x y r g b" per pixel with geometry whose cascade no rounding step can
                     change: the debug colour of the cascade the program selects (red 0 and 3,
                     green 1 and the count, blue 2 and 3)"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "shaders", "tests"))

import screen_space_reference as scene  # noqa: E402
import shading_includes_cases as sh  # noqa: E402

f = sh.f
SIZE = int(sys.argv[1]) if len(sys.argv) > 1 else 1024
BLOCK = 16
NEAR, FAR = scene.NEAR, scene.FAR
STRENGTH = 0.8
# Cascade i covers |x|, |y| < REACH[i] of the light-view (world) position; coords.z from z.
REACH = [150.0, 320.0, 650.0, 1300.0]
Z_SCALE, Z_OFFSET = f(1.0 / 1500.0), f(-0.1)
FADE = (1000.0, 1400.0)
# The camera's view: world to view, a turn of 0.6 about x then 0.35 about y, then 50, -30, 80 on.
def _view():
    ca, sa, cb, sb = math.cos(0.6), math.sin(0.6), math.cos(0.35), math.sin(0.35)
    rx = [[1, 0, 0], [0, ca, sa], [0, -sa, ca]]
    ry = [[cb, 0, -sb], [0, 1, 0], [sb, 0, cb]]
    r = [[sum(rx[i][k] * ry[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
    return [[f(r[i][0]), f(r[i][1]), f(r[i][2]), 0.0] for i in range(3)] + [[50.0, -30.0, 80.0, 1.0]]


VIEW = _view()
INV_VIEW = scene.inverse(VIEW)
LOW_QUALITY_DEPTH = 700.0


class Uncertain(Exception):
    pass


def level(x, y):
    return (x * 7 + y * 11) % 16


TILE = [f((level(x, y) + 0.5) / 16.0) for y in range(16) for x in range(16)]


def stored(x, y):
    x = min(max(x, 0), SIZE - 1)
    y = min(max(y, 0), SIZE - 1)
    return TILE[(y // BLOCK % 16) * 16 + x // BLOCK % 16]


def compare(kind, u, v, z):
    """A linear comparison lookup: the weighted share of the 2 x 2 texels around (u, v) whose
    depth is not below z. Only lookups whose four texels agree are kept (then the weights do not
    matter)."""
    x0 = int(math.floor(f(u * SIZE) - 0.5))
    y0 = int(math.floor(f(v * SIZE) - 0.5))
    results = set()
    for y in (y0, y0 + 1):
        for x in (x0, x0 + 1):
            s = stored(x, y)
            if abs(s - z) < 2e-3:
                raise Uncertain()
            results.add(1.0 if z <= s else 0.0)
    if len(results) != 1:
        raise Uncertain()
    return results.pop()


sh.compare = compare


def cell(i):
    return (0.5 * (i % 2), 0.5 * (i // 2))


def scale(i):
    s = f(0.25 / REACH[i] * (1.0 - 4.0 / SIZE))
    return (s, s, Z_SCALE, 1.0)


def offset(i):
    cu, cv = cell(i)
    return (f(cu + 0.25), f(cv + 0.25), Z_OFFSET, 0.0)


def min_extents(i):
    t = f(1.0 / SIZE)
    cu, cv = cell(i)
    return (f(cu + t), f(cv + t), f(cu + 0.5 - t), f(cv + 0.5 - t))


def max_extents(i):
    cu, cv = cell(i)
    return (cu, cv, cu + 0.5, cv + 0.5)


def block(count):
    b = [0.0] * 164
    b[0:4] = [100.0, 200.0, 400.0, 800.0]
    b[4:8] = [f(1.0 / SIZE), 0.0, STRENGTH, float(count)]
    b[8:12] = [FADE[0], FADE[1], f(1.0 / (FADE[1] - FADE[0])), 0.0]
    for i in range(4):
        s, o = scale(i), offset(i)
        b[12 + 4 * i:16 + 4 * i] = list(s)
        b[28 + 4 * i:32 + 4 * i] = list(o)
        b[44 + 16 * i:60 + 16 * i] = [s[0], 0, 0, 0, 0, s[1], 0, 0, 0, 0, s[2], 0, o[0], o[1], o[2], 1.0]
        b[108 + 4 * i:112 + 4 * i] = [0.0, 0.0, 0.0, f(REACH[i] ** 2)]
        b[124 + 4 * i:128 + 4 * i] = list(min_extents(i))
        b[140 + 4 * i:144 + 4 * i] = list(max_extents(i))
    b[156:160] = [1.0, 1.0 if count >= 2 else 0.0, 1.0 if count >= 3 else 0.0, 1.0 if count >= 4 else 0.0]
    b[163] = LOW_QUALITY_DEPTH
    return [f(x) for x in b]


def coords(i, p):
    s, o = scale(i), offset(i)
    return [f(f(p[k] * s[k]) + o[k]) for k in range(4)]


def in_cascade(i, c):
    e = min_extents(i)
    for k in range(2):
        for edge in (e[0], e[2]) if i in (0, 3) else (e[k], e[k + 2]):
            if abs(c[k] - edge) < 1e-4:
                raise Uncertain()
    if not (0.0 <= c[2] <= 1.0):
        return False
    if i in (0, 3):
        return min(c[0], c[1]) >= e[0] and max(c[0], c[1]) <= e[2]
    return e[0] <= c[0] <= e[2] and e[1] <= c[1] <= e[3]


def select(quality, world, lv):
    if quality in ("LOW", "MED"):
        d2 = f(world[0] ** 2 + world[1] ** 2 + world[2] ** 2)
        return next((i for i in range(4) if d2 < f(REACH[i] ** 2)), 4)
    return next((i for i in range(4) if in_cascade(i, coords(i, lv))), 4)


def cascade_colour(index, count):
    return (float(index == 0) + float(index == 3), float(index == 1) + float(index == count),
            float(index == 2) + float(index == 3))


def atten(quality, count, world, lv, view_depth):
    caps = sh.Caps(7, False)
    sphere = quality in ("LOW", "MED")
    if sphere:
        d2 = f(world[0] ** 2 + world[1] ** 2 + world[2] ** 2)
        cascade = next((i for i in range(4) if d2 < f(REACH[i] ** 2)), 4)
    else:
        cascade = next((i for i in range(4) if in_cascade(i, coords(i, lv))), 4)
    if cascade >= count:
        return 1.0
    if sphere:
        s, o = scale(cascade), offset(cascade)
        c = [f(world[k] * s[k] + o[k] * world[3]) for k in range(4)]
    else:
        c = coords(cascade, lv)
    sh.MAP["size"] = SIZE
    sh.MAP["extents"] = max_extents(cascade) if sphere else min_extents(cascade)
    if abs(view_depth - LOW_QUALITY_DEPTH) < 1e-2:
        raise Uncertain()
    near = {"LOW": "2x2", "MED": "4x4approx", "HIGH": "4x4", "ULTRA": "4x4"}[quality]
    name = near if (quality != "LOW" and view_depth < LOW_QUALITY_DEPTH) else "2x2"
    a = sh.filt(name, caps, 0, (c[0], c[1], c[2]))
    a = min(1.0, f(a + f(1.0 - f(STRENGTH * 1.0))))
    if sphere:
        t = sh.clamp(f((view_depth - FADE[0]) * f(1.0 / (FADE[1] - FADE[0]))), 0.0, 1.0)
    else:
        t = sh.smoothstep(FADE[0], FADE[1], view_depth)
    return f(a + f(t * f(1.0 - a)))


def main():
    print("block4", *[repr(v) for v in block(4)])
    print("block2", *[repr(v) for v in block(2)])
    print("tile", BLOCK, *[repr(v) for v in TILE])
    print("near", NEAR, FAR)
    print("view", *[repr(v) for row in VIEW for v in row])
    params = (f(NEAR * FAR), f(NEAR - FAR), f(FAR))
    sky = []
    for quality in ("LOW", "MED", "HIGH", "ULTRA"):
        for count in (4, 2):
            out = []
            for y in range(scene.H):
                for x in range(scene.W):
                    if scene.no_geometry(x, y):
                        if quality == "LOW" and count == 4:
                            sky.append((x, y))
                        continue
                    d = scene.DEPTH[y][x]
                    uv = ((x + 0.5) / scene.W, (y + 0.5) / scene.H)
                    world = scene.vecmat(scene.view_pos(uv, d) + [1.0], INV_VIEW)
                    lv = [f(c / world[3]) for c in world[:3]] + [1.0]
                    view_depth = f(params[0] / f(f(params[1] * d) + params[2]))
                    try:
                        out.append((x, y, atten(quality, count, (0.0, 0.0, 0.0, 0.0), lv, view_depth)))
                    except Uncertain:
                        pass
            print("expect", quality, count, " ".join("%d %d %r" % e for e in out))
            colours = []
            for y in range(scene.H):
                for x in range(scene.W):
                    if scene.no_geometry(x, y):
                        continue
                    d = scene.DEPTH[y][x]
                    uv = ((x + 0.5) / scene.W, (y + 0.5) / scene.H)
                    world = scene.vecmat(scene.view_pos(uv, d) + [1.0], INV_VIEW)
                    lv = [f(c / world[3]) for c in world[:3]] + [1.0]
                    try:
                        colours.append((x, y) + cascade_colour(select(quality, (0.0, 0.0, 0.0, 0.0), lv), count))
                    except Uncertain:
                        pass
            print("colour", quality, count, " ".join("%d %d %g %g %g" % c for c in colours))
    print("sky", " ".join("%d %d" % s for s in sky))


if __name__ == "__main__":
    main()
