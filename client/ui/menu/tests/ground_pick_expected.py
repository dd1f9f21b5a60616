#!/usr/bin/env python3
"""The pick camera of the ground pick over a bridge: a view from EYE toward TARGET and the
projection of scene_expected.py (row vectors: point x view x projection), for an 800 x 600 view
whose centre pixel's ray goes through TARGET.

    ground_pick_expected.py EX EY EZ TX TY TZ

Prints the view matrix, then the projection, one line of 16 values each.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scene_expected  # noqa: E402


def main(argv):
    if len(argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    values = [float(a) for a in argv]
    view = scene_expected.look_at(values[:3], values[3:], [0.0, 1.0, 0.0])
    proj = scene_expected.perspective(1.0, scene_expected.WIDTH / scene_expected.HEIGHT, 50.0, 20000.0)
    for m in (view, proj):
        print(" ".join("%.9g" % v for row in m for v in row))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
