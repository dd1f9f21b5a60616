#!/usr/bin/env python3
"""Expected answers of the model pick query over the fixture below, worked from the pick
description: row vectors, p x M; combined = instance x view-projection; bones extended with
w = 1 and times combined; a vertex is visible when w >= 0 and z / w >= -1; screen = (ndc + 1)
x size / 2; the part's screen box first, then the triangles (point: all three edge crosses of
one sign; segment: crosses an edge, inside does not count).

Prints "<case> <0|1>" per query, "screen <part> <vertex> <x> <y>" per projected vertex, and
"combined <row> <column> <value>" and "bone C <bone> <row> <column> <value>" for the matrices."""

BIG = 3.4028235e38
HIDDEN = -999999.0

VIEW_PROJECTION = [[1 / 128, 0, 0, 0], [0, 1 / 128, 0, 0], [0, 0, 0.5, 1 / 128], [0, 0, 0, 1]]
INSTANCE = [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [10, 20, 0, 1]]
WIDTH, HEIGHT = 1024.0, 768.0

# Parts: (not rendered, inverse scale, positions (x, y, z, bone), indices, face groups
# (tile, index start, index end, vertex start, vertex end), bones (4 x 3 rows) or None).
PARTS = {
    "A": (0, 0.5,
          [(0, 0, 0, 0), (200, 0, 0, 0), (0, 200, 0, 0), (200, 200, 0, 0), (400, 0, -400, 0)],
          [0, 1, 2, 1, 3, 2, 1, 4, 3],
          [(3, 0, 3, 0, 3), (5, 3, 9, 1, 5)], None),
    "B": (1, 1.0, [(-1000, -1000, 0, 0), (1000, -1000, 0, 0), (0, 1000, 0, 0)], [0, 1, 2],
          [(3, 0, 3, 0, 3)], None),
    "C": (0, 1.0, [(0, 300, 0, 1), (100, 300, 0, 1), (0, 400, 0, 1)], [0, 1, 2], [(3, 0, 3, 0, 3)],
          [[0, 2, 0, -1, 0, 0, 0, 0, 0.5, 7, -3, 11], [1, 0, 0, 0, 1, 0, 0, 0, 1, 300, 0, 0]]),
}


def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def bone_matrix(bone, m):
    rows = [bone[0:3] + [0], bone[3:6] + [0], bone[6:9] + [0], bone[9:12] + [1]]
    return mul(rows, m)


def cross_sign(a, b, p):
    c = (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])
    return (c > 0) - (c < 0)


def orient(p, q, r):
    v = (q[1] - p[1]) * (r[0] - q[0]) - (q[0] - p[0]) * (r[1] - q[1])
    return (v > 0) - (v < 0)


def on_seg(p, q, r):
    return min(p[0], r[0]) <= q[0] <= max(p[0], r[0]) and min(p[1], r[1]) <= q[1] <= max(p[1], r[1])


def intersect(p1, p2, q1, q2):
    o1, o2, o3, o4 = orient(p1, p2, q1), orient(p1, p2, q2), orient(q1, q2, p1), orient(q1, q2, p2)
    if o1 != o2 and o3 != o4:
        return True
    return ((o1 == 0 and on_seg(p1, q1, p2)) or (o2 == 0 and on_seg(p1, q2, p2)) or
            (o3 == 0 and on_seg(q1, p1, q2)) or (o4 == 0 and on_seg(q1, p2, q2)))


def project(part):
    _, inv, positions, _, _, bones = part
    combined = mul(INSTANCE, VIEW_PROJECTION)
    out = []
    for (x, y, z, bone) in positions:
        m = bone_matrix(bones[bone], combined) if bones else combined
        p = [x * inv, y * inv, z * inv, 1.0]
        clip = [sum(p[k] * m[k][j] for k in range(4)) for j in range(4)]
        if clip[3] >= 0 and clip[2] / clip[3] >= -1:
            out.append(((clip[0] / clip[3] + 1) * WIDTH * 0.5, (clip[1] / clip[3] + 1) * HEIGHT * 0.5))
        else:
            out.append(None)
    return out


def box_passes(box, query):
    x0, y0, x1, y1 = box
    if query[0] == "point":
        px, py = query[1]
        return not (px < x0 or px > x1 or py < y0 or py > y1)
    (ax, ay), (bx, by) = query[1], query[2]
    if (ax < x0 and bx < x0) or (ax > x1 and bx > x1) or (ay < y0 and by < y0) or (ay > y1 and by > y1):
        return False
    inside = lambda x, y: x0 <= x <= x1 and y0 <= y <= y1
    if inside(ax, ay) or inside(bx, by):
        return True
    edges = [((x0, y0), (x0, y1)), ((x1, y0), (x1, y1)), ((x0, y0), (x1, y0)), ((x0, y1), (x1, y1))]
    return any(intersect(query[1], query[2], e0, e1) for e0, e1 in edges)


def triangle_hit(a, b, c, query):
    if query[0] == "point":
        p = query[1]
        s = [cross_sign(a, b, p), cross_sign(b, c, p), cross_sign(c, a, p)]
        return all(v > 0 for v in s) or all(v < 0 for v in s)
    s0, s1 = query[1], query[2]
    xs, ys = [a[0], b[0], c[0]], [a[1], b[1], c[1]]
    if (min(xs) > s0[0] and min(xs) > s1[0]) or (max(xs) < s0[0] and max(xs) < s1[0]):
        return False
    if (min(ys) > s0[1] and min(ys) > s1[1]) or (max(ys) < s0[1] and max(ys) < s1[1]):
        return False
    return intersect(s0, s1, a, b) or intersect(s0, s1, b, c) or intersect(s0, s1, a, c)


def hit(part_names, query, coarse, tile):
    for name in part_names:
        part = PARTS[name]
        if part[0]:
            continue
        indices, groups = part[3], part[4]
        if tile == -1:
            ranges = [(0, len(indices))]
        else:
            ranges = [(g[1], g[2]) for g in groups if g[0] == tile]
        if not ranges:
            continue
        screen = project(part)
        box = [BIG, BIG, -BIG, -BIG]
        for (s, e) in ranges:
            for at in range(s, e):
                p = screen[indices[at]]
                if p is None:
                    continue
                box = [min(box[0], p[0]), min(box[1], p[1]), max(box[2], p[0]), max(box[3], p[1])]
        if not box_passes(box, query):
            continue
        if coarse:
            return True
        for (s, e) in ranges:
            for at in range(s, e - 2, 3):
                a, b, c = (screen[indices[at + k]] for k in range(3))
                if a is None or b is None or c is None:
                    continue
                if triangle_hit(a, b, c, query):
                    return True
    return False


# Every value is exact in single precision: screen x = 4 x world x + 512, y = 3 x world y + 384.
# Part A's corners: v0 (552, 444), v1 (952, 444), v2 (552, 744), v3 (952, 744); v4 (z -200, w
# -0.5625) is behind. Part C's vertices sit 300 units right of their rest place through bone 1:
# (1752, 1344), (2152, 1344), (1752, 1644); the rest place starts at (552, 1344).
CASES = [
    # (name, parts, query, coarse, tile)
    ("point_in_first_triangle", "ABC", ("point", (600, 480)), 0, -1),
    ("point_on_shared_diagonal", "A", ("point", (752, 594)), 0, -1),
    ("point_on_shared_diagonal_coarse", "A", ("point", (752, 594)), 1, -1),
    ("point_on_box_edge_coarse", "A", ("point", (552, 600)), 1, -1),
    ("point_left_of_box_coarse", "A", ("point", (551, 600)), 1, -1),
    ("point_second_triangle_tile_5", "A", ("point", (900, 700)), 0, 5),
    ("point_second_triangle_tile_3", "A", ("point", (900, 700)), 0, 3),
    ("point_tile_7_coarse", "A", ("point", (600, 480)), 1, 7),
    ("point_not_rendered_part", "B", ("point", (560, 450)), 1, -1),
    ("point_moved_by_bone", "C", ("point", (1780, 1380)), 0, -1),
    ("point_rest_place_of_bone", "C", ("point", (580, 1380)), 0, -1),
    ("segment_across_edge", "A", ("segment", (500, 480), (600, 500)), 0, -1),
    ("segment_inside_triangle", "A", ("segment", (570, 460), (600, 470)), 0, -1),
    ("segment_inside_triangle_coarse", "A", ("segment", (570, 460), (600, 470)), 1, -1),
    ("segment_through_left_edge_of_box", "A", ("segment", (500, 460), (1000, 460)), 1, -1),
    ("segment_both_ends_left", "A", ("segment", (100, 460), (200, 900)), 1, -1),
]

for name, parts, query, coarse, tile in CASES:
    print(f"{name} {int(hit(parts, query, coarse, tile))}")
for name in "AC":
    for i, p in enumerate(project(PARTS[name])):
        if p is None:
            print(f"screen {name} {i} hidden 1")
        else:
            print(f"screen {name} {i} x {p[0]:.3f}")
            print(f"screen {name} {i} y {p[1]:.3f}")
combined = mul(INSTANCE, VIEW_PROJECTION)
for r in range(4):
    for c in range(4):
        print(f"combined {r} {c} {combined[r][c]:.9g}")
for k, bone in enumerate(PARTS["C"][5]):
    m = bone_matrix(bone, combined)
    for r in range(4):
        for c in range(4):
            print(f"bone C {k} {r} {c} {m[r][c]:.9g}")
