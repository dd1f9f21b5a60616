#!/usr/bin/env python3
"""Reference images of the ambient-occlusion programs over a 64 x 64 normal-depth image of a
floor (view-space y = -200) meeting a wall (z = 1200, up to y = 300) under sky, seen from the
origin along +z through a left-handed perspective (60 degrees, near 10, far 10000, clip z -w..w,
row vectors). Prints, one line each: the projection (16 floats, row-major), the depths and
normals (rows from the bottom), then per mode the expected red channel and a flag per pixel for
results a float rounding step can move (a sample on a texel edge, a sample count on an integer):

  normal-oriented (SSAO.fs with uParams (20, 48, 5, 18)), horizon-based (HBAO.fs with
  (250, -1/250^2, 0.1, 2.75)) and the horizon image blurred across then up (GeometryAwareBlur.fs,
  sharpness 0.1), each as floats and as an R8 target (stored to 1/255 after every draw).

Run with "noise" it prints the rotation noise texels, with "cascades" the cascade selection case
(see cascades())."""
import math
import struct
import sys

W = H = 64
NEAR, FAR = 10.0, 10000.0
FOV = math.radians(60.0)


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def inverse(m):
    a = [list(map(float, row)) + [1.0 if i == j else 0.0 for j in range(4)] for i, row in enumerate(m)]
    for c in range(4):
        p = max(range(c, 4), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        d = a[c][c]
        a[c] = [v / d for v in a[c]]
        for r in range(4):
            if r != c:
                k = a[r][c]
                a[r] = [a[r][j] - k * a[c][j] for j in range(8)]
    return [row[4:] for row in a]


def vecmat(v, m):
    return [sum(v[k] * m[k][j] for k in range(4)) for j in range(4)]


YS = 1.0 / math.tan(FOV / 2)
PROJ = [[YS, 0, 0, 0], [0, YS, 0, 0], [0, 0, (FAR + NEAR) / (FAR - NEAR), 1],
        [0, 0, -2 * FAR * NEAR / (FAR - NEAR), 0]]
PROJ = [[f32(v) for v in row] for row in PROJ]
INV = inverse(PROJ)


def window_depth(z):
    clip = vecmat([0.0, 0.0, z, 1.0], PROJ)
    return f32((clip[2] / clip[3] + 1.0) / 2.0)


def scene():
    depth = [[1.0] * W for _ in range(H)]
    normal = [[(0.0, 0.0, 0.0)] * W for _ in range(H)]
    for y in range(H):
        for x in range(W):
            d = ((2 * (x + 0.5) / W - 1) / YS, (2 * (y + 0.5) / H - 1) / YS, 1.0)
            point = None
            if d[1] < 0:
                t = -200.0 / d[1]
                if t < 1200.0:
                    point, n = t, (0.0, 1.0, 0.0)
            if point is None and d[1] * 1200.0 <= 300.0:
                point, n = 1200.0, (0.0, 0.0, -1.0)
            if point is not None:
                depth[y][x] = window_depth(point)
                normal[y][x] = tuple(f32(c * 0.5 + 0.5) for c in n)
    return depth, normal


DEPTH, NORMAL = scene()


def fetch(img, x, y):
    return img[min(max(y, 0), H - 1)][min(max(x, 0), W - 1)]


def texel_of(u, size):
    """Nearest texel of a coordinate, and whether it lies within rounding of a texel edge."""
    s = u * size
    near_edge = abs(s - round(s)) < 2e-4
    return int(math.floor(s)), near_edge


def view_pos(uv, d):
    h = vecmat([uv[0] * 2 - 1, uv[1] * 2 - 1, d * 2 - 1, 1.0], INV)
    return [h[0] / h[3], h[1] / h[3], h[2] / h[3]]


def texels_at(uv):
    """The nearest texel of a point, then the others a rounding step could pick instead."""
    x, ex = texel_of(uv[0], W)
    y, ey = texel_of(uv[1], H)
    xs = [x] + ([x - 1 if uv[0] * W - x < 0.5 else x + 1] if ex else [])
    ys = [y] + ([y - 1 if uv[1] * H - y < 0.5 else y + 1] if ey else [])
    return [(a, b) for a in xs for b in ys]


def no_geometry(x, y):
    n = NORMAL[y][x]
    return n[0] + n[1] + n[2] == 0.0


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def dot(a, b):
    return sum(a[i] * b[i] for i in range(3))


OFFSET = [(0.0643006414, 0.499473989), (0.754730523, 0.470394403), (0.917082727, 0.669971049),
          (0.750094295, 0.909873724), (0.489370346, 0.487404943), (0.516263187, 0.167334691),
          (0.485000849, 0.557228208), (0.59648335, 0.795701504), (0.221382767, 0.437881052),
          (0.618153334, 0.480939627), (0.253275156, 0.374922216), (0.961525023, 0.360171288),
          (0.633285582, 0.312503576), (0.03387364, 0.210884213), (0.496586829, 0.119688496),
          (0.336636335, 0.948734462)]


def rotation_noise():
    out = []
    s = 123456789
    scale = f32(math.pi / 4 / 2 ** 30)
    for _ in range(16):
        a = (s * 31415821 + 1) % 2 ** 30
        angle = f32(a * scale)
        s = (a * 31415821 + 1) % 2 ** 30
        out.append((f32(math.cos(angle)), f32(math.sin(angle)), f32(s / 2 ** 30)))
    return out


ROTATION = rotation_noise()
ZFAR = view_pos((0.5, 0.5), 1.0)[2] - view_pos((0.5, 0.5), 0.0)[2]


def normal_oriented(x, y, params=(20.0, 48.0, 5.0, 18.0)):
    if no_geometry(x, y):
        return 1.0, False
    n = [c * 2 - 1 for c in NORMAL[y][x]]
    uv = ((x + 0.5) / W, (y + 0.5) / H)
    p = view_pos(uv, DEPTH[y][x])
    radius = params[3] / p[2]
    t = max(10.0 * ZFAR / (ZFAR + 10.0 * p[2]), 4.0)
    count = int(min(10.0, t))
    edge = abs(t - round(t)) < 1e-3 and t < 10.5
    ao = 0.0
    for i in range(count):
        m = i * 0.25
        nx, _ = texel_of(m, 4)
        ny, _ = texel_of(m * 0.25, 4)
        o = OFFSET[(ny % 4) * 4 + nx % 4]
        dx, dy = o[0] * 2 - 1, o[1] * 2 - 1
        length = math.hypot(dx, dy)
        suv = (uv[0] + dx / length * radius, uv[1] + dy / length * radius)
        terms = []
        for tx, ty in texels_at(suv):
            v = sub(view_pos(suv, fetch(DEPTH, tx, ty)), p)
            terms.append(max(0.0, dot(v, n) - params[2]) / (dot(v, v) + 0.00001))
        edge = edge or max(terms) - min(terms) > 1e-6
        ao += terms[0]
    return max(0.0, 1.0 - 2.0 * params[1] / t * ao), edge


def horizon(x, y, params=(250.0, -1.0 / 250.0 ** 2, 0.1, 2.75)):
    if no_geometry(x, y):
        return 1.0, False
    uv = ((x + 0.5) / W, (y + 0.5) / H)
    p = view_pos(uv, DEPTH[y][x])
    n = [c * 2 - 1 for c in NORMAL[y][x]]
    rand = ROTATION[(y % 4) * 4 + x % 4]
    radius = W * params[0] / p[2]
    step = radius / 5.0
    ao = 0.0
    edge = False
    for d in range(4):
        angle = 2.0 * 3.14159 / 4.0 * d
        c, s = math.cos(angle), math.sin(angle)
        direction = (c * rand[0] - s * rand[1], s * rand[0] + c * rand[1])
        ray = rand[2] * step + 1.0
        for _ in range(4):
            ox, oy = ray * direction[0] + 0.5, ray * direction[1] + 0.5
            ray += step
            fx, fy = int(math.floor(ox)), int(math.floor(oy))
            xs = [fx] + ([fx - 1 if ox - fx < 0.5 else fx + 1] if abs(ox - round(ox)) < 2e-4 else [])
            ys = [fy] + ([fy - 1 if oy - fy < 0.5 else fy + 1] if abs(oy - round(oy)) < 2e-4 else [])
            terms = []
            for ax in xs:
                for ay in ys:
                    sx, sy = x + ax, y + ay
                    suv = ((sx + 0.5) / W, (sy + 0.5) / H)
                    v = sub(view_pos(suv, fetch(DEPTH, sx, sy)), p)
                    vv = dot(v, v)
                    terms.append(min(max(dot(n, v) / math.sqrt(vv) - params[2], 0.0), 1.0) *
                                 min(max(vv * params[1] + 1.0, 0.0), 1.0))
            edge = edge or max(terms) - min(terms) > 1e-6
            ao += terms[0]
    ao = ao / ((1.0 - params[2]) * 16.0)
    ao = min(max(1.0 - 2.0 * ao, 0.0), 1.0)
    return ao ** params[3], edge


def linear(d, zb):
    return zb[0] / (zb[1] * d + zb[2])


def blur(image, vertical, sharpness=0.1):
    nz = view_pos((0.5, 0.5), 0.0)[2]
    fz = view_pos((0.5, 0.5), 1.0)[2]
    zb = (nz * fz, nz - fz, fz)
    out = [[1.0] * W for _ in range(H)]
    for y in range(H):
        for x in range(W):
            d = DEPTH[y][x]
            if d == 1.0:
                continue
            centre = linear(d, zb)
            result, total = image[y][x], 1.0
            for o in (-3, -2, -1, 1, 2, 3):
                sx, sy = (x, y + o) if vertical else (x + o, y)
                a = fetch(image, sx, sy)
                e = (linear(fetch(DEPTH, sx, sy), zb) - centre) * sharpness
                w = 2.0 ** (-o * o / (2 * 1.5 * 1.5) - e * e)
                total += w
                result += a * w
            out[y][x] = result / total
    return out


def stored(image, r8):
    return [[round(v * 255.0) / 255.0 for v in row] for row in image] if r8 else image


def spread(flags, reach):
    out = [[False] * W for _ in range(H)]
    for y in range(H):
        for x in range(W):
            if flags[y][x]:
                for dy in range(-reach, reach + 1):
                    for dx in range(-reach, reach + 1):
                        if 0 <= x + dx < W and 0 <= y + dy < H:
                            out[y + dy][x + dx] = True
    return out


def line(name, rows):
    return name + " " + " ".join(repr(float(v)) if not isinstance(v, bool) else str(int(v))
                                 for row in rows for v in row)


def occlusion():
    print(line("projection", PROJ))
    print(line("depth", DEPTH))
    print(line("normal", [[c for n in row for c in n] for row in NORMAL]))
    so = [[normal_oriented(x, y) for x in range(W)] for y in range(H)]
    hb = [[horizon(x, y) for x in range(W)] for y in range(H)]
    so_v, so_f = [[v for v, _ in row] for row in so], [[e for _, e in row] for row in so]
    hb_v, hb_f = [[v for v, _ in row] for row in hb], [[e for _, e in row] for row in hb]
    blur_f = spread(hb_f, 3)
    for r8 in (False, True):
        tag = "r8" if r8 else "float"
        print(line("ssao-" + tag, stored(so_v, r8)))
        print(line("ssao-" + tag + "-edge", so_f))
        print(line("hbao-" + tag, stored(hb_v, r8)))
        print(line("hbao-" + tag + "-edge", hb_f))
        across = stored(blur(stored(hb_v, r8), False), r8)
        print(line("blur-" + tag, stored(blur(across, True), r8)))
        print(line("blur-" + tag + "-edge", blur_f))


HALF = 0.984375


def cascade_boxes():
    """Four boxes in clip space (the view-projection is the identity): centre, scale factors and
    axes (rows), cascade 0 the smallest and nearest; 1 and 3 turned about z, 2 tipped about x."""
    boxes = []
    for c in range(4):
        far = -0.1 + 0.3 * c
        half = (0.25 + 0.2 * c, 0.3 + 0.18 * c, 0.25)
        turn = math.radians(12.0 * c if c != 2 else 0.0)
        tip = math.radians(6.0 if c == 2 else 0.0)
        rz = [[math.cos(turn), math.sin(turn), 0.0], [-math.sin(turn), math.cos(turn), 0.0], [0.0, 0.0, 1.0]]
        rx = [[1.0, 0.0, 0.0], [0.0, math.cos(tip), math.sin(tip)], [0.0, -math.sin(tip), math.cos(tip)]]
        axes = [[f32(sum(rz[i][k] * rx[k][j] for k in range(3))) for j in range(3)] for i in range(3)]
        centre = (f32(-0.45 + 0.2 * c), f32(-0.1 + 0.08 * c), f32(far - half[2] * HALF))
        boxes.append((centre, tuple(f32(h) for h in half), axes))
    return boxes


def far_exit(box, x, y):
    """The largest z at which the line (x, y, z) is inside the box, or None."""
    centre, half, axes = box
    lo, hi = -10.0, 10.0
    for r in range(3):
        a = axes[r]
        # Local coordinate along axis r: (p - centre) . a / scale, within +-HALF.
        k = a[2]
        base = (x - centre[0]) * a[0] + (y - centre[1]) * a[1] - centre[2] * a[2]
        limit = HALF * half[r]
        if abs(k) < 1e-12:
            if abs(base) > limit:
                return None
            continue
        t0, t1 = (-limit - base) / k, (limit - base) / k
        lo, hi = max(lo, min(t0, t1)), min(hi, max(t0, t1))
    return hi if lo < hi else None


def cascades():
    size = 64
    boxes = cascade_boxes()
    vertices = []
    for k in range(4):
        for n in range(8):
            p = [HALF if n & 2 else -HALF, HALF if n & 1 else -HALF, HALF if n & 4 else -HALF]
            vertices += list(struct.pack("<3f", *p)) + list(struct.pack("<2H", k, 0))
    box0 = [2, 0, 1, 2, 1, 3, 5, 4, 6, 5, 6, 7, 3, 1, 5, 3, 5, 7, 6, 4, 0, 6, 0, 2, 1, 0, 4, 1, 4, 5, 6, 2, 3, 6, 3, 7]
    indices = [i + 8 * k for k in range(4) for i in box0]
    depth = [[f32(0.15 + 0.75 * (x + 0.5) / size) for x in range(size)] for _ in range(size)]

    def value(x, y):
        """The cascade a pixel's centre ends with (the last drawn passing box), or -1."""
        px, py = 2 * x / size - 1, 2 * y / size - 1
        d = depth[int(min(max(y * 1.0, 0), size - 1))][int(min(max(x, 0), size - 1))]
        chosen = -1
        for k in range(4):
            c = 3 - k
            z = far_exit(boxes[c], px, py)
            if z is not None and (z + 1) / 2 > d and z <= 1.0:
                chosen = c
        return chosen

    expect = []
    for y in range(size):
        for x in range(size):
            centre = value(x + 0.5, y + 0.5)
            # Only pixels whose neighbourhood agrees: an edge a rounding step can move is skipped.
            if all(value(x + 0.5 + dx, y + 0.5 + dy) == centre for dx in (-1.2, 0, 1.2) for dy in (-1.2, 0, 1.2)):
                expect.append((x, y, centre))
    print("vertices " + " ".join(str(b) for b in vertices))
    print("indices " + " ".join(str(i) for i in indices))
    print("boxes " + " ".join(repr(float(v)) for centre, half, axes in boxes
                              for v in list(centre) + list(half) + [a for row in axes for a in row]))
    print(line("depth", depth))
    print("expect " + " ".join("%d %d %d" % e for e in expect))


def noise():
    """The rotation noise texels, from the generator of the pass, as float32."""
    print(line("rotation", ROTATION))


if __name__ == "__main__":
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    {"noise": noise, "cascades": lambda: cascades(), "": occlusion}[mode]()
