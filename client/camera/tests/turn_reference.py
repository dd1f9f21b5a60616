"""Reference turns for the turn controller tests, worked in double precision from the formulas:
yaw of a rotation, the wrapped angle, the target as q(angle about +y) times the start, and the
normalised linear blend at t = step / count.

    turn_reference.py     prints, for each case, the target and every rotation Step hands out
"""

import math


def yaw_of(q):
    x, y, z, w = q
    s = 2 * (x * z + w * y)
    c = 1 - 2 * (x * x + y * y)
    return 0.0 if s == 0 and c == 0 else math.atan2(s, c)


def hamilton(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by,
            aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw,
            aw * bw - ax * bx - ay * by - az * bz)


def turn(start, rate, yaw):
    angle = yaw - yaw_of(start)
    while angle > math.pi:
        angle -= 2 * math.pi
    while angle <= -math.pi:
        angle += 2 * math.pi
    target = hamilton((0, math.sin(angle / 2), 0, math.cos(angle / 2)), start)
    count = abs(angle / rate)
    steps = []
    step = 0
    while count > step:
        step += 1
        t = step / count
        c = sum(p * q for p, q in zip(start, target))
        if t > 1 or abs(1 - c) < 1e-6:
            steps.append(target)
            continue
        s = [-v for v in start] if c < 0 else start
        b = [(1 - t) * p + t * q for p, q in zip(s, target)]
        n = math.sqrt(sum(v * v for v in b))
        steps.append(tuple(v / n for v in b))
    return angle, count, target, steps


def axis_angle(axis, a):
    n = math.sqrt(sum(v * v for v in axis))
    return tuple(v / n * math.sin(a / 2) for v in axis) + (math.cos(a / 2),)


CASES = [
    ("identity to a quarter turn", (0, 0, 0, 1), math.pi / 8, math.pi / 2),
    ("fractional count", (0, 0, 0, 1), 0.3, 1.0),
    ("pitched start", axis_angle((1, 0, 0), 0.5), 0.25, -2.0),
]


def fmt(q):
    return "{" + ", ".join("%.7ff" % v for v in q) + "}"


for name, start, rate, yaw in CASES:
    angle, count, target, steps = turn(start, rate, yaw)
    print("// %s: angle %.7f, count %.7f" % (name, angle, count))
    print("target " + fmt(target))
    for s in steps:
        print("  " + fmt(s))
