"""The nearest level water surface: random surfaces (world box, orientation, surface height),
random cameras and six frustum planes (a point p is inside when n.p + d >= 0).

A surface is skipped when culled (its box wholly outside a plane) or steep ((0, 1, 0) turned by
its quaternion has |y| <= 0.95); the distance is 0 with the camera inside the box, else the
squared x/z distance to the box; the nearest gives (height, distance), none (inf, FLT_MAX).

Prints "surface minx miny minz maxx maxy maxz qx qy qz qw height" lines, "plane a b c d" lines,
then "query cx cy cz cull height distance" lines."""
import math
import random
import sys

FLT_MAX = 3.4028234663852886e38
rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 170)
count = int(sys.argv[1]) if len(sys.argv) > 1 else 200


def f32(v):
    import struct
    return struct.unpack("f", struct.pack("f", v))[0]


surfaces = []
for i in range(count):
    lo = [f32(rng.uniform(-20000, 20000)) for _ in range(3)]
    size = [f32(rng.uniform(100, 4000)) for _ in range(3)]
    hi = [f32(a + b) for a, b in zip(lo, size)]
    if rng.random() < 0.5:
        angle = rng.uniform(-0.3, 0.3)  # level or nearly so
    else:
        angle = rng.uniform(-math.pi, math.pi)
    axis = [rng.gauss(0, 1) for _ in range(3)]
    n = math.sqrt(sum(a * a for a in axis))
    q = [f32(a / n * math.sin(angle / 2)) for a in axis] + [f32(math.cos(angle / 2))]
    surfaces.append((lo, hi, q, f32(rng.uniform(-500, 500))))

planes = []
for i in range(6):
    axis = i // 2
    sign = 1 if i % 2 == 0 else -1
    n = [0.0, 0.0, 0.0]
    n[axis] = float(sign)
    planes.append(n + [15000.0])  # the cube |x|, |y|, |z| <= 15000


def outside(lo, hi, p):
    x = hi[0] if p[0] >= 0 else lo[0]
    y = hi[1] if p[1] >= 0 else lo[1]
    z = hi[2] if p[2] >= 0 else lo[2]
    return p[0] * x + p[1] * y + p[2] * z + p[3] < 0


def nearest(camera, cull, subset):
    height, best = math.inf, FLT_MAX
    for lo, hi, q, h in subset:
        if cull and any(outside(lo, hi, p) for p in planes):
            continue
        x, y, z, w = q
        if not abs(1 - 2 * (x * x + z * z)) > 0.95:
            continue
        if all(lo[a] <= camera[a] <= hi[a] for a in range(3)):
            d = 0.0
        else:
            dx = camera[0] - min(max(camera[0], lo[0]), hi[0])
            dz = camera[2] - min(max(camera[2], lo[2]), hi[2])
            d = dx * dx + dz * dz
        if d < best:
            best, height = d, h
    return height, best


for lo, hi, q, h in surfaces:
    print("surface", *(repr(v) for v in lo + hi + q), repr(h))
for p in planes:
    print("plane", *(repr(v) for v in p))
queries = [[f32(rng.uniform(-22000, 22000)) for _ in range(3)] for _ in range(40)]
# A camera inside a level surface's box.
for lo, hi, q, h in surfaces:
    if abs(1 - 2 * (q[0] ** 2 + q[2] ** 2)) > 0.95:
        queries.append([f32((a + b) / 2) for a, b in zip(lo, hi)])
        break
for camera in queries:
    for cull in (0, 1):
        height, d = nearest(camera, cull, surfaces)
        print("query", *(repr(v) for v in camera), cull, repr(height), repr(d))
