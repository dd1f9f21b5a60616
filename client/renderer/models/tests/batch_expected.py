#!/usr/bin/env python3
"""Expected normals of the batched assembly's welding test, from the welding rules.

Prints "normal PART VERTEX x,y,z" lines.

Fixture (the C++ test builds the same one); each part is a list of triangles of
(position, normal bytes) corners, every corner its own vertex:
- part 0 welds: a smooth triangle, then a flat one whose first corner sits on the smooth
  triangle's second;
- part 1 welds: a triangle touching part 0 at (0,0,0) and (1,0,0), with one lone corner;
- part 2 does not weld and part 3 is not rendered: both also touch (0,0,0) and (1,0,0).
Welding: every corner of a welding part adds its normal bytes / 127 to the node of its exact
position; a node of two or more corners is normalised; every corner not on a triangle whose
three normals are equal takes its node's normal x 127, truncated toward zero.
"""
import math
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


PARTS = [
    {'weld': 1, 'hidden': 0, 'tris': [
        [((0, 0, 0), (127, 0, 0)), ((1, 0, 0), (0, 127, 0)), ((0, 1, 0), (0, 0, 127))],
        [((1, 0, 0), (90, 90, 0)), ((2, 0, 0), (90, 90, 0)), ((1, 1, 0), (90, 90, 0))],
    ]},
    {'weld': 1, 'hidden': 0, 'tris': [
        [((0, 0, 0), (0, 127, 0)), ((5, 5, 5), (50, 60, 70)), ((1, 0, 0), (0, 0, 127))],
    ]},
    {'weld': 0, 'hidden': 0, 'tris': [
        [((0, 0, 0), (0, 0, -127)), ((9, 9, 9), (1, 2, 3)), ((1, 0, 0), (-127, 0, 0))],
    ]},
    {'weld': 1, 'hidden': 1, 'tris': [
        [((0, 0, 0), (-127, 0, 0)), ((8, 8, 8), (3, 2, 1)), ((1, 0, 0), (0, -127, 0))],
    ]},
]


def main():
    unit = f32(1.0 / 127.0)
    nodes = {}
    for part in PARTS:
        if not part['weld'] or part['hidden']:
            continue
        for tri in part['tris']:
            for pos, n in tri:
                node = nodes.setdefault(pos, [0, [0.0, 0.0, 0.0]])
                node[0] += 1
                node[1] = [f32(node[1][c] + f32(n[c] * unit)) for c in range(3)]
    for node in nodes.values():
        if node[0] > 1:
            s = node[1]
            length = f32(math.sqrt(f32(f32(s[0] * s[0]) + f32(s[1] * s[1])) + f32(s[2] * s[2])))
            if length != 0.0:
                inv = f32(1.0 / length)
                node[1] = [f32(c * inv) for c in s]
    for p, part in enumerate(PARTS):
        v = 0
        for tri in part['tris']:
            flat = tri[0][1] == tri[1][1] == tri[2][1]
            for pos, n in tri:
                out = n
                if part['weld'] and not part['hidden'] and not flat:
                    count, s = nodes[pos]
                    if count >= 2 and any(c != 0.0 for c in s):
                        out = tuple(int(f32(c * 127.0)) for c in s)
                print('normal %d %d %s' % (p, v, ','.join(str(c) for c in out)))
                v += 1


if __name__ == '__main__':
    main()
