#!/usr/bin/env python3
"""A floor lit by one shadow-casting point light with a box between them, worked out from the
geometry: the light, its range, the box, the six cube-face views the shadow lookup reads
(built from the lookup's face mapping: a direction s from the light goes to v = (sx, sy, -sz),
whose largest axis picks the face and whose other two, over it, give the face coordinates) with
their projection, the depth the box leaves toward the floor's centre, and floor points with the
light's term there.

Usage: point_light_floor_reference.py STRENGTH FACE_SIZE

Prints, one line each:
  light X Y Z RANGE
  box MINX MINY MINZ MAXX MAXY MAXZ
  face F then its row-vector view matrix (16 floats, row by row), for F = 0..5
  projection and 16 floats (depth 0 to 1, near 0.1, far the range)
  depth F I J D: the face and texel (within the face) the floor's centre looks up, and |d|^2 /
      range^2 of the box's first hit along that texel centre's direction
  point X Y Z SHADOWED EXPECTED: a floor point (y = 0), whether the box hides it from the light,
  and the term (1 - |L|^2 / range^2) * max(0, n.L/|L|) times min(1, 1 - STRENGTH) when hidden.
Points whose segment to the light passes within MARGIN of the box's faces are left out (the
filter's taps there read both sides), as are points near an edge between two faces."""
import math
import sys

LIGHT = (10.0, 100.0, -5.0)
RANGE = 400.0
BOX = ((-20.0, 40.0, -25.0), (20.0, 60.0, 15.0))
NEAR = 0.1
MARGIN = 8.0

# Per face: right, up and forward in v-space, from the lookup's face coordinates.
FACES_V = [
    ((0, 0, -1), (0, -1, 0), (1, 0, 0)),
    ((0, 0, 1), (0, -1, 0), (-1, 0, 0)),
    ((1, 0, 0), (0, 0, 1), (0, 1, 0)),
    ((1, 0, 0), (0, 0, -1), (0, -1, 0)),
    ((1, 0, 0), (0, -1, 0), (0, 0, 1)),
    ((-1, 0, 0), (0, -1, 0), (0, 0, -1)),
]


def to_world(a):
    return (a[0], a[1], -a[2])


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def face_view(face):
    r, u, f = (to_world(a) for a in FACES_V[face])
    e = LIGHT
    return [r[0], u[0], f[0], 0.0, r[1], u[1], f[1], 0.0, r[2], u[2], f[2], 0.0,
            -dot(r, e), -dot(u, e), -dot(f, e), 1.0]


def projection():
    n, f = NEAR, RANGE
    return [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, f / (f - n), 1.0, 0, 0, -n * f / (f - n), 0]


def segment_hits(p, q, lo, hi):
    """Whether the segment p..q meets the box lo..hi (slab test)."""
    t0, t1 = 0.0, 1.0
    for k in range(3):
        d = q[k] - p[k]
        if abs(d) < 1e-12:
            if p[k] < lo[k] or p[k] > hi[k]:
                return False
            continue
        a, b = (lo[k] - p[k]) / d, (hi[k] - p[k]) / d
        t0, t1 = max(t0, min(a, b)), min(t1, max(a, b))
    return t0 <= t1


def first_hit(p, d):
    """The ray parameter where p + t d enters the box."""
    t0, t1 = 0.0, 1e9
    lo, hi = BOX
    for k in range(3):
        if abs(d[k]) < 1e-12:
            continue
        a, b = (lo[k] - p[k]) / d[k], (hi[k] - p[k]) / d[k]
        t0, t1 = max(t0, min(a, b)), min(t1, max(a, b))
    return t0


def grown(m):
    lo, hi = BOX
    return tuple(c - m for c in lo), tuple(c + m for c in hi)


def face_of(s):
    v = (s[0], s[1], -s[2])
    a = [abs(c) for c in v]
    if a[0] >= a[1] and a[0] >= a[2]:
        return (1 if v[0] < 0 else 0), sorted(a)[1] / a[0]
    if a[1] >= a[2]:
        return (3 if v[1] < 0 else 2), max(a[0], a[2]) / a[1]
    return (5 if v[2] < 0 else 4), max(a[0], a[1]) / a[2]


def main():
    strength = float(sys.argv[1])
    print("light", *LIGHT, RANGE)
    print("box", *BOX[0], *BOX[1])
    for face in range(6):
        print("face", face, *face_view(face))
    print("projection", *projection())
    size = int(sys.argv[2])
    # Straight below the light the lookup reads face 3 at (v.x, -v.z) / |v.y| * 0.5 + 0.5.
    centre = (0.0, 0.0, -5.0)
    s = sub(centre, LIGHT)
    v = (s[0], s[1], -s[2])
    i = int(math.floor((v[0] / abs(v[1]) * 0.5 + 0.5) * size))
    j = int(math.floor((-v[2] / abs(v[1]) * 0.5 + 0.5) * size))
    a, b = 2.0 * (i + 0.5) / size - 1.0, 2.0 * (j + 0.5) / size - 1.0
    d = (a, -1.0, b)  # v = (a, -1, -b) back in world axes
    t = first_hit(LIGHT, d)
    hit = tuple(t * c for c in d)
    print("depth", 3, i, j, repr(dot(hit, hit) / (RANGE * RANGE)))
    lo_in, hi_in = grown(-MARGIN)
    lo_out, hi_out = grown(MARGIN)
    for z in range(-80, 81, 8):
        for x in range(-80, 81, 8):
            p = (float(x), 0.0, float(z))
            s = sub(p, LIGHT)
            face, ratio = face_of(s)
            if ratio > 0.9:
                continue  # near an edge between faces
            inside = segment_hits(p, LIGHT, lo_in, hi_in)
            touches = segment_hits(p, LIGHT, lo_out, hi_out)
            if inside != touches:
                continue
            to_light = sub(LIGHT, p)
            dist2 = dot(to_light, to_light)
            lambert = max(0.0, to_light[1] / math.sqrt(dist2))
            term = (1.0 - min(1.0, dist2 / (RANGE * RANGE))) * lambert
            if inside:
                term *= min(1.0, 1.0 - strength)
            print("point", *p, int(inside), repr(term))


if __name__ == "__main__":
    main()
