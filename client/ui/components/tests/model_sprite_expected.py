#!/usr/bin/env python3
"""Where a model component's picture lands, worked out from the placement and projection
formulas apart from the client, for the standard set's models (tools/contentpack/standard).

    model_sprite_expected.py silhouette MODEL X Y W H ZOOM PITCH YAW ROLL OFFX OFFY REFW REFH ORTHO
        the component at (X, Y) (relative to the clip rectangle) of W x H showing model file
        MODEL; prints "inside X Y" for sample points 4 px or more inside the silhouette (the
        convex hull of the projected corners of the model's box) and "outside X Y" for points
        3 px outside it, then "area A"
    model_sprite_expected.py face MODEL ZOOM PITCH YAW ROLL
        the face of the box whose centre is nearest the eye (smallest z after the placement)
        and its colour as 16-bit HSL: "face K COLOUR"
    model_sprite_expected.py target TW TH
        the quantised target size for a scaled clip size: "target W H"

Angles are 2048ths of a turn: a = 8 r, a negative a becomes 16384 - (-a mod 16384), a positive
one a & 16383; radians a x 0.0003834952, minus 6.2831855 above 8192. Row vectors: rotate about
z by roll, about y by yaw, rotate about x by pitch, then 4 zoom is added to z. The centre is
(X + W / 2 + (OFFX xs >> 9), Y + H / 2 + (OFFY ys >> 9)); xs = W 512 / REFW (512 without one),
ys likewise. Perspective: screen x = cx + xs X / Z, y = cy - ys Y / Z; orthographic: screen
x = cx + X xs / (4 zoom), y = cy - Y ys / (4 zoom).
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "tools", "contentpack", "standard"))
import models  # noqa: E402


def angle(r):
    a = 8 * r
    a = 16384 - ((-a) % 16384) if a < 0 else a & 16383
    rad = a * 0.0003834952
    return rad - 6.2831855 if a > 8192 else rad


def place(p, pitch, yaw, roll, zoom):
    x, y, z = p
    r, w, q = angle(roll), angle(yaw), angle(pitch)
    x, y = x * math.cos(r) - y * math.sin(r), x * math.sin(r) + y * math.cos(r)
    x, z = x * math.cos(w) + z * math.sin(w), -x * math.sin(w) + z * math.cos(w)
    y, z = y * math.cos(q) + z * math.sin(q), -y * math.sin(q) + z * math.cos(q)
    return x, y, z + 4 * zoom


def box(model):
    vertices = [v for part in models.MODELS[model]["parts"] for v in part["vertices"]]
    xs, ys, zs = zip(*vertices)
    return [(x, y, z) for x in (min(xs), max(xs)) for y in (min(ys), max(ys)) for z in (min(zs), max(zs))]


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


def signed_distance(h, x, y):
    """Positive inside the counter-clockwise hull: the least distance to its edges' lines."""
    best = math.inf
    for i in range(len(h)):
        (ax, ay), (bx, by) = h[i], h[(i + 1) % len(h)]
        length = math.hypot(bx - ax, by - ay)
        best = min(best, ((bx - ax) * (y - ay) - (by - ay) * (x - ax)) / length)
    return best


def silhouette(args):
    model, x, y, w, h, zoom, pitch, yaw, roll, offx, offy, refw, refh, ortho = map(int, args)
    xs = w * 512 / refw if refw > 0 else 512
    ys = h * 512 / refh if refh > 0 else 512
    cx = x + w // 2 + (int(offx * xs) >> 9)
    cy = y + h // 2 + (int(offy * ys) >> 9)
    points = []
    for p in box(model):
        X, Y, Z = place(p, pitch, yaw, roll, zoom)
        if ortho:
            points.append((cx + X * xs / (4 * zoom), cy - Y * ys / (4 * zoom)))
        else:
            points.append((cx + xs * X / Z, cy - ys * Y / Z))
    h_ = hull(points)
    # Hull in screen coordinates (y down) is clockwise on screen; flip the sign of distances so
    # that inside is positive.
    area = 0.0
    for i in range(len(h_)):
        (ax, ay), (bx, by) = h_[i], h_[(i + 1) % len(h_)]
        area += ax * by - bx * ay
    sign = 1 if area > 0 else -1
    lo_x, hi_x = int(min(p[0] for p in h_)) - 6, int(max(p[0] for p in h_)) + 6
    lo_y, hi_y = int(min(p[1] for p in h_)) - 6, int(max(p[1] for p in h_)) + 6
    for py in range(lo_y, hi_y + 1, 3):
        for px in range(lo_x, hi_x + 1, 3):
            d = sign * signed_distance(h_, px + 0.5, py + 0.5)
            if d >= 4:
                print(f"inside {px} {py}")
            elif -4 <= d <= -3:
                print(f"outside {px} {py}")
    print(f"area {abs(area) / 2:.1f}")


def face(args):
    model, zoom, pitch, yaw, roll = map(int, args)
    part = models.MODELS[model]["parts"][0]
    vertices, triangles, colours = part["vertices"], part["lists"][0], part["colours"]
    best = None
    for k in range(len(triangles) // 6):
        corners = {triangles[6 * k + i] for i in range(6)}
        centre = [sum(vertices[c][axis] for c in corners) / len(corners) for axis in range(3)]
        z = place(centre, pitch, yaw, roll, zoom)[2]
        if best is None or z < best[0]:
            best = (z, k, colours[2 * k])
    print(f"face {best[1]} {best[2]}")


def target(args):
    tw, th = map(int, args)
    if tw <= 512 and th <= 512:
        w = h = 512
    elif tw <= 1024 and th <= 1024:
        w = h = 1024
    else:
        w, h = (1 << max(0, (v - 1).bit_length()) for v in (tw, th))
    print(f"target {w} {h}")


def main(argv):
    if argv and argv[0] == "silhouette" and len(argv) == 15:
        silhouette(argv[1:])
    elif argv and argv[0] == "face" and len(argv) == 6:
        face(argv[1:])
    elif argv and argv[0] == "target" and len(argv) == 3:
        target(argv[1:])
    else:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
