#!/usr/bin/env python3
"""Level 0's tile water, from the ground vertices and the level's grids.

    ground_water_reference.py IN.txt OUT.txt

IN: "top R C H" lines (66 x 66 top heights), "water R C PRESENT RRGGBBAA" lines (layer 3 of each
cell), "area X Z SIZEX SIZEZ QX QY QZ QW U V" lines (flow areas: a water body's centre, sizes and
rotation, square-local) and "vertex X Y Z R G B A" lines (the kept ground vertices, three per
triangle, x and z square-centred).

OUT: "water X SURFACE Z DEPTH R G B A U V" per water vertex, then "ground X Y Z R G B A" per ground
vertex after the cut, then "bounds" with the six bounds.
"""
import sys
import math

SIDE = 66
OFFSET = 16383
CELL = 512


def in_rect(area, x, z):
    """Inside the rotated rectangle: the angles between the directions to consecutive corners sum
    to at least 0.99 of a full turn."""
    px, pz, sx, sz, qx, qy, qz, qw = area[:8]
    # The x-z columns of the rotation of the unit quaternion.
    r00, r02 = 1 - 2 * (qy * qy + qz * qz), 2 * (qx * qz + qy * qw)
    r20, r22 = 2 * (qx * qz - qy * qw), 1 - 2 * (qx * qx + qy * qy)
    dirs = []
    for cx, cz in ((-sx / 2, -sz / 2), (sx / 2, -sz / 2), (sx / 2, sz / 2), (-sx / 2, sz / 2)):
        wx, wz = px + r00 * cx + r02 * cz - x, pz + r20 * cx + r22 * cz - z
        n = math.hypot(wx, wz)
        dirs.append((wx / n, wz / n))
    total = 0.0
    for i in range(4):
        a, b = dirs[i], dirs[(i + 1) % 4]
        total += math.acos(max(-1.0, min(1.0, a[0] * b[0] + a[1] * b[1])))
    return total >= 0.99 * 2 * math.pi


def main(argv):
    top = [[0] * SIDE for _ in range(SIDE)]
    water = [[(0, 0)] * SIDE for _ in range(SIDE)]
    areas, verts = [], []
    with open(argv[0]) as fh:
        for line in fh:
            w = line.split()
            if not w:
                continue
            if w[0] == "top":
                top[int(w[1])][int(w[2])] = int(w[3])
            elif w[0] == "water":
                water[int(w[1])][int(w[2])] = (int(w[3]), int(w[4], 16))
            elif w[0] == "area":
                areas.append([float(v) for v in w[1:]])
            elif w[0] == "vertex":
                verts.append([int(v) for v in w[1:]])

    def index(local):
        return min(max(local // CELL + 1, 0), SIDE - 1)

    def surface(lx, lz):
        r, c = index(lx), index(lz)
        r1, c1 = min(r + 1, SIDE - 1), min(c + 1, SIDE - 1)
        fx, fz = lx & (CELL - 1), lz & (CELL - 1)
        a = (top[r][c] * (CELL - fx) + top[r1][c] * fx) >> 9
        b = (top[r][c1] * (CELL - fx) + top[r1][c1] * fx) >> 9
        return (a * (CELL - fz) + b * fz) >> 9

    out, bounds = [], [[3.4028235e38] * 3, [-3.4028235e38] * 3]
    for first in range(0, len(verts) - 2, 3):
        x0, y0, z0 = verts[first][:3]
        lx, lz = x0 + OFFSET, z0 + OFFSET
        present, colour = water[index(lx)][index(lz)]
        if not present or y0 >= surface(lx, lz):
            continue
        linear = [int((((colour >> s) & 255) / 255.0) ** 2.2 * 255.0) for s in (24, 16, 8)]
        for v in verts[first:first + 3]:
            x, y, z = v[:3]
            vx, vz = x + OFFSET, z + OFFSET
            s = surface(vx, vz)
            depth = s - y
            if depth > 0:
                v[6] = min(depth // 2, 127)
                for i in range(3):
                    factor = min(1.0, 4096.0 / depth * (linear[i] / 255.0))
                    v[3 + i] = int(v[3 + i] * factor)
            else:
                v[6] = 0
            fu = fv = 0.0
            if 512 <= vx < 32768 and 512 <= vz < 32768:
                hits = [a for a in areas if (a[8] != 0 or a[9] != 0) and in_rect(a, vx, vz)]
                if hits:
                    fu = sum(a[8] for a in hits) / len(hits)
                    fv = sum(a[9] for a in hits) / len(hits)
            out.append("water %d %d %d %d %d %d %d %d %d %d" % (x, s, z, depth, linear[0], linear[1], linear[2],
                                                                 colour & 255, int(fu * 2047), int(fv * 2047)))
            for i, value in enumerate((x, s, z)):
                bounds[0][i] = min(bounds[0][i], value)
                bounds[1][i] = max(bounds[1][i], value)
    for v in verts:
        out.append("ground %d %d %d %d %d %d %d" % tuple(v))
    out.append("bounds %g %g %g %g %g %g" % tuple(bounds[0] + bounds[1]))
    with open(argv[1], "w") as fh:
        fh.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
