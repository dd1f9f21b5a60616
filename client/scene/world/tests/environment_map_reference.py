#!/usr/bin/env python3
"""Expected texels of the environment map blend, worked from the blend's formulas.

Map A has one colour a face, map B one colour everywhere; the blend at t writes each face as
mix(A, B, t). With sRGB textures the maps are read as linear (the exact sRGB curve of the
sampler) and the mix goes back through LinearToSRGB, max(1.055 s^0.416667 - 0.055, 0); the
cube's sRGB texels are stored as written. Without sRGB the bytes are mixed as they are.
Also the bytes of the clear colour (0.25, 0.5, 0.75, 1) in an 8-bit target.

Lines: "srgb face r g b", "plain face r g b", "clear r g b a".
"""

A = [(200, 40, 10), (10, 200, 40), (40, 10, 200), (220, 220, 30), (30, 220, 220), (220, 30, 220)]
B = (60, 120, 250)
T = 0.25


def decode(byte):
    c = byte / 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def encode(s):
    return max(1.055 * s ** 0.416667 - 0.055, 0.0)


def to_byte(v):
    return int(min(max(v, 0.0), 1.0) * 255.0 + 0.5)


for face, a in enumerate(A):
    srgb = [to_byte(encode(decode(x) * (1 - T) + decode(y) * T)) for x, y in zip(a, B)]
    plain = [to_byte((x / 255.0) * (1 - T) + (y / 255.0) * T) for x, y in zip(a, B)]
    print("srgb", face, *srgb)
    print("plain", face, *plain)
print("clear", *[to_byte(v) for v in (0.25, 0.5, 0.75, 1.0)])
