#!/usr/bin/env python3
# The precise pick of batched scenery instances, worked out from the model picking description
# without the client: a merged model of two parts whose face groups carry the instances' keys,
# seen by a perspective camera; each cursor is tested as a point (radius 0) or as the six screen
# segments around it (the cross and the diamond) against the triangles of one key.
# A point hits a triangle strictly inside it; a segment hits when it crosses one of the edges.
# Cursors closer than 0.05 pixels to an edge are left out (float rounding could go either way).
# Output:
#   view R0 .. R15            (world to view, rows, row vectors)
#   projection R0 .. R15
#   model TX TY TZ            (the model's world translation)
#   viewport X Y W H          viewheight H
#   part P SCALE              then   vertex P X Y Z   index P I   group P KEY I0 I1 V0 V1
#   pick CX CY RADIUS : KEY ...   (cursor y from the top of the view; hit keys in list order)
import math
import random

VIEWPORT = (40, 30, 800, 600)
VIEW_HEIGHT = 660
MODEL_AT = (4096.0, 0.0, 4096.0)
EYE = (4650.0, 500.0, 3700.0)
TARGET = (4650.0, 150.0, 4500.0)
INSTANCE_KEYS = [11, 12, 13]
NEAR = 0.05


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def norm(a):
    length = math.sqrt(dot(a, a))
    return tuple(x / length for x in a)


def look_at(eye, target, up):
    f = norm(sub(target, eye))
    r = norm(cross(f, up))
    u = cross(r, f)
    return [[r[0], u[0], -f[0], 0.0], [r[1], u[1], -f[1], 0.0], [r[2], u[2], -f[2], 0.0],
            [-dot(r, eye), -dot(u, eye), dot(f, eye), 1.0]]


def perspective(fov, aspect, near, far):
    c = 1.0 / math.tan(fov / 2)
    return [[c / aspect, 0, 0, 0], [0, c, 0, 0], [0, 0, (far + near) / (near - far), -1.0],
            [0, 0, 2 * far * near / (near - far), 0]]


def times(p, m):
    return [sum(p[k] * m[k][c] for k in range(4)) for c in range(4)]


# Quantised positions (world = value x scale, relative to the model's origin).
# Part 0: key 11 a wall of two triangles, key 12 a single slanted triangle.
# Part 1: key 12 a second triangle beside its first, key 13 a wall, key 40 a face of nobody.
def wall(x0, x1, y0, y1, z):
    return [(x0, y0, z), (x1, y0, z), (x1, y1, z), (x0, y1, z)]


PARTS = []
v0 = wall(600, 1000, 0, 600, 800) + [(1100, 0, 900), (1500, 0, 700), (1300, 700, 800)]
i0 = [0, 1, 2, 0, 2, 3, 4, 5, 6]
g0 = [(11, 0, 6, 0, 4), (12, 6, 9, 4, 7)]
PARTS.append((0.5, v0, i0, g0))
v1 = [(1500, 0, 700), (1900, 0, 900), (1700, 700, 800)] + wall(2000, 2600, 0, 500, 1000) + \
    [(100, 0, 600), (400, 0, 600), (250, 400, 600)]
i1 = [0, 1, 2, 3, 4, 5, 3, 5, 6, 7, 8, 9]
g1 = [(12, 0, 3, 0, 3), (13, 3, 9, 3, 7), (40, 9, 12, 7, 10)]
PARTS.append((0.5, v1, i1, g1))

view = look_at(EYE, TARGET, (0.0, 1.0, 0.0))
projection = perspective(1.0, VIEWPORT[2] / VIEWPORT[3], 10.0, 20000.0)
vp = [times(view[r], projection) for r in range(4)]


def screen(v, scale):
    world = (v[0] * scale + MODEL_AT[0], v[1] * scale + MODEL_AT[1], v[2] * scale + MODEL_AT[2], 1.0)
    clip = times(world, vp)
    assert clip[3] > 0 and clip[2] / clip[3] >= -1
    return ((clip[0] / clip[3] + 1) * VIEWPORT[2] * 0.5, (clip[1] / clip[3] + 1) * VIEWPORT[3] * 0.5)


def triangles(key):
    out = []
    for scale, vertices, indices, groups in PARTS:
        for gkey, a, b, _, _ in groups:
            if gkey != key:
                continue
            for t in range(a, b, 3):
                out.append([screen(vertices[indices[t + k]], scale) for k in range(3)])
    return out


def side(a, b, p):
    return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])


def point_segment_distance(p, a, b):
    d = sub(b, a)
    length = dot(d, d)
    t = 0.0 if length == 0 else max(0.0, min(1.0, dot(sub(p, a), d) / length))
    q = (a[0] + t * d[0], a[1] + t * d[1])
    return math.hypot(p[0] - q[0], p[1] - q[1])


def proper_cross(p1, p2, q1, q2):
    return (side(q1, q2, p1) > 0) != (side(q1, q2, p2) > 0) and (side(p1, p2, q1) > 0) != (side(p1, p2, q2) > 0)


def endpoints_distance(p1, p2, q1, q2):
    """How near an end of either segment comes to the other segment."""
    return min(point_segment_distance(p1, q1, q2), point_segment_distance(p2, q1, q2),
               point_segment_distance(q1, p1, p2), point_segment_distance(q2, p1, p2))


def edges(tri):
    return [(tri[0], tri[1]), (tri[1], tri[2]), (tri[0], tri[2])]


def hits(key, queries, point):
    """Whether any query hits a triangle of the key; None when a query lies too near an edge."""
    hit = False
    for tri in triangles(key):
        for q in queries:
            for a, b in edges(tri):
                near = point_segment_distance(q[0], a, b) if point else endpoints_distance(q[0], q[1], a, b)
                if near < NEAR:
                    return None
            if point:
                s = [side(tri[0], tri[1], q[0]), side(tri[1], tri[2], q[0]), side(tri[2], tri[0], q[0])]
                if all(v > 0 for v in s) or all(v < 0 for v in s):
                    hit = True
            elif any(proper_cross(q[0], q[1], a, b) for a, b in edges(tri)):
                hit = True
    return hit


def main():
    print("view " + " ".join(repr(view[r][c]) for r in range(4) for c in range(4)))
    print("projection " + " ".join(repr(projection[r][c]) for r in range(4) for c in range(4)))
    print("model %r %r %r" % MODEL_AT)
    print("viewport %d %d %d %d viewheight %d" % (VIEWPORT + (VIEW_HEIGHT,)))
    for p, (scale, vertices, indices, groups) in enumerate(PARTS):
        print("part %d %r" % (p, scale))
        for v in vertices:
            print("vertex %d %d %d %d" % ((p,) + v))
        for i in indices:
            print("index %d %d" % (p, i))
        for g in groups:
            print("group %d %d %d %d %d %d" % ((p,) + g))
    # Cursors over the screen box of the faces, with some margin.
    points = [pt for key in INSTANCE_KEYS + [40] for tri in triangles(key) for pt in tri]
    lo_x = min(p[0] for p in points) - 15
    hi_x = max(p[0] for p in points) + 15
    lo_y = min(p[1] for p in points) - 15
    hi_y = max(p[1] for p in points) + 15
    rng = random.Random(151)
    written = 0
    while written < 400:
        qx = rng.randint(int(lo_x), int(hi_x))
        qy = rng.randint(int(lo_y), int(hi_y))
        radius = rng.choice([0, 0, 3, 9, 25])
        x, y, r = float(qx), float(qy), float(radius)
        if radius == 0:
            queries = [((x, y), (x, y))]
        else:
            queries = [((x, y - r), (x, y + r)), ((x - r, y), (x + r, y)), ((x, y - r), (x + r, y)),
                       ((x + r, y), (x, y + r)), ((x, y + r), (x - r, y)), ((x - r, y), (x, y - r))]
        answers = [hits(key, queries, radius == 0) for key in INSTANCE_KEYS]
        if any(a is None for a in answers):
            continue
        cursor_x = qx + VIEWPORT[0]
        cursor_y = VIEW_HEIGHT - (qy + VIEWPORT[1])
        keys = [k for k, a in zip(INSTANCE_KEYS, answers) if a]
        print("pick %d %d %d :%s" % (cursor_x, cursor_y, radius, "".join(" %d" % k for k in keys)))
        written += 1


main()
