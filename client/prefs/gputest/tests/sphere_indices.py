#!/usr/bin/env python3
"""Writes the GPU test sphere's index list, one index a line, from the three rules of the
60 x 60 sphere: vertex 0 and 3541 are the poles, ring r (1..59) holds 60(r-1)+1 .. 60r.
Usage: sphere_indices.py OUT"""
import sys

SEGMENTS = 60
RINGS = 60
SOUTH = SEGMENTS * (RINGS - 1) + 1


def ring_next(v):
    """The next vertex of v's ring, wrapping from the ring's last vertex to its first."""
    ring_first = (v - 1) // SEGMENTS * SEGMENTS + 1
    return ring_first if v == ring_first + SEGMENTS - 1 else v + 1


def indices():
    out = []
    # Top fan: (0, s + 2, s + 1), 61 replaced by 1 in the last triangle.
    for s in range(SEGMENTS):
        b = s + 2
        if b == SEGMENTS + 1:
            b = 1
        out += [0, b, s + 1]
    # Bands between ring r and r + 1.
    for r in range(1, RINGS - 1):
        for s in range(SEGMENTS):
            a = SEGMENTS * (r - 1) + s + 1
            b = ring_next(a)
            c, d = a + SEGMENTS, b + SEGMENTS
            out += [a, b, d, a, d, c]
    # Bottom fan over the last ring in the order 3482, ..., 3540, 3481.
    last_first = SOUTH - SEGMENTS
    order = list(range(last_first + 1, SOUTH)) + [last_first]
    for a in order:
        out += [SOUTH, a, ring_next(a)]
    return out


def main():
    values = indices()
    assert len(values) == 21240
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(str(v) for v in values) + "\n")


if __name__ == "__main__":
    main()
