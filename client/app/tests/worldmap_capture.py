#!/usr/bin/python3
"""The standard world map as a capture of the client's window shows it once the main interface's
"World map" button opened it, from the standard world-map data (tools/contentpack/standard/
worldmap.py), the sub-interface's place (interfaces.py) and the world-map drawing formulas:

    worldmap_capture.py points STATE OUT.txt
        the checks of a state: button (the "World map" button on the main interface's panel),
        open (the map drawn in its component: the area's background round the map, the detail
        image's zone colours, under the fog where a zone is not revealed) or closed (the close
        button took the map away: the background colour is gone from its points)
    worldmap_capture.py check CAPTURE.xwd CHECKS.txt
        checks an xwd capture; one line per check, exit status 1 when one fails

Check lines are interface_capture.py's, and
    away NAME X Y COLOUR               the mean of the 5 x 5 pixels around (X, Y) lies further than
                                       24 (RGB distance) from the colour

The geometry: zoom = 2 + (clamp(area zoom percent, 25, 200) - 25) * 0.08 (floats), A = ceil(zoom x 4)
pixels per 8-tile zone; the scroll is the centre the opening script asks for, in map-local tiles;
X0 = R.x + int(R.w / 2 - scrollX / 8 x A) is the map's left edge, Y0 = R.y + int((scrollZ / 8 +
1/16) x A + R.h / 2) its bottom edge; zone (c, r) spans [X0 + cA, X0 + (c + 1)A) x
(Y0 - (r + 1)A, Y0 - rA]. A zone that is not revealed is covered by the fog colour (alpha
blended, source alpha) everywhere but its corners and edges.
"""
import math
import os
import struct
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "contentpack", "standard"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "contentpack", "world"))

import interface_capture  # noqa: E402
from loading_capture import read_xwd  # noqa: E402
import interfaces as ui  # noqa: E402
import worldmap as wm  # noqa: E402

COLOUR_DISTANCE = 24


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def rgb(value):
    return (value >> 16 & 255, value >> 8 & 255, value & 255)


def geometry():
    """(R, A, X0, Y0, zones across, zones up) of the opened default map."""
    area = wm.AREAS[wm.DEFAULT_MAP]
    av = wm.area_values(area)
    dx, dz, dw, dh = av["dest"]
    origin_x, origin_z = dx & ~63, dz & ~63
    extent_x = ((dx + dw) & ~63) - origin_x + 64
    extent_z = ((dz + dh) & ~63) - origin_z + 64
    zoom = f32(2.0 + f32(float(min(max(area["zoom"], 25), 200) - 25) * f32(0.08)))
    a = int(math.ceil(f32(zoom * 4.0)))
    level, cx, cz = ui.WORLD_MAP_CENTRE
    mx, mz = wm.world_to_map(av, level, cx, cz)
    sx = min(max(mx - origin_x, 0), extent_x)
    sz = min(max(mz - origin_z, 0), extent_z)
    r = ui.world_map_rect()
    x0 = r[0] + int(f32(f32(r[2] * 0.5) - f32(f32(sx * 0.125) * a)))
    y0 = r[1] + int(f32(f32(f32(sz * 0.125) + 0.0625) * a + f32(0.5 * r[3])))
    return r, a, x0, y0, extent_x // 8, extent_z // 8, (origin_x, origin_z)


def revealed_zones(origin):
    out = set()
    for sx, sz, zx, zz, revealed in wm.ZONE_RECORDS:
        if revealed:
            out.add(((sx * 64 - origin[0]) // 8 + zx, (sz * 64 - origin[1]) // 8 + zz))
    return out


def busy_zones(origin):
    """Zones that carry more than the detail colour and the fog: locs (lines, sprites), shaped
    tiles, the placed elements (their icons, labels and shapes) and the whole-square records."""
    tiles = list(wm.TILE_LOCS) + [(origin[0] + x, origin[1] + z) for x, z, *_ in wm.SHAPED_TILES]
    for packed, _, _ in wm.ELEMENT_PLACEMENTS:
        if packed != 0xFFFFFFFF:
            tiles.append((packed >> 14 & 0x3FFF, packed & 0x3FFF))
    zones = {((x - origin[0]) // 8, (z - origin[1]) // 8) for x, z in tiles}
    for sx, sz, _ in wm.SQUARE_RECORDS:
        bx, bz = (sx * 64 - origin[0]) // 8, (sz * 64 - origin[1]) // 8
        zones |= {(bx + i, bz + j) for i in range(8) for j in range(8)}
    return zones


def zone_colour(c, r, revealed):
    base = wm.detail_pixel(c * 8 + 4, r * 8 + 4)[:3]
    if revealed:
        return base
    fog = wm.argb_to_rgba(wm.FOG_ARGB)
    alpha = (fog & 255) / 255.0
    return tuple(round(b * (1 - alpha) + f * alpha) for b, f in zip(base, rgb(fog >> 8)))


def open_lines():
    r, a, x0, y0, across, up, origin = geometry()
    background = rgb(wm.area_values(wm.AREAS[wm.DEFAULT_MAP])["colour"] >> 8)
    close = ui.layout(ui.WORLD_MAP_COMPONENTS, r[2], r[3])[ui.WORLD_MAP_CLOSE]
    close = (r[0] + close[0], r[1] + close[1], close[2], close[3])
    lines = [f"colour background {' '.join(map(str, background))}"]
    # The background round the map: left of it, right of it and below it, inside the component.
    rx, ry, rw, rh = r
    for name, x, y in (("left", (rx + x0) // 2, ry + rh // 2), ("right", (x0 + across * a + rx + rw) // 2, ry + rh // 2),
                       ("below", rx + rw // 2, (y0 + ry + rh) // 2)):
        lines.append(f"point background-{name} {x} {y} background")
    # Zone colours: zones two or more zones away from anything drawn over the detail image and
    # from the close button, revealed ones without the fog.
    busy, revealed = busy_zones(origin), revealed_zones(origin)
    near = {(c + i, z + j) for c, z in busy for i in range(-2, 3) for j in range(-2, 3)}
    shown = 0
    for c, z in sorted(revealed - busy) + [(16, 16), (21, 12), (12, 21), (19, 4), (4, 17), (15, 14), (22, 22)]:
        if c >= across or z >= up or ((c, z) in near and (c, z) not in revealed):
            continue
        zx, zy = x0 + c * a, y0 - (z + 1) * a
        cx, cy = zx + a // 2, zy + a // 2
        if (c, z) in revealed:
            # The corner away from the neighbouring element (below and left of this zone).
            cx, cy = zx + a - 5, zy + 5
        if close[0] - 4 <= cx < close[0] + close[2] + 4 and close[1] - 4 <= cy < close[1] + close[3] + 4:
            continue
        name = f"zone-{c}-{z}"
        lines.append(f"colour {name} {' '.join(map(str, zone_colour(c, z, (c, z) in revealed)))}")
        lines.append(f"point {name}{'-revealed' if (c, z) in revealed else ''} {cx} {cy} {name}")
        shown += 1
    assert shown >= 6, shown
    # The close button's label.
    button = ui.WORLD_MAP_COMPONENTS[ui.WORLD_MAP_CLOSE]
    lines.append(f"colour close {' '.join(map(str, rgb(ui.PANEL_BUTTON_RGB)))}")
    lines.append(interface_capture.ink_line("close-label", close, button["font"], button["text"], 1, "close"))
    return lines


def button_lines():
    at = ui.layout(ui.MAIN_COMPONENTS)[ui.MAIN_WORLD_MAP_BUTTON]
    c = ui.MAIN_COMPONENTS[ui.MAIN_WORLD_MAP_BUTTON]
    x, y, w, h = at
    return [f"colour button {' '.join(map(str, rgb(ui.BUTTON_RGB)))}",
            f"point world-map-button {x + 8} {y + h // 2} button",
            interface_capture.ink_line("world-map-label", at, c["font"], c["text"], 1, "button")]


def closed_lines():
    return [line.replace("point ", "away ", 1) for line in open_lines() if line.startswith(("colour", "point background"))]


def check(capture, checks_path):
    width, height, pixels = read_xwd(capture)
    colours, failed, rest = {}, 0, []
    for line in open(checks_path, encoding="utf-8"):
        f = line.split()
        if f and f[0] == "colour":
            colours[f[1]] = tuple(int(v) for v in f[2:5])
        if f and f[0] == "away":
            name, x, y, want = f[1], int(f[2]), int(f[3]), f[4]
            mean = [sum(pixels[((y + dy) * width + x + dx) * 3 + ch] for dx in range(-2, 3) for dy in range(-2, 3)) / 25
                    for ch in range(3)]
            d = math.dist(mean, colours[want])
            ok = d > COLOUR_DISTANCE
            failed += not ok
            print("%s %s at (%d, %d): mean %.1f %.1f %.1f, %s at distance %.1f" %
                  ("ok  " if ok else "FAIL", name, x, y, *mean, want, d))
        else:
            rest.append(line)
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as t:
        t.writelines(rest)
    try:
        failed += interface_capture.check(capture, t.name) != 0
    finally:
        os.unlink(t.name)
    return 1 if failed else 0


def main(argv):
    if len(argv) == 3 and argv[0] == "points":
        lines = {"button": button_lines, "open": open_lines, "closed": closed_lines}[argv[1]]()
        with open(argv[2], "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        return 0
    if len(argv) == 3 and argv[0] == "check":
        return check(argv[1], argv[2])
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
