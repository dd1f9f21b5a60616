#!/usr/bin/env python3
"""Expected coverage of an item icon drawn from the standard content's box objects.

    object_sprite_expected.py OBJECT OUTLINE [SHADOW]

OBJECT is a standard object id (tools/contentpack/standard/content.py), OUTLINE the outline mode.
With SHADOW 1 the icon went through the post-processing chain, whose shadow stage fills every
clear pixel whose upper-left neighbour is covered: the shape is the silhouette and its copy one
pixel right and one down.
The object's record gives its model, 2-D zoom, angles and offsets; a note (opcodes 97 and 98)
takes those of its template and is drawn under its link, which is drawn over it at 1.5 times
the zoom. Every model is the box of models.py, whose bounding box is the box itself.

The icon's view of a point (row vectors): rotate about z, about y, translate by (4 offset x,
-maxY / 2 - 4 offset y, 4 offset y), rotate about x, add 4 zoom to z; angles are r 2048ths of a
turn (e = 8 r mod 16384, e x 2 pi / 16384, minus 2 pi above 8192). The zoom is truncated to
zoom x 1.08 for outline modes 2 and 3. Inside the 36 x 32 viewport at (1, 1) of the 38 x 34
target a point lands at 16 + 512 x / z across and 16 + 512 y / z up; the sprite is the target's
36 x 32 pixels at (0, 0), row 0 the bottom.

Prints 32 lines, the bottom row first, of 36 characters: I for a pixel whose centre is 2 px or
more inside the silhouette (the convex hull of the projected box corners), O for 2 px or more
outside, - between; then "area A", the silhouette's area in pixels.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "tools", "contentpack", "standard"))
import content  # noqa: E402
import models  # noqa: E402

WIDTH, HEIGHT = 36, 32


def fields(object_id):
    """The opcode map of the object's record (opcode -> value list)."""
    for g in content.OBJS:
        for index, f in enumerate(g["files"]):
            if (g["id"] << 8 | f.get("id", index)) == object_id:
                return {op[0]: op[1:] for op in f["value"]}
    raise SystemExit("no object %d" % object_id)


def icon_of(object_id):
    f = fields(object_id)
    return {"model": f[1][0], "zoom": f.get(4, [2000])[0], "ax": f.get(5, [0])[0], "ay": f.get(6, [0])[0],
            "az": 0, "ox": f.get(7, [0])[0], "oy": f.get(8, [0])[0]}


def angle(r):
    e = (8 * r) % 16384
    a = e * 2 * math.pi / 16384
    return a - 2 * math.pi if e > 8192 else a


def project(icon, zoom):
    vertices = models.MODELS[icon["model"]]["parts"][0]["vertices"]
    xs, ys, zs = zip(*vertices)
    max_y = max(ys)
    az, ay, ax = angle(icon["az"]), angle(icon["ay"]), angle(icon["ax"])
    points = []
    for cx in (min(xs), max(xs)):
        for cy in (min(ys), max(ys)):
            for cz in (min(zs), max(zs)):
                x, y, z = cx, cy, cz
                x, y = x * math.cos(az) - y * math.sin(az), x * math.sin(az) + y * math.cos(az)
                x, z = x * math.cos(ay) + z * math.sin(ay), -x * math.sin(ay) + z * math.cos(ay)
                x, y, z = x + 4 * icon["ox"], y - max_y / 2 - 4 * icon["oy"], z + 4 * icon["oy"]
                y, z = y * math.cos(ax) + z * math.sin(ax), -y * math.sin(ax) + z * math.cos(ax)
                z += 4 * zoom
                points.append((1 + 16 + 512 * x / z, 1 + 16 + 512 * y / z))
    return hull(points)


def hull(points):
    pts = sorted(set(points))

    def cross(o, a, b):
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])
    lower, upper = [], []
    for p in pts:
        while len(lower) >= 2 and cross(lower[-2], lower[-1], p) <= 0:
            lower.pop()
        lower.append(p)
    for p in reversed(pts):
        while len(upper) >= 2 and cross(upper[-2], upper[-1], p) <= 0:
            upper.pop()
        upper.append(p)
    return lower[:-1] + upper[:-1]


def signed_distance(poly, p):
    """Positive inside (counter-clockwise hull), the distance to the nearest edge."""
    inside = True
    best = float("inf")
    for i in range(len(poly)):
        a, b = poly[i], poly[(i + 1) % len(poly)]
        ex, ey = b[0] - a[0], b[1] - a[1]
        if ex * (p[1] - a[1]) - ey * (p[0] - a[0]) < 0:
            inside = False
        t = max(0.0, min(1.0, ((p[0] - a[0]) * ex + (p[1] - a[1]) * ey) / (ex * ex + ey * ey)))
        best = min(best, math.hypot(p[0] - a[0] - t * ex, p[1] - a[1] - t * ey))
    return best if inside else -best


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    object_id, outline = int(argv[0]), int(argv[1])
    shadow = len(argv) == 3 and argv[2] == "1"
    f = fields(object_id)
    shapes = []
    if 97 in f and 98 in f:
        sheet = icon_of(f[98][0])
        link = icon_of(f[97][0])
        shapes.append(project(sheet, int(sheet["zoom"] * 1.08) if outline >= 2 else sheet["zoom"]))
        shapes.append(project(link, int(link["zoom"] * 1.5)))
    else:
        icon = icon_of(object_id)
        shapes.append(project(icon, int(icon["zoom"] * 1.08) if outline >= 2 else icon["zoom"]))

    def distance(p):
        d = max(signed_distance(s, p) for s in shapes)
        if shadow:
            d = max(d, max(signed_distance(s, (p[0] - 1, p[1] + 1)) for s in shapes))
        return d

    for row in range(HEIGHT):
        line = ""
        for column in range(WIDTH):
            d = distance((column + 0.5, row + 0.5))
            line += "I" if d >= 2 else "O" if d <= -2 else "-"
        print(line)
    # The union's area, from 8 x 8 samples a pixel.
    samples = sum(1 for row in range(HEIGHT * 8) for column in range(WIDTH * 8)
                  if distance(((column + 0.5) / 8, (row + 0.5) / 8)) > 0)
    print("area %.3f" % (samples / 64))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
