#!/usr/bin/env python3
"""Expected values of the ground tests, written from the written rules alone: the twelve tile
shapes at rotation 0 turned by R(x, z) = (z, 1 - x), grid normals and interior heights (float32,
one operation at a time), and the packed vertex bytes of the fixture squares.

Usage: ground_expected.py OUT_INC     (or --check OUT_INC to compare with the file)"""
import math
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def fmt(x):
    x = f32(x)
    if math.isinf(x):
        return "-3.4028235e38f" if x < 0 else "3.4028235e38f"
    text = repr(x)
    if "e" not in text and "." not in text:
        text += ".0"
    return text + "f"


# ---- Tile shapes: triangles at rotation 0 as tile-local points and the layer of each ----

def fan(c, sectors):
    edges = {0: ((0, 0), (1, 0)), 1: ((1, 0), (1, 1)), 2: ((1, 1), (0, 1)), 3: ((0, 1), (0, 0))}
    return [((c, edges[k][0], edges[k][1]), layer) for k, layer in sectors]


M1_HALF, M2_HALF = (0.5, 1), (0.5, 0)
M1_CORNER, M2_CORNER = (0, 0.5), (0.5, 0)
SHAPES = {
    0: [(((0, 0), (1, 0), (0, 1)), "O"), (((1, 0), (1, 1), (0, 1)), "O")],
    1: [(((0, 0), (1, 0), (0, 1)), "A"), (((1, 0), (1, 1), (0, 1)), "B")],
    2: fan((0.5, 1), [(0, "B"), (1, "B"), (3, "A")]),
    3: fan((0.5, 1), [(0, "B"), (1, "A"), (3, "B")]),
    4: fan((0.5, 1), [(0, "A"), (1, "A"), (3, "B")]),
    5: fan((0.5, 1), [(0, "A"), (1, "B"), (3, "A")]),
    6: [((M1_HALF, (0, 1), (0, 0)), "A"), ((M1_HALF, (0, 0), M2_HALF), "A"),
        ((M1_HALF, M2_HALF, (1, 0)), "B"), ((M1_HALF, (1, 0), (1, 1)), "B")],
    9: fan((0.25, 0.75), [(0, "B"), (1, "B"), (2, "A"), (3, "A")]),
    10: fan((0.25, 0.75), [(0, "A"), (1, "A"), (2, "B"), (3, "B")]),
    11: fan((0.5, 0.5), [(0, "A"), (1, "B"), (2, "B"), (3, "B")]),
}
for shape, first, second in ((7, "A", "B"), (8, "B", "A")):
    SHAPES[shape] = [((M1_CORNER, (0, 0), M2_CORNER), first), ((M1_CORNER, (1, 1), (0, 1)), second),
                     ((M1_CORNER, M2_CORNER, (1, 1)), second), ((M2_CORNER, (1, 0), (1, 1)), second)]


def rotate(p, r):
    x, z = p
    for _ in range(r):
        x, z = z, 1 - x
    return (x, z)


def winding(tri):
    (x0, z0), (x1, z1), (x2, z2) = tri
    return (x1 - x0) * (z2 - z0) - (z1 - z0) * (x2 - x0)


def shape_cases():
    rows = []
    for shape in range(12):
        for r in range(4):
            tris = [(tuple(rotate(p, r) for p in tri), layer) for tri, layer in SHAPES[shape]]
            for tri, _ in tris:
                assert winding(tri) > 0, (shape, r, tri)
            pts = ", ".join("{%s}" % ", ".join("{%s, %s}" % (fmt(x), fmt(z)) for x, z in tri) for tri, _ in tris)
            layers = ", ".join("'%s'" % layer for _, layer in tris)
            rows.append("    {%d, %d, %d, {%s}, {%s}},\n" % (shape, r, len(tris), pts, layers))
    return rows


# ---- Grid normals and interior heights on a sloped fixture (N = 4, T = 512) ----

NORMAL_N, NORMAL_T = 4, 512


def fixture_height(gx, gz):
    return ((gx * gx * 53 + gz * 97 + gx * gz * 31) % 700) * 4 - 600


def grid_normal(heights, n, t, gx, gz):
    def h(x, z):
        if 0 <= x < len(heights) and 0 <= z < len(heights[x]) and heights[x][z] is not None:
            return heights[x][z]
        return None
    dx = dz = 0.0
    if 0 < gx <= n and h(gx - 1, gz) is not None and h(gx + 1, gz) is not None:
        dx = f32(h(gx - 1, gz) - h(gx + 1, gz))
    if 0 < gz <= n and gx >= 0 and h(gx, gz - 1) is not None and h(gx, gz + 1) is not None:
        dz = f32(h(gx, gz - 1) - h(gx, gz + 1))
    if gx in (1, n + 1):
        dx = 0.0
    if gz in (1, n + 1):
        dz = 0.0
    up = f32(2.0 * t)
    x = f32(f32(f32(dx * dx) + f32(up * up)) + f32(dz * dz))
    r = f32(1.0 / f32(math.sqrt(x)))
    xr = f32(x * r)
    length = f32(f32(xr * f32(3.0 - f32(xr * r))) / 2.0)
    return (f32(dx / length), f32(up / length), f32(dz / length))


# Interior cases: the four tiles (gx, gz), (gx+1, gz), (gx+1, gz+1), (gx, gz+1) of tile (1, 1)
# as (first height, second height, fog) or None for a missing one, and the offset (d, e).
INTERIOR_CASES = [
    ([(100, 500, 0.25), (200, 600, 0.5), (300, 700, 0.75), (400, 800, 1.0)], 0.0, 0.0),
    ([(100, 500, 0.25), (200, 600, 0.5), (300, 250, 0.75), (400, 800, 1.0)], 0.0, 0.0),
    ([(100, 50, 0.25), (200, 600, 0.5), None, (400, 800, 1.0)], 0.5, -0.5),
    ([(100, 50, 0.25), None, None, None], 1.0, 1.0),
    ([(100, 50, 0.25), (200, 600, 0.5), (300, 700, 0.75), (400, 100, 1.0)], 1.0, 0.0),
    ([(100, 500, 0.25), (200, 600, 0.5), (300, 700, 0.75), (400, 800, 1.0)], -0.5, 0.5),
]


def interior(tiles, d, e, t=NORMAL_T, gx=1, gz=1):
    d, e = f32(d), f32(e)
    w = [f32(f32(1 - d) * f32(1 - e)), f32(f32(1 + d) * f32(1 - e)), f32(f32(1 + d) * f32(1 + e)),
         f32(f32(1 - d) * f32(1 + e))]
    weighted = [tiles[i] for i in range(4) if tiles[i] is not None and w[i] > 0]
    if not weighted:
        y, fog = float(tiles[0][0]), f32(tiles[0][2])
    else:
        above = all(s > f for f, s, _ in weighted)
        sw = sh = sf = 0.0
        for i in range(4):
            if tiles[i] is None:
                continue
            first, second, fg = tiles[i]
            h = first if above else max(first, second)
            sw = f32(sw + w[i])
            sh = f32(sh + f32(w[i] * f32(h)))
            sf = f32(sf + f32(w[i] * f32(fg)))
        y, fog = f32(sh / sw), f32(sf / sw)
    tf = f32(t)
    x = f32(f32(gx * tf) + f32(f32(f32(d + 1) * tf) / 2))
    z = f32(f32(gz * tf) + f32(f32(f32(e + 1) * tf) / 2))
    return x, y, z, fog


def main():
    out = ["// Written by ground_expected.py; do not edit.\n"]
    out.append("struct ShapeCase {\n    int32_t shape, rotation, count;\n    float points[4][3][2];\n"
               "    char layers[4];\n};\n")
    out.append("constexpr ShapeCase kShapeCases[] = {\n" + "".join(shape_cases()) + "};\n")

    n, t = NORMAL_N, NORMAL_T
    heights = [[fixture_height(gx, gz) for gz in range(n + 2)] for gx in range(n + 2)]
    out.append("constexpr int32_t kNormalN = %d, kNormalT = %d;\n" % (n, t))
    out.append("constexpr int32_t kNormalHeights[%d][%d] = {%s};\n" % (n + 2, n + 2, ", ".join(
        "{%s}" % ", ".join(str(h) for h in row) for row in heights)))
    normals = [[grid_normal(heights, n, t, gx, gz) for gz in range(n + 2)] for gx in range(n + 2)]
    out.append("constexpr float kNormalExpected[%d][%d][3] = {%s};\n" % (n + 2, n + 2, ", ".join(
        "{%s}" % ", ".join("{%s}" % ", ".join(fmt(c) for c in v) for v in row) for row in normals)))

    rows = []
    for tiles, d, e in INTERIOR_CASES:
        cells = ", ".join("{%d, %d, %d, %s}" % ((0, 0, 0, "0.0f") if c is None else (1, c[0], c[1], fmt(c[2])))
                          for c in tiles)
        x, y, z, fog = interior(tiles, d, e)
        rows.append("    {{%s}, %s, %s, %s, %s, %s, %s},\n" % (cells, fmt(d), fmt(e), fmt(x), fmt(y), fmt(z), fmt(fog)))
    out.append("struct InteriorTile {\n    int32_t present, first, second;\n    float fog;\n};\n"
               "struct InteriorCase {\n    InteriorTile tiles[4];\n    float d, e, x, y, z, fog;\n};\n")
    out.append("constexpr InteriorCase kInteriorCases[] = {\n" + "".join(rows) + "};\n")
    text = "".join(out)

    if sys.argv[1] == "--check":
        with open(sys.argv[2]) as fh:
            if fh.read() != text:
                print("ground_expected.inc differs from what the script writes")
                return 1
        return 0
    with open(sys.argv[1], "w") as fh:
        fh.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
