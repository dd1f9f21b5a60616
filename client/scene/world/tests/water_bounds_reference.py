"""Local bounds of water bodies, from the box formula: half sizes (size x, 150, size z) / 2 turned
by the body's unit quaternion, around (0, y, 0).

  water_bounds_reference.py standard      the bodies of square (21, 21)'s file 8
  water_bounds_reference.py random N SEED N random bodies

Each line: size x, size z, y, quaternion x y z w, then minimum x y z and maximum x y z."""
import math
import os
import random
import sys

BOX_HEIGHT = 150


def rotation(q):
    x, y, z, w = q
    return [[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
            [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
            [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]]


def bounds(size_x, size_z, y, q):
    half = [size_x / 2, BOX_HEIGHT / 2, size_z / 2]
    r = rotation(q)
    e = [sum(abs(r[i][j]) * half[j] for j in range(3)) for i in range(3)]
    return [-e[0], y - e[1], -e[2], e[0], y + e[1], e[2]]


def unit(x, y, z, w):
    n = math.sqrt(x * x + y * y + z * z + w * w)
    return (x / n, y / n, z / n, w / n) if n > 0 else (0.0, 0.0, 0.0, 1.0)


def emit(size_x, size_z, y, q):
    print(size_x, size_z, repr(float(y)), *(repr(c) for c in q), *(repr(v) for v in bounds(size_x, size_z, y, q)))


def standard():
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../../../tools/contentpack/standard"))
    import content
    (entry,) = content.SQUARE_FILES[(21, 21)]
    for tx, tz, sx, sz, height, ax, ay, az, turn, *_ in entry["value"][0]:
        a = turn * math.pi
        emit(sx * 512, sz * 512, height, unit(ax * math.sin(a), ay * math.sin(a), az * math.sin(a), math.cos(a)))


def randomised(count, seed):
    rng = random.Random(seed)
    for _ in range(count):
        q = unit(*(rng.gauss(0, 1) for _ in range(4)))
        emit(rng.randrange(1, 64) * 512, rng.randrange(1, 64) * 512, rng.randrange(-2000, 2000), q)


if __name__ == "__main__":
    if sys.argv[1] == "standard":
        standard()
    else:
        randomised(int(sys.argv[2]), int(sys.argv[3]))
