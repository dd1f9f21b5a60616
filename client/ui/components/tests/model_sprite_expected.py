#!/usr/bin/env python3
"""Where a model component's picture lands, worked out from the placement and projection
formulas apart from the client, for the standard set's models (tools/contentpack/standard).

    model_sprite_expected.py silhouette MODEL X Y W H ZOOM PITCH YAW ROLL OFFX OFFY REFW REFH ORTHO
        the component at (X, Y) (relative to the clip rectangle) of W x H showing model file
        MODEL (a standard one or a world one: a player's body or head built from one kit part
        of that model has its shape); prints "inside X Y" for sample points 4 px or more inside the silhouette (the
        convex hull of the projected corners of the model's box) and "outside X Y" for points
        3 px outside it, then "area A"
    model_sprite_expected.py face MODEL ZOOM PITCH YAW ROLL [VIEWX VIEWY]
        the face of the box whose centre is nearest the eye (smallest z after the placement,
        with the view offsets of a model file, whose half height is 0) and its colour as 16-bit
        HSL: "face K COLOUR"; then "colours C0 C1 ..." the model's face colours in face order
    model_sprite_expected.py facepoints MODEL X Y W H ZOOM PITCH YAW ROLL VIEWX VIEWY [FIND:REPLACE...]
        for the component at (X, Y) of W x H (no reference size, no offsets) showing model file
        MODEL (its colours replaced by the pairs given): the face nearest the eye, then
        "point SX SY HUE" at five points across its middle (its centre and the points a quarter
        of the way in from the middles of its edges): the screen pixel and the hue of the colour
        drawn there. A vertex takes the colour of the last triangle naming it;
        a point's colour is the vertex colours of its triangle mixed by its barycentric weights
        in the table's bytes, then raised to the power 2.2 (the gamma-corrected inputs)
    model_sprite_expected.py hues COLOUR...
        "hue COLOUR DEGREES" for each 16-bit HSL colour: the hue of its colour table entry
    model_sprite_expected.py target TW TH
        the quantised target size for a scaled clip size: "target W H"
    model_sprite_expected.py display V...
        "display V OUT" for each 8-bit channel value V of the sprite's render: the value after
        the sprite look's composite (no bloom, no tone mapping: clamped, then to display gamma
        as the square root), stored as 8 bits

Angles are 2048ths of a turn: a = 8 r, a negative a becomes 16384 - (-a mod 16384), a positive
one a & 16383; radians a x 0.0003834952, minus 6.2831855 above 8192. Row vectors: rotate about
z by roll, about y by yaw, move by (4 VIEWX, -4 VIEWY, 4 VIEWY), rotate about x by pitch, then
4 zoom is added to z. A colour table entry: hue h / 64 + 1 / 128 of a turn, saturation
s / 8 + 1 / 16, lightness l / 128 (h, s, l the colour's 6, 3 and 7 bit fields), each channel
raised to the power 0.7. The centre is
(X + W / 2 + (OFFX xs >> 9), Y + H / 2 + (OFFY ys >> 9)); xs = W 512 / REFW (512 without one),
ys likewise. Perspective: screen x = cx + xs X / Z, y = cy - ys Y / Z; orthographic: screen
x = cx + X xs / (4 zoom), y = cy - Y ys / (4 zoom).
"""
import colorsys
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "tools", "contentpack", "standard"))
import models  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "tools", "contentpack", "world"))
import world  # noqa: E402


def angle(r):
    a = 8 * r
    a = 16384 - ((-a) % 16384) if a < 0 else a & 16383
    rad = a * 0.0003834952
    return rad - 6.2831855 if a > 8192 else rad


def place(p, pitch, yaw, roll, zoom, view=(0, 0)):
    x, y, z = p
    r, w, q = angle(roll), angle(yaw), angle(pitch)
    x, y = x * math.cos(r) - y * math.sin(r), x * math.sin(r) + y * math.cos(r)
    x, z = x * math.cos(w) + z * math.sin(w), -x * math.sin(w) + z * math.cos(w)
    x, y, z = x + 4 * view[0], y - 4 * view[1], z + 4 * view[1]
    y, z = y * math.cos(q) + z * math.sin(q), -y * math.sin(q) + z * math.cos(q)
    return x, y, z + 4 * zoom


def model_file(model):
    """A standard model file, or one of the world's (the player box, 112, among them)."""
    return models.MODELS[model] if model in models.MODELS else world.WORLD_MODELS[model]


def box(model):
    vertices = [v for part in model_file(model)["parts"] for v in part["vertices"]]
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
    model, zoom, pitch, yaw, roll = map(int, args[:5])
    view = tuple(map(int, args[5:7])) if len(args) == 7 else (0, 0)
    part = models.MODELS[model]["parts"][0]
    vertices, triangles, colours = part["vertices"], part["lists"][0], part["colours"]
    best = None
    faces = len(triangles) // 6
    for k in range(faces):
        corners = {triangles[6 * k + i] for i in range(6)}
        centre = [sum(vertices[c][axis] for c in corners) / len(corners) for axis in range(3)]
        z = place(centre, pitch, yaw, roll, zoom, view)[2]
        if best is None or z < best[0]:
            best = (z, k, colours[2 * k])
    print(f"face {best[1]} {best[2]}")
    print("colours " + " ".join(str(colours[2 * k]) for k in range(faces)))


def table_entry(hsl):
    """The colour table's (red, green, blue) in 0..1 for a 16-bit HSL colour."""
    h = (hsl >> 10 & 63) / 64 + 1 / 128
    s = (hsl >> 7 & 7) / 8 + 1 / 16
    lightness = (hsl & 127) / 128
    q = lightness * (1 + s) if lightness < 0.5 else lightness + s - lightness * s
    p = 2 * lightness - q

    def channel(t):
        t = t + 1 if t < 0 else t - 1 if t > 1 else t
        if 6 * t < 1:
            c = p + (q - p) * 6 * t
        elif 2 * t < 1:
            c = q
        elif 3 * t < 2:
            c = p + (q - p) * (2 / 3 - t) * 6
        else:
            c = p
        return c ** 0.7 if c > 0 else 0.0
    return channel(h + 1 / 3), channel(h), channel(h - 1 / 3)


def vertex_colours(part, pairs):
    colours = [pairs.get(c, c) for c in part["colours"]]
    triangles = part["lists"][0]
    vertex = {}
    for i, v in enumerate(triangles):
        vertex[v] = colours[i // 3]
    return vertex


def facepoints(args):
    model, x, y, w, h, zoom, pitch, yaw, roll, vx, vy = map(int, args[:11])
    pairs = dict(tuple(int(v, 0) for v in a.split(":")) for a in args[11:])
    part = models.MODELS[model]["parts"][0]
    vertices, triangles = part["vertices"], part["lists"][0]
    colour_of = vertex_colours(part, pairs)
    best = None
    for k in range(len(triangles) // 6):
        a, b, c, _, _, d = triangles[6 * k:6 * k + 6]
        centre = [sum(vertices[i][axis] for i in (a, b, c, d)) / 4 for axis in range(3)]
        z = place(centre, pitch, yaw, roll, zoom, (vx, vy))[2]
        if best is None or z < best[0]:
            best = (z, k, (a, b, c, d))
    _, k, (a, b, c, d) = best
    print(f"face {k}")
    cx, cy = x + w // 2, y + h // 2
    for u, v in ((0.25, 0.5), (0.5, 0.5), (0.75, 0.5), (0.5, 0.25), (0.5, 0.75)):
        # P = a + u (b - a) + v (d - a): triangle (a, b, c) where u >= v, else (a, c, d).
        weights = {a: 1 - u, b: u - v, c: v} if u >= v else {a: 1 - v, d: v - u, c: u}
        point = [vertices[a][i] + u * (vertices[b][i] - vertices[a][i]) + v * (vertices[d][i] - vertices[a][i])
                 for i in range(3)]
        X, Y, Z = place(point, pitch, yaw, roll, zoom, (vx, vy))
        rgb = [sum(wt * table_entry(colour_of[i])[ch] for i, wt in weights.items()) ** 2.2 for ch in range(3)]
        hue = colorsys.rgb_to_hsv(*rgb)[0] * 360
        print(f"point {round(cx + 512 * X / Z)} {round(cy - 512 * Y / Z)} {hue:.2f}")


def hues(args):
    for c in map(int, args):
        r, g, b = table_entry(c)
        h, _, _ = colorsys.rgb_to_hsv(r, g, b)
        print(f"hue {c} {360 * h:.2f}")


def target(args):
    tw, th = map(int, args)
    if tw <= 512 and th <= 512:
        w = h = 512
    elif tw <= 1024 and th <= 1024:
        w = h = 1024
    else:
        w, h = (1 << max(0, (v - 1).bit_length()) for v in (tw, th))
    print(f"target {w} {h}")


def display(args):
    for v in map(int, args):
        print(f"display {v} {int(round(255 * math.sqrt(min(max(v / 255, 0.0), 1.0))))}")


def main(argv):
    if argv and argv[0] == "silhouette" and len(argv) == 15:
        silhouette(argv[1:])
    elif argv and argv[0] == "face" and len(argv) in (6, 8):
        face(argv[1:])
    elif argv and argv[0] == "facepoints" and len(argv) >= 12:
        facepoints(argv[1:])
    elif argv and argv[0] == "hues" and len(argv) > 1:
        hues(argv[1:])
    elif argv and argv[0] == "target" and len(argv) == 3:
        target(argv[1:])
    elif argv and argv[0] == "display" and len(argv) > 1:
        display(argv[1:])
    else:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
