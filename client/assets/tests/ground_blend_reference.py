#!/usr/bin/env python3
"""The corner colours of a square's full tiles on level 0 after corner blending.

    ground_blend_reference.py INPUTS.json OUT.txt

INPUTS as for ground_reference.py, whose level grids give the layers. OUT: for every tile of the
square (grid 1-64) whose own layer is visible, one line per grid point of its four corners,
"gx gz px pz colour" with the base colour the corner vertex carries (hex), lines sorted.

A corner of a blending layer asks the tiles that meet at its grid point, in this order and each
only when it exists: (gx, gz), (gx-1, gz-1), (gx, gz-1), (gx-1, gz). An answer replaces the best
layer when it is visible and blends with a greater priority; an equal priority replaces it only
in the first query made. Only full tiles (shape 0) are handled: their answer is their own layer.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ground_reference  # noqa: E402

SIDE = 66
N = 64


def visible(layer):
    return layer["present"] and (layer["colour"] & 0xFF) != 0


def corner_layer(cells, px, pz, layer):
    best = layer
    if not layer["blend"]:
        return best
    first = True
    for dx, dz, allowed in ((0, 0, True), (-1, -1, px > 0 and pz > 0), (0, -1, pz > 0), (-1, 0, px > 0)):
        x, z = px + dx, pz + dz
        if not allowed or not (0 <= x < SIDE and 0 <= z < SIDE) or not cells[x][z][0]["present"]:
            continue
        own = cells[x][z][0]
        if own["shape"] != 0:
            raise SystemExit("tile %d %d: only full tiles are handled" % (x, z))
        if visible(own) and own["blend"] and (
                own["priority"] > best["priority"] or (first and own["priority"] == best["priority"])):
            best = own
        first = False
    return best


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[0]) as fh:
        inputs = json.load(fh)
    cells = ground_reference.build(inputs)[0]["cells"]
    lines = set()
    for gx in range(1, N + 1):
        for gz in range(1, N + 1):
            own = cells[gx][gz][0]
            if own["shape"] != 0:
                raise SystemExit("tile %d %d: only full tiles are handled" % (gx, gz))
            if not visible(own):
                continue
            for px, pz in ((gx, gz), (gx + 1, gz), (gx + 1, gz + 1), (gx, gz + 1)):
                lines.add("%d %d %d %d %08x" % (gx, gz, px, pz, corner_layer(cells, px, pz, own)["base"]))
    with open(argv[1], "w") as out:
        out.write("".join(line + "\n" for line in sorted(lines)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
