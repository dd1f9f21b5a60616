#!/usr/bin/env python3
"""Random scene trees and the culling walk's expected results, computed without the client's code.

  tree SEED MAXNODES FILE   writes a random tree, two walks over it and what each walk must give

The file (text, one record a line):
  walk STAMP DEST SOURCE CLIP(0/1) minx miny minz maxx maxy maxz SIZEREF(0/1) m0..m15
  frustum a b c d x 6, then m0..m15 (the matrix the planes came from; row vectors)
  node PARENT OWNER(0 none, 1 ready, 2 not ready) GROUP BOUNDS SIZECULLED tx ty tz
       lminx lminy lminz lmaxx lmaxy lmaxz TAG0..TAG9
  emitted WALK NODE...      the owners a walk emits, in order (owner = node index)
  tags NODE TAG0..TAG9      every node's tags after both walks
  classes NODE C0..C9       every node's class bytes after both walks

Every number is a multiple of 1/64 well inside the float range, so sums are exact in float too.
No box (and no box's frustum class, clip-box comparison or projected size) lies within 1e-3 of a
decision, so float and double agree.

The walk: a node with an owner that is not ready, or without owner, and without children
stops; a destination layer other than the source layer needs the source tag to equal the stamp;
a node without bounds is walked (tagged, emitted when its owner is ready, children culled); a
box whose farthest corner along some plane normal lies behind that plane is outside, unless it
touches the clip box; a node with children and the group flag is walked; any other node is a
leaf: emitted when its owner is ready, the plain layer test accepts it (the oriented box's class
per plane: outside, inside, intersecting; stored in the layer's class byte; outside rejects) and
its projected size (size culled) is not below the layer's minimum; its children are never walked.
"""
import math
import random
import sys

from reference_camera import view_projection

MIN_SIZE = [0, 0.0015, 0.03, 0.04, 0.045, 0.07, 0.05, 0.03, 0.03, 0.2]
MARGIN = 1e-3


def q(v):
    return round(v * 64) / 64.0


def perspective_vp(rng):
    # A camera looking along a random, slightly lowered direction.
    eye = [q(rng.uniform(-20, 20)), q(rng.uniform(5, 30)), q(rng.uniform(-20, 20))]
    yaw = rng.uniform(0, 2 * math.pi)
    m, _ = view_projection(eye, [math.sin(yaw), -0.3, math.cos(yaw)], 1.0, rng.uniform(80, 200),
                           1 / math.tan(rng.uniform(0.5, 0.9)), 1.6)
    return [q(v * 64) / 64 for v in m]  # multiples of 1/4096, exact in float


def planes_of(m):
    col = lambda j: [m[4 * i + j] for i in range(4)]
    c0, c1, c2, c3 = col(0), col(1), col(2), col(3)
    raw = [[c3[i] - c0[i] for i in range(4)], [c3[i] + c0[i] for i in range(4)],
           [c3[i] + c1[i] for i in range(4)], [c3[i] - c1[i] for i in range(4)],
           [c3[i] - c2[i] for i in range(4)], [c3[i] + c2[i] for i in range(4)]]
    out = []
    for p in raw:
        n = math.sqrt(p[0] ** 2 + p[1] ** 2 + p[2] ** 2)
        out.append([q(v / n * 4096) / 4096 for v in p])  # not unit exactly; both sides use these numbers
    return out


def farthest(p, mn, mx):
    return sum(max(p[i] * mn[i], p[i] * mx[i]) for i in range(3)) + p[3]


def box_class(planes, centre, half):
    inside = True
    for p in planes:
        dist = sum(p[i] * centre[i] for i in range(3)) + p[3]
        r = sum(abs(p[i]) * half[i] for i in range(3))
        if dist + r < 0:
            return 0
        if not dist - r > 0:
            inside = False
    return 1 if inside else 2


def box_margins(planes, centre, half):
    out = []
    for p in planes:
        dist = sum(p[i] * centre[i] for i in range(3)) + p[3]
        r = sum(abs(p[i]) * half[i] for i in range(3))
        out += [abs(dist + r), abs(dist - r)]
    return out


def size2(m, centre, half):
    v = [sum(half[i] * m[4 * i + j] for i in range(3)) for j in range(3)]
    w = sum(centre[i] * m[4 * i + 3] for i in range(3)) + m[15]
    return (v[0] ** 2 + v[1] ** 2 + v[2] ** 2) / (w * w) if w != 0 else float('inf')


class Node:
    pass


def make_tree(rng, max_nodes, planes, clips, size_matrices):
    nodes = []

    def world_of(parent, t):
        if parent < 0:
            return t
        pw = nodes[parent].world
        return [pw[i] + t[i] for i in range(3)]

    def safe(n):
        if not n.bounds:
            return True
        mn = [n.world[i] + n.lmin[i] for i in range(3)]
        mx = [n.world[i] + n.lmax[i] for i in range(3)]
        centre = [(mn[i] + mx[i]) / 2 for i in range(3)]
        half = [(mx[i] - mn[i]) / 2 for i in range(3)]
        checks = [abs(farthest(p, mn, mx)) for p in planes] + box_margins(planes, centre, half)
        for clip in clips:
            if clip:
                for i in range(3):
                    checks += [abs(mx[i] - clip[0][i]), abs(mn[i] - clip[1][i])]
        if min(checks) < MARGIN:
            return False
        for m in size_matrices:
            s = size2(m, centre, half)
            for lim in MIN_SIZE[1:]:
                if abs(s - lim * lim) < MARGIN * lim * lim:
                    return False
        return True

    def add(parent, depth):
        if len(nodes) >= max_nodes:
            return
        n = Node()
        n.index = len(nodes)
        n.parent = parent
        n.owner = rng.choice([0, 1, 1, 1, 2])
        n.group = 1 if (depth < 3 and rng.random() < 0.6) or parent < 0 else 0
        n.bounds = 1 if rng.random() < 0.9 and parent >= 0 else 0
        n.sizeculled = 1 if rng.random() < 0.7 else 0
        spread = [0, 60, 8, 3][min(depth, 3)]
        for _ in range(50):
            n.t = [q(rng.uniform(-spread, spread)) for _ in range(3)]
            if parent < 0:
                n.t[1] = q(rng.uniform(0, 20))
            extent = [q(rng.uniform(0.05, [12, 6, 3, 2][min(depth, 3)])) for _ in range(3)]
            lc = [q(rng.uniform(-1, 1)) for _ in range(3)]
            n.lmin = [lc[i] - extent[i] for i in range(3)]
            n.lmax = [lc[i] + extent[i] for i in range(3)]
            n.world = world_of(parent, n.t)
            if safe(n):
                break
        else:
            n.bounds = 0
        n.children = []
        nodes.append(n)
        if parent >= 0:
            nodes[parent].children.append(n.index)
        count = 0
        if parent < 0:
            count = max_nodes  # the root takes subtrees until the tree is full
        elif n.group:
            count = rng.randint(0, 12)
        elif rng.random() < 0.1:
            count = rng.randint(1, 3)  # a leaf with children: never walked into
        for _ in range(count):
            add(n.index, depth + 1)

    add(-1, 0)
    return nodes


def walk(nodes, idx, w, planes, frustum_matrix, out):
    n = nodes[idx]
    ready = n.owner == 1
    has_children = len(n.children) > 0
    if not has_children and not ready:
        return
    if w['dest'] != w['source'] and n.tags[w['source']] != w['stamp']:
        return
    walk_path = not n.bounds
    if n.bounds:
        mn = [n.world[i] + n.lmin[i] for i in range(3)]
        mx = [n.world[i] + n.lmax[i] for i in range(3)]
        outside = any(farthest(p, mn, mx) < 0 for p in planes)
        if outside:
            clip = w['clip']
            if not clip or not all(mx[i] >= clip[0][i] and mn[i] <= clip[1][i] for i in range(3)):
                return
        walk_path = has_children and n.group
    if walk_path:
        n.tags[w['dest']] = w['stamp']
        if ready:
            out.append(idx)
        for c in n.children:
            walk(nodes, c, w, planes, frustum_matrix, out)
        return
    if not ready:
        return
    centre = [n.world[i] + (n.lmin[i] + n.lmax[i]) / 2 for i in range(3)]
    half = [(n.lmax[i] - n.lmin[i]) / 2 for i in range(3)]
    cls = box_class(planes, centre, half)
    n.classes[w['dest']] = cls
    if cls == 0:
        return
    s = size2(w['sizeref'] or frustum_matrix, centre, half) if n.sizeculled else float('inf')
    if s < MIN_SIZE[w['dest']] ** 2:
        return
    n.tags[w['dest']] = w['stamp']
    out.append(idx)


def fmt(v):
    return repr(float(v))


def tree(seed, max_nodes, path):
    rng = random.Random(seed)
    m = perspective_vp(rng)
    planes = planes_of(m)
    stamp = rng.randint(10, 1000)
    walks = []
    for k in range(2):
        clip = None
        if rng.random() < 0.5:
            c = [q(rng.uniform(-30, 30)), q(rng.uniform(0, 10)), q(rng.uniform(-30, 30))]
            e = [q(rng.uniform(5, 40)) for _ in range(3)]
            clip = ([c[i] - e[i] for i in range(3)], [c[i] + e[i] for i in range(3)])
        sizeref = perspective_vp(rng) if rng.random() < 0.3 else None
        dest = 1 if k == 0 else rng.choice([0, 2, 3, 4, 5, 6, 7, 8, 9])
        walks.append({'stamp': stamp, 'dest': dest, 'source': 1, 'clip': clip, 'sizeref': sizeref})
    nodes = make_tree(rng, rng.randint(1, max_nodes), planes, [w['clip'] for w in walks],
                      [m] + [w['sizeref'] for w in walks if w['sizeref']])
    for n in nodes:
        n.tags = [rng.choice([0, stamp, stamp - 1]) for _ in range(10)]
        n.classes = [0] * 10
    lines = []
    for w in walks:
        clip = w['clip'] or ([0, 0, 0], [0, 0, 0])
        ref = w['sizeref'] or [0] * 16
        lines.append('walk %d %d %d %d %s %d %s' % (
            w['stamp'], w['dest'], w['source'], 1 if w['clip'] else 0, ' '.join(fmt(v) for v in clip[0] + clip[1]),
            1 if w['sizeref'] else 0, ' '.join(fmt(v) for v in ref)))
    lines.append('frustum ' + ' '.join(fmt(v) for p in planes for v in p) + ' ' + ' '.join(fmt(v) for v in m))
    for n in nodes:
        lines.append('node %d %d %d %d %d %s %s %s' % (
            n.parent, n.owner, n.group, n.bounds, n.sizeculled, ' '.join(fmt(v) for v in n.t),
            ' '.join(fmt(v) for v in n.lmin + n.lmax), ' '.join(str(t) for t in n.tags)))
    for k, w in enumerate(walks):
        out = []
        walk(nodes, 0, w, planes, m, out)
        lines.append('emitted %d %s' % (k, ' '.join(str(i) for i in out)))
    for n in nodes:
        lines.append('tags %d %s' % (n.index, ' '.join(str(t) for t in n.tags)))
        lines.append('classes %d %s' % (n.index, ' '.join(str(c) for c in n.classes)))
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    if sys.argv[1] == 'tree':
        tree(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    else:
        sys.exit('unknown mode ' + sys.argv[1])
