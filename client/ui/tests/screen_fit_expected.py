#!/usr/bin/env python3
"""Expected size of a screen-fit component: the back buffer scaled to interface units by the UI
scaler's factor r (each edge times r in single precision, rounded half away from zero) minus
the root size (the back buffer times 1 / R in single precision, R = 1 / r, rounded), added to
the size of its mode.

    screen_fit_expected.py BACKW BACKH RATIO_BITS W H     prints: width height rootW rootH
"""
import math
import struct
import sys


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def nearest(v):
    return int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1)


def scaler_round(v):
    # The scaler's rounding: v + 0.5 (or - 0.5) in single precision, then truncated.
    return int(f32(v + (0.5 if v >= 0 else -0.5)))


def main():
    bw, bh, bits, w, h = (int(a, 0) for a in sys.argv[1:6])
    r = struct.unpack("f", struct.pack("I", bits))[0]
    scale = f32(1.0 / r)
    inverse = f32(1.0 / scale)
    root_w, root_h = nearest(f32(bw * inverse)), nearest(f32(bh * inverse))
    screen_w, screen_h = scaler_round(f32(bw * r)), scaler_round(f32(bh * r))
    print(w + screen_w - root_w, h + screen_h - root_h, root_w, root_h)


if __name__ == "__main__":
    main()
