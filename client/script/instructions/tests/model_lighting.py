#!/usr/bin/env python3
"""The interface model lighting the lighting instruction leaves, worked out apart from the
client: one line per case, the ten pushed values, then the eleven values it sets (ambient, sun
and third intensity, light colour red, green, blue, light direction x, y, z, each rounded to a
32-bit float) and the mode value.

    model_lighting.py      print the cases
    model_lighting.py pass print, per case, what the model sprite's pass gets in its sunlight
                           block: the ambient colour (ambient intensity x light colour), the sun
                           colour (sun intensity x light colour), each a 32-bit float product,
                           and the inverse sun direction (the light direction normalised, or
                           "kept" for a zero direction, which leaves the block's direction)
"""
import math
import struct
import sys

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


def sprite_pass(v):
    values, _ = lighting(v)
    ambient = [f32(values[0] * c) for c in values[3:6]]
    sun = [f32(values[1] * c) for c in values[3:6]]
    direction = values[6:9]
    kept = all(c == 0.0 for c in direction)
    return ambient + sun, None if kept else direction


for case in CASES:
    if sys.argv[1:] == ["pass"]:
        colours, direction = sprite_pass(case)
        print(" ".join(str(a) for a in case), " ".join(repr(x) for x in colours),
              "kept" if direction is None else " ".join(repr(x) for x in direction))
    else:
        values, mode = lighting(case)
        print(" ".join(str(a) for a in case), " ".join(repr(x) for x in values), mode)
