#!/usr/bin/env python3
"""Segment pairs and whether they share a point, decided with exact rational arithmetic
(parametric line intersection; collinear pairs by their overlap on one axis).

Prints one pair a line: x1 y1 x2 y2 x3 y3 x4 y4 answer (1 or 0). Half the pairs lie on a small
integer grid (many touching, collinear and degenerate cases), half are random floats that are
exact in single precision."""

import random
import struct
import sys
from fractions import Fraction


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def cross(ax, ay, bx, by):
    return ax * by - ay * bx


def on_segment(p, a, b):
    """p on the closed segment a-b (a may equal b)."""
    if cross(b[0] - a[0], b[1] - a[1], p[0] - a[0], p[1] - a[1]) != 0:
        return False
    return min(a[0], b[0]) <= p[0] <= max(a[0], b[0]) and min(a[1], b[1]) <= p[1] <= max(a[1], b[1])


def intersect(p1, p2, q1, q2):
    p1, p2, q1, q2 = [tuple(Fraction(c) for c in p) for p in (p1, p2, q1, q2)]
    r = (p2[0] - p1[0], p2[1] - p1[1])
    s = (q2[0] - q1[0], q2[1] - q1[1])
    denominator = cross(r[0], r[1], s[0], s[1])
    qp = (q1[0] - p1[0], q1[1] - p1[1])
    if denominator != 0:
        t = cross(qp[0], qp[1], s[0], s[1]) / denominator
        u = cross(qp[0], qp[1], r[0], r[1]) / denominator
        return 0 <= t <= 1 and 0 <= u <= 1
    # Parallel (or a degenerate segment): they meet only where an end point lies on the other.
    return on_segment(q1, p1, p2) or on_segment(q2, p1, p2) or on_segment(p1, q1, q2) or on_segment(p2, q1, q2)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    rng = random.Random(20261228)
    for i in range(count):
        if i % 2 == 0:
            points = [(rng.randint(-4, 4), rng.randint(-4, 4)) for _ in range(4)]
        else:
            points = [(f32(rng.uniform(-100, 100)), f32(rng.uniform(-100, 100))) for _ in range(4)]
        answer = intersect(*points)
        print(" ".join(repr(float(c)) for p in points for c in p), 1 if answer else 0)


if __name__ == "__main__":
    main()
