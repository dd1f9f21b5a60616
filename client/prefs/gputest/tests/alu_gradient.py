#!/usr/bin/env python3
"""Prints the arithmetic scene's expected colour at pixels of a 2048 x 2048 target, y counted
from the bottom row: 255 x (0.5(sin(2 x 3.141 x ((x + 0.5)/2048 + t)) + 1),
0.5(cos(2 x 3.141 x ((y + 0.5)/2048 + t)) + 1), 0), rounded.
Usage: alu_gradient.py T X,Y [X,Y ...]  -> one line "x y r g b" per pixel"""
import math
import sys

SIDE = 2048


def main():
    t = float(sys.argv[1])
    for point in sys.argv[2:]:
        x, y = (int(v) for v in point.split(","))
        r = 0.5 * (math.sin(2 * 3.141 * ((x + 0.5) / SIDE + t)) + 1)
        g = 0.5 * (math.cos(2 * 3.141 * ((y + 0.5) / SIDE + t)) + 1)
        print(x, y, round(255 * r), round(255 * g), 0)


if __name__ == "__main__":
    main()
