#!/usr/bin/env python3
"""The interface model lighting the lighting instruction leaves, worked out apart from the
client: one line per case, the ten pushed values, then the eleven values it sets (ambient, sun
and third intensity, light colour red, green, blue, light direction x, y, z, each rounded to a
32-bit float) and the mode value.

    model_lighting.py      print the cases
"""
import math
import struct

CASES = [
    (256, 640, 128, -5, 300, 128, 3, 4, 0, 7),
    (512, 0, -256, 255, 0, 51, 0, 0, 0, -1),
    (1, 2, 3, 10, 20, 30, -50, 10, -50, 123456),
    (-100, 1000, 0, 254, 256, 1, 1, -1, 1, 0),
]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def lighting(v):
    intensities = [f32(a / 256.0) for a in v[0:3]]
    colours = [f32(min(max(a / 255.0, 0.0), 1.0)) for a in v[3:6]]
    d = (v[6], -v[7], v[8])
    length = math.sqrt(sum(c * c for c in d))
    direction = [f32(c / length) if length > 0 else 0.0 for c in d]
    return intensities + colours + direction, v[9]


for case in CASES:
    values, mode = lighting(case)
    print(" ".join(str(a) for a in case), " ".join(repr(x) for x in values), mode)
