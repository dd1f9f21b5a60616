#!/usr/bin/python3
"""The standard world's ground in the main interface's minimap, from the world description
(tools/contentpack/world/world.py), the minimap's rectangle (interfaces.py) and the minimap's
formulas:

    minimap_capture.py points OUT.txt
        the check points: the centres of the ground blocks inside the minimap, each with the
        block's colour
    minimap_capture.py check CAPTURE.xwd POINTS.txt
        checks an xwd capture; one line per point, exit status 1 when one fails

The minimap follows the camera's look-at point (it lies within 64 tiles of the player), the
scripted camera's yaw is 0, so north is up; at the zoom setting 1.0 the displayed zoom is 0.5:
the mosaic's 8 pixels a tile become 4 on screen, 128 world units a pixel. The composite's
middle W x H lies in the rectangle, so the look-at point is at the rectangle's centre.
The ground is drawn lit by the minimap's own light, so a point passes when the mean of the
5 x 5 pixels around it is nearer (in chromaticity) to its block's colour than to any other
ground colour. Points within 2 tiles of a scenery box, the player or the centre's player
marker, or within 4 pixels of the rectangle's edge, are left out.

Point lines: point NAME X Y R G B
"""
import math
import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "contentpack", "standard"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "contentpack", "world"))

import interfaces as ui  # noqa: E402
import world  # noqa: E402
import project  # noqa: E402

DISPLAYED_ZOOM = 0.5
UNITS_PER_PIXEL = 64 / DISPLAYED_ZOOM
EDGE = 4
CLEAR_TILES = 2


# The ground blocks' colours as the world's check points take them (project.py).
GROUND = [project.hsl_to_rgb(project.underlay_hsl(c)) for c in world.BLOCK_COLOURS]


def rectangle():
    return ui.layout(ui.MAIN_COMPONENTS)[ui.MAIN_MINIMAP]


def points():
    rx, ry, rw, rh = rectangle()
    cx = world.LOOK_TILE[0] * 512 + 256
    cz = world.LOOK_TILE[1] * 512 + 256
    busy = [(x, z) for _, x, z in world.SCENERY + world.ADDED_SCENERY]
    busy += [world.START_TILE, world.LOOK_TILE]
    out = []
    for bx in range(world.START_TILE[0] // 8 - 8, world.START_TILE[0] // 8 + 9):
        for bz in range(world.START_TILE[1] // 8 - 8, world.START_TILE[1] // 8 + 9):
            tx, tz = bx * 8 + 4, bz * 8 + 4  # the block's centre: the corner of its middle tiles
            if any(abs(tx - (x + 0.5)) <= CLEAR_TILES + 0.5 and abs(tz - (z + 0.5)) <= CLEAR_TILES + 0.5
                   for x, z in busy):
                continue
            sx = rx + rw / 2 + (tx * 512 - cx) / UNITS_PER_PIXEL
            sy = ry + rh / 2 - (tz * 512 - cz) / UNITS_PER_PIXEL
            if not (rx + EDGE <= sx < rx + rw - EDGE and ry + EDGE <= sy < ry + rh - EDGE):
                continue
            out.append((f"block{bx}_{bz}", int(sx), int(sy), GROUND[((bx) + 2 * (bz)) % 4]))
    return out


def chroma(c):
    s = sum(c) or 1
    return [v / s for v in c]


def nearest(c):
    k = chroma(c)
    return min(range(len(GROUND)), key=lambda i: math.dist(k, chroma(GROUND[i])))


def check(capture, path):
    from loading_capture import read_xwd
    width, height, pixels = read_xwd(capture)
    failed = 0
    for line in open(path, encoding="utf-8"):
        f = line.split()
        if not f or f[0] != "point":
            continue
        name, x, y, want = f[1], int(f[2]), int(f[3]), tuple(map(int, f[4:7]))
        acc = [0, 0, 0]
        for dy in range(-2, 3):
            for dx in range(-2, 3):
                i = ((y + dy) * width + x + dx) * 3
                for k in range(3):
                    acc[k] += pixels[i + k]
        mean = tuple(v // 25 for v in acc)
        ok = max(mean) > 16 and GROUND[nearest(mean)] == want
        failed += 0 if ok else 1
        print(f"{'ok  ' if ok else 'FAIL'} {name} at {x} {y}: mean {mean}, want {want}")
    return 1 if failed else 0


def main(argv):
    if len(argv) == 2 and argv[0] == "points":
        with open(argv[1], "w", encoding="utf-8") as f:
            for name, x, y, c in points():
                f.write(f"point {name} {x} {y} {c[0]} {c[1]} {c[2]}\n")
        return 0
    if len(argv) == 3 and argv[0] == "check":
        return check(argv[1], argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
