#!/usr/bin/env python3
"""Expected values of the point-light shadow atlas, worked out from its formulas.

sizes                      for each "lights levels face" triple on stdin: cell size, cells needed,
                           cells a side and texture side.
layout LIGHTS LEVELS FACE  the first two allocations of a fresh atlas: for allocation, level and
                           face the region (x y f in cells and texels), the viewport, then per level
                           the UV scale and texel size and per face the UV extents.
constants                  the 576-byte "PointLightShadows" image (144 floats) after the case of
                           the test: quality 3, ids 3 and 2 live at levels 0 and 2, the second
                           with strength 0.25.
pass                       the 96-byte "PointLightShadowPass" image (24 floats) of the test case.
levels COUNT LEVELS BIAS SEED
                           random lights and one camera: the view and projection (16 + 16), the
                           eye, then "x y z radius level" per light (lights within 1e-3 of a
                           rounding step are left out).

A level's size estimate is 1 with the camera inside the light's sphere; otherwise the centre and
the centre moved by radius along z go through the view matrix; d is their distance; the view
centre moved by d along view depth and the view centre are projected, both divided by the moved
point's w, and the estimate is twice the length of their difference. s = clamp(estimate + bias,
0, 1); the level is (1 - s)(levels - 1) rounded half up.
"""
import math
import random
import struct
import sys


def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def grid_layout(lights, levels, face):
    cell = face if levels == 1 else face >> (levels - 1)
    needed = sum((6 * lights * (face >> l) ** 2) // (cell * cell) for l in range(levels))
    k = math.isqrt(needed)
    if k * k < needed:
        k += 1
    p = 1
    while p < k:
        p *= 2
    k = p
    side = 1
    while side < k * cell:
        side *= 2
    return cell, needed, k, side


class Grid:
    """First fit in row-major order; a search for the size searched last starts where it ended."""

    def __init__(self, k, cell):
        self.k, self.cell = k, cell
        self.taken = [[False] * k for _ in range(k)]
        self.last = (0, 0, 0)

    def place(self, size):
        span = size // self.cell
        sx, sy = (self.last[1], self.last[2]) if self.last[0] == size else (0, 0)
        for y in range(sy, self.k - span + 1):
            for x in range(sx if y == sy else 0, self.k - span + 1):
                if all(not self.taken[y + j][x + i] for j in range(span) for i in range(span)):
                    for j in range(span):
                        for i in range(span):
                            self.taken[y + j][x + i] = True
                    self.last = (size, x, y)
                    return x, y
        return None


def allocations(lights, levels, face, count):
    cell, _, k, side = grid_layout(lights, levels, face)
    grid = Grid(k, cell)
    out = []
    for _ in range(count):
        alloc = []
        for level in range(levels):
            f = face >> level
            faces = []
            for _ in range(6):
                x, y = grid.place(f)
                faces.append((x, y, f))
            alloc.append(faces)
        out.append(alloc)
    return cell, side, out


def level_values(cell, side, faces):
    f = faces[0][2]
    scale = [f / side, f / side]
    texel = [1 / side, 1 / side]
    extents = []
    for x, y, f in faces:
        extents.append([x * cell / side, y * cell / side, x * cell / side + f / side, y * cell / side + f / side])
    return scale, texel, extents


def cmd_sizes():
    for line in sys.stdin:
        if line.strip():
            lights, levels, face = map(int, line.split())
            print(*grid_layout(lights, levels, face))


def cmd_layout(lights, levels, face):
    cell, side, allocs = allocations(lights, levels, face, 2)
    for a, alloc in enumerate(allocs):
        for level, faces in enumerate(alloc):
            scale, texel, extents = level_values(cell, side, faces)
            for i, (x, y, f) in enumerate(faces):
                print('region', a, level, i, x, y, f, x * cell, y * cell, f, f)
            print('uv', a, level, *[repr(v) for v in scale + texel])
            for i, e in enumerate(extents):
                print('extent', a, level, i, *[repr(v) for v in e])


def cmd_constants():
    lights, levels, face, fade, filter_a = 4, 4, 512, 17500.0, 2
    biases = [-0.0235, -0.026, -0.0285, -0.031]
    cell, side, allocs = allocations(lights, levels, face, 2)
    image = [0.0] * 144
    start = f32(f32(0.85) * f32(fade))
    end = f32(fade)
    # The first allocation has id 3 at level 0, the second id 2 at level 2 with strength 0.25.
    for entry, alloc, level, strength in ((3, allocs[0], 0, 1.0), (2, allocs[1], 2, 0.25)):
        scale, texel, extents = level_values(cell, side, alloc[level])
        values = [1.0, start, end, f32(1.0 / f32(end - start)), float(filter_a), 1.0, biases[level], strength]
        values += scale + texel
        for e in extents:
            values += e
        image[entry * 36:(entry + 1) * 36] = values
    print(*[repr(f32(v)) for v in image])


def cmd_pass():
    matrix = [f32(0.5 * i - 3.0) for i in range(16)]
    near, far = 0.1, 640.0
    ff = f32(f32(far) * f32(far))
    print(*[repr(v) for v in matrix + [f32(100.0), f32(-20.5), f32(300.25), 1.0,
                                        f32(near), ff, f32(1.0 / ff), f32(1.0 / f32(far))]])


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


def estimate(centre, radius, eye, view, proj):
    if sum((c - e) ** 2 for c, e in zip(centre, eye)) < radius * radius:
        return 1.0
    # The sphere's diameter on screen: its centre and the point one radius to its side in view
    # space, each projected and divided by its own w.
    c = transform(centre + [1.0], view)[:3]
    a = transform(c + [1.0], proj)
    b = transform([c[0] + radius, c[1], c[2], 1.0], proj)
    return 2.0 * math.sqrt(sum((b[i] / b[3] - a[i] / a[3]) ** 2 for i in range(3)))


def cmd_levels(count, levels, bias, seed):
    rng = random.Random(seed)
    eye = [1000.0, 300.0, -2000.0]
    view = [f32(v) for v in look_at(eye, [1400.0, 150.0, 0.0], [0.0, 1.0, 0.0])]
    proj = [f32(v) for v in perspective(1.0, 1.5, 10.0, 20000.0)]
    print(' '.join(repr(v) for v in view + proj + eye))
    made = 0
    while made < count:
        centre = [f32(eye[0] + rng.uniform(-3000, 3000)), f32(eye[1] + rng.uniform(-500, 500)),
                  f32(eye[2] + rng.uniform(50, 9000))]
        radius = rng.randint(50, 2500)
        d2 = sum((c - e) ** 2 for c, e in zip(centre, eye))
        if abs(d2 - radius * radius) < 1e-3 * radius * radius:
            continue
        if d2 >= radius * radius and transform(centre + [1.0], view)[2] < 20.0:
            continue
        t = min(max(estimate(centre, float(radius), eye, view, proj) + bias, 0.0), 1.0)
        exact = (1.0 - t) * (levels - 1)
        if levels > 1 and abs(exact - math.floor(exact) - 0.5) < 1e-3:
            continue
        level = int(math.floor(exact + 0.5))
        print(repr(centre[0]), repr(centre[1]), repr(centre[2]), radius, level)
        made += 1


def main():
    cmd = sys.argv[1]
    if cmd == 'sizes':
        cmd_sizes()
    elif cmd == 'layout':
        cmd_layout(*map(int, sys.argv[2:5]))
    elif cmd == 'constants':
        cmd_constants()
    elif cmd == 'pass':
        cmd_pass()
    elif cmd == 'levels':
        cmd_levels(int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5]))
    else:
        sys.exit('unknown command ' + cmd)


if __name__ == '__main__':
    main()
