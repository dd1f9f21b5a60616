#!/usr/bin/env python3
"""Camera and expected pixels of the world frame's test scene.

Row-vector matrices (p' = p x M), view space looking along +z, clip z from -w to +w. The window
pixel of a point is ((x / w + 1) / 2 x W, (y / w + 1) / 2 x H) with y counted from the bottom row.

Prints the 16 view values, the 16 projection values, then the pixel (x y) of the box's centre and
of a ground point away from the box, for a W x H target.

Usage: world_frame_pixels_reference.py W H
"""
import math
import sys

EYE = (0.0, 400.0, -200.0)
TARGET = (0.0, 0.0, 800.0)
BOX_CENTRE = (0.0, 50.0, 800.0)
GROUND_POINT = (300.0, 0.0, 450.0)


def look_at(eye, target, up):
    f = [t - e for t, e in zip(target, eye)]
    n = math.sqrt(sum(c * c for c in f))
    f = [c / n for c in f]
    r = [up[1] * f[2] - up[2] * f[1], up[2] * f[0] - up[0] * f[2], up[0] * f[1] - up[1] * f[0]]
    n = math.sqrt(sum(c * c for c in r))
    r = [c / n for c in r]
    u = [f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]]
    dot = lambda a, b: sum(x * y for x, y in zip(a, b))
    return [r[0], u[0], f[0], 0, r[1], u[1], f[1], 0, r[2], u[2], f[2], 0, -dot(r, eye), -dot(u, eye), -dot(f, eye), 1]


def perspective(fov, aspect, near, far):
    sy = 1.0 / math.tan(fov / 2)
    sx = sy / aspect
    return [sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, (far + near) / (far - near), 1, 0, 0, -2 * far * near / (far - near), 0]


def transform(p, m):
    x, y, z, w = p
    return [x * m[c] + y * m[4 + c] + z * m[8 + c] + w * m[12 + c] for c in range(4)]


def pixel(p, view, proj, w, h):
    clip = transform(transform(list(p) + [1.0], view), proj)
    return int((clip[0] / clip[3] + 1) / 2 * w), int((clip[1] / clip[3] + 1) / 2 * h)


def main():
    w, h = int(sys.argv[1]), int(sys.argv[2])
    view = look_at(EYE, TARGET, (0.0, 1.0, 0.0))
    proj = perspective(1.0, w / h, 10.0, 5000.0)
    print(' '.join(repr(v) for v in view + proj))
    print(*pixel(BOX_CENTRE, view, proj, w, h))
    print(*pixel(GROUND_POINT, view, proj, w, h))


if __name__ == '__main__':
    main()
