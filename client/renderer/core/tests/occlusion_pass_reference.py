#!/usr/bin/env python3
"""Expected values of the occlusion passes, computed without the client's code.

  downsample   a 192 x 108 depth image (GL row order, bottom row first) on the first line,
               then one line per occlusion-grid cell in read-back order (row r = image row
               107 - r, column c):  r c n  hi lo [hi lo]  grid [grid]
               with the n candidate depths of the cell packed as program 24 packs them (high and
               low byte, as round(255 x)) and the grid value each decodes to.
  quad Z       the window depth of clip-space depth Z at w = 1 with the depth range 0 to 1.
  maxdepth     lines "minx miny minz maxx maxy maxz m0..m15 expected" of boxes and view
               matrices with the largest of 0 and the corners' m[2] x + m[6] y + m[10] z + m[14].
  prepass      the pre-pass scene over a 64 x 48 target: "view m0..m15", "viewproj m0..m15"
               (column-major, the camera's look-at and perspective), "scale S" (the model
               vertex scale), one line per quad "quad NAME x y z (4 corners, int16) nx ny nz
               (int8)", then "pixel X Y R G B DEPTH" for every pixel (bottom row Y = 0) whose
               3 x 3 neighbourhood shows one surface: the view-space normal n x 0.5 + 0.5 and the
               window depth of the nearest hit, or -1 -1 -1 1.0 where the ray meets nothing.

Program 24 reads the depth at its own texture coordinate u = (i + 0.5) / 96 and at u + 1/192;
u * 192 falls on a texel boundary (2i + 1 and 2i + 2), where nearest sampling may take either
neighbour: both are listed. Depths are clamped to [0, 0.999999] and packed as
(fract(d) - fract(255 d) / 255, fract(255 d)) in float32; the grid reads 1 - (hi / 254 + lo / (254 x 255)).
"""
import math
import random
import struct
import sys

W, H = 192, 108


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def fract(x):
    return f32(x - math.floor(x))


def depth(x, y):
    if y >= 104:
        return 1.0
    if y >= 100:
        return 0.0
    if y >= 54:
        return 0.25 if x < 96 else 0.75  # a step half-way across
    return f32(0.05 + 0.9 * x / 191.0 + 0.0005 * y)  # a ramp


def pack(d):
    d = min(max(d, 0.0), f32(0.999999))
    lo = fract(f32(255.0) * d)
    hi = f32(fract(d) - f32(lo / 255.0))
    return int(round(hi * 255.0)), int(round(lo * 255.0))


def grid_value(hi, lo):
    return 1.0 - (hi / 254.0 + lo / (254.0 * 255.0))


def downsample():
    print(" ".join(repr(f32(depth(x, y))) for y in range(H) for x in range(W)))
    for r in range(H):
        y = H - 1 - r
        for i in range(W // 2):
            for columns, c in (((2 * i, 2 * i + 1), 2 * i), ((2 * i + 1, min(2 * i + 2, W - 1)), 2 * i + 1)):
                candidates = sorted({pack(depth(x, y)) for x in columns})
                fields = [str(r), str(c), str(len(candidates))]
                fields += [f"{hi} {lo}" for hi, lo in candidates]
                fields += [repr(grid_value(hi, lo)) for hi, lo in candidates]
                print(" ".join(fields))


def maxdepth():
    rng = random.Random(131)
    boxes = []
    # A camera at the origin looking along +z: a box in front, one straddling, one wholly behind.
    eye = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]
    boxes.append(([-1, -1, 4, 1, 1, 9], eye))
    boxes.append(([-1, -1, -3, 1, 1, 2], eye))
    boxes.append(([-1, -1, -9, 1, 1, -4], eye))
    for _ in range(5):
        yaw = rng.uniform(0, 2 * math.pi)
        c, s = math.cos(yaw), math.sin(yaw)
        t = [rng.uniform(-30, 30) for _ in range(3)]
        # Column-major storage: element m[4 * column + row].
        m = [c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, t[0], t[1], t[2], 1]
        lo = [rng.uniform(-20, 20) for _ in range(3)]
        hi = [v + rng.uniform(0.5, 10) for v in lo]
        boxes.append((lo + hi, [f32(v) for v in m]))
    for b, m in boxes:
        best = 0.0
        for k in range(8):
            x = b[3] if k & 1 else b[0]
            y = b[4] if k & 2 else b[1]
            z = b[5] if k & 4 else b[2]
            best = max(best, m[2] * x + m[6] * y + m[10] * z + m[14])
        print(" ".join(repr(float(v)) for v in b + m + [best]))


PRE_W, PRE_H = 64, 48
PRE_SCALE = 1.0 / 64.0


def mat_mul(a, b):
    """4 x 4 products of row-major lists of rows."""
    return [[sum(a[r][k] * b[k][c] for k in range(4)) for c in range(4)] for r in range(4)]


def transform(m, v):
    return [sum(m[r][k] * v[k] for k in range(4)) for r in range(4)]


def prepass_camera():
    eye, centre, up = (1.5, 3.0, -4.0), (0.0, 0.5, 8.0), (0.0, 1.0, 0.0)

    def normalise(v):
        n = math.sqrt(sum(c * c for c in v))
        return [c / n for c in v]

    def cross(a, b):
        return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]

    f = normalise([centre[i] - eye[i] for i in range(3)])
    s = normalise(cross(f, up))
    u = cross(s, f)
    view = [s + [-sum(s[i] * eye[i] for i in range(3))], u + [-sum(u[i] * eye[i] for i in range(3))],
            [-c for c in f] + [sum(f[i] * eye[i] for i in range(3))], [0.0, 0.0, 0.0, 1.0]]
    near, far = 0.5, 50.0
    g = 1.0 / math.tan(math.radians(60.0) / 2)
    aspect = PRE_W / PRE_H
    proj = [[g / aspect, 0, 0, 0], [0, g, 0, 0], [0, 0, (far + near) / (near - far), 2 * far * near / (near - far)],
            [0, 0, -1, 0]]
    # The matrices as the client holds them (float32); the expected values use those.
    view = [[f32(v) for v in row] for row in view]
    viewproj = [[f32(v) for v in row] for row in mat_mul(proj, view)]
    return view, viewproj


def prepass_quads():
    """(name, four corners in model units, int8 normal): a wall near the camera, a box wholly
    behind it (five faces), and the floor."""
    u = 64  # model units a world unit
    quads = [("wall", [(-96, 0, 256), (96, 0, 256), (96, 192, 256), (-96, 192, 256)], (0, 0, -127))]
    x0, x1, y1, z0, z1 = -64, 64, 128, 448, 576
    quads += [("box_front", [(x0, 0, z0), (x1, 0, z0), (x1, y1, z0), (x0, y1, z0)], (0, 0, -127)),
              ("box_top", [(x0, y1, z0), (x1, y1, z0), (x1, y1, z1), (x0, y1, z1)], (0, 127, 0)),
              ("box_left", [(x0, 0, z0), (x0, 0, z1), (x0, y1, z1), (x0, y1, z0)], (-127, 0, 0)),
              ("box_right", [(x1, 0, z0), (x1, 0, z1), (x1, y1, z1), (x1, y1, z0)], (127, 0, 0)),
              ("box_back", [(x0, 0, z1), (x1, 0, z1), (x1, y1, z1), (x0, y1, z1)], (0, 0, 127))]
    quads.append(("floor", [(-6 * u, 0, -u), (6 * u, 0, -u), (6 * u, 0, 16 * u), (-6 * u, 0, 16 * u)], (0, 127, 0)))
    return quads


def invert(m):
    """Gauss-Jordan inverse of a 4 x 4 row-major matrix."""
    a = [list(map(float, row)) + [1.0 if r == c else 0.0 for c in range(4)] for r, row in enumerate(m)]
    for c in range(4):
        p = max(range(c, 4), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        d = a[c][c]
        a[c] = [v / d for v in a[c]]
        for r in range(4):
            if r != c:
                k = a[r][c]
                a[r] = [a[r][i] - k * a[c][i] for i in range(8)]
    return [row[4:] for row in a]


def surface_at(i, j, quads, inverse, viewproj):
    """(quad index or -1, depth) of the nearest surface through pixel (i, j)'s centre."""
    x, y = (i + 0.5) / PRE_W * 2 - 1, (j + 0.5) / PRE_H * 2 - 1
    a, b = transform(inverse, [x, y, -1, 1]), transform(inverse, [x, y, 1, 1])
    a, b = [v / a[3] for v in a[:3]], [v / b[3] for v in b[:3]]
    d = [b[k] - a[k] for k in range(3)]
    best, hit = math.inf, (-1, 1.0)
    for index, (_, corners, normal) in enumerate(quads):
        axis = [k for k in range(3) if normal[k] != 0][0]
        plane = corners[0][axis] * PRE_SCALE
        if d[axis] == 0:
            continue
        t = (plane - a[axis]) / d[axis]
        if not 0 < t < best:
            continue
        p = [a[k] + t * d[k] for k in range(3)]
        inside = all(min(c[k] for c in corners) * PRE_SCALE <= p[k] <= max(c[k] for c in corners) * PRE_SCALE
                     for k in range(3) if k != axis)
        if inside:
            clip = transform(viewproj, p + [1.0])
            best, hit = t, (index, clip[2] / clip[3] * 0.5 + 0.5)
    return hit


def prepass():
    view, viewproj = prepass_camera()
    column_major = lambda m: " ".join(repr(m[r][c]) for c in range(4) for r in range(4))
    print("view " + column_major(view))
    print("viewproj " + column_major(viewproj))
    print("scale " + repr(PRE_SCALE))
    quads = prepass_quads()
    for name, corners, normal in quads:
        print("quad " + name + " " + " ".join(str(v) for c in corners for v in c) + " " + " ".join(map(str, normal)))
    inverse = invert(viewproj)
    grid = [[surface_at(i, j, quads, inverse, viewproj) for i in range(PRE_W)] for j in range(PRE_H)]
    for j in range(1, PRE_H - 1):
        for i in range(1, PRE_W - 1):
            index, depth = grid[j][i]
            if any(grid[j + dj][i + di][0] != index for dj in (-1, 0, 1) for di in (-1, 0, 1)):
                continue
            if index < 0:
                print(f"pixel {i} {j} -1 -1 -1 1.0")
                continue
            n = [c / 127.0 for c in quads[index][2]]
            v = [sum(view[r][k] * n[k] for k in range(3)) for r in range(3)]
            length = math.sqrt(sum(c * c for c in v))
            print(f"pixel {i} {j} " + " ".join(repr(c / length * 0.5 + 0.5) for c in v) + " " + repr(depth))


def quad(z):
    print(repr(f32((f32(z) / 1.0 + 1.0) * 0.5)))


if __name__ == "__main__":
    if sys.argv[1] == "quad":
        quad(float(sys.argv[2]))
    else:
        {"downsample": downsample, "maxdepth": maxdepth, "prepass": prepass}[sys.argv[1]]()
