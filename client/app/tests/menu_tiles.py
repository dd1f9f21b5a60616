#!/usr/bin/env python3
"""The ground tile under window pixels of the standard world's scripted camera, from the world
test's camera model (tools/contentpack/world/project.py): one line "x y tile_x tile_z" per
"x,y" argument (-1 -1 where the ray meets no ground). A ray that meets a scenery box first
still names the ground tile behind it, as the option menu's ground march does."""
import math
import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "contentpack", "world"))

import project  # noqa: E402
import world  # noqa: E402


def tile_at(camera, column, row):
    d = camera.ray(column, row)
    t = project.ground_hit(camera.eye, d)
    if t is None:
        return -1, -1
    x, z = camera.eye[0] + t * d[0], camera.eye[2] + t * d[2]
    return math.floor(x / world.TILE), math.floor(z / world.TILE)


def main(argv):
    camera = project.Camera()
    for arg in argv:
        column, row = (int(v) for v in arg.split(","))
        print(column, row, *tile_at(camera, column, row))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
