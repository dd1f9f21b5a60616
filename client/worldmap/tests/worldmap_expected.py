#!/usr/bin/env python3
"""Expected values of the world-map tests, from tools/contentpack/standard/worldmap.py.

    worldmap_expected.py areas    one line per area: its files and what the client reads ("empty"
                                  for a slot without its composition file)
    worldmap_expected.py points   the lookups over worldmap.LOOKUP_POINTS and MAP_POINTS
    worldmap_expected.py placements   the default map's element group
    worldmap_expected.py zooms    zoom percents set and read back in single precision
    worldmap_expected.py masks    the shape masks of the view's table
    worldmap_expected.py view     the default map as the view loads it
    worldmap_expected.py screen   screen points over SCREEN_VIEW and the world tiles they give
    worldmap_expected.py draw     the drawn map's origin, fractions, visible zones, line midpoints
    worldmap_expected.py image    the overview's placement, texels, visible-area frame and flash dots
    worldmap_expected.py fog      fog, edge and cut-corner points of two draws

Names are printed as UTF-8 hex ("-" when empty); "none" marks a failed lookup.
"""
import contextlib
import io
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
for folder in ("../../../tools/contentpack/standard", "../../../tools/contentpack/world"):
    sys.path.insert(0, os.path.normpath(os.path.join(HERE, folder)))
import worldmap  # noqa: E402
import content  # noqa: E402


def text(s):
    return s.encode("utf-8").hex() or "-"


def areas():
    for position, a in enumerate(worldmap.AREAS):
        if a.get("unpaired"):
            print("empty", position, a["id"])
            continue
        v = worldmap.area_values(a)
        fields = [position, v["id"], worldmap.detail_file(a).hex(), worldmap.composition_file(a).hex(),
                  text(v["internal"]), text(v["display"]), *v["centre"], v["colour"], v["shown"], v["zoom"],
                  *v["source"], *v["dest"], *v["zone"], *v["tile"], *v["sourceCentre"], *v["trailing"],
                  v["squares"], v["zones"], worldmap.area_hash(a), len(v["rects"])]
        for r in v["rects"]:
            fields += [r[k] for k in ("level", "sx", "sz", "sw", "sh", "dx", "dz", "dw", "dh")]
        print("area", *fields)


def points():
    values = [worldmap.area_values(a) for a in worldmap.AREAS if not a.get("unpaired")]
    for level, x, z in worldmap.LOOKUP_POINTS:
        at = worldmap.find_area_at(x, z)
        print("at", level, x, z, *(at if at else ("none", "none")), len(worldmap.find_areas_at(x, z)),
              *worldmap.find_areas_at(x, z))
        for v in values:
            m = worldmap.world_to_map(v, level, x, z)
            print("w2m", v["id"], level, x, z, *(m if m else ("none", "none")))
    for mx, mz in worldmap.MAP_POINTS:
        for v in values:
            w = worldmap.map_to_world(v, mx, mz)
            print("m2w", v["id"], mx, mz, *(w if w else ("none", "none", "none")))


def placements():
    for p, element, flag in worldmap.ELEMENT_PLACEMENTS:
        level, x, z = (-1, 0, 0) if p == 0xFFFFFFFF else ((p >> 28) & 3, (p >> 14) & 0x3FFF, p & 0x3FFF)
        print("placement", level, x, z, element, 1 if flag == 1 else 0)


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def zoom_percents():
    """SetZoomPercent then GetZoomPercent in single precision: percent, target zoom, read back."""
    for p in [10, *range(25, 201), 250]:
        q = min(max(p, 25), 200)
        z = f32(f32(f32(q - 25) * f32(0.08)) + 2.0)
        back = math.floor(f32(f32(z * f32(12.500001)) - f32(1.9073486e-6)))
        print("zoom", p, repr(z), back)


def masks():
    """The 128 shape masks: shape, rotation, side, then the bytes row by row."""
    for k in range(4):
        n = 8 >> k
        for s in range(1, 9):
            for rot in range(4):
                bits = []
                for r in range(n):
                    for c in range(n):
                        rr, cc, h = n - 1 - r, n - 1 - c, n // 2
                        table = {
                            1: [c <= r, c <= rr, c >= r, c >= rr],
                            2: [c <= rr // 2, c >= 2 * r, r // 2 >= cc, cc >= 2 * rr],
                            3: [rr // 2 >= cc, c >= 2 * rr, r // 2 >= c, cc >= 2 * r],
                            4: [c >= rr // 2, 2 * r >= c, cc >= r // 2, 2 * rr >= cc],
                            5: [cc >= rr // 2, 2 * rr >= c, c >= r // 2, 2 * r >= cc],
                            6: [c <= h, r <= h, c >= h, r >= h],
                            7: [c <= r - h, c <= rr - h, cc <= rr - h, cc <= r - h],
                            8: [c >= r - h, c >= rr - h, cc >= rr - h, cc >= r - h],
                        }
                        bits.append("1" if table[s][rot] else "0")
                print("mask", s, rot, n, "".join(bits))


def _png_pixels(data):
    """An independent decode of worldmap.png's output (8-bit RGBA, filter 0): rows top first."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4 + 1
    rows = [raw[y * stride + 1:(y + 1) * stride] for y in range(height)]
    assert all(raw[y * stride] == 0 for y in range(height))
    return width, height, rows


def fnv1a(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def _pngcheck(data):
    with tempfile.NamedTemporaryFile(suffix=".png") as f:
        f.write(data)
        f.flush()
        subprocess.run(["pngcheck", "-q", f.name], check=True, stdout=subprocess.DEVNULL)


def view():
    """The default map loaded with the player at PLAYER: geometry, zones, walls, sprites, flags,
    elements, the detail image and its shaped tiles, the overview's size."""
    area = worldmap.area_values(worldmap.AREAS[0])
    d = area["dest"]
    ox, oz = d[0] & ~63, d[1] & ~63
    ex, ez = ((d[0] + d[2]) & ~63) - ox + 64, ((d[1] + d[3]) & ~63) - oz + 64
    zx, zz = ex // 8, ez // 8
    print("geometry", ox, oz, ex, ez, zx, zz)
    grid = [0] * (zx * zz)
    for r in area["rects"]:
        cx, cz = int(r["dx"] / 8), int(r["dz"] / 8)
        cw, ch = int((r["dw"] + 1) / 8), int((r["dh"] + 1) / 8)
        for row in range(max(cz - oz // 8, 0), min(zz, cz + ch - oz // 8)):
            for col in range(max(cx - ox // 8, 0), min(zx, cx + cw - ox // 8)):
                grid[row * zx + col] = 1
    print("grid", "".join(map(str, grid)), sum(grid))

    def local(level, x, z):
        m = worldmap.world_to_map(area, level, x, z)
        return None if m is None else (m[0] - ox, m[1] - oz)
    for name, (level, x, z), request, request_at in SCROLL_CASES:
        player = local(level, x, z) or (-1, -1)
        if request:
            scroll = local(0, *request_at)
        elif 0 <= player[0] < ex and 0 <= player[1] < ez:
            scroll = player
        else:
            scroll = local(*area["centre"])
        print("scroll", name, *player, *(scroll if scroll else ("keep", "keep")))

    # Loc records in file order, then walls, sprites and elements.
    records = []
    for sx, sz, zxi, zzi, _ in worldmap.ZONE_RECORDS:
        for x in range(8):
            for z in range(8):
                tx, tz = sx * 64 + zxi * 8 + x, sz * 64 + zzi * 8 + z
                records += [(tx - ox, tz - oz, i, sh) for i, sh in worldmap.TILE_LOCS.get((tx, tz), [])]
    for sx, sz, _ in worldmap.SQUARE_RECORDS:
        for x in range(64):
            for z in range(64):
                tx, tz = sx * 64 + x, sz * 64 + z
                records += [(tx - ox, tz - oz, i, sh) for i, sh in worldmap.TILE_LOCS.get((tx, tz), [])]
    elements = []
    for x, z, loc, shape in records:
        if loc < 0:
            continue
        if 0 <= x < ex and 0 <= z < ez:
            zone = (z // 8) * zx + x // 8
            rho, s = shape >> 6, shape & 0x3F
            if loc not in worldmap.SPRITE_OF:
                colour = 0xCC0000FF if loc in worldmap.INTERACTIVE else 0xCCCCCCFF
                v, w = (x % 8) * 0.125, (z % 8) * 0.125
                V, W = v + 0.125, w + 0.125
                west, north, east, south = (v, w, v, W), (v, W, V, W), (V, w, V, W), (v, w, V, w)
                lines = {0: [[west], [north], [east], [south]],
                         2: [[west, north], [north, (V, W, V, w)], [east, south], [south, west]],
                         9: [[(v, w, V, W)], [(V, w, v, W)], [(v, w, V, W)], [(V, w, v, W)]]}.get(s, [[]] * 4)[rho]
                for line in lines:
                    print("line", zone, *line, colour)
            else:
                rotation = (rho + worldmap.SPRITE_OFFSET.get(loc, 0)) & 3 if loc in worldmap.SPRITE_ROTATES else 0
                print("sprite", zone, x % 8, z % 8, x, z, worldmap.SPRITE_OF[loc], loc, rotation,
                      worldmap.SPRITE_FLAG.get(loc, 0))
        element = worldmap.ELEMENT_OF.get(loc)
        if element is not None and [7, 0] not in worldmap.MAP_ELEMENTS[element] and (0, x, z, element) not in elements:
            elements.append((0, x, z, element))
    for restricted in (1, 0):
        placed = list(elements)
        for p, element, flag in worldmap.ELEMENT_PLACEMENTS:
            if not restricted and flag == 1:
                continue
            if [7, 0] in worldmap.MAP_ELEMENTS[element]:
                continue
            level, x, z = (-1, 0, 0) if p == 0xFFFFFFFF else ((p >> 28) & 3, (p >> 14) & 0x3FFF, p & 0x3FFF)
            for r in area["rects"]:
                if r["level"] <= level and r["sx"] <= x <= r["sx"] + r["sw"] and r["sz"] <= z <= r["sz"] + r["sh"]:
                    e = (0, x - r["sx"] + r["dx"] - ox, z - r["sz"] + r["dz"] - oz, element)
                    if e not in placed:
                        placed.append(e)
                    break
        print("elements", restricted, len(placed), *[v for e in placed for v in e])

    flags = [0] * (zx * zz)
    for sx, sz, zxi, zzi, revealed in worldmap.ZONE_RECORDS:
        col, row = sx * 8 + zxi - ox // 8, sz * 8 + zzi - oz // 8
        if 0 <= col < zx and 0 <= row < zz:
            flags[row * zx + col] = 1 if revealed else 0
    for sx, sz, bits in worldmap.SQUARE_RECORDS:
        for i in range(8):
            for j in range(8):
                col, row = sx * 8 + i - ox // 8, sz * 8 + j - oz // 8
                if 0 <= col < zx and 0 <= row < zz:
                    flags[row * zx + col] = (bits[i] >> j) & 1
    print("zoneflags", "".join(map(str, flags)))
    squares = []
    for j in range(ez // 64):
        for i in range(ex // 64):
            seen = any(flags[r * zx + c] for r in range(max(8 * j - 1, 0), min(8 * j + 8, zz - 1) + 1)
                       for c in range(max(8 * i - 1, 0), min(8 * i + 8, zx - 1) + 1))
            squares.append(0 if seen else 1)
    print("squareflags", "".join(map(str, squares)))

    detail = worldmap.detail_file_bytes()
    length = struct.unpack(">I", detail[:4])[0]
    image = detail[4:4 + length]
    _pngcheck(image)
    w, h, rows = _png_pixels(image)
    print("detail", w, h, w // 64, h // 64, fnv1a(b"".join(rows)))
    for y in (0, 1, 100, h - 1):
        for x in (0, 7, 8, 150, w - 1):
            print("pixel", x, y, *rows[y][x * 4:x * 4 + 4])
    at = 4 + length
    while len(detail) - at >= 14:
        p, a, b, blend, shape = struct.unpack(">IIIBB", detail[at:at + 14])
        at += 14
        x, z = p % ex, p // ex
        if x // 64 >= w // 64 or z // 64 >= h // 64 or not 1 <= (shape & 0x3F) <= 8:
            continue
        rgba = lambda c: [(c >> 16) & 255, (c >> 8) & 255, c & 255, c >> 24]
        print("shaped", (z // 64) * (w // 64) + x // 64, x % 64, z % 64, *rgba(a), *rgba(b), 1 if blend else 0, shape)
    _pngcheck(worldmap.overview_file(0))
    ow, oh, _ = _png_pixels(worldmap.overview_file(0))
    print("overview", ow, oh)


# Draw over the loaded default map: component, zoom, scroll.
DRAW_CASES = [("lines", (0, 0, 256, 256), 8.0, (68, 68)), ("edge", (0, 0, 256, 256), 2.0, (0, 0))]


def draw():
    """Per case: the screen origin, the visible-area fractions, the visible zone count, the
    midpoints of the lines of revealed zones (and of all zones) and a background point."""
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        view()
    words = [line.split() for line in out.getvalue().splitlines()]
    ox, oz, ex, ez, zx, zz = map(int, next(w for w in words if w[0] == "geometry")[1:])
    grid = next(w for w in words if w[0] == "grid")[1]
    flags = next(w for w in words if w[0] == "zoneflags")[1]
    lines = [(int(w[1]), *map(float, w[2:6]), int(w[6])) for w in words if w[0] == "line"]
    for name, (rx, ry, rw, rh), zoom, (sx, sz) in DRAW_CASES:
        a = math.ceil(f32(f32(zoom) * 4.0))
        x0 = rx + int(f32(f32(rw * 0.5) - f32(f32(sx * 0.125) * a)))
        y0 = ry + int(f32(f32(f32(sz * 0.125) + 0.0625) * a) + f32(0.5 * rh))
        wpx, hpx = a * zx, a * zz
        fractions = ((rx - x0) / wpx, (ry + hpx - y0) / hpx, rw / wpx, rh / hpx)
        x, col = x0, 0
        while rx - a >= x:
            x, col = x + a, col + 1
        y, row = y0, 0
        while y >= ry + rh + a:
            y, row = y - a, row + 1
        zones = []
        if row < zz and y > ry and col < zx and x < rx + rw:
            while y > ry and row < zz:
                cx, c = x, col
                while cx < rx + rw and c < zx:
                    if grid[row * zx + c] == "1":
                        zones.append((cx, y, row * zx + c))
                    cx, c = cx + a, c + 1
                y, row = y - a, row + 1
        print("draw", name, x0, y0, a, *("%.6f" % f for f in fractions), len(zones))
        for left, bottom, index in zones:
            for zone, lx0, lz0, lx1, lz1, colour in lines:
                if zone != index:
                    continue
                mx = left + (lx0 + lx1) / 2 * a
                my = bottom - (lz0 + lz1) / 2 * a
                if rx <= mx < rx + rw and ry <= my < ry + rh:
                    print("midpoint", name, int(mx), int(my), colour >> 24, (colour >> 16) & 255, (colour >> 8) & 255,
                          flags[index])


# The overview into component rectangles after the "lines" draw; elements of FLASHED flash with
# their timer at FLASH_TIMER of period 50.
IMAGE_RECTS = [(20, 20, 200, 200), (20, 20, 100, 200)]
FLASHED, FLASH_TIMER, FLASH_PERIOD = 2, 25, 50


def blend(src, alpha, dst):
    return [round(s_ * alpha / 255 + d * (255 - alpha) / 255) for s_, d in zip(src, dst)]


def image():
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        draw()
        view()
    words = [line.split() for line in out.getvalue().splitlines()]
    fractions = [float(v) for v in next(w for w in words if w[:2] == ["draw", "lines"])[5:9]]
    ow, oh = OVERVIEW_W, OVERVIEW_H = worldmap.OVERVIEW_SIZE[0]
    elements = next(w for w in words if w[:2] == ["elements", "1"])[3:]
    elements = [tuple(map(int, elements[i:i + 4])) for i in range(0, len(elements), 4)]
    ex = ez = worldmap.MAP_EXTENT
    for rx, ry, rw, rh in IMAGE_RECTS:
        aspect = ez / ex
        dw, dh = (int(rh / aspect), rh) if aspect >= 1 else (rw, int(aspect * rw))
        ox, oy = rx + ((rw - dw) >> 1), ry + ((rh - dh) >> 1)
        print("image", rx, ry, rw, rh, ox, oy, dw, dh)
        # Texel centres: screen rows top first show texture rows from the top (v 1) down.
        for c, r in ((3, 3), (30, 40), (40, 44)):
            sx = ox + int((c + 0.5) * dw / ow)
            sy = oy + int((oh - 1 - r + 0.5) * dh / oh)
            if rx <= sx < rx + rw and 0 <= sx < 256 and 0 <= sy < 256:
                print("texel", rx, rw, sx, sy, *worldmap.overview_pixel(0, c, r)[:3])
        fx, fy = int(ox + fractions[0] * dw), int(oy + fractions[1] * dh)
        fw, fh = int(fractions[2] * dw), int(fractions[3] * dh)
        def under(px, py):
            c = min(max(int((px + 0.5 - ox) * ow / dw), 0), ow - 1)
            r = oh - 1 - min(max(int((py + 0.5 - oy) * oh / dh), 0), oh - 1)
            return worldmap.overview_pixel(0, c, r)[:3]
        cx, cy = fx + fw // 2, fy + fh // 2
        print("frame", rx, rw, fx, fy, fw, fh, cx, cy, *blend((255, 0, 0), 0x88, under(cx, cy)))
        t = FLASH_PERIOD - FLASH_TIMER if FLASH_TIMER > FLASH_PERIOD // 2 else FLASH_TIMER
        v = t * 255 // FLASH_PERIOD
        for level, x, z, element in elements:
            if element == FLASHED:
                dx, dy = ox - 2 + int(x / ex * dw), oy - 2 + int((1 - z / ez) * dh)
                base = under(dx + 2, dy + 2)
                if fx < dx + 2 < fx + fw - 1 and fy < dy + 2 < fy + fh - 1:
                    base = blend((255, 0, 0), 0x88, base)
                print("dot", rx, rw, dx, dy, v, *blend((255, 255, 0), v, base))


def fog():
    """Fog points of the "lines" draw and of a draw showing a wholly unrevealed square: (x, y)
    and the colour there over the area's background (F = defaults word 1, E = word 2)."""
    F, E = worldmap.argb_to_rgba(worldmap.FOG_ARGB), worldmap.argb_to_rgba(worldmap.FOG_EDGE_ARGB)
    rgb = lambda c: ((c >> 24) & 255, (c >> 16) & 255, (c >> 8) & 255)
    over = lambda c, dst: blend(rgb(c), c & 255, dst)
    # "lines": zoom 8, scroll (68, 68): A 32, t 8, l 2; zone (9, 8) at X = x0 + 9A, Yb = y0 - 8A.
    a, x0, y0 = 32, -144, 402
    t, l = min(a // 4, 10), max(min(a // 4, 10) // 4, 1)
    X, Yb = x0 + 9 * a, y0 - 8 * a
    Yt = Yb - a
    under = lambda px, py: map_colour((0, 0, 256, 256), 8.0, (68, 68), px, py)
    for name, px, py, layers in (("body", X + a // 2, Yb - a // 2, [F]), ("west_edge", X + l // 2, Yt + a // 2, [F, E]),
                                 ("north_edge", X + a // 2, Yt + l // 2, [F, E]), ("cut_corner", X + 1, Yt + 1, []),
                                 ("inner_triangle", X + t - 1, Yt + t - 1, [F])):
        colour = under(px, py)
        for c in layers:
            colour = over(c, colour)
        print("fog lines", name, px, py, *colour, *under(px, py))
    # "square": zoom 2, scroll (96, 160): A 8, square (0, 2) from x0 to x0 + 64, y0 - 192 to y0 - 128.
    a = 8
    x0 = int(f32(f32(256 * 0.5) - f32(f32(96 * 0.125) * a)))
    y0 = int(f32(f32(f32(160 * 0.125) + 0.0625) * a) + f32(0.5 * 256))
    px, py = x0 + 28, y0 - 2 * 64 - 30
    print("fog square covered", px, py, *over(F, map_colour((0, 0, 256, 256), 2.0, (96, 160), px, py)))


def square_size(zoom):
    z = f32(zoom)
    return 512 if z > 8 else 256 if z > 6 else 128 if z > 4 else 64 if z >= 3 else 32


def square_texture(c, r, size):
    """The square's texture as rows (top tile row first) of [r, g, b, a], from the detail image
    and the shaped tiles of worldmap.py."""
    masks = {}
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        globals()["masks"]()
    for w in (line.split() for line in out.getvalue().splitlines()):
        masks[(int(w[1]), int(w[2]), int(w[3]))] = w[4]
    p = max(size // 64, 1)
    image = lambda x, z: list(worldmap.detail_pixel(64 * c + x, 64 * r + z))
    if size == 32:
        tex = []
        for i in range(32):
            row = []
            for j in range(32):
                px = [image(2 * j + dx, 63 - 2 * i - dz) for dz in (0, 1) for dx in (0, 1)]
                row.append([sum(q[k] for q in px) // 4 for k in range(3)] + [255])
            tex.append(row)
    else:
        tex = [[image(j // p, 63 - i // p) for j in range(size)] for i in range(size)]
    side = {512: 8, 256: 4, 128: 2}.get(size, 1)
    argb = lambda v: [(v >> 16) & 255, (v >> 8) & 255, v & 255, v >> 24]
    for x, z, a, b, blend_flag, shape in worldmap.SHAPED_TILES:
        if x // 64 != c or z // 64 != r or not 1 <= (shape & 0x3F) <= 8:
            continue
        tx, tz = x % 64, z % 64
        bits = masks[(shape & 0x3F, shape >> 6, side)]
        top, left = ((63 - tz) // 2, tx // 2) if size == 32 else ((63 - tz) * p, tx * p)
        for i in range(side):
            for j in range(side):
                colour = argb(b) if bits[i * side + j] == "1" else argb(a)
                old = tex[top + i][left + j]
                if blend_flag:
                    al = colour[3]
                    tex[top + i][left + j] = [(old[k] * (255 - al) + colour[k] * al) >> 8 for k in range(3)] + [255]
                else:
                    tex[top + i][left + j] = list(colour)
    return tex


BACKGROUND = (0x20, 0x30, 0x40)


def origin(rect, zoom, scroll):
    rx, ry, rw, rh = rect
    a = math.ceil(f32(f32(zoom) * 4.0))
    x0 = rx + int(f32(f32(rw * 0.5) - f32(f32(scroll[0] * 0.125) * a)))
    y0 = ry + int(f32(f32(f32(scroll[1] * 0.125) + 0.0625) * a) + f32(0.5 * rh))
    return a, x0, y0


# Square draws: (name, component, zoom, scroll) over the default map with showAll.
SQUARE_CASES = [("near", (0, 0, 256, 256), 8.0, (70, 66)), ("wide", (20, 10, 200, 220), 2.0, (96, 96)),
                ("edge", (0, 0, 256, 256), 8.0, (132, 8)), ("top", (0, 0, 256, 256), 8.0, (6, 186)),
                ("corner", (0, 0, 256, 256), 8.0, (10, 10))]


def map_colour(rect, zoom, scroll, px, py):
    """The square layer's colour at a screen pixel (the background outside the map)."""
    a, x0, y0 = origin(rect, zoom, scroll)
    size, q = square_size(zoom), 8 * a
    c, r = (px - x0) // q, (y0 - 1 - py) // q
    if not (0 <= c < worldmap.MAP_EXTENT // 64 and 0 <= r < worldmap.MAP_EXTENT // 64):
        return list(BACKGROUND)
    key = (c, r, size)
    if key not in _TEXTURES:
        _TEXTURES[key] = square_texture(c, r, size)
    t = _TEXTURES[key][(py - (y0 - q * r - q)) * size // q][(px - (x0 + q * c)) * size // q]
    return blend(t[:3], t[3], BACKGROUND)


_TEXTURES = {}


def squares():
    """Per case: origin and texture size, the squares requested (column, row) and points with
    the colour drawn there: tile centres and the mask pixels of the shaped tiles in view."""
    ext = worldmap.MAP_EXTENT
    for name, (rx, ry, rw, rh), zoom, scroll in SQUARE_CASES:
        a, x0, y0 = origin((rx, ry, rw, rh), zoom, scroll)
        size, q = square_size(zoom), 8 * a
        seen = []
        for r in range(ext // 64):
            bottom = y0 - q * r
            if bottom < ry:
                break
            if bottom - q > ry + rh:
                continue
            for c in range(ext // 64):
                left = x0 + q * c
                if left > rx + rw:
                    break
                if left + q < rx:
                    continue
                seen.append((c, r))
        print("squares", name, x0, y0, a, size, len(seen), *[v for cr in seen for v in cr])
        textures = {cr: square_texture(*cr, size) for cr in seen}

        def colour(px, py):
            c, r = (px - x0) // q, (y0 - 1 - py) // q
            tex = textures[(c, r)]
            i, j = (py - (y0 - q * r - q)) * size // q, (px - (x0 + q * c)) * size // q
            t = tex[i][j]
            return blend(t[:3], t[3], BACKGROUND)

        def inside(px, py):
            return rx + 2 <= px < rx + rw - 2 and ry + 2 <= py < ry + rh - 2
        # Tile-block centres: the middle of each 8 x 8 block of one colour.
        for bz in range(0, ext, 8):
            for bx in range(0, ext, 8):
                px, py = x0 + (bx + 4) * a // 8, y0 - (bz + 4) * a // 8
                if inside(px, py) and not any(bx <= x < bx + 8 and bz <= z < bz + 8 for x, z, *_ in worldmap.SHAPED_TILES):
                    print("texel", name, px, py, *colour(px, py))
        if size >= 128:
            p = size // 64
            for x, z, *_ in worldmap.SHAPED_TILES:
                for i in range(p):
                    for j in range(p):
                        px = x0 + x * p * q // (64 * p) + j * q // size
                        py = y0 - (z + 1) * q // 64 + i * q // size
                        if inside(px, py) and (x // 64, z // 64) in textures and z < ext:
                            print("shaped", name, px, py, *colour(px, py))


def sprite_frame(sprite_id):
    """The first frame of a standard sprite: width, height, margins (left, top, right, bottom) and
    rows of [r, g, b, a]."""
    g = next(g for g in content.SPRITES if g["id"] == sprite_id)
    sp = g["files"][0]["sprite"]
    f = sp["frames"][0]
    hexes = lambda text: [int(v, 16) for v in text.split()]
    if sp["layout"] == "palette":
        w, h = f["width"], f["height"]
        left, top = f.get("left", 0), f.get("top", 0)
        cw, ch = sp["canvas"]
        margins = (left, top, cw - left - w, ch - top - h)
        indices = hexes(f["indices"])
        alpha = hexes(f["alpha"]) if "alpha" in f else [255] * len(indices)
        rgb = lambda i: [int(sp["palette"][i - 1][k:k + 2], 16) for k in (0, 2, 4)]
        px = [rgb(i) + [alpha[n]] if i else [0, 0, 0, 0] for n, i in enumerate(indices)]
    else:
        w, h, margins = sp["width"], sp["height"], (0, 0, 0, 0)
        colours = f["rgb"].split()
        alpha = hexes(f["alpha"]) if "alpha" in f else [255] * len(colours)
        px = [[int(c[k:k + 2], 16) for k in (0, 2, 4)] + [alpha[n]] for n, c in enumerate(colours)]
    return w, h, margins, [px[r * w:(r + 1) * w] for r in range(h)]


def framed(rows):
    w = len(rows[0])
    clear = [0, 0, 0, 0]
    return [[clear] * (w + 2)] + [[clear] + r + [clear] for r in rows] + [[clear] * (w + 2)]


def over_texel(t, dst):
    return blend(t[:3], t[3], dst)


def nearest(rows, x, y, x0, y0, w, h):
    """Point sampling of rows drawn over the quad (x0, y0) w x h at pixel (x, y)."""
    th, tw = len(rows), len(rows[0])
    return rows[min(int((y + 0.5 - y0) * th / h), th - 1)][min(int((x + 0.5 - x0) * tw / w), tw - 1)]


ZONE_SPRITE_CASE = ((0, 0, 256, 256), 16.0, (67, 70))


def zone_sprites():
    """The zone sprites of the default map drawn at ZONE_SPRITE_CASE (showAll, elements off):
    each quad, then every pixel of it with the colour drawn there."""
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        view()
    words = [line.split() for line in out.getvalue().splitlines()]
    _, _, _, _, zx, _ = map(int, next(w for w in words if w[0] == "geometry")[1:])
    rect, zoom, scroll = ZONE_SPRITE_CASE
    a, x0, y0 = origin(rect, zoom, scroll)
    drawn = {}
    for w in (w for w in words if w[0] == "sprite"):
        zone, tx, tz, _, _, sprite_def, loc, rotation = map(int, w[1:9])
        left, bottom = x0 + (zone % zx) * a, y0 - (zone // zx) * a
        record = dict((op[0], op[1:]) for op in worldmap.MAP_SPRITES[sprite_def])
        fw, fh, _, rows = sprite_frame(record[1][0])
        rows = framed(rows)
        e = ((tz + 1) * a) >> 3
        if 3 in record:
            size = dict((op[0], op[1:]) for op in worldmap.MAP_LOCS[loc])
            sx, sz = size.get(14, [1])[0], size.get(15, [1])[0]
            if rotation & 1:
                sx, sz = sz, sx
            qw, qh = (sx * a) >> 3, (sz * a) >> 3
            e += int(f32(qh * f32(0.35)))
        else:
            qw = int(f32(((fw * a) >> 3) * f32(0.2857143)))
            qh = int(f32(((fh * a) >> 3) * f32(0.2857143)))
        qx, qy = left + ((tx * a) >> 3) - 1, bottom + 2 - e - (qh >> 1)
        print("zonesprite", sprite_def, qx, qy, qw, qh)
        for y in range(qy, qy + qh):
            for x in range(qx, qx + qw):
                under = drawn.get((x, y)) or map_colour(rect, zoom, scroll, x, y)
                drawn[(x, y)] = over_texel(nearest(rows, x, y, qx, qy, qw, qh), under)
    for (x, y), c in sorted(drawn.items()):
        print("spritepixel", x, y, *c)


ELEMENT_CASE = ((0, 0, 256, 256), 8.0, (90, 60))
HALF_EDGE_ALPHA = 0x80
# Target zooms and the label font level they pick (-1: no label).
LABEL_LEVELS = [(1.9, -1), (2.0, 0), (2.99, 0), (3.0, 1), (7.99, 3), (8.0, 4)]


def elements():
    """The placed elements laid out at ELEMENT_CASE: anchor, padded icon height, icon rectangle
    and shape bounds ("none" when absent), the text size ("none" without a label); then pixels
    of the shape, its edges and the Keep's icon."""
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        view()
    words = [line.split() for line in out.getvalue().splitlines()]
    placed = next(w for w in words if w[:2] == ["elements", "1"])[3:]
    placed = [tuple(map(int, placed[i:i + 4])) for i in range(0, len(placed), 4)]
    rect, zoom, scroll = ELEMENT_CASE
    a, x0, y0 = origin(rect, zoom, scroll)
    for zoom_level in LABEL_LEVELS:
        print("level", *zoom_level)
    for n, (level, x, z, element) in enumerate(placed):
        ops = dict((op[0], op[1:]) for op in worldmap.MAP_ELEMENTS[element])
        sx, sy = x0 + (x * a) // 8, y0 - (z * a) // 8
        fields = [n, element, sx, sy]
        icon = None
        ph = 0
        if 1 in ops:
            w, h, m, rows = sprite_frame(ops[1][0])
            ph = h + m[1] + m[3]
            ha, va = ops.get(29, [1])[0], ops.get(30, [1])[0]
            ix = {2: (sx - w, sx), 1: (sx - (w + 1) // 2, sx + (w + 1) // 2), 0: (sx, sx + w)}.get(ha, (0, 0))
            iy = {2: (sy - h, sy), 1: (sy - (h + 1) // 2, sy + (h + 1) // 2), 0: (sy, sy + h)}.get(va, (0, 0))
            icon = (ix[0], iy[0], ix[1], iy[1])
        fields += [ph, 1 if 1 in ops else 0, *(icon or ("none",) * 4)]
        shape = None
        if 15 in ops:
            points = ops[15][0][0]
            xs, zs = [p[0] * 512 for p in points], [p[1] * 512 for p in points]
            shape = (sx + ((min(xs) * a) >> 12), sy - ((max(zs) * a) >> 12), sx + ((max(xs) * a) >> 12),
                     sy - ((min(zs) * a) >> 12))
        fields += [*(shape or ("none",) * 4), ops.get(6, [0])[0] if 3 in ops else "none"]
        print("element", *fields)
        if shape and n == 0:
            fill = worldmap.SHAPE_FILL
            rgb = lambda c: ((c >> 16) & 255, (c >> 8) & 255, c & 255)
            print("fill", sx + 6, sy + 4, *rgb(fill))
            print("fill", sx - 5, sy - 9, *rgb(fill))
            screen = [(sx + ((p[0] * 512 * a) >> 12), sy - ((p[1] * 512 * a) >> 12)) for p in points]
            for i, index in enumerate(worldmap.SHAPE_EDGE_INDICES):
                (ax, ay), (bx, by) = screen[i], screen[(i + 1) % len(screen)]
                mid = ((ax + bx) // 2, (ay + by) // 2)
                if 0 <= index < len(worldmap.SHAPE_EDGES):
                    print("edge", *mid, *rgb(worldmap.SHAPE_EDGES[index]))
                    # With the edge colour's alpha at HALF_EDGE_ALPHA: blended over the fill or the map.
                    c = rgb(worldmap.SHAPE_EDGES[index])
                    print("halfedge", *mid, index, *blend(c, HALF_EDGE_ALPHA, rgb(fill)),
                          *blend(c, HALF_EDGE_ALPHA, map_colour(rect, zoom, scroll, *mid)))
                else:
                    print("noedge", *mid)
        if element == 1 and icon and rect[0] <= icon[0] and icon[2] <= rect[0] + rect[2]:
            for i in range(icon[3] - icon[1]):
                for j in range(icon[2] - icon[0]):
                    px, py = icon[0] + j, icon[1] + i
                    print("icon", px, py, *over_texel(rows[i][j], map_colour(rect, zoom, scroll, px, py)))


# ScreenToMap over a hand-made view: origin, extent, zoom, scroll, component, rectangles
# (level, source x, z, destination x, z, width, height: the same size both sides).
SCREEN_VIEW = {"origin": (64, 128), "extent": (128, 64), "zoom": 2.6, "scroll": (40, 20),
               "component": (100, 50, 800, 600),
               "rects": [(2, 5000, 5000, 64, 128, 36, 12), (1, 3000, 3000, 64, 128, 128, 64)]}


def screen_points():
    v = SCREEN_VIEW
    a = math.ceil(f32(f32(v["zoom"]) * 4.0))
    rx, ry, rw, rh = v["component"]
    x0 = int(f32(f32(rw * 0.5) - f32(f32(v["scroll"][0] * 0.125) * a))) + rx
    y0 = int(f32(f32(f32(v["scroll"][1] * 0.125) + 0.0625) * a + f32(rh * 0.5))) + ry
    width, height = v["extent"]
    right, top = x0 + int(width * 0.125) * a, y0 - int(height * 0.125) * a
    k = f32(f32(1.0 / a) * 8.0)
    print("screenview", x0, y0, right, top)
    points = [(x0, y0), (x0 - 1, y0), (x0, y0 + 1), (right, y0 - 3), (right + 1, y0 - 3), (x0 + 5, top), (x0 + 5, top - 1),
              (x0 + 3, y0 - 3), (x0 + 36, y0 - 12), (x0 + 37, y0 - 12), (x0 + 100, y0 - 50), (x0 + 127, y0 - 1)]
    for sx, sy in points:
        result = None
        if x0 <= sx <= right and top <= sy <= y0:
            mx = math.floor(f32(f32((sx - x0) * k) + 0.5))
            mz = math.floor(f32(f32((y0 - sy) * k) + 0.5))
            px, pz = mx + v["origin"][0], mz + v["origin"][1]
            for level, srcx, srcz, dx, dz, w, h in v["rects"]:
                if dx <= px <= dx + w and dz <= pz <= dz + h:
                    result = (level, px - dx + srcx, pz - dz + srcz)
                    break
        print("screen", sx, sy, *(result if result else ("none", "none", "none")))


# The first scroll: (name, player {level, x, z}, centre request flag, requested (x, z)).
SCROLL_CASES = [("request", (0, 3200, 3200), True, (3210, 3220)), ("player", (0, 3150, 3300), False, None),
                ("centre", (0, 5000, 5000), False, None), ("dropped", (0, 3150, 3300), True, (9000, 9000))]


if __name__ == "__main__":
    {"areas": areas, "points": points, "placements": placements, "zooms": zoom_percents, "masks": masks, "view": view, "screen": screen_points, "draw": draw, "image": image, "fog": fog, "squares": squares, "zonesprites": zone_sprites, "elements": elements}[sys.argv[1]]()
