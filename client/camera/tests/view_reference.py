#!/usr/bin/env python3
"""Reference values of the camera view maths, computed in double precision from the formulas
of the view and projection (rotation rows, re-orthonormalisation, view translation, perspective
and orthographic projections, view x projection).

    view_reference.py cameras N SEED
        N seeded cameras, half perspective, half orthographic (some with bottom above top).
        Per camera two lines:
          camera KIND FOV ASPECT LEFT RIGHT BOTTOM TOP NEAR FAR QX QY QZ QW PX PY PZ
          expect POS(3) VIEW(16) PROJ(16) VIEWPROJ(16)
        Every input is a single-precision value, printed exactly.
    view_reference.py pixel KIND FOV ASPECT LEFT RIGHT BOTTOM TOP NEAR FAR QX QY QZ QW PX PY PZ X Y Z W H
        The window pixel (column from the left, row from the bottom) that world point X Y Z
        lands in for a W x H target, and its clip depth.
"""
import math
import random
import struct
import sys


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def normalise(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v) if n else (0.0, 0.0, 0.0)


def view_matrix(q, p):
    x, y, z, w = q
    b1 = normalise((2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)))
    b2 = (2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y))
    b0 = normalise(cross(b1, b2))
    b2 = cross(b0, b1)
    t = tuple(-(p[0] * b0[i] + p[1] * b1[i] + p[2] * b2[i]) for i in range(3))
    return [b0[0], b0[1], b0[2], 0.0, b1[0], b1[1], b1[2], 0.0, b2[0], b2[1], b2[2], 0.0, t[0], t[1], t[2], 1.0]


def projection(kind, fov, aspect, l, r, b, t, n, f):
    m = [0.0] * 16
    if kind == 0:
        g = 1.0 / math.tan(fov * 0.5)
        m[0] = g / aspect
        m[5] = g
        m[10] = (f + n) / (f - n)
        m[11] = 1.0
        m[14] = -2.0 * n * f / (f - n)
    else:
        m[0] = 2.0 / (r - l)
        m[5] = 2.0 / (t - b)
        m[10] = 2.0 / (f - n)
        m[12] = -(r + l) / (r - l)
        m[13] = -(t + b) / (t - b)
        m[14] = -(f + n) / (f - n)
        m[15] = 1.0
    return m


def multiply(a, b):
    return [sum(a[4 * r + k] * b[4 * k + c] for k in range(4)) for r in range(4) for c in range(4)]


def random_camera(rng, kind):
    q = normalise4([rng.gauss(0, 1) for _ in range(4)])
    cam = {
        "kind": kind,
        "fov": f32(rng.uniform(0.3, 2.5)),
        "aspect": f32(rng.uniform(0.5, 2.5)),
        "l": 0.0, "r": 0.0, "b": 0.0, "t": 0.0,
        "q": tuple(f32(c) for c in q),
        "p": tuple(f32(rng.uniform(-2000, 2000)) for _ in range(3)),
    }
    if kind == 0:
        cam["n"] = f32(rng.uniform(0.05, 10))
        cam["f"] = f32(rng.uniform(200, 50000))
    else:
        half_w, half_h = rng.uniform(10, 3000), rng.uniform(10, 3000)
        cx, cy = rng.uniform(-500, 500), rng.uniform(-500, 500)
        cam["l"], cam["r"] = f32(cx - half_w), f32(cx + half_w)
        cam["b"], cam["t"] = f32(cy - half_h), f32(cy + half_h)
        if rng.random() < 0.5:
            cam["b"], cam["t"] = cam["t"], cam["b"]  # bottom above top: flipped image
        cam["n"] = f32(rng.uniform(-1000, 10))
        cam["f"] = f32(rng.uniform(100, 20000))
    return cam


def normalise4(v):
    n = math.sqrt(sum(c * c for c in v))
    return [c / n for c in v]


def camera_fields(c):
    return [c["kind"], c["fov"], c["aspect"], c["l"], c["r"], c["b"], c["t"], c["n"], c["f"], *c["q"], *c["p"]]


def fmt(v):
    return repr(float(v)) if not isinstance(v, int) else str(v)


def evaluate(c):
    view = view_matrix(c["q"], c["p"])
    proj = projection(c["kind"], c["fov"], c["aspect"], c["l"], c["r"], c["b"], c["t"], c["n"], c["f"])
    return view, proj, multiply(view, proj)


def cameras(count, seed):
    rng = random.Random(seed)
    for i in range(count):
        c = random_camera(rng, 0 if i % 2 == 0 else 1)
        view, proj, vp = evaluate(c)
        print("camera " + " ".join(fmt(v) for v in camera_fields(c)))
        print("expect " + " ".join(fmt(v) for v in list(c["p"]) + view + proj + vp))


def pixel(args):
    kind = int(args[0])
    v = [float(a) for a in args[1:]]
    c = {"kind": kind, "fov": v[0], "aspect": v[1], "l": v[2], "r": v[3], "b": v[4], "t": v[5], "n": v[6],
         "f": v[7], "q": tuple(v[8:12]), "p": tuple(v[12:15])}
    point, width, height = v[15:18], int(v[18]), int(v[19])
    _, _, vp = evaluate(c)
    clip = [sum(([*point, 1.0][k]) * vp[4 * k + col] for k in range(4)) for col in range(4)]
    ndc = [clip[i] / clip[3] for i in range(3)]
    col = (ndc[0] * 0.5 + 0.5) * width
    row = (ndc[1] * 0.5 + 0.5) * height
    print(f"{math.floor(col)} {math.floor(row)} {ndc[2]!r}")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "cameras":
        cameras(int(sys.argv[2]), int(sys.argv[3]))
    elif len(sys.argv) == 23 and sys.argv[1] == "pixel":
        pixel(sys.argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
