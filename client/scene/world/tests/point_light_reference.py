#!/usr/bin/env python3
"""Shadow candidates of random point lights, worked in single precision step by step.

First line: the view position (3) and view matrix (16, four rows; the camera looks along +z,
so its forward axis is the third column). Then one line per light: reference point (3), centre
(3), radius, light weight, light enabled, settings enabled, minimum radius, maximum distance,
whether a candidate is added (0/1) and its priority."""
import math
import random
import struct


def f(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def length(x, y, z):
    return f(math.sqrt(f(f(f(x * x) + f(y * y)) + f(z * z))))


def priority(eye, forward, ref, c, r, w, min_r, max_d):
    v = [f(c[i] - eye[i]) for i in range(3)]
    d = length(*v)
    if min_r > r:
        return None
    n = v
    if d != 0.0:
        s = f(r / d)
        n = [f(v[i] - f(v[i] * s)) for i in range(3)]
    if not length(*n) < max_d:
        return None
    if any(abs(a) >= f(1e-6) for a in ref):
        dist = length(*[f(ref[i] - c[i]) for i in range(3)])
    else:
        fl = length(*forward)
        fw = [f(a / fl) for a in forward] if fl != 0.0 else [0.0, 0.0, 0.0]
        dist = length(*[f(v[i] + f(fw[i] * r)) for i in range(3)])
    t = f(float(4294967295 - int(f(dist + 0.5))))
    total = f(f(f(t * f(0.6)) + f(r * f(0.1))) + f(w * f(0.3)))
    return int(total)


def main():
    rng = random.Random(7319)
    eye = [f(120.5), f(310.25), f(-75.0)]
    yaw, pitch = 0.7, -0.3
    fwd = [math.cos(pitch) * math.sin(yaw), math.sin(pitch), math.cos(pitch) * math.cos(yaw)]
    right = [fwd[2], 0.0, -fwd[0]]
    rl = math.sqrt(sum(a * a for a in right))
    right = [a / rl for a in right]
    up = [fwd[1] * right[2] - fwd[2] * right[1], fwd[2] * right[0] - fwd[0] * right[2],
          fwd[0] * right[1] - fwd[1] * right[0]]
    dot = lambda a, b: sum(x * y for x, y in zip(a, b))
    view = [[right[0], up[0], fwd[0], 0.0], [right[1], up[1], fwd[1], 0.0], [right[2], up[2], fwd[2], 0.0],
            [-dot(right, eye), -dot(up, eye), -dot(fwd, eye), 1.0]]
    view = [[f(a) for a in row] for row in view]
    forward = [view[0][2], view[1][2], view[2][2]]
    print(" ".join(repr(a) for a in eye + [a for row in view for a in row]))
    for i in range(1000):
        ref = [0.0, 0.0, 0.0] if i < 700 else [f(rng.uniform(-500, 500)) for _ in range(3)]
        if i == 350:
            ref = [f(5e-7), 0.0, 0.0]  # below the threshold: still the view's distance
        c = [f(eye[k] + rng.uniform(-3000, 3000)) for k in range(3)]
        if i == 10:
            c = list(eye)  # the light at the eye: the near point is the eye itself
        r = f(rng.uniform(0, 1500))
        w = f(rng.uniform(0, 1000))
        on = 0 if rng.random() < 0.08 else 1
        settings_on = 0 if rng.random() < 0.08 else 1
        min_r, max_d = f(100.0), f(2500.0)
        p = priority(eye, forward, ref, c, r, w, min_r, max_d) if on and settings_on else None
        values = ref + c + [r, w, on, settings_on, min_r, max_d, 0 if p is None else 1, 0 if p is None else p]
        print(" ".join(repr(a) for a in values))


if __name__ == "__main__":
    main()
