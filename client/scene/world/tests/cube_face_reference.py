#!/usr/bin/env python3
"""Expected cameras of the six faces of a cube captured around a view, worked out here without
the client's code.

A camera orientation q = (x, y, z, w) turns the camera's axes (right, up, forward = its local
x, y, z) into world directions; matrices are row vectors (p' = p M), the view matrix is the
inverse of the camera's rotation and translation, and the perspective projection is
cot(fov / 2) / aspect, cot(fov / 2), (f + n) / (f - n), 1 (z to w), -2 n f / (f - n).

Face k (cube-map directions +x, -x, +y, -y, +z, -z) uses the view's orientation composed with a
fixed turn t_k (Hamilton product q t_k: the turn applies in the view's own frame), field of view
pi / 2 and the given aspect, near and far. The turns are the square capture's table of face
orientations, each taken for the face whose direction its forward axis points along.

  matrices QX QY QZ QW PX PY PZ ASPECT NEAR FAR
      six lines "k v00 .. v33 p00 .. p33": the view and projection of face k
  looks QX QY QZ QW
      one line of six indexes: the cube-map direction (0..5 as above) that face k of a view
      with that orientation looks along in the world, -1 when none
"""
import math
import sys

S = 0.70710677
# Orientations (x, y, z, w) of the square capture's faces, in its table order.
TABLE = [(S, 0, S, 0), (-S, 0, S, -0.0), (-S, -0.0, 0, S), (-S, -0.0, 0, -S), (-1, -0.0, 0, -0.0),
         (0, 0, 1, -0.0)]
DIRECTIONS = [(1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1)]


def axes(q):
    """Right, up and forward of a camera with orientation q (normalised first)."""
    x, y, z, w = q
    n = math.sqrt(x * x + y * y + z * z + w * w)
    x, y, z, w = x / n, y / n, z / n, w / n
    right = (1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y))
    up = (2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x))
    forward = (2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y))
    return right, up, forward


def hamilton(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz)


def direction_index(v):
    for i, d in enumerate(DIRECTIONS):
        if all(abs(v[c] - d[c]) < 1e-4 for c in range(3)):
            return i
    return -1


def turns():
    out = [None] * 6
    for q in TABLE:
        out[direction_index(axes(q)[2])] = q
    assert all(t is not None for t in out)
    return out


def view_matrix(q, p):
    right, up, forward = axes(q)
    rows = (right, up, forward)
    # Inverse of a rotation with translation: the transposed rotation, then -p through it.
    m = [[rows[c][r] for c in range(3)] + [0.0] for r in range(3)]
    t = [-sum(p[r] * m[r][c] for r in range(3)) for c in range(3)]
    m.append(t + [1.0])
    return m


def projection(fov, aspect, n, f):
    c = 1.0 / math.tan(fov / 2)
    m = [[0.0] * 4 for _ in range(4)]
    m[0][0] = c / aspect
    m[1][1] = c
    m[2][2] = (f + n) / (f - n)
    m[2][3] = 1.0
    m[3][2] = -2 * n * f / (f - n)
    return m


def main():
    mode = sys.argv[1]
    q = tuple(float(v) for v in sys.argv[2:6])
    t = turns()
    if mode == 'matrices':
        p = tuple(float(v) for v in sys.argv[6:9])
        aspect, n, f = (float(v) for v in sys.argv[9:12])
        proj = projection(math.pi / 2, aspect, n, f)
        for k in range(6):
            view = view_matrix(hamilton(q, t[k]), p)
            print(k, ' '.join('%.9g' % v for row in view + proj for v in row))
    elif mode == 'looks':
        print(' '.join(str(direction_index(axes(hamilton(q, t[k]))[2])) for k in range(6)))
    else:
        raise SystemExit('unknown mode ' + mode)


if __name__ == '__main__':
    main()
