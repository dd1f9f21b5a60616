#!/usr/bin/env python3
"""Expected pixels of the shadow programs' fragment stages over an N x N target, computed
without the client's code. Pixel (i, j) (bottom row j = 0) has its centre at clip
x = (i + 0.5) / N * 2 - 1, y = (j + 0.5) / N * 2 - 1.

  point N   first line: the 96 bytes of the PointLightShadowPass block (uLightViewProjTrans,
            uLightPos, uLightNearFarClip; std140, little-endian float32) in hex; then the N * N
            stored depths |uLightPos - P|^2 * uLightNearFarClip.z, P = (3x + 1, 2y - 4, 5 + x).
  normal N  the colour (n * 0.5 + 0.5, 1) of the normal n = normalize(0.3, 0.4 x, 0.8) at each pixel
            (n interpolated before normalising), N * N lines "r g b a".
  sun N     the N * N window depths (z + 1) / 2 of clip depth z = 0.5 x at w = 1.
"""
import struct
import sys

LIGHT = (0.5, -1.0, 2.0, 0.0)
CLIP = (0.1, 64.0, 1.0 / 64.0, 0.0)


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def centres(n):
    for j in range(n):
        for i in range(n):
            yield (i + 0.5) / n * 2 - 1, (j + 0.5) / n * 2 - 1


def point(n):
    matrix = [1.0 if r == c else 0.0 for c in range(4) for r in range(4)]
    block = struct.pack("<16f", *matrix) + struct.pack("<4f", *LIGHT) + struct.pack("<4f", *CLIP)
    assert len(block) == 96
    print(block.hex())
    z = f32(CLIP[2])
    for x, y in centres(n):
        p = (3 * x + 1, 2 * y - 4, 5 + x)
        d = sum((f32(LIGHT[k]) - p[k]) ** 2 for k in range(3))
        print(repr(d * z))


def normal(n):
    for x, _ in centres(n):
        v = (0.3, 0.4 * x, 0.8)
        length = sum(c * c for c in v) ** 0.5
        print(" ".join(repr(c / length * 0.5 + 0.5) for c in v) + " 1.0")


def sun(n):
    for x, _ in centres(n):
        print(repr((0.5 * x + 1) / 2))


if __name__ == "__main__":
    {"point": point, "sun": sun, "normal": normal}[sys.argv[1]](int(sys.argv[2]))
