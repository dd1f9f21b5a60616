#!/usr/bin/env python3
"""Where the walk by the option menu puts things in the standard world's 1280 x 720 window, from
the box rules written again here, the text tests' FreeType measure (text_expected.py) of the
menu font and the world test's camera model (menu_tiles.py).

    menu_walk_expected.py FONT_FILE SIZE WORK_DIR PRESS_X PRESS_Y

The press opens the plain box (title "Choose Option", rows "Walk here" and "Cancel"):
    T = ascent + 6 (title band), R = ascent + descent (row height);
    w = the widest of the three texts; width = w + 18; x = press x - (w + 18) / 2 (truncated
    towards zero), then at most 1280 - width, at least 0; y = press y, then at most 720 - height,
    at least 0; height = T + 2 R.
The walk entry is the top row: the click is at its middle, (x + width / 2, y + T + R / 2).
The walk goes to the ground tile under the press; packet 117 carries x and z as shorts whose
low byte has 128 added, with the Control byte 0 between them.

The ground marker stands on the walk's tile: the list's model (the standard world's box, half
width BOX_HALF, BOX_HEIGHT high) 25 units above the ground at the tile's centre, tinted by the
no-target row of the marker tints (0xF0E085, alpha 1: the tint replaces the box's colour).
Its middle, half the box's height above its base, is projected through the camera model. That
pixel's ray meets the ground, so what else can show there is the ground's block colours and the
scenery boxes' colours (the world test's HSL table): the pixel is checked nearest to the tint.

Output lines:
    box X Y WIDTH HEIGHT
    rows T R
    click X Y
    tile TILE_X TILE_Z
    walk HEX            the packet's five payload bytes
    marker X Y RRGGBB   the marker box's middle on the screen and its colour
    others RRGGBB ...   the other colours that can stand at that pixel
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "contentpack", "world"))
TEXT_SCRIPT = os.path.join(HERE, "..", "..", "text", "tests", "text_expected.py")
WIDTH, HEIGHT = 1280, 720
TEXTS = ["Choose Option", "Walk here", "Cancel"]


def run(*args):
    subprocess.run([sys.executable, "-B", *args], check=True)


def measure(font, size, work):
    """(ascent, descent, widths of TEXTS) of the font at the size."""
    table = os.path.join(work, "menu%d.txt" % size)
    run(TEXT_SCRIPT, "freetype", font, str(size), table, os.path.join(work, "menu%d.rgba" % size))
    ascent = descent = None
    with open(table, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if parts[:1] == ["line"]:
                ascent, descent = int(parts[1]), int(parts[2])
    cases = os.path.join(work, "menu_cases.txt")
    with open(cases, "w", encoding="utf-8") as f:
        for text in TEXTS:
            f.write("measure 0 0 -1 0 0 0 %s\n" % text.encode("latin-1").hex())
    out = os.path.join(work, "menu_widths.txt")
    run(TEXT_SCRIPT, "layout", table, cases, out)
    with open(out, encoding="utf-8") as f:
        widths = [int(v) for v in f.read().split()]
    return ascent, descent, widths


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def tile_under(x, y):
    out = subprocess.run([sys.executable, "-B", os.path.join(HERE, "menu_tiles.py"), "%d,%d" % (x, y)],
                         check=True, capture_output=True, text=True).stdout.split()
    return int(out[2]), int(out[3])


MARKER_LIFT = 25
MARKER_TINT = 0xF0E085


def marker_pixel(tile):
    import project  # noqa: E402
    import world  # noqa: E402
    x, z = tile[0] * world.TILE + world.TILE // 2, tile[1] * world.TILE + world.TILE // 2
    y = project.ground_height(x, z) + MARKER_LIFT + world.BOX_HEIGHT / 2
    camera = project.Camera()
    column, row = camera.project((x, y, z))
    assert project.ground_hit(camera.eye, camera.ray(int(column), int(row))) is not None
    return int(column), int(row)


def other_colours():
    import project  # noqa: E402
    import world  # noqa: E402
    ground = [project.hsl_to_rgb(project.underlay_hsl(c)) for c in world.BLOCK_COLOURS]
    boxes = [project.hsl_to_rgb(c) for c in world.BOX_MODELS.values()]
    return ["%02X%02X%02X" % c for c in ground + boxes]


def short_plus_128(v):
    return "%02X%02X" % ((v >> 8) & 0xFF, (v + 128) & 0xFF)


def main(argv):
    if len(argv) != 5:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    font, size, work, press_x, press_y = argv[0], int(argv[1]), argv[2], int(argv[3]), int(argv[4])
    ascent, descent, widths = measure(font, size, work)
    t, r = ascent + 6, ascent + descent
    w = max(widths)
    width, height = w + 18, t + 2 * r
    x = max(min(press_x - trunc_div(w + 18, 2), WIDTH - width), 0)
    y = max(min(press_y, HEIGHT - height), 0)
    tile = tile_under(press_x, press_y)
    print("box %d %d %d %d" % (x, y, width, height))
    print("rows %d %d" % (t, r))
    print("click %d %d" % (x + width // 2, y + t + r // 2))
    print("tile %d %d" % tile)
    print("walk %s00%s" % (short_plus_128(tile[0]), short_plus_128(tile[1])))
    print("marker %d %d %06X" % (*marker_pixel(tile), MARKER_TINT))
    print("others " + " ".join(other_colours()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
