#!/usr/bin/env python3
"""The tile water of square (23, 20)'s water block as a new square fades in, seen from straight
above by an orthographic view (SIDE x SIDE pixels over the whole square, x to the right, z up,
row 0 at the bottom) far enough away (HEIGHT) that the water is opaque.

    water_fade_reference.py SIDE HEIGHT FR FG FB INTENSITY T...

The water stages with the sun block at a black sun, distance fog whose band lies beyond the
water, and no other lighting: Water.vs turns the fog factor f = 0 into f + f x fade - fade =
-fade, so the in-scattered light is the fog colour (FR, FG, FB) x INTENSITY (the fog block's
scale) x -fade and the out-scattering 1 + fade; the lit colour is 0 (a black sun, no reflection,
no environment map). The alpha before the fog, clamp(dist x 2e-8 x depth + a, 0, 1), is 1 once
dist x depth x 2e-8 >= 1 (a >= 0); the fog mixes it towards 1, so the water covers what is under
it. The square's fade runs from -1 at its install to 0 after 300 ms: fade = T / 300 - 1, at most 0.

Prints, for each T (ms after the install), "fade T F N" and then N lines "x y r g b": the centre
pixel of every tile of the water block at least one tile inside its edge (the block's depth is
the same at all corners there) and its 8-bit colour."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tools", "contentpack", "standard"))
sys.dont_write_bytecode = True

import content  # noqa: E402

TILE = 512
SQUARE_UNITS = 64 * TILE
FADE_MS = 300.0


def main(argv):
    side = int(argv[1])
    height = float(argv[2])
    fog = [float(v) for v in argv[3:6]]
    intensity = float(argv[6])
    times = [float(v) for v in argv[7:]]
    bx, bz = content.WATER_BLOCK
    # A water tile's height byte is its depth under the surface (its second byte), in steps of
    # 32; the ground file's tiles are indexed from tile -1.
    depth = content._blocks(8 * bx + 2, 8 * bz + 2)[1] * 32
    if height * depth * 2e-8 < 1.0:
        raise SystemExit("water_fade_reference.py: the view is too near for opaque water")
    tiles_x = range(8 * bx + 1, 8 * bx + 7)
    tiles_z = range(8 * bz + 1, 8 * bz + 7)
    unit = SQUARE_UNITS / side
    for t in times:
        fade = min(t / FADE_MS - 1.0, 0.0)
        rgb = [round(min(1.0, max(0.0, c * intensity * -fade)) * 255.0) for c in fog]
        print("fade", repr(t), repr(fade), len(tiles_x) * len(tiles_z))
        for tx in tiles_x:
            for tz in tiles_z:
                x = int(((tx + 0.5) * TILE) / unit)
                y = int(((tz + 0.5) * TILE) / unit)
                print(x, y, *rgb)


if __name__ == "__main__":
    main(sys.argv)
