#!/usr/bin/env python3
"""Expected scroll of a world-map drag, computed in 32-bit floats as the view does: with
A = ceilf(zoom * 4) and k = 1 / (A * 0.125f) tiles a pixel, dx = floorf((press x - x) * k),
dz = floorf((press y - y) * k); x = scroll x + dx, z = scroll z - dz, each kept in
0 .. size - 1. Prints one case a line:
drag zoom scrollX scrollZ width height pressX pressY heldX heldY -> x z sameInDouble."""
import math
import struct


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def drag(zoom, sx, sz, w, h, px, py, hx, hy):
    a = math.ceil(f32(f32(zoom) * 4.0))
    k = f32(1.0 / f32(a * 0.125))
    dx = math.floor(f32((px - hx) * k))
    dz = math.floor(f32((py - hy) * k))
    x = min(max(sx + dx, 0), max(w - 1, 0))
    z = min(max(sz - dz, 0), max(h - 1, 0))
    # The same steps in double, to mark the cases where the precision decides.
    kd = 1.0 / (math.ceil(f32(zoom) * 4.0) * 0.125)
    xd = min(max(sx + math.floor((px - hx) * kd), 0), max(w - 1, 0))
    zd = min(max(sz - math.floor((py - hy) * kd), 0), max(h - 1, 0))
    return x, z, int((x, z) == (xd, zd))


CASES = (
    # zoom  scroll    map       press       held
    (2.0, 50, 30, 500, 400, 200, 200, 197, 200),   # A 8: a pixel a tile
    (10.25, 100, 100, 500, 400, 200, 200, 159, 200),  # A 41: 41 pixels left
    (10.25, 100, 100, 500, 400, 200, 200, 200, 159),  # and 41 up
    (10.25, 100, 100, 500, 400, 200, 200, 241, 241),  # 41 right and down
    (3.25, 100, 100, 500, 400, 300, 200, 391, 200),   # A 13: 91 pixels right
    (0.8, 100, 100, 500, 400, 200, 200, 205, 190),    # A 4 (3.2 up): two tiles a pixel
    (16.0, 50, 50, 500, 400, 200, 200, 203, 203),     # under a tile right and down
    (16.0, 50, 50, 500, 400, 200, 200, 197, 197),     # and left and up
    (1.0, 10, 20, 500, 400, 100, 100, 300, 300),      # past the left and top edges
    (1.0, 480, 390, 500, 400, 300, 300, 100, 100),    # past the right and bottom edges
)

for case in CASES:
    print("drag", *case, *drag(*case))
