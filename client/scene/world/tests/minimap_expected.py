#!/usr/bin/env python3
"""Expected values of the minimap renderer, from its formulas: sizes, the window around a
player, the drift rule, the periodic requeue, the zoom ramp, chunk-rotated elements, the
depth-clear rectangle of a scenery change and the walk packet's bytes.
Prints one case a line: a word, then integers or decimals."""
import math
import os
import struct
import sys


def pow2(v):
    if v <= 0:
        return -1
    p = 1
    while p < v:
        p <<= 1
    return p


def squares_for(w, h):
    n = math.ceil(max(w, h) * 0.001953125)
    a = math.ceil(math.sqrt(2 * n * n))
    return min(a + 1, 4)


def composite(w, h):
    p = pow2(max(w, h))
    return 1 if p < 0 else p


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def window(n, x, z):
    half = f32(n * 32768 * 0.5)
    out = []
    for c in (x, z):
        tmax = int(f32(f32(c + half) * 0.001953125) + 32)
        tmin = int(f32(f32(c - half) * 0.001953125) + 32)
        out.append((tmin // 64, tmax // 64, tmin, tmax))
    return out


def drifts(square, local, start, end):
    if square < start or square >= end:
        return True
    return (square == start and local < 32) or (square == end - 1 and local > 32)


def main():
    # Sizes: component width, height -> squares, mosaic, composite.
    for w, h in ((200, 150), (256, 100), (0, 0), (1024, 1024), (512, 300)):
        mosaic = pow2(squares_for(w, h) * 512)
        print("size", w, h, mosaic // 512, mosaic, composite(w, h))
    for n in (0, 1, 3, 4):
        print("mosaic", n, pow2(n * 512))
    # The standard world's square (50, 50): tile 3200 at its south-west corner.
    px = pz = 3200 * 512 + 256
    n = 4
    (xs, xe, xtmin, xtmax), (zs, ze, ztmin, ztmax) = window(n, px, pz)
    cx = (xs + n * 0.5) * 32768
    cz = (zs + n * 0.5) * 32768
    print("window", px, pz, xs, xe, xtmin, xtmax, zs, ze, ztmin, ztmax, int(cx), int(cz))
    # Drift along x inside the window's z rows: (square column, local tile) -> recentres.
    for label, square, local in (("first", xs, 31), ("first", xs, 32), ("last", xe - 1, 32),
                                 ("last", xe - 1, 33), ("inner", xs + 1, 0), ("outside", xe, 0)):
        x = (square * 64 + local) * 512 + 256
        print("drift", label, x, 1 if drifts(x >> 15, (x >> 9) & 63, xs, xe) else 0)
    # Requeue after 251 ticks: how many of F finished tiles go back (i below the shrinking size).
    for finished in (16, 15, 1, 0):
        i, size = 0, finished
        while i < size:
            size -= 1
            i += 1
        print("requeue", finished, i)
    # Tiles drawn in a frame when all complete (k below 9 and the shrinking pending size).
    for pending in (16, 10, 8, 3):
        k, size = 0, pending
        while k < 9 and k < size:
            size -= 1
            k += 1
        print("drawn", pending, k)
    # Zoom 1.0 settled, then 2.0 from t0: the displayed zoom at t0 + dt.
    start, end = 0.5, 1.0
    for dt in (0, 50, 100, 150, 200, 300):
        z = start + (end - start) * dt / 200 if dt < 200 else end
        print("zoom", dt, "%.6f" % z)
    # Chunk-rotated elements: the tile remap's 7 - coordinate.
    for lx, lz, r in ((2, 5, 1), (2, 5, 3), (2, 5, 2), (0, 0, 1), (2, 5, 0), (7, 7, 1)):
        rot = {0: (lx, lz), 1: (lz, 7 - lx), 2: (7 - lx, 7 - lz), 3: (7 - lz, lx)}[r]
        print("chunk", lx, lz, r, rot[0], rot[1])
    # A scenery change at tile (tx, tz) of a loc sx x sz with a rotation: the depth rectangle.
    for tx, tz, sx, sz, rot in ((3201, 3203, 2, 3, 0), (3201, 3203, 2, 3, 1), (3135, 3100, 1, 1, 2)):
        rx = int((tx * 512.0 - (xs << 15)) / 64)
        ry = int((tz * 512.0 - (zs << 15)) / 64)
        w, h = (sz, sx) if rot & 1 else (sx, sz)
        print("clear", tx, tz, sx, sz, rot, rx, ry, w * 8, h * 8)
    # Walk packet 102: level << 28 | x << 14 | z, each field masked, low byte first.
    for level, x, z in ((1, 3200, 3200), (0, 16384 + 5, 7), (3, 12800, 16383)):
        v = (level & 0xF) << 28 | (x & 0x3FFF) << 14 | (z & 0x3FFF)
        print("walk", level, x, z, " ".join("%d" % b for b in struct.pack("<I", v)))

    components()
    overlay()
    turned()
    walls()
    icons()
    overlay_draw()
    elements_draw()


def components():
    """The map components' formulas."""
    # Wheel: zoom - 0.2 delta kept to 1..7.
    for zoom, delta in ((1.0, 1), (6.0, -10), (3.0, -2), (1.4, 1)):
        print("wheel", zoom, delta, "%.6f" % min(max(zoom - 0.2 * delta, 1.0), 7.0))
    # Clicked tile: angle, mx, my, w, h, scale, size, player x, z.
    for angle, mx, my, w, h, scale, size, px, pz in ((0.0, 100, 75, 200, 150, 0.5, 1, 1638656, 1638656),
                                                     (0.0, 140, 35, 200, 150, 0.5, 1, 1638656, 1638656),
                                                     (math.pi / 2, 140, 35, 200, 150, 0.5, 1, 1638656, 1638656),
                                                     (0.7, 10, 140, 200, 150, 1.0, 2, 1640000, 1630000),
                                                     (0.7, 10, 140, 200, 150, 0.5, 2, 1640000, 1630000)):
        a = f32(angle)
        dx, dy = mx - int(w / 2), my - int(h / 2)
        k = f32(0.125 / f32(scale))
        o = (size * 512 - 512) / 2
        c, s = f32(math.cos(a)), f32(math.sin(a))
        u = math.trunc(f32(c * dx + s * dy))
        v = math.trunc(f32(c * dy - s * dx))
        tx = int(f32(u * k) + f32((px - o) / 512))
        tz = int(f32((pz - o) / 512) - f32(v * k))
        print("tile %.9g" % a, mx, my, w, h, scale, size, px, pz, tx, tz)
    # Overview click: u v over a map of w x h.
    for u, v, mw, mh in ((0.5, 0.5, 1000, 500), (0.25, 0.0, 1000, 500), (1.0, 1.0, 1000, 500),
                         (0.0, 0.75, 300, 600), (0.5, 0.25, 400, 400)):
        r = mw / mh
        uu, vv = f32(u), f32(v)
        if r > 1:
            vv = min(max(f32(f32(vv - 0.5) / f32(r)) + 0.5, 0), 1)
        if r < 1:
            uu = min(max(f32(f32(uu - 0.5) / f32(r)) + 0.5, 0), 1)
        x = int(f32(uu * mw))
        y = int(f32(f32(1 - vv) * mh))
        print("overview", u, v, mw, mh, min(max(x, 0), mw), min(max(y, 0), mh))



def overlay():
    """The overlay's rules: dot styles by the player's facts, flag reach, blink, view test."""
    names = ("local", "npc", "code", "group", "byte", "relflag", "listed")
    cases = [(1, 1, 1, 1, 1, 1, 1), (0, 1, 1, 1, 1, 1, 1), (0, 0, 1, 1, 1, 1, 1), (0, 0, 2, 0, 1, 1, 1),
             (0, 0, 0, 1, 1, 1, 1), (0, 0, 3, 1, 0, 0, 0), (0, 0, 0, 0, 1, 1, 1), (0, 0, 0, 0, 0, 1, 1),
             (0, 0, 0, 0, 0, 0, 1), (0, 0, 0, 0, 0, 0, 0)]
    for local, npc, code, group, byte, relflag, listed in cases:
        if local:
            style = (2, 8)
        elif npc:
            style = (1, 1)
        elif code == 1:
            style = (8, 4)
        elif group or code == 2:
            style = (6, 3) if code == 2 else (4, 2)
        elif byte:
            style = (3, 7)
        elif relflag:
            style = (7, 5)
        else:
            style = (5, 6) if listed else (2, 0)
        print("dot", local, npc, code, group, byte, relflag, listed, *style)
    fx, fz = 1638400, 1638400
    for dx, dz in ((511, 511), (-511, 511), (512, 0), (0, 512), (511.9, -511.9)):
        reached = abs(int(fx + dx) - fx) < 512 and abs(int(fz + dz) - fz) < 512
        print("flag", fx, fz, fx + dx, fz + dz, 1 if reached else 0)
    for tick in (0, 10, 11, 19, 20, 31):
        print("blink", tick, 1 if tick % 20 <= 10 else 0)
    # In view: dx dz angle w h zoom.
    for dx, dz, a, w, h, z in ((6400, 0, 0.0, 200, 150, 1.0), (6401, 0, 0.0, 200, 150, 1.0),
                               (0, -4800, 0.0, 200, 150, 1.0), (0, 4801, 0.0, 200, 150, 1.0),
                               (0, 4801, math.pi / 2, 200, 150, 1.0), (6401, 0, 0.0, 200, 150, 0.5),
                               (0, 9601, 0.0, 200, 150, 0.5)):
        c, s = math.cos(a), math.sin(a)
        u = dx * c - dz * s
        v = dz * c + dx * s
        inside = abs(u) <= w * 32 / z + 1e-3 and abs(v) <= h * 32 / z + 1e-3  # edges included
        print("inview", dx, dz, "%.9g" % a, w, h, z, 1 if inside else 0)



def turned():
    """A tile four north of the player in a 200 x 150 minimap at displayed zoom 0.5, composed
    with angle a: "mc" is 256 px, the mosaic quad turns by -a about (128, 128) (y down), and
    the blit shows "mc" from (28, 53). The player stands half a tile north-east of tile
    (3200, 3200)'s corner; the tile's centre is 32 mosaic px (16 in "mc") north of it."""
    for a in (0.0, 0.5, 1.2, -2.0, 3.0):
        t = -f32(a)
        x, y = 0.0, -16.0
        xr = x * math.cos(t) - y * math.sin(t)
        yr = x * math.sin(t) + y * math.cos(t)
        print("turn %.9g" % a, "%.3f" % (128 + xr - 28), "%.3f" % (128 + yr - 53))


def walls():
    """Wall lines in the mosaic "mb" (batch rows, row 0 the window's north edge; 8 px a tile,
    64 world units a pixel): a player at tile 3200's corner + 256 on both axes, N 4. Each wall
    sits on its own tile of row z 3202; "on" pixels have their centre within 0.5 px of the line,
    "off" pixels farther than 2.5 px (the batch's thick line reaches its width, 1.5 px, to
    either side).
    Prints: wall shape rotation interactive tile_x tile_z, then on/off x y rgb."""
    px = pz = 3200 * 512 + 256
    (xs, xe, _, _), (zs, ze, _, _) = window(4, px, pz)
    tz = 3202
    cases = ((0, 2, 1, 3202), (9, 3, 0, 3204), (1, 0, 0, 3206), (3, 0, 1, 3208), (0, 0, 0, 3210))
    for shape, rot, inter, tx in cases:
        x, z = tx * 512.0, tz * 512.0
        if shape in (0, 2, 23):
            seg = [((x, z), (x, z + 512)), ((x, z + 512), (x + 512, z + 512)),
                   ((x + 512, z), (x + 512, z + 512)), ((x, z), (x + 512, z))][rot]
        elif shape == 9:
            seg = ((x, z), (x + 512, z + 512)) if rot % 2 == 0 else ((x, z + 512), (x + 512, z))
        else:
            seg = None
        colour = 0xFF0000 if inter == 1 else 0xFFFFFF

        def pix(wx, wz):
            return (wx - xs * 32768) / 64.0, (ze * 32768 - wz) / 64.0

        def dist(cx, cy, a, b):
            (ax, ay), (bx, by) = pix(*a), pix(*b)
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((cx - ax) * dx + (cy - ay) * dy) / (dx * dx + dy * dy)))
            return math.hypot(cx - ax - t * dx, cy - ay - t * dy)

        c0, r0 = pix(x, z + 512)
        print("wall", shape, rot, inter, tx, tz, end="")
        for i in range(8):
            for j in range(8):
                cx, cy = c0 + i + 0.5, r0 + j + 0.5
                if seg is not None and dist(cx, cy, *seg) <= 0.5:
                    print(" on", int(c0 + i), int(r0 + j), "%06X" % colour, end="")
                elif seg is None or dist(cx, cy, *seg) > 2.5:
                    if (i + j) % 3 == 0:
                        print(" off", int(c0 + i), int(r0 + j), "000000", end="")
        print()


def icons():
    """Overlay icons in "mc" (C 256) at zoom setting 1.0 (displayed 0.5, requested 1.0): a
    point 2048 units (4 tiles) north of the player turned by the angle as the mosaic is, half
    a pixel rounded away from zero; an 8 x 8 frame at scale 1/3 + 2/3 = 1 centred on it; the
    player's square from round(128 - c) across round(2c), c = 2/3 + 4/3."""
    for a in (0.0, 0.7, -2.5):
        t = -f32(a)
        sx, sy = 0.0, -2048 * 0.5 / 64
        x = 128 + sx * math.cos(t) - sy * math.sin(t)
        y = 128 + sx * math.sin(t) + sy * math.cos(t)
        rx = int(x + 0.5 if x >= 0 else x - 0.5)
        ry = int(y + 0.5 if y >= 0 else y - 0.5)
        print("icon %.9g" % a, rx - 4, ry - 4, rx + 4, ry + 4)
    c = 1.0 * 0.6666667 + 1.3333333
    lo = int(128 - c + 0.5)
    print("marker", lo, lo + int(2 * c + 0.5))


def mc_point(dx, dz, a=0.0, zoom=0.5, c=256):
    """The "mc" pixel of a point (dx, dz) world units from the player, the map turned by a:
    64 units a mosaic pixel at the displayed zoom, north up, turned by -a about the centre,
    halves rounded away from zero."""
    t = -f32(a)
    sx, sy = dx * zoom / 64, -dz * zoom / 64
    x = c // 2 + sx * math.cos(t) - sy * math.sin(t)
    y = c // 2 + sx * math.sin(t) + sy * math.cos(t)
    return (int(x + 0.5 if x >= 0 else x - 0.5), int(y + 0.5 if y >= 0 else y - 0.5))


def overlay_draw():
    """The overlay over a 200 x 150 minimap ("mc" 256, zoom setting 1.0: displayed 0.5, sprite
    scale 1), not turned. Frames are 8 x 8.
    dotat NAME X0 Y0 X1 Y1: a centred 8 x 8 dot of a point (dx, dz) from the player;
    flagat X0 Y0 X1 Y1: the flag frame with the anchor (2, 7) at its point;
    arrow NAME CX CY: the centre of the edge arrow (frame 6 x 10) towards a target outside:
    o = atan(|v| / |u|), corner = atan((H / 8 * 256) / (W / 8 * 256)); m = sin(A - t) below
    the corner, else sin(pi / 2 + t - A); the quad (half - fw / 2, half - d) .. (half + fw / 2,
    half + 2 (fh / 2) - d), d = |(o >= corner ? H : W) / 2 / m|, turned by t - A about (half,
    half) (y down)."""
    for name, dx, dz in (("item", 0, 2048), ("pair", 2048, 0), ("npc", -2048, -1024), ("other", 0, -2048)):
        x, y = mc_point(dx, dz)
        print("dotat", name, x - 4, y - 4, x + 4, y + 4)
    for name, dx, dz in (("flag", 512 + 1024, 512),):
        x, y = mc_point(dx, dz)
        x0, y0 = int(x - 2.0), int(y - 7.0)
        print("flagat", x0, y0, x0 + 8, y0 + 8)
    x, y = mc_point(1024, 1024)
    print("iconat", x - 4, y - 4, x + 4, y + 4)
    w, h, half, fw, fh, a = 200, 150, 128, 6, 10, 0.0
    for name, dx, dz in (("north", 0, 30000), ("east", 30000, 0), ("southwest", -30000, -20000)):
        t = math.atan2(dx, dz)
        u = dx * math.cos(a) - dz * math.sin(a)
        v = dz * math.cos(a) + dx * math.sin(a)
        o = math.atan(abs(v) / abs(u)) if u != 0 else math.pi / 2
        corner = math.atan(((h // 8) * 256) / ((w // 8) * 256))
        m = math.sin(a - t) if o < corner else math.sin(1.5707964 + t - a)
        d = int(abs(((h if o >= corner else w) // 2) / m))
        qx, qy = half, (half - d + half + 2 * (fh // 2) - d) / 2  # the quad's centre before turning
        r = t - a
        ox, oy = qx - half, qy - half
        cx = half + ox * math.cos(r) - oy * math.sin(r)
        cy = half + ox * math.sin(r) + oy * math.cos(r)
        print("arrow", name, dx, dz, int(round(cx)), int(round(cy)))


def elements_draw():
    """Map elements over the same minimap: a polygon element's square (tile offsets (0, 0) ..
    (4, 4), 2048 units a side) placed 1024 units east and north of the player: the box of its
    corners' "mc" pixels."""
    corners = [mc_point(1024 + 512 * x, 1024 + 512 * z) for x, z in ((0, 0), (4, 0), (4, 4), (0, 4))]
    xs = [c[0] for c in corners]
    ys = [c[1] for c in corners]
    print("polygon", min(xs), min(ys), max(xs), max(ys))

def served_ground():
    """The standard world's ground in "mb" (tools/contentpack/world): the player half a tile
    north-east of tile (3200, 3200)'s corner, N 4, 8 px a tile, batch row 0 the window's north
    edge. A tile corner takes the colour of the tile whose low corner it is, and the ground
    shades between its corners: a tile whose four corners agree shows that colour across its
    8 x 8 pixels; any other shows its own colour at its south-west corner pixel and its
    north-east corner's colour at its north-east corner pixel. The colours are the world's (the HSL table's formula over the
    ground builder's underlay lightness), with black for the cleared mosaic.
    Prints: colour NAME R G B, one a line (black first); then for each square "square SX SZ"
    with the colour index of each of its 64 x 64 tiles (x outer, z inner), "corner SX SZ" with
    the index of each tile's north-east corner, "uniform SX SZ" with 1 for the tiles whose
    corners agree, and "origin X Y", the mosaic pixel of tile (64 SX, 64 SZ + 63)'s top left;
    last "mc NAME X Y INDEX", a pixel of the composite and the colour it shows."""
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, os.path.join(here, "..", "..", "..", "..", "tools", "contentpack", "world"))
    import project
    import world
    px = pz = 3200 * 512 + 256
    (xs, xe, _, _), (zs, ze, _, _) = window(4, px, pz)
    names = ["black"]
    print("colour black 0 0 0")
    for name, hsl in project.colours():
        r, g, b = project.hsl_to_rgb(hsl)
        print("colour", name, r, g, b)
        names.append(name)
    ground = [names.index("ground%d" % i) for i in range(len(world.BLOCK_COLOURS))]
    for sx, sz in world.SQUARES:
        if not (xs <= sx < xe and zs <= sz < ze):
            continue
        def index(tx, tz):
            return ground[world.BLOCK_COLOURS.index(world.block_colour(tx, tz))]

        own, corner, uniform = [], [], []
        for x in range(64):
            for z in range(64):
                tx, tz = 64 * sx + x, 64 * sz + z
                corners = {index(tx + i, tz + j) for i in (0, 1) for j in (0, 1)}
                own.append(index(tx, tz))
                corner.append(index(tx + 1, tz + 1))
                uniform.append(1 if len(corners) == 1 else 0)
        for head, values in (("square", own), ("corner", corner), ("uniform", uniform)):
            print(head, sx, sz, " ".join(str(c) for c in values))
        print("origin", (64 * sx - 64 * xs) * 8, (64 * ze - 1 - (64 * sz + 63)) * 8)
    # "mc" at the zoom setting 1.0 (displayed 0.5), not turned: the centres of the player's tile
    # and of the tiles eight away on each side, each inside its block; the colours repeat every
    # other block in z, so also three tiles north and south, which lie in blocks of two colours.
    for name, dx, dz in (("player", 0, 0), ("east", 8, 0), ("north", 0, 8), ("west", -8, 0), ("south", 0, -8),
                         ("northeast", 8, 8), ("north3", 0, 3), ("south3", 0, -3)):
        tx, tz = 3200 + dx, 3200 + dz
        x, y = mc_point(dx * 512, dz * 512)
        print("mc", name, x, y, names.index("ground%d" % world.BLOCK_COLOURS.index(world.block_colour(tx, tz))))


# The minimap's own sunlight for its 3-D draws: sun direction, sun colour and ambient colour.
MOSAIC_SUN = ((0.5391639, -0.6469966, 0.5391639), (0.8666667, 0.8078431, 0.7333333),
              (0.6059896, 0.5648591, 0.5127604))
# The world's sun a test sets meanwhile, far from the minimap's: a blue sun from straight above
# and a faint blue ambient.
WORLD_SUN = ((0.0, -1.0, 0.0), (0.1, 0.1, 1.6), (0.0, 0.0, 0.2))


def lit_colour(rgb, sun):
    """An 8-bit colour lit by a sun (direction, colour, ambient) as the ground program lights
    level ground (N = (0, 1, 0)) with ambient, diffuse and albedo lighting: times ambient + sun x
    max(0, N . L), L the reversed, normalised direction; clamped to 1, rounded to 8 bits."""
    direction, colour, ambient = sun
    length = math.sqrt(sum(c * c for c in direction))
    n_dot_l = max(0.0, -direction[1] / length)
    light = [a + s * n_dot_l for a, s in zip(ambient, colour)]
    return [round(min(1.0, c / 255.0 * k) * 255.0) for c, k in zip(rgb, light)]


def served_ground_lit():
    """The served ground of served_ground() under two lights. Prints "sun DX DY DZ SR SG SB AR AG
    AB", the world's sun of WORLD_SUN; then, in served_ground()'s colour order (black first),
    "lit NAME R G B" for each colour lit by the minimap's sun and "world NAME R G B" lit by the
    world's; then for each of its squares "level SX SZ" with 1 for the tiles (x outer, z inner)
    whose corners and their neighbours' corners (two tiles around) all lie at one height."""
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, os.path.join(here, "..", "..", "..", "..", "tools", "contentpack", "world"))
    import project
    import world
    print("sun", *(repr(v) for part in WORLD_SUN for v in part))
    colours = [("black", (0, 0, 0))] + [(name, project.hsl_to_rgb(hsl)) for name, hsl in project.colours()]
    for head, sun in (("lit", MOSAIC_SUN), ("world", WORLD_SUN)):
        for name, rgb in colours:
            print(head, name, *lit_colour(rgb, sun))
    px = pz = 3200 * 512 + 256
    (xs, xe, _, _), (zs, ze, _, _) = window(4, px, pz)
    for sx, sz in world.SQUARES:
        if not (xs <= sx < xe and zs <= sz < ze):
            continue
        level = []
        for x in range(64):
            for z in range(64):
                tx, tz = 64 * sx + x, 64 * sz + z
                heights = {world.corner_height(tx + i, tz + j) for i in range(-2, 4) for j in range(-2, 4)}
                level.append(1 if len(heights) == 1 else 0)
        print("level", sx, sz, " ".join(str(v) for v in level))


if __name__ == "__main__":
    if sys.argv[1:] == ["ground"]:
        served_ground()
    elif sys.argv[1:] == ["lit"]:
        served_ground_lit()
    else:
        main()
