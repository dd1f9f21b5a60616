#!/usr/bin/env python3
"""The eight default highlight styles as the style instructions read them: the mode, then each
colour component stored as a 32-bit float and read back as float x 255 truncated."""
import struct


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


STYLES = [
    (2, 0.08, 0.17, 0.22), (0, 0.0, 0.7, 0.35), (0, 0.45, 0.45, 0.6), (0, 0.94, 0.78, 0.0),
    (0, 0.77, 0.05, 0.086), (0, 0.075, 0.91, 0.86), (0, 0.88, 0.65, 0.35), (2, 0.94, 0.78, 0.0),
]
for mode, *rgb in STYLES:
    print(mode, *[int(f32(f32(c) * 255.0)) for c in rgb])
