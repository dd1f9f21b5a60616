#!/usr/bin/env python3
"""Detail levels of random point lights for the point-light shadow test.

Camera matrices are row-vector (p' = p x M), view space looking along +z, clip z from -w to +w.
A light's screen size is 1.0 with the camera inside its sphere, else twice the square root of the
squared distance, after the divide by w, between its projected centre and the projected point one
radius to the side of the centre in view space. t = clamp(size + bias, 0, 1); level =
(1 - t) x (levels - 1) rounded half up. Lights within 1e-3 of a rounding step are left out.

Usage: point_light_level_reference.py COUNT LEVELS BIAS SEED
Prints the 16 view and 16 projection values, then "x y z radius level" per light.
"""
import math
import random
import struct
import sys


def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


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


def projected_radius_sq(centre, radius, view, proj):
    c = transform(centre + [1.0], view)[:3]
    a = transform(c + [1.0], proj)
    b = transform([c[0] + radius, c[1], c[2], 1.0], proj)
    return sum((b[i] / b[3] - a[i] / a[3]) ** 2 for i in range(3))


def main():
    count, levels, bias, seed = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
    rng = random.Random(seed)
    eye = [1000.0, 300.0, -2000.0]
    view = [f32(v) for v in look_at(eye, [1400.0, 150.0, 0.0], [0.0, 1.0, 0.0])]
    proj = [f32(v) for v in perspective(1.0, 1.5, 10.0, 20000.0)]
    print(' '.join(repr(v) for v in view + proj))
    made = 0
    while made < count:
        centre = [f32(eye[0] + rng.uniform(-3000, 3000)), f32(eye[1] + rng.uniform(-500, 500)),
                  f32(eye[2] + rng.uniform(50, 9000))]
        radius = rng.randint(50, 2500)
        d2 = sum((c - e) ** 2 for c, e in zip(centre, eye))
        if abs(d2 - radius * radius) < 1e-3 * radius * radius:
            continue
        if d2 < radius * radius:
            size = 1.0
        else:
            view_centre = transform(centre + [1.0], view)
            if view_centre[2] < 20.0:
                continue
            size = 2.0 * math.sqrt(projected_radius_sq(centre, float(radius), view, proj))
        t = min(max(size + bias, 0.0), 1.0)
        exact = (1.0 - t) * (levels - 1)
        if abs(exact - math.floor(exact) - 0.5) < 1e-3:
            continue
        level = int(math.floor(exact + 0.5))
        print(repr(centre[0]), repr(centre[1]), repr(centre[2]), radius, level)
        made += 1


if __name__ == '__main__':
    main()
