#!/usr/bin/env python3
"""Where the blocks of square (23, 20) land on screen and the colour each must show.

    ground_pixels_reference.py INPUTS.json WIDTH HEIGHT NODE_X NODE_Z V0..V15 P0..P15

INPUTS is ground_reference.py's input file for the square. V and P are the view and projection
matrices (row vectors: p' = p V P, elements in row order). Prints one line per dry 8 x 8-tile
block: "bx bz px py r g b" with the pixel (from the bottom-left) of the block's centre and the
block's underlay colour, then "colours" with every distinct underlay colour of the square.
"""
import json
import os
import sys

TILE = 512
BLOCK = 8
WATER_BLOCK = (5, 5)


def main(argv):
    if len(argv) != 37:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[0]) as fh:
        inputs = json.load(fh)
    width, height = int(argv[1]), int(argv[2])
    node_x, node_z = float(argv[3]), float(argv[4])
    v = [float(a) for a in argv[5:21]]
    p = [float(a) for a in argv[21:37]]
    sys.path.insert(0, inputs["referenceDir"])
    import ground_reference  # noqa: E402

    grids = ground_reference.build(inputs)
    cells = grids[0]["cells"]

    def times(vec, m):
        return [sum(vec[k] * m[k * 4 + c] for k in range(4)) for c in range(4)]

    colours = set()
    for bx in range(8):
        for bz in range(8):
            # Grid row r is tile x = r - 1, column c tile z = c - 1.
            cx, cz = bx * BLOCK + BLOCK // 2, bz * BLOCK + BLOCK // 2
            base = cells[cx + 1][cz + 1][0]
            rgba = base["colour"]
            rgb = (rgba >> 24 & 0xFF, rgba >> 16 & 0xFF, rgba >> 8 & 0xFF)
            if (bx, bz) == WATER_BLOCK:
                continue
            colours.add(rgb)
            world = [node_x + cx * TILE, 0.0, node_z + cz * TILE, 1.0]
            clip = times(times(world, v), p)
            px = (clip[0] / clip[3] + 1.0) * 0.5 * width
            py = (clip[1] / clip[3] + 1.0) * 0.5 * height
            print("%d %d %d %d %d %d %d" % (bx, bz, int(px), int(py), rgb[0], rgb[1], rgb[2]))
    print("colours " + " ".join("%d %d %d" % c for c in sorted(colours)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
