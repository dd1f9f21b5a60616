#!/usr/bin/env python3
"""The ground tiles under mouse points for a fixed camera over flat ground at height 0.

Writes the view matrix and the projection (row vectors: point x view x projection, clip z
from -1 to 1), then one line per mouse point: mouse x, mouse y, tile x, tile z for a player
of size 1 and for one of size 2 (-1 -1 where the ray misses the ground). The hit is the exact
intersection with the plane y = 0; points whose hit lies within 2 units of a tile edge are
left out, so that the menu's stepped march lands in the same tile.
"""
import sys

WIDTH, HEIGHT = 800, 600


def normalise(v):
    n = sum(c * c for c in v) ** 0.5
    return [c / n for c in v]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def look_at(eye, at, up):
    # Right-handed view: the camera looks down its -z axis.
    f = normalise([a - e for a, e in zip(at, eye)])
    s = normalise(cross(f, up))
    u = cross(s, f)
    return [[s[0], u[0], -f[0], 0.0], [s[1], u[1], -f[1], 0.0], [s[2], u[2], -f[2], 0.0],
            [-dot(s, eye), -dot(u, eye), dot(f, eye), 1.0]]


def perspective(fovy, aspect, near, far):
    import math
    t = 1.0 / math.tan(fovy / 2.0)
    return [[t / aspect, 0, 0, 0], [0, t, 0, 0], [0, 0, (far + near) / (near - far), -1.0],
            [0, 0, 2 * far * near / (near - far), 0]]


def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def invert(m):
    n = 4
    a = [row[:] + [1.0 if i == j else 0.0 for j in range(n)] for i, row in enumerate(m)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        pv = a[c][c]
        a[c] = [v / pv for v in a[c]]
        for r in range(n):
            if r != c:
                f = a[r][c]
                a[r] = [x - f * y for x, y in zip(a[r], a[c])]
    return [row[n:] for row in a]


def transform(v, m):
    return [sum(v[k] * m[k][j] for k in range(4)) for j in range(4)]


def main(out_path):
    view = look_at([5000.0, 3000.0, 4000.0], [6000.0, 0.0, 6500.0], [0.0, 1.0, 0.0])
    proj = perspective(1.0, WIDTH / HEIGHT, 50.0, 20000.0)
    inv = invert(mul(view, proj))
    lines = [" ".join("%.9g" % v for row in view for v in row), " ".join("%.9g" % v for row in proj for v in row)]
    for mx in range(40, WIDTH, 90):
        for my in range(20, HEIGHT, 70):
            x = 2.0 * mx / WIDTH - 1.0
            y = (2.0 * HEIGHT - 2.0 * my) / HEIGHT - 1.0
            n = transform([x, y, -1.0, 1.0], inv)
            f = transform([x, y, 1.0, 1.0], inv)
            n = [c / n[3] for c in n[:3]]
            f = [c / f[3] for c in f[:3]]
            if not (n[1] > 0 > f[1]):
                lines.append("%d %d -1 -1 -1 -1" % (mx, my))
                continue
            t = n[1] / (n[1] - f[1])
            hx = n[0] + t * (f[0] - n[0])
            hz = n[2] + t * (f[2] - n[2])
            if hx < 0 or hz < 0:
                continue
            near_edge = any(abs(c - round(c / 256.0) * 256.0) < 2.0 for c in (hx, hz))
            if near_edge:
                continue
            tiles = []
            for size in (1, 2):
                s = (size * 512 - 512) // 2
                tiles += [int(int(hx) + s) // 512, int(int(hz) + s) // 512]
            lines.append("%d %d %d %d %d %d" % (mx, my, *tiles))
    with open(out_path, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
