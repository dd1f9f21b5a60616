#!/usr/bin/env python3
"""Expected pixels of a W x H graphic at (X, Y) showing a 4 x 4 sprite of four 2 x 2 quarters
(rows top first: QUARTER0 QUARTER1 / QUARTER2 QUARTER3, hex RGB), flipped and turned by
script instructions. Prints lines "X Y R G B": pixel centres further than half a texel and a pixel from
every quarter edge and from the sprite's outline (the sampler blends neighbouring texels), with
the quarter colour they show.

    graphic_pixels.py X Y W H HFLIP VFLIP TURN Q0 Q1 Q2 Q3

The picture is mirrored in its own frame (HFLIP left to right, VFLIP top to bottom), then drawn
turned by TURN 65536ths of a turn about the component's centre, at -TURN x 2 pi / 65536 with y
downwards.
"""
import math
import sys

def main(args):
    x, y, w, h, hflip, vflip, turn = map(int, args[:7])
    quarters = [int(q, 16) for q in args[7:11]]
    margin = max(w, h) / 8.0 + 1.0
    angle = -turn * 2.0 * math.pi / 65536.0
    c, s = math.cos(angle), math.sin(angle)
    cx, cy = x + w / 2.0, y + h / 2.0
    reach = int(math.hypot(w, h)) + 2
    for py in range(int(cy) - reach, int(cy) + reach):
        for px in range(int(cx) - reach, int(cx) + reach):
            dx, dy = px + 0.5 - cx, py + 0.5 - cy
            # Back into the picture's frame, origin at its top left.
            fx = dx * c + dy * s + w / 2.0
            fy = -dx * s + dy * c + h / 2.0
            if not (margin <= fx <= w - margin and margin <= fy <= h - margin):
                continue
            if abs(fx - w / 2.0) < margin or abs(fy - h / 2.0) < margin:
                continue
            u, v = fx / w, fy / h
            if hflip:
                u = 1.0 - u
            if vflip:
                v = 1.0 - v
            q = quarters[(1 if v > 0.5 else 0) * 2 + (1 if u > 0.5 else 0)]
            print(px, py, q >> 16 & 255, q >> 8 & 255, q & 255)


if __name__ == "__main__":
    main(sys.argv[1:])
