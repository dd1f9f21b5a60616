#!/usr/bin/env python3
"""Expected spherical-harmonics values, computed without the client's code.

The basis is the orthonormal real spherical harmonics with the Condon-Shortley phase, built from
the associated Legendre recurrence and cos/sin of the azimuth (not from fixed polynomials).

  project ORDER FILE     FILE: size, format, pitch (three little-endian u32) then six faces of
                         pitch x size bytes; prints ORDER^2 coefficients for red, green, blue
  irradiance W H FILE    FILE: 27 floats (red, green, blue nine each) as text; prints E(n)/pi per
                         channel for the normal of each pixel centre of a W x H image inside the
                         unit disc: x, y from -1 to 1 over the image, z = sqrt(1 - x^2 - y^2)
  pack FILE              FILE: 27 floats as text; prints the seven packed terms (28 floats)
"""
import math
import struct
import sys


def legendre(lmax, z):
    """P[l][m] for 0 <= m <= l <= lmax, with the Condon-Shortley phase."""
    p = [[0.0] * (lmax + 1) for _ in range(lmax + 1)]
    s = math.sqrt(max(0.0, 1.0 - z * z))
    pmm = 1.0
    for m in range(lmax + 1):
        if m > 0:
            pmm *= -(2 * m - 1) * s
        p[m][m] = pmm
        if m + 1 <= lmax:
            p[m + 1][m] = z * (2 * m + 1) * pmm
        for l in range(m + 2, lmax + 1):
            p[l][m] = ((2 * l - 1) * z * p[l - 1][m] - (l + m - 1) * p[l - 2][m]) / (l - m)
    return p


def basis(order, x, y, z):
    n = math.sqrt(x * x + y * y + z * z)
    x, y, z = x / n, y / n, z / n
    phi = math.atan2(y, x)
    p = legendre(order - 1, z)
    out = [0.0] * (order * order)
    for l in range(order):
        for m in range(-l, l + 1):
            a = abs(m)
            k = math.sqrt((2 * l + 1) / (4 * math.pi) * math.factorial(l - a) / math.factorial(l + a))
            if m == 0:
                v = k * p[l][0]
            elif m > 0:
                v = math.sqrt(2) * k * math.cos(m * phi) * p[l][a]
            else:
                v = math.sqrt(2) * k * math.sin(a * phi) * p[l][a]
            out[l * l + l + m] = v
    return out


def face_direction(face, u, v):
    return [(1, -v, -u), (-1, -v, u), (u, 1, v), (u, -1, -v), (-u, -v, -1), (u, -v, 1)][face]


def project(order, path):
    data = open(path, 'rb').read()
    size, fmt, pitch = struct.unpack_from('<3I', data, 0)
    texel = 3 if fmt == 16 else 4
    body = data[12:]
    sums = [[0.0] * (order * order) for _ in range(3)]
    total = 0.0
    for f in range(6):
        base = f * pitch * size
        for py in range(size):
            v = (2 * py + 1) / size - 1
            for px in range(size):
                u = (2 * px + 1) / size - 1
                y_ = basis(order, *face_direction(f, u, v))
                w = 4.0 * (1 + u * u + v * v) ** -1.5
                at = base + py * pitch + px * texel
                for c in range(3):
                    value = w * body[at + c] / 256.0
                    for k, yk in enumerate(y_):
                        sums[c][k] += value * yk
                total += w
    for c in range(3):
        print(' '.join('%.9g' % (s * 4 * math.pi / total) for s in sums[c]))


def read_coefficients(path):
    values = [float(t) for t in open(path).read().split()]
    return values[0:9], values[9:18], values[18:27]


def irradiance(width, height, path):
    channels = read_coefficients(path)
    weights = [math.pi] + [2 * math.pi / 3] * 3 + [math.pi / 4] * 5
    for j in range(height):
        for i in range(width):
            x = (i + 0.5) / width * 2 - 1
            y = (j + 0.5) / height * 2 - 1
            r2 = x * x + y * y
            if r2 >= 1:
                continue
            y_ = basis(3, x, y, math.sqrt(1 - r2))
            e = [sum(weights[k] * c[k] * y_[k] for k in range(9)) / math.pi for c in channels]
            print(i, j, ' '.join('%.9g' % v for v in e))


def pack(path):
    r, g, b = read_coefficients(path)
    c0, c1, c2, c3, c4 = 0.282076508, 0.325713903, 0.27311942, 0.0788427815, 0.13655971
    terms = []
    for L in (r, g, b):
        terms.append([-c1 * L[3], -c1 * L[1], c1 * L[2], c0 * L[0] - c3 * L[6]])
    for L in (r, g, b):
        terms.append([c2 * L[4], -c2 * L[5], 3 * c3 * L[6], -c2 * L[7]])
    terms.append([c4 * r[8], c4 * g[8], c4 * b[8], 1.0])
    print(' '.join('%.9g' % v for t in terms for v in t))


if __name__ == '__main__':
    mode = sys.argv[1]
    if mode == 'project':
        project(int(sys.argv[2]), sys.argv[3])
    elif mode == 'irradiance':
        irradiance(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    elif mode == 'pack':
        pack(sys.argv[2])
    else:
        sys.exit('unknown mode ' + mode)
