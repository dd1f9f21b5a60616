#!/usr/bin/env python3
"""Expected values of the model merge tests, computed here from the merge and face-order rules.

Prints "key value" lines; list values are comma-joined.

Fixtures (the C++ tests build the same ones):
- part: four groups A, B, C, D with priorities 5, 2, 5, 2 and tile positions 3, 7, 7, 7; A and D
  hold two triangles over four vertices, B and C one triangle over three. Level 0 lists each
  group's triangles in order, level 1 the same triangles with the first two corners swapped.
  Vertex v has texture byte 0 = v and position x = v, bone id BONES[v]. Triangle t has colour
  100 + t and alpha 10 + t.
- piece: four groups with priorities 5, 2, 5, 1, one quad (four vertices, six indices) each,
  plus one vertex after them that no group covers. Vertex v has u = v and bone id v % 3; quad q
  has colour 200 + q and alpha 20 + q.
- seam hashes of a few positions.
"""
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def trunc64(x):
    if x != x:
        return 0
    if x >= 2.0 ** 63:
        return 2 ** 63 - 1
    if x <= -(2.0 ** 63):
        return -(2 ** 63)
    return int(x)


def seam_hash(x, y, z):
    hx = trunc64(f32(f32(x) * f32(73856096.0)))
    hy = trunc64(f32(f32(y) * f32(19349652.0)))
    hz = trunc64(f32(f32(z) * f32(83492792.0)))
    return (hx ^ hy ^ hz) & 0xFFFFFFFFFFFFFFFF


def out(key, values):
    if isinstance(values, (list, tuple)):
        values = ','.join(str(v) for v in values) if values else '-'
    print(f'{key} {values}')


# ---- part face order ----
PRIORITIES = [5, 2, 5, 2]
TILES = [3, 7, 7, 7]
TRIANGLES = [2, 1, 1, 2]
VERTS = [4, 3, 3, 4]
BONES = [1, 1, 2, 2, 3, 3, 3, 0, 0, 0, 1, 1, 4, 4]


def part_fixture():
    groups, lod0, lod1 = [], [], []
    v0 = i0 = 0
    for g in range(4):
        tris = []
        if TRIANGLES[g] == 1:
            tris = [(v0, v0 + 1, v0 + 2)]
        else:
            tris = [(v0, v0 + 1, v0 + 2), (v0, v0 + 2, v0 + 3)]
        for a, b, c in tris:
            lod0 += [a, b, c]
            lod1 += [b, a, c]
        n = 3 * len(tris)
        groups.append(dict(priority=PRIORITIES[g], tile=TILES[g], lod=(i0, i0 + n), verts=(v0, v0 + VERTS[g])))
        i0 += n
        v0 += VERTS[g]
    return groups, lod0, lod1, v0


def part_sort():
    groups, lod0, lod1, nverts = part_fixture()
    colours = [100 + t for t in range(len(lod0) // 3)]
    alphas = [10 + t for t in range(len(lod0) // 3)]
    verts = list(range(nverts))
    order = sorted(range(4), key=lambda g: groups[g]['priority'])  # stable
    out('part order', ''.join('ABCD'[g] for g in order))
    new0, new1, ncol, nalp, nvert, packed = [], [], [], [], [], []
    it = vt = 0
    for g in order:
        s, e = groups[g]['lod']
        vs, ve = groups[g]['verts']
        delta = vt - vs
        new0 += [(i + delta) & 0xFFFF for i in lod0[s:e]]
        new1 += [(i + delta) & 0xFFFF for i in lod1[s:e]]
        ncol += colours[s // 3:e // 3]
        nalp += alphas[s // 3:e // 3]
        nvert += verts[vs:ve]
        packed.append((it, it + e - s, vt, vt + ve - vs))
        it += e - s
        vt += ve - vs
    out('part lod0', new0)
    out('part lod1', new1)
    out('part colours', ncol)
    out('part alphas', nalp)
    out('part vertices', nvert)
    out('part groups', [x for p in packed for x in p])
    bones = [BONES[v] for v in nvert]
    groups_out = []
    for b in sorted(set(bones)):
        groups_out.append(f'{b}:' + ':'.join(str(j) for j, x in enumerate(bones) if x == b))
    out('part bonegroups', groups_out)
    runs = []
    for n, g in enumerate(order):
        t = groups[g]['tile']
        s, e = packed[n][0], packed[n][1]
        if runs and runs[-1][0] == t:
            runs[-1][2] = e
        else:
            runs.append([t, s, e])
    out('part runs', [f'{t}:{s}:{e}' for t, s, e in runs])


# ---- piece face order ----
PIECE_PRIORITIES = [5, 2, 5, 1]


def piece_sort():
    indices, groups = [], []
    for q in range(4):
        v = 4 * q
        indices += [v, v + 1, v + 2, v, v + 2, v + 3]
        groups.append(dict(priority=PIECE_PRIORITIES[q], lod=(6 * q, 6 * q + 6), verts=(v, v + 4)))
    verts = list(range(17))  # vertex 16: covered by no group
    colours = [200 + q for q in range(4)]
    alphas = [20 + q for q in range(4)]
    order = sorted(range(4), key=lambda g: groups[g]['priority'])
    out('piece priorities', [groups[g]['priority'] for g in order])
    ni, nc, na, nv = [], [], [], []
    vt = 0
    for g in order:
        s, e = groups[g]['lod']
        vs, ve = groups[g]['verts']
        ni += [(i + vt - vs) & 0xFFFF for i in indices[s:e]]
        nc += colours[s // 6:e // 6]
        na += alphas[s // 6:e // 6]
        nv += verts[vs:ve]
        vt += ve - vs
    out('piece indices', ni)
    out('piece colours', nc)
    out('piece alphas', na)
    out('piece vertices', nv)
    bones = [v % 3 for v in nv]
    out('piece bonegroups', [f'{b}:' + ':'.join(str(j) for j, x in enumerate(bones) if x == b) for b in sorted(set(bones))])


def hashes():
    for x, y, z in [(1.0, 2.0, 3.0), (-0.5, 1000.25, 7.0), (1e20, -1e20, 0.0), (3.0, 0.0, -2.5)]:
        out(f'hash {x!r} {y!r} {z!r}', seam_hash(x, y, z))


part_sort()
piece_sort()
hashes()
