#!/usr/bin/python3
"""Checks an xwd capture of the client's window against the standard world's check points:

    world_capture.py CAPTURE.xwd POINTS.txt

POINTS.txt is what tools/contentpack/world/project.py writes ("colour NAME R G B" and "point
NAME X Y COLOUR" lines, X and Y from the top left of a 1280 x 720 client area). The frame goes
through the standard environment's tone mapping at the luminance the client's eye adaptation
measured, which another process cannot read: the world's colours are put through project.py's
tone_mapped at the adapted luminance that brings the points' colours nearest their means (least
squares over a logarithmic grid). For each point the mean of the 5 x 5 pixels around it must then
be nearer (RGB distance) to the point's colour than to every other colour of the world. Prints the
luminance and one line per point; exit status 1 when the capture is not 1280 x 720 or a point
fails.
"""
import math
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from loading_capture import read_xwd  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "contentpack",
                                "world"))
from project import EXPOSURE_KEY, MAX_AUTO, tone_mapped  # noqa: E402

# Adapted luminances tried: L0 x 10^(k / 100) for k = 0 .. 400, L0 = key / maximum exposure
# (every luminance at or below L0 shows alike: the exposure stays at its maximum).
LUMINANCE_GRID = [EXPOSURE_KEY / MAX_AUTO * 10 ** (k / 100) for k in range(401)]


def fitted_luminance(means, colours, points):
    """The adapted luminance of the grid whose tone-mapped colours lie nearest the points'
    means (least squares)."""
    def error(luminance):
        return sum(math.dist(mean, tone_mapped(colours[want], luminance)) ** 2
                   for mean, (_, _, _, want) in zip(means, points))
    return min(LUMINANCE_GRID, key=error)


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    width, height, pixels = read_xwd(argv[0])
    if (width, height) != (1280, 720):
        print(f"capture of {width} x {height}, not 1280 x 720")
        return 1
    colours, points = {}, []
    for line in open(argv[1], encoding="utf-8"):
        fields = line.split()
        if fields and fields[0] == "colour":
            colours[fields[1]] = tuple(int(v) for v in fields[2:5])
        elif fields and fields[0] == "point":
            points.append((fields[1], int(fields[2]), int(fields[3]), fields[4]))
    means = []
    for name, x, y, want in points:
        mean = [0.0, 0.0, 0.0]
        for dy in range(-2, 3):
            for dx in range(-2, 3):
                at = ((y + dy) * width + (x + dx)) * 3
                for ch in range(3):
                    mean[ch] += pixels[at + ch] / 25
        means.append(mean)
    luminance = fitted_luminance(means, colours, points) if points else 1.0
    print("adapted luminance %.4g" % luminance)
    shown = {name: tone_mapped(rgb, luminance) for name, rgb in colours.items()}
    failed = 0
    for (name, x, y, want), mean in zip(points, means):
        nearest = min(shown, key=lambda c: math.dist(mean, shown[c]))
        ok = nearest == want
        failed += not ok
        print("%s %s at (%d, %d): mean %.1f %.1f %.1f, nearest %s, want %s" %
              ("ok  " if ok else "FAIL", name, x, y, *mean, nearest, want))
    return 1 if failed or not points else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
