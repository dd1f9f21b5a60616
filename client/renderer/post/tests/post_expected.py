#!/usr/bin/env python3
"""Expected values of the post-processing tests, worked out here from the chain's and the
effects' rules, independently of the client.

    post_expected.py pattern W H          the scene pattern: "W H", then RGBA8 hex rows, bottom row first
    post_expected.py levels W H N         colour levels: per level "w h", then its RGBA8 rows
    post_expected.py depth W H N          the scene depth (16-bit units) and its minimum and
                                          maximum levels: "scene|min|max w h", then the rows
    post_expected.py pingpong N           "pass source destination" for passes 0..N-1
    post_expected.py scalar               "start_t start_v end_t end_v t value" rows
    post_expected.py remap                "case f: from | to -> current" rows
    post_expected.py add R G B A ...      scene pattern plus every given RGBA8 colour, clamped
"""
import struct
import sys


def pattern(w, h):
    """Bottom row first; every channel varies so a transposed or flipped copy shows."""
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            row.append(((x * 37 + y * 11) % 200, (x * 5 + y * 29) % 180, (x * y * 3 + 17) % 160, 255))
        rows.append(row)
    return rows


def box(rows):
    """2 x 2 average, as bilinear filtering at the shared corner of four texels gives it."""
    h, w = len(rows) // 2, len(rows[0]) // 2
    out = []
    for y in range(h):
        row = []
        for x in range(w):
            quad = [rows[2 * y + dy][2 * x + dx] for dy in (0, 1) for dx in (0, 1)]
            row.append(tuple(round(sum(p[c] for p in quad) / 4.0) for c in range(4)))
        out.append(row)
    return out


def depth_pattern(w, h):
    return [[(x * 2311 + y * 977 + (x * y) % 13 * 101) % 60000 + 1000 for x in range(w)] for y in range(h)]


def reduce(rows, op):
    h, w = len(rows) // 2, len(rows[0]) // 2
    return [[op(rows[2 * y + dy][2 * x + dx] for dy in (0, 1) for dx in (0, 1)) for x in range(w)] for y in range(h)]


def print_rows(rows, fmt):
    for row in rows:
        print(" ".join(fmt(p) for p in row))


def rgba_hex(p):
    return "%02x%02x%02x%02x" % tuple(p)


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def scalar_value(start_t, start_v, end_t, end_v, t):
    if t >= end_t:
        return end_v
    if t < start_t:
        return start_v
    frac = f32((t - start_t) / (end_t - start_t))
    return f32(start_v + (end_v - start_v) * frac)


def remap_blend(frm, to, f):
    """One evaluation of the lookup-table blend at fraction f (float32 throughout)."""
    empty = [(-1, 0.0)] * 3
    f = f32(f)
    if to == empty:
        return [(i, f32(w * f32(1.0 - f))) for i, w in frm]
    if frm == empty:
        return [(i, f32(w * f)) for i, w in to]
    items = [[i, f32(w * f32(1.0 - f))] for i, w in frm if i >= 0]
    for i, w in to:
        if i < 0:
            continue
        w = f32(w * f)
        for e in items[:3]:
            if e[0] == i:
                e[1] = f32(e[1] + w)
                break
        else:
            items.append([i, w])
    if len(items) <= 3:
        return [tuple(e) for e in items] + empty[len(items):]
    total = 0.0
    for e in items:
        total = f32(total + e[1])
    ordered = sorted(items, key=lambda e: -e[1])  # Python's sort is stable
    kept = f32(f32(ordered[0][1] + ordered[1][1]) + ordered[2][1])
    scale = f32(total / kept)
    return [(e[0], f32(e[1] * scale)) for e in ordered[:3]]


REMAP_CASES = [
    ([(5, 1.0), (-1, 0.0), (-1, 0.0)], [(7, 1.0), (-1, 0.0), (-1, 0.0)], 0.25),
    ([(1, 0.5), (2, 0.3), (3, 0.2)], [(4, 0.6), (5, 0.25), (6, 0.15)], 0.5),
    ([(2, 0.7), (9, 0.3), (-1, 0.0)], [(-1, 0.0)] * 3, 0.25),
    ([(-1, 0.0)] * 3, [(3, 0.8), (4, 0.2), (-1, 0.0)], 0.75),
    ([(5, 1.0), (-1, 0.0), (-1, 0.0)], [(5, 0.5), (8, 0.5), (-1, 0.0)], 0.5),
]

SCALAR_CASES = [
    # start_t, start_v, end_t, end_v, t
    (1000, 2.0, 3000, 6.0, 500),
    (1000, 2.0, 3000, 6.0, 1000),
    (1000, 2.0, 3000, 6.0, 1500),
    (1000, 2.0, 3000, 6.0, 2999),
    (1000, 2.0, 3000, 6.0, 3000),
    (1000, 2.0, 3000, 6.0, 9000),
    (0, 4.0, 0, 1.5, 0),
    (500, 4.0, 0, 1.5, 100),
    (500, 4.0, 0, 1.5, 2 ** 40),
]


def main(argv):
    cmd = argv[1]
    if cmd == "pattern":
        w, h = int(argv[2]), int(argv[3])
        print(w, h)
        print_rows(pattern(w, h), rgba_hex)
    elif cmd == "levels":
        w, h, n = int(argv[2]), int(argv[3]), int(argv[4])
        rows = pattern(w, h)
        for _ in range(n):
            rows = box(rows)
            print(len(rows[0]), len(rows))
            print_rows(rows, rgba_hex)
    elif cmd == "depth":
        w, h, n = int(argv[2]), int(argv[3]), int(argv[4])
        scene = depth_pattern(w, h)
        print("scene", w, h)
        print_rows(scene, str)
        for name, op in (("min", min), ("max", max)):
            rows = scene
            for _ in range(n):
                rows = reduce(rows, op)
                print(name, len(rows[0]), len(rows))
                print_rows(rows, str)
    elif cmd == "pingpong":
        n = int(argv[2])
        for i in range(n):
            # The last pass writes A; passes alternate backwards from there.
            dst = "A" if (n - 1 - i) % 2 == 0 else "B"
            src = "initial" if i == 0 else ("B" if dst == "A" else "A")
            print(i, src, dst)
    elif cmd == "scalar":
        for c in SCALAR_CASES:
            print(*c, repr(f32(scalar_value(*c))))
    elif cmd == "remap":
        for k, (frm, to, f) in enumerate(REMAP_CASES):
            cur = remap_blend(frm, to, f)
            fmt = lambda es: " ".join("%d %r" % (i, f32(w)) for i, w in es)
            print(k, repr(f32(f)), "|", fmt(frm), "|", fmt(to), "|", fmt(cur))
    elif cmd == "add":
        w, h = int(argv[2]), int(argv[3])
        colours = [tuple(int(v) for v in argv[i:i + 4]) for i in range(4, len(argv), 4)]
        rows = pattern(w, h)
        out = [[tuple(min(255, p[c] + sum(col[c] for col in colours)) for c in range(4)) for p in row] for row in rows]
        print(w, h)
        print_rows(out, rgba_hex)
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv)
