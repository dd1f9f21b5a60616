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
        (a model file's colours as shown: lightness scaled by 64 / 128, here and below)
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
    model_sprite_expected.py shade MODEL ZOOM PITCH YAW ROLL LX LY LZ AMBIENT SUN [COLOUR:RGB...]
        the component at (64, 64) of 128 x 128 in a 256 x 256 clip (no reference size, no
        offsets) showing model file MODEL under a white light of the ambient and sun intensities
        whose sunlight travels along (LX, LY, LZ) (the sunlight block's direction; the lighting
        takes L, towards the sun, as its negation, normalised): "pixel PX PY R G B R2 G2 B2" for
        pixels on the faces that look at the eye, each 3 px or more inside its face's outline,
        with the bounds of the value (0..255, clamped) drawn there. Each fragment is lit on its
        own from the vertex colours (the table's byte over 255, squared: the gamma-corrected
        inputs) and the normals (turned with the model) mixed by the barycentric weights of the
        point the pixel's centre sees: colour times AMBIENT + SUN max(0, dot(n, L)) for R G B,
        and with the largest specular term the sun adds, SUN 0.25 max(0, dot(n, L)), for
        R2 G2 B2 (the two equal where the sun does not reach the face). The
        colour table draws its brightness exponent at random when it is built, so the caller
        may give the entries (0xRRGGBB) its table holds for the model's colours; others take the
        exponent 0.7
    model_sprite_expected.py region MODEL ZOOM PITCH YAW ROLL MODE
        the area of the 256 x 256 render of the same component that goes through the
        post-processing chain, for MODE "box" (the model's box), "grown" (the box grown by half
        its size on every side, while a sequence plays) or "whole" (the whole render, with
        particle emitters): the box's corners projected, their extent floored and ceiled, grown
        by 8 px, cut to the render, in pixels from its bottom-left corner: "region X Y W H"; then
        the copy target the chain reads, each side the least power of two of 16 or more that
        holds the region's: "copy W H"
    model_sprite_expected.py target TW TH
        the quantised target size for a scaled clip size: "target W H"
    model_sprite_expected.py blend DR DG DB DA R:G:B:A...
        the interface's alpha blend of each 8-bit texel R:G:B:A (the quad's white tint leaves it
        as it is) over the pixel DR DG DB DA: colour src * a + dst * (1 - a), alpha
        src + dst * (1 - a), a = A / 255, rounded: "blend R:G:B:A OR OG OB OA"
    model_sprite_expected.py crease ZOOM PITCH YAW
        the component at (64, 64) of 128 x 128 in a 256 x 256 clip (no reference size, no
        offsets, perspective) showing the box model (100) standing on the plate of the grid model
        (101, y = 0, x 0..240, z 0..160): "crease X Y" for screen pixels on the plate 4 units in
        front of the box's +z wall (x 12..52, the part of the wall's foot the plate reaches),
        "open X Y" for plate pixels 70 units or more from both walls that meet the plate, and
        "background X Y" for pixels of the clip 8 px or more outside the convex hull of the
        projected corners of both; a pixel is the one whose centre is nearest the point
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
            best = (z, k, shown_colour(colours[2 * k]))
    print(f"face {best[1]} {best[2]}")
    print("colours " + " ".join(str(shown_colour(colours[2 * k])) for k in range(faces)))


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


def shown_colour(hsl):
    """A model file's face colour as the component builds it: the lightness (low 7 bits) scaled
    by 64 / 128, after the recolours."""
    return (hsl & 0xFF80) | min((64 * (hsl & 127)) >> 7, 127)


def vertex_colours(part, pairs):
    colours = [shown_colour(pairs.get(c, c)) for c in part["colours"]]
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


def blend(args):
    dst = [int(v) for v in args[:4]]
    for text in args[4:]:
        src = [int(v) for v in text.split(":")]
        a = src[3] / 255
        out = [src[c] * a + dst[c] * (1 - a) for c in range(3)] + [src[3] + dst[3] * (1 - a)]
        print("blend " + text + " " + " ".join(str(min(255, int(math.floor(v + 0.5)))) for v in out))


def rotate(n, pitch, yaw, roll):
    """A direction turned as place() turns points: roll, yaw, then pitch; no moves."""
    x, y, z = n
    r, w, q = angle(roll), angle(yaw), angle(pitch)
    x, y = x * math.cos(r) - y * math.sin(r), x * math.sin(r) + y * math.cos(r)
    x, z = x * math.cos(w) + z * math.sin(w), -x * math.sin(w) + z * math.cos(w)
    y, z = y * math.cos(q) + z * math.sin(q), -y * math.sin(q) + z * math.cos(q)
    return x, y, z


def unit(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v) if n > 0 else tuple(v)


def colour_bytes(hsl, entries):
    """The colour table's entry as the vertex carries it: bytes over 255."""
    if hsl in entries:
        rgb = entries[hsl]
        return [(rgb >> 16 & 255) / 255, (rgb >> 8 & 255) / 255, (rgb & 255) / 255]
    return [min(255, int(c * 256)) / 255 for c in table_entry(hsl)]


def shade(args):
    model, zoom, pitch, yaw, roll = map(int, args[:5])
    light = tuple(-c for c in unit(tuple(map(float, args[5:8]))))
    ambient, sun = float(args[8]), float(args[9])
    entries = dict(tuple(int(v, 0) for v in a.split(":")) for a in args[10:])
    part = models.MODELS[model]["parts"][0]
    vertices, triangles, normals = part["vertices"], part["lists"][0], part["normals"]
    colour_of = vertex_colours(part, {})
    cx, cy = 64 + 128 // 2, 64 + 128 // 2
    placed = [place(v, pitch, yaw, roll, zoom) for v in vertices]

    def turned(i):
        return unit(rotate(unit(normals[i]), pitch, yaw, roll))

    def lit(n, colour):
        """Per fragment: ambient and the sun's diffuse term over the squared vertex colour, and
        the sun's specular term on top: Fresnel from 0.65 (exponent 5) times the Blinn lobe of
        power 0, (0 + 2) / 8, times N.L; at most 0.25 N.L. Returns the values without and with
        the largest specular term: equal where the sun does not reach the face."""
        n = unit(n)
        ndl = max(0.0, sum(a * b for a, b in zip(n, light)))
        low = ambient + sun * ndl
        high = low + sun * 0.25 * ndl
        return [c * low for c in colour], [c * high for c in colour]

    def screen(p):
        return cx + 512 * p[0] / p[2], cy - 512 * p[1] / p[2]

    for k in range(len(triangles) // 6):
        a, b, c, _, _, d = triangles[6 * k:6 * k + 6]
        A, B, C, D = placed[a], placed[b], placed[c], placed[d]
        e1 = [B[i] - A[i] for i in range(3)]
        e2 = [D[i] - A[i] for i in range(3)]
        normal = (e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0])
        centre = [(A[i] + C[i]) / 2 for i in range(3)]
        # Outward: away from the model's middle.
        middle = [sum(p[i] for p in placed) / len(placed) for i in range(3)]
        if sum(normal[i] * (centre[i] - middle[i]) for i in range(3)) < 0:
            normal = tuple(-v for v in normal)
        if sum(normal[i] * centre[i] for i in range(3)) >= 0:
            continue  # faces away from the eye at the origin
        outline = [screen(p) for p in (A, B, C, D)]
        area = sum(outline[i][0] * outline[(i + 1) % 4][1] - outline[(i + 1) % 4][0] * outline[i][1]
                   for i in range(4))
        ring = outline if area > 0 else outline[::-1]
        xs, ys = [p[0] for p in outline], [p[1] for p in outline]
        for py in range(int(min(ys)), int(max(ys)) + 1, 4):
            for px in range(int(min(xs)), int(max(xs)) + 1, 4):
                if signed_distance(ring, px + 0.5, py + 0.5) < 3:
                    continue
                # The point of the face the pixel's centre sees.
                ray = ((px + 0.5 - cx) / 512, -(py + 0.5 - cy) / 512, 1.0)
                t = sum(normal[i] * A[i] for i in range(3)) / sum(normal[i] * ray[i] for i in range(3))
                P = [t * r for r in ray]
                rel = [P[i] - A[i] for i in range(3)]
                g11 = sum(v * v for v in e1)
                g12 = sum(e1[i] * e2[i] for i in range(3))
                g22 = sum(v * v for v in e2)
                r1 = sum(rel[i] * e1[i] for i in range(3))
                r2 = sum(rel[i] * e2[i] for i in range(3))
                det = g11 * g22 - g12 * g12
                u, v = (r1 * g22 - r2 * g12) / det, (r2 * g11 - r1 * g12) / det
                weights = {a: 1 - u, b: u - v, c: v} if u >= v else {a: 1 - v, d: v - u, c: u}
                n, colour = [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]
                for i, wt in weights.items():
                    t_n = turned(i)
                    bytes_ = colour_bytes(colour_of[i], entries)
                    n = [n[ch] + wt * t_n[ch] for ch in range(3)]
                    colour = [colour[ch] + wt * bytes_[ch] * bytes_[ch] for ch in range(3)]
                low, high = lit(n, colour)
                out = " ".join(f"{255 * min(max(value, 0.0), 1.0):.2f}" for value in low + high)
                print(f"pixel {px} {py} {out}")


def region(args):
    model, zoom, pitch, yaw, roll = map(int, args[:5])
    mode = args[5]
    size = 256
    cx, cy = 64 + 128 // 2, 64 + 128 // 2
    corners = box(model)
    lo = [min(p[i] for p in corners) for i in range(3)]
    hi = [max(p[i] for p in corners) for i in range(3)]
    if mode == "grown":
        half = [(hi[i] - lo[i]) / 2 for i in range(3)]
        lo = [lo[i] - half[i] for i in range(3)]
        hi = [hi[i] + half[i] for i in range(3)]
    if mode == "whole":
        x, y, w, h = 0, 0, size, size
    else:
        points = []
        for p in [(x, y, z) for x in (lo[0], hi[0]) for y in (lo[1], hi[1]) for z in (lo[2], hi[2])]:
            X, Y, Z = place(p, pitch, yaw, roll, zoom)
            # From the bottom-left corner: y up.
            points.append((cx + 512 * X / Z, size - (cy - 512 * Y / Z)))
        margin = 8

        def cut(v):
            return min(max(v, -margin), size + margin)
        left = math.floor(cut(min(p[0] for p in points))) - margin
        bottom = math.floor(cut(min(p[1] for p in points))) - margin
        right = math.ceil(cut(max(p[0] for p in points))) + margin
        top = math.ceil(cut(max(p[1] for p in points))) + margin
        x, y = max(left, 0), max(bottom, 0)
        w, h = min(right, size) - x, min(top, size) - y
    print(f"region {x} {y} {w} {h}")

    def up(v):
        p = 16
        while p < v:
            p <<= 1
        return p
    print(f"copy {up(w)} {up(h)}")


def crease(args):
    zoom, pitch, yaw = map(int, args)
    cx, cy = 64 + 64, 64 + 64

    def screen(p):
        X, Y, Z = place(p, pitch, yaw, 0, zoom)
        return cx + 512 * X / Z, cy - 512 * Y / Z

    def pixel(p):
        sx, sy = screen(p)
        return int(math.floor(sx)), int(math.floor(sy))
    for x in (12, 22, 32, 42, 52):
        print("crease %d %d" % pixel((x, 0, 68)))
    for x, z in ((150, 140), (190, 140), (220, 150), (200, 100)):
        print("open %d %d" % pixel((x, 0, z)))
    plate = [(x, 0, z) for x in (0, 240) for z in (0, 160)]
    h = hull([screen(p) for p in box(100) + plate])
    area = sum(ax * by - bx * ay for (ax, ay), (bx, by) in zip(h, h[1:] + h[:1]))
    sign = 1 if area > 0 else -1
    for py in range(4, 256, 24):
        for px in range(4, 256, 24):
            if sign * signed_distance(h, px + 0.5, py + 0.5) <= -8:
                print("background %d %d" % (px, py))


def main(argv):
    if argv and argv[0] == "silhouette" and len(argv) == 15:
        silhouette(argv[1:])
    elif argv and argv[0] == "face" and len(argv) in (6, 8):
        face(argv[1:])
    elif argv and argv[0] == "facepoints" and len(argv) >= 12:
        facepoints(argv[1:])
    elif argv and argv[0] == "hues" and len(argv) > 1:
        hues(argv[1:])
    elif argv and argv[0] == "blend" and len(argv) >= 5:
        blend(argv[1:])
    elif argv and argv[0] == "target" and len(argv) == 3:
        target(argv[1:])
    elif argv and argv[0] == "crease" and len(argv) == 4:
        crease(argv[1:])
    elif argv and argv[0] == "display" and len(argv) > 1:
        display(argv[1:])
    elif argv and argv[0] == "shade" and len(argv) >= 11:
        shade(argv[1:])
    elif argv and argv[0] == "region" and len(argv) == 7 and argv[6] in ("box", "grown", "whole"):
        region(argv[1:])
    else:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
