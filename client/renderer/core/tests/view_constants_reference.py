#!/usr/bin/env python3
"""Cases of the per-view transform block: each line holds a view matrix (16), a projection (16)
and the 56 floats of the block (camera position and padding, view, projection, view x
projection, then near x far, near - far, far, near). Matrices are four rows of four floats and
points are row vectors (p' = p M); near and far are the view depths of clip (0, 0, -1, 1) and
(0, 0, 1, 1) through the inverse projection. Worked in double precision."""
import math


def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def inverse(m):
    a = [list(row) + [1.0 if i == j else 0.0 for j in range(4)] for i, row in enumerate(m)]
    for c in range(4):
        p = max(range(c, 4), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        d = a[c][c]
        a[c] = [v / d for v in a[c]]
        for r in range(4):
            if r != c:
                k = a[r][c]
                a[r] = [v - k * w for v, w in zip(a[r], a[c])]
    return [row[4:] for row in a]


def look_at(eye, target, up):
    """The camera looks along +z of its view space."""
    f = [t - e for t, e in zip(target, eye)]
    n = math.sqrt(sum(c * c for c in f))
    f = [c / n for c in f]
    r = [up[1] * f[2] - up[2] * f[1], up[2] * f[0] - up[0] * f[2], up[0] * f[1] - up[1] * f[0]]
    n = math.sqrt(sum(c * c for c in r))
    r = [c / n for c in r]
    u = [f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]]
    dot = lambda a, b: sum(x * y for x, y in zip(a, b))
    return [[r[0], u[0], f[0], 0.0], [r[1], u[1], f[1], 0.0], [r[2], u[2], f[2], 0.0],
            [-dot(r, eye), -dot(u, eye), -dot(f, eye), 1.0]]


def perspective(fov, aspect, n, f):
    y = 1.0 / math.tan(fov / 2)
    return [[y / aspect, 0.0, 0.0, 0.0], [0.0, y, 0.0, 0.0], [0.0, 0.0, (f + n) / (f - n), 1.0],
            [0.0, 0.0, -2 * f * n / (f - n), 0.0]]


def orthographic(w, h, n, f):
    return [[2 / w, 0.0, 0.0, 0.0], [0.0, 2 / h, 0.0, 0.0], [0.0, 0.0, 2 / (f - n), 0.0],
            [0.0, 0.0, -(f + n) / (f - n), 1.0]]


def f32(x):
    import struct
    return struct.unpack("f", struct.pack("f", x))[0]


def rounded(m):
    return [[f32(v) for v in row] for row in m]


def block(view, proj):
    inv_view = inverse(view)
    camera = inv_view[3][:3]
    ip = inverse(proj)
    near = (ip[3][2] - ip[2][2]) / (ip[3][3] - ip[2][3])
    far = (ip[3][2] + ip[2][2]) / (ip[3][3] + ip[2][3])
    flat = lambda m: [v for row in m for v in row]
    return camera + [0.0] + flat(view) + flat(proj) + flat(mul(view, proj)) + [near * far, near - far, far, near]


CASES = [
    (look_at([30.0, 40.0, -120.0], [10.0, 5.0, 60.0], [0.0, 1.0, 0.0]), perspective(1.1, 16 / 9, 0.5, 3000.0)),
    (look_at([-200.0, 900.0, 50.0], [-180.0, 0.0, 70.0], [0.0, 0.0, 1.0]), orthographic(640.0, 360.0, 4.0, 1800.0)),
]

if __name__ == "__main__":
    for view, proj in CASES:
        view, proj = rounded(view), rounded(proj)
        values = [v for row in view for v in row] + [v for row in proj for v in row] + block(view, proj)
        print(" ".join(repr(v) for v in values))
