#!/usr/bin/env python3
"""Placement of scenery objects, worked from the placement formulas and the shape transform.

Writes one line per case:
  anim firstDraw secondDraw chosen
for the ambient animation choice over the two lists below, and
  place shape rotation decorOffset orientIndex  x y z  qx qy qz qw  sizeX sizeZ
for a loc of size 2 x 3 tiles, model offset (10, 20, 30), placed on tile (70, 75) of a cell whose
origin is tile (64, 64), translation (3, 4, 5), scale (2, 1, 0.5), over the ground
h(x, z) = 100 + x // 8 + z // 16 (world units). A wall decoration's offset is scaled by the
placement's scale; the definition's own model scale (1.5, 1, 0.5) and its build offset go into
its model and take no part in the placement."""
import math
import sys

SIZE = (2, 3)
SCALE = (2.0, 1.0, 0.5)
MODEL_OFFSET = (10.0, 20.0, 30.0)
TILE = (70, 75)
CELL = (6, 11)
TRANSLATION = (3.0, 4.0, 5.0)
ORIENTATIONS = [(0.0, 0.0, 0.0, 1.0), (0.0, math.sin(0.125), 0.0, math.cos(0.125))]


def ground(x, z):
    return 100 + x // 8 + z // 16


def extents(rotation):
    odd = (rotation & ~2) != 0
    return (SIZE[1], SIZE[0]) if odd else SIZE


def footprint_height(rotation):
    ex, ez = extents(rotation)
    cx, cz = TILE[0] + ex * 0.5, TILE[1] + ez * 0.5
    corners = [(math.floor(cx), math.floor(cz)), (math.ceil(cx), math.floor(cz)),
               (math.ceil(cx), math.ceil(cz)), (math.floor(cx), math.ceil(cz))]
    heights = [ground(x * 512, z * 512) for x, z in corners]
    return sum(heights) // len(heights)


def shape_transform(shape, rotation, offset):
    angle = rotation * 1.5707964
    x = z = 0
    if shape == 5:
        d = 65 if offset == 0 else offset + 1
        t1, t2 = (1, 0, -1, 0), (0, -1, 0, 1)
        x = math.trunc(t1[rotation] * d * SCALE[0])
        z = math.trunc(t2[rotation] * d * SCALE[2])
    if shape == 11:
        angle += 0.7853982
    return angle, x, z


def qmul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz)


def place(shape, rotation, offset, q):
    yaw, dx, dz = shape_transform(shape, rotation, offset)
    qx, qy, qz, qw = q
    m00 = 1 - 2 * (qy * qy + qz * qz)
    m02 = 2 * (qx * qz + qy * qw)
    m10 = 2 * (qx * qy + qz * qw)
    m12 = 2 * (qy * qz - qx * qw)
    m20 = 2 * (qx * qz - qy * qw)
    m22 = 1 - 2 * (qx * qx + qy * qy)
    ex, ez = extents(rotation)
    h = footprint_height(rotation)
    x = m00 * dx + m02 * dz + CELL[0] * 512 + ex * 256 + MODEL_OFFSET[0] + TRANSLATION[0]
    y = m10 * dx + m12 * dz + h + MODEL_OFFSET[1] + TRANSLATION[1]
    z = m20 * dx + m22 * dz + CELL[1] * 512 + ez * 256 + MODEL_OFFSET[2] + TRANSLATION[2]
    yq = (0.0, math.sin(yaw / 2), 0.0, math.cos(yaw / 2))
    return (x, y, z), qmul(q, yq), (ex, ez)


ACTIVE_ANIMATIONS = [(10, 100), (11, 200), (-1, 100), (12, 300)]
BASE_ANIMATIONS = [(30, 50), (31, 20000)]
DRAWS = [0, 3000000, 7000000, 12000000, 19000000, 2147483647]


def weighted(entries, draw):
    """The weighted choice: one entry is the choice, else walk the weights down from the draw."""
    if not entries:
        return -1, False
    if len(entries) == 1:
        return entries[0][0], False
    r = draw * 65535 // 2 ** 31
    for animation, weight in entries:
        if weight >= r:
            return animation, True
        r -= weight
    return -1, True


def ambient(first, second):
    """The active type's choice, else the base type's, each drawing its own value."""
    chosen, _ = weighted(ACTIVE_ANIMATIONS, first)
    if chosen != -1:
        return chosen
    chosen, _ = weighted(BASE_ANIMATIONS, second)
    return chosen


def main():
    lines = []
    for first in DRAWS:
        for second in DRAWS:
            lines.append("anim %d %d %d" % (first, second, ambient(first, second)))
    for shape in (0, 5, 10, 11, 22):
        offsets = (0, 7) if shape == 5 else (-1,)
        for rotation in range(4):
            for offset in offsets:
                for oi, q in enumerate(ORIENTATIONS):
                    pos, rot, ext = place(shape, rotation, offset, q)
                    lines.append("place " + " ".join(str(v) for v in (shape, rotation, offset, oi)) + " " +
                                 " ".join("%.6f" % v for v in pos + rot) + " %d %d" % ext)
    with open(sys.argv[1], "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
