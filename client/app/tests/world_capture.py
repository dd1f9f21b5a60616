#!/usr/bin/python3
"""Checks an xwd capture of the client's window against the standard world's check points:

    world_capture.py CAPTURE.xwd POINTS.txt

POINTS.txt is what tools/contentpack/world/project.py writes ("colour NAME R G B" and "point
NAME X Y COLOUR" lines, X and Y from the top left of a 1280 x 720 client area). For each point
the mean of the 5 x 5 pixels around it must be nearer (RGB distance) to the point's colour than
to every other colour of the world. Prints one line per point; exit status 1 when the capture is not 1280 x 720 or a
point fails.
"""
import math
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from loading_capture import read_xwd  # noqa: E402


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
    failed = 0
    for name, x, y, want in points:
        mean = [0.0, 0.0, 0.0]
        for dy in range(-2, 3):
            for dx in range(-2, 3):
                at = ((y + dy) * width + (x + dx)) * 3
                for ch in range(3):
                    mean[ch] += pixels[at + ch] / 25
        nearest = min(colours, key=lambda c: math.dist(mean, colours[c]))
        ok = nearest == want
        failed += not ok
        print("%s %s at (%d, %d): mean %.1f %.1f %.1f, nearest %s, want %s" %
              ("ok  " if ok else "FAIL", name, x, y, *mean, nearest, want))
    return 1 if failed or not points else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
