#!/usr/bin/env python3
"""Expected irradiance terms of a capture whose six faces hold one colour, computed without the
client's code: the order-3 projection over six SIZE x SIZE faces (texel weight
4 (1 + u^2 + v^2)^-1.5, byte / 256, normalised by 4 pi / total weight) with the orthonormal real
basis, then the seven packed terms.

  uniform SIZE R G B   prints 27 coefficients (red, green, blue nine each), then the 28 packed floats
"""
import math
import sys


def basis(x, y, z):
    n = math.sqrt(x * x + y * y + z * z)
    x, y, z = x / n, y / n, z / n
    return [
        0.5 * math.sqrt(1 / math.pi),
        -math.sqrt(3 / (4 * math.pi)) * y,
        math.sqrt(3 / (4 * math.pi)) * z,
        -math.sqrt(3 / (4 * math.pi)) * x,
        0.5 * math.sqrt(15 / math.pi) * x * y,
        -0.5 * math.sqrt(15 / math.pi) * y * z,
        0.25 * math.sqrt(5 / math.pi) * (3 * z * z - 1),
        -0.5 * math.sqrt(15 / math.pi) * x * z,
        0.25 * math.sqrt(15 / math.pi) * (x * x - y * y),
    ]


def direction(face, u, v):
    return [(1, -v, -u), (-1, -v, u), (u, 1, v), (u, -1, -v), (-u, -v, -1), (u, -v, 1)][face]


def uniform(size, rgb):
    sums = [[0.0] * 9 for _ in range(3)]
    total = 0.0
    for f in range(6):
        for py in range(size):
            v = (2 * py + 1) / size - 1
            for px in range(size):
                u = (2 * px + 1) / size - 1
                y_ = basis(*direction(f, u, v))
                w = 4.0 * (1 + u * u + v * v) ** -1.5
                for c in range(3):
                    for k in range(9):
                        sums[c][k] += w * rgb[c] / 256.0 * y_[k]
                total += w
    coefficients = [[s * 4 * math.pi / total for s in channel] for channel in sums]
    c0, c1, c2, c3, c4 = 0.282076508, 0.325713903, 0.27311942, 0.0788427815, 0.13655971
    terms = []
    for L in coefficients:
        terms.append([-c1 * L[3], -c1 * L[1], c1 * L[2], c0 * L[0] - c3 * L[6]])
    for L in coefficients:
        terms.append([c2 * L[4], -c2 * L[5], 3 * c3 * L[6], -c2 * L[7]])
    terms.append([c4 * coefficients[0][8], c4 * coefficients[1][8], c4 * coefficients[2][8], 1.0])
    print(' '.join('%.9g' % v for channel in coefficients for v in channel))
    print(' '.join('%.9g' % v for t in terms for v in t))


if __name__ == '__main__':
    if sys.argv[1] == 'uniform':
        uniform(int(sys.argv[2]), [int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])])
