#!/usr/bin/env python3
"""Expected disc frustums, computed from the builder's steps in double precision.

One line per case: the inputs (disc centre, radius, axes u, v, n, eye, sphere centre, radius),
then the four replaced rim points, the far value and the six planes (a, b, c, d).
"""
import math

CASES = [
    # centre, radius, u, v, n, eye, sphere centre, sphere radius
    ((0.0, 0.0, 10.0), 2.0, (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0), (0.0, 0.0, -5.0), (0.0, 0.0, 0.0), 4.0),
    ((3.0, -1.0, 7.0), 1.5, (0.8, 0.6, 0.0), (-0.6, 0.8, 0.0), (0.0, 0.0, 1.0), (1.0, 2.0, -3.0), (0.5, 0.25, -1.0), 2.5),
    ((-4.0, 2.0, 12.0), 3.0, (0.0, 0.0, 1.0), (0.0, 1.0, 0.0), (-1.0, 0.0, 0.0), (20.0, 5.0, 0.0), (2.0, 1.0, 3.0), 6.0),
]


def add(a, b): return tuple(x + y for x, y in zip(a, b))
def sub(a, b): return tuple(x - y for x, y in zip(a, b))
def mul(a, s): return tuple(x * s for x in a)
def dot(a, b): return sum(x * y for x, y in zip(a, b))
def cross(a, b): return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])
def length(a): return math.sqrt(dot(a, a))


def normalise(a):
    n = length(a)
    return (0.0, 0.0, 0.0) if n == 0 else mul(a, 1.0 / n)


def ray_sphere(centre, radius, origin, direction):
    # Entry distance along the unit ray; negative from inside; 1e-6 for a miss or no direction.
    if dot(direction, direction) < 1e-6:
        return 1e-6
    u = normalise(direction)
    rel = sub(origin, centre)
    b = dot(rel, u)
    disc = b * b - (dot(rel, rel) - radius * radius)
    if disc < 0:
        return 1e-6
    return -b - math.sqrt(disc)


def plane(n, p):
    return n + (-dot(n, p),)


def build(c, r, u, v, n, eye, pc, pr):
    neg = lambda a: mul(a, -1.0)
    q = [add(c, mul(normalise(sub(neg(u), v)), r)), add(c, mul(normalise(sub(u, v)), r)),
         add(c, mul(normalise(sub(v, u)), r)), add(c, mul(normalise(add(u, v)), r))]
    for i in range(4):
        d = normalise(sub(q[i], pc))
        s = ray_sphere(pc, pr, pc, neg(d))
        t = abs(s) + (abs(dot(n, d)) - 1.0) * s
        q[i] = add(pc, mul(d, t))
    far = min(-length(sub(eye, q[3])), -0.001)
    e = pc
    n0 = normalise(cross(sub(q[1], e), sub(q[3], e)))
    n1 = normalise(cross(sub(q[2], e), sub(q[0], e)))
    n2 = normalise(cross(sub(q[0], e), sub(q[1], e)))
    n3 = normalise(cross(sub(q[3], e), sub(q[2], e)))
    n4 = normalise(cross(sub(q[2], q[0]), sub(q[3], q[0])))
    planes = [plane(n0, e), plane(n1, e), plane(n2, e), plane(n3, e), plane(n4, q[0]),
              neg(n4) + (dot(n4, e) + far,)]
    return q, far, planes


for case in CASES:
    c, r, u, v, n, eye, pc, pr = case
    q, far, planes = build(*case)
    values = list(c) + [r] + list(u) + list(v) + list(n) + list(eye) + list(pc) + [pr]
    for p in q:
        values += list(p)
    values.append(far)
    for p in planes:
        values += list(p)
    print(" ".join("%.9g" % x for x in values))
