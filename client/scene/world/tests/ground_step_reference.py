#!/usr/bin/env python3
"""The height and tile-flag grids a square's ground entity holds once its ground is installed.

    ground_step_reference.py REFERENCE_DIR INPUTS.json

REFERENCE_DIR holds ground_reference.py (the ground job's level grids from the file bytes);
INPUTS.json is its input. A level with ground keeps its grids. A level without ground has no
flag grid; level 0 then has no heights either. A higher level without ground over a level with
heights gets a 66 x 66 grid, 0 on the border, and at the corners 0 to 63 (rows and entries 1 to
64): 960 over a flat square; for level 1 the level-0 upper surface + 960 (959 without one); for
levels 2 and 3 the level below + 960. Over a level without heights it has none.

Prints per level "level L none" or "level L", then 66 rows of 66 heights, then 66 rows of 66
flag bytes ("flags none" when the level has no flag grid).
"""
import os
import sys

SIDE = 66
RISE = 960


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    sys.path.insert(0, argv[0])
    import ground_reference  # noqa: E402
    import json

    with open(argv[1]) as fh:
        inputs = json.load(fh)
    grids = ground_reference.build(inputs)
    heights = [None] * 4
    flags = [None] * 4
    top = None
    for level in range(4):
        g = grids[level]
        if g is not None:
            heights[level] = [list(row) for row in g["height"]]
            flags[level] = [list(row) for row in g["flags"]]
            if level == 0:
                top = [list(row) for row in g["top"]]
            continue
        if level == 0:
            top = None
            continue
        below = heights[level - 1]
        if below is None:
            continue
        grid = [[0] * SIDE for _ in range(SIDE)]
        for x in range(1, 65):
            for z in range(1, 65):
                if level == 1:
                    grid[x][z] = top[x][z] + RISE if top is not None else RISE - 1
                else:
                    grid[x][z] = below[x][z] + RISE
        heights[level] = grid
    out = []
    for level in range(4):
        if heights[level] is None:
            out.append("level %d none" % level)
            continue
        out.append("level %d" % level)
        out.extend(" ".join(str(v) for v in row) for row in heights[level])
        if flags[level] is None:
            out.append("flags none")
        else:
            out.append("flags")
            out.extend(" ".join(str(v) for v in row) for row in flags[level])
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
