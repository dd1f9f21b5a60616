#!/usr/bin/env python3
"""The picking scene drawn in flat colours: an L-shaped scenery model (two boxes) and an NPC
figure (torso, head and two legs with a gap), both closed meshes seen through a perspective
camera into a 128 x 128 target.

  pick_render_expected.py --manifest DIR   writes DIR/manifest.json (archive 47, groups 1 and 2)
                                          for the content packer
  pick_render_expected.py                  prints the matrices and 50 pick points:
      pick lworld / pick npcworld / pick viewproj  16 floats (row-major, row vectors)
      pick point X Y OWNER INBOXL INBOXNPC   pixel (X, Y) from the bottom left, its centre picked;
                                         OWNER 0 none, 1 the L, 2 the NPC; INBOX* 1 when the
                                         centre lies inside that model's projected box

A pixel's owner is worked out here from the projected triangles (the union of a closed mesh's
triangles is its silhouette). Every point lies 2 px or more from every projected triangle edge,
from every projected box edge and from the target's border, so rasterisation and rounding
cannot change its answer."""

import json
import math
import os
import random
import sys

SIDE = 128
L_COLOUR = 0 << 10 | 7 << 7 | 64     # red
NPC_COLOUR = 21 << 10 | 7 << 7 | 64  # green
MARGIN = 2.0


def box(x0, x1, y0, y1, z0, z1):
    corners = [[x, y, z] for x in (x0, x1) for y in (y0, y1) for z in (z0, z1)]
    faces = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    triangles = []
    for a, b, c, d in faces:
        triangles += [a, b, c, a, c, d]
    return corners, triangles


def part(boxes, colour):
    vertices, triangles = [], []
    for b in boxes:
        v, t = box(*b)
        triangles += [i + len(vertices) for i in t]
        vertices += v
    return {"priority": 2, "material": 1, "lists": [triangles], "colours": [colour] * (len(triangles) // 3),
            "vertices": vertices}


L_BOXES = [(0, 300, 0, 100, 0, 100), (0, 100, 100, 300, 0, 100)]
NPC_BOXES = [(-90, 90, 130, 290, -30, 30), (-40, 40, 290, 370, -30, 30),
             (-90, -30, 0, 130, -25, 25), (30, 90, 0, 130, -25, 25)]
MODELS = {1: part(L_BOXES, L_COLOUR), 2: part(NPC_BOXES, NPC_COLOUR)}


def mul(p, m):
    return [sum(p[k] * m[k][j] for k in range(4)) for j in range(4)]


def matmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def rotate_y(angle):
    c, s = math.cos(angle), math.sin(angle)
    return [[c, 0, -s, 0], [0, 1, 0, 0], [s, 0, c, 0], [0, 0, 0, 1]]


def translate(x, y, z):
    return [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [x, y, z, 1]]


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def normalise(a):
    n = math.sqrt(sum(v * v for v in a))
    return [v / n for v in a]


def dot(a, b):
    return sum(a[i] * b[i] for i in range(3))


def look_at(eye, at, up):
    """World to view (row vectors), the camera looking along -z of its view space."""
    f = normalise(sub(at, eye))
    r = normalise(cross(f, up))
    u = cross(r, f)
    return [[r[0], u[0], -f[0], 0], [r[1], u[1], -f[1], 0], [r[2], u[2], -f[2], 0],
            [-dot(r, eye), -dot(u, eye), dot(f, eye), 1]]


def perspective(fov, aspect, near, far):
    t = 1.0 / math.tan(fov / 2.0)
    return [[t / aspect, 0, 0, 0], [0, t, 0, 0], [0, 0, (far + near) / (near - far), -1],
            [0, 0, 2 * far * near / (near - far), 0]]


L_WORLD = matmul(rotate_y(math.radians(25)), translate(-300, 0, 0))
NPC_WORLD = matmul(rotate_y(math.radians(-20)), translate(190, 0, 40))
VIEW_PROJ = matmul(look_at([0, 330, 700], [0, 160, 0], [0, 1, 0]), perspective(math.radians(55), 1.0, 10.0, 5000.0))


def screen(p, world):
    clip = mul(mul(p + [1.0], world), VIEW_PROJ)
    assert clip[3] > 0
    return ((clip[0] / clip[3] + 1.0) * 0.5 * SIDE, (clip[1] / clip[3] + 1.0) * 0.5 * SIDE)


def projected(model, world):
    v = [screen([float(c) for c in p], world) for p in model["vertices"]]
    t = model["lists"][0]
    return [(v[t[k]], v[t[k + 1]], v[t[k + 2]]) for k in range(0, len(t), 3)]


def inside(p, tri):
    a, b, c = tri
    s = [(q[0] - o[0]) * (p[1] - o[1]) - (q[1] - o[1]) * (p[0] - o[0]) for o, q in ((a, b), (b, c), (c, a))]
    return all(v > 0 for v in s) or all(v < 0 for v in s)


def segment_distance(p, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / length))
    return math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy)


def bounds(tris):
    xs = [p[0] for t in tris for p in t]
    ys = [p[1] for t in tris for p in t]
    return min(xs), min(ys), max(xs), max(ys)


def points():
    shapes = [projected(MODELS[1], L_WORLD), projected(MODELS[2], NPC_WORLD)]
    boxes = [bounds(s) for s in shapes]
    edges = [(t[i], t[(i + 1) % 3]) for s in shapes for t in s for i in range(3)]
    for x0, y0, x1, y1 in boxes:
        edges += [((x0, y0), (x1, y0)), ((x1, y0), (x1, y1)), ((x1, y1), (x0, y1)), ((x0, y1), (x0, y0))]
    groups = {}
    for y in range(int(MARGIN), SIDE - int(MARGIN)):
        for x in range(int(MARGIN), SIDE - int(MARGIN)):
            p = (x + 0.5, y + 0.5)
            if min(segment_distance(p, a, b) for a, b in edges) < MARGIN:
                continue
            covered = [any(inside(p, t) for t in s) for s in shapes]
            assert not (covered[0] and covered[1]), "the models overlap on screen"
            owner = 1 if covered[0] else 2 if covered[1] else 0
            in_box = [int(b[0] <= p[0] <= b[2] and b[1] <= p[1] <= b[3]) for b in boxes]
            kind = (owner, in_box[0], in_box[1])
            groups.setdefault(kind, []).append((x, y, owner, in_box[0], in_box[1]))
    # 18 on each model, 8 in a box off its faces (the L's notch, between the NPC's legs and
    # beside its head), 6 in the clear; drawn by a fixed seed.
    rng = random.Random(162)
    want = {(1, 1, 0): 18, (2, 0, 1): 18, (0, 1, 0): 4, (0, 0, 1): 4, (0, 0, 0): 6}
    out = []
    for kind, n in want.items():
        pool = groups.get(kind, [])
        assert len(pool) >= n, (kind, len(pool))
        out += rng.sample(pool, n)
    return out


def print_matrix(name, m):
    print("%s %s" % (name, " ".join("%.9g" % v for row in m for v in row)))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--manifest":
        groups = [{"id": k, "files": [{"model": {"parts": [m]}}]} for k, m in sorted(MODELS.items())]
        with open(os.path.join(sys.argv[2], "manifest.json"), "w") as out:
            json.dump({"archiveCount": 61, "archives": [{"id": 47, "groups": groups}]}, out)
        return 0
    if len(sys.argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    print_matrix("pick lworld", L_WORLD)
    print_matrix("pick npcworld", NPC_WORLD)
    print_matrix("pick viewproj", VIEW_PROJ)
    for x, y, owner, in_l, in_npc in points():
        print("pick point %d %d %d %d %d" % (x, y, owner, in_l, in_npc))
    return 0


if __name__ == "__main__":
    sys.exit(main())
