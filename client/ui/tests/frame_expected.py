#!/usr/bin/env python3
"""Where a frame puts root components on the back buffer, from the layout formulas and the frame's
sizes: the UI size uW = round(W / u), uH = round(H / u) (half away from zero), the interface
texture trunc(s * W) by trunc(s * H) covering the back buffer, each UI unit W / uW pixels wide.

    frame_expected.py W H S U CASES
        CASES: one root component a line: wm hm xm ym bw bh bx by aw ah
    prints: uW uH, then per case the pixel rectangle x0 y0 x1 y1 (y downwards, x1 and y1 past)
    and the rectangle's layout x y w h in UI units.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layout_expected import position, size  # noqa: E402


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def round_half_away(v):
    return int(v + (0.5 if v >= 0 else -0.5))


def main():
    W, H = int(sys.argv[1]), int(sys.argv[2])
    s, u = float(sys.argv[3]), float(sys.argv[4])
    inv = f32(1.0 / f32(u))
    uw, uh = round_half_away(f32(W * inv)), round_half_away(f32(H * inv))
    tw, th = int(f32(f32(s) * W)), int(f32(f32(s) * H))
    print(uw, uh, tw, th)
    for line in open(sys.argv[5]):
        f = [int(t) for t in line.split()]
        if not f:
            continue
        wm, hm, xm, ym, bw, bh, bx, by, aw, ah = f
        w, h = size(uw, uh, wm, hm, bw, bh, aw, ah, 0, 0)
        x, y = position(xm, uw, w, bx, 0), position(ym, uh, h, by, 0)
        # UI units to texture pixels, then the composite's stretch to the back buffer.
        sx, sy = W / uw, H / uh
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(uw, x + w), min(uh, y + h)
        print(math.floor(x0 * sx), math.floor(y0 * sy), math.ceil(x1 * sx), math.ceil(y1 * sy), x, y, w, h)


if __name__ == "__main__":
    main()
