#!/usr/bin/env python3
# Expected bounds of batched locs, written from the batch's construction rules:
# an instance with an entity gets its box made relative to its position and turned back by
# -rotation quarter turns about the up axis (the box around the eight turned corners); an
# instance without one gets the batch node's world position added.
# Output lines: "box rot px py pz minx miny minz maxx maxy maxz -> eminx eminy eminz emaxx emaxy emaxz"
# and "world bx by bz minx miny minz maxx maxy maxz -> eminx ... emaxz".
import math
import random

rng = random.Random(20261228)


def turn(x, z, angle):
    # A right-handed turn about +y: x' = x cos + z sin, z' = -x sin + z cos.
    c, s = math.cos(angle), math.sin(angle)
    return x * c + z * s, -x * s + z * c


def box_line(rot, p, lo, hi):
    rel_lo = [lo[i] - p[i] for i in range(3)]
    rel_hi = [hi[i] - p[i] for i in range(3)]
    angle = -rot * 1.5707964
    xs, ys, zs = [], [], []
    for cx in (rel_lo[0], rel_hi[0]):
        for cy in (rel_lo[1], rel_hi[1]):
            for cz in (rel_lo[2], rel_hi[2]):
                x, z = turn(cx, cz, angle)
                xs.append(x)
                ys.append(cy)
                zs.append(z)
    return [min(xs), min(ys), min(zs), max(xs), max(ys), max(zs)]


def fmt(values):
    return " ".join("%.6f" % v for v in values)


for case in range(64):
    rot = case % 4
    p = [rng.uniform(-5000, 5000), rng.uniform(-300, 300), rng.uniform(-5000, 5000)]
    lo = [p[i] + rng.uniform(-900, 100) for i in range(3)]
    hi = [lo[i] + rng.uniform(1, 1500) for i in range(3)]
    print("box", rot, fmt(p), fmt(lo), fmt(hi), "->", fmt(box_line(rot, p, lo, hi)))

for case in range(16):
    b = [rng.uniform(-40000, 40000), rng.uniform(-100, 100), rng.uniform(-40000, 40000)]
    lo = [rng.uniform(-900, 100) for _ in range(3)]
    hi = [lo[i] + rng.uniform(1, 1500) for i in range(3)]
    print("world", fmt(b), fmt(lo), fmt(hi), "->", fmt([lo[0] + b[0], lo[1] + b[1], lo[2] + b[2],
                                                         hi[0] + b[0], hi[1] + b[1], hi[2] + b[2]]))
