#!/usr/bin/env python3
"""Expected pixels of a filled rectangle that component instructions placed, coloured, made
transparent and hid, drawn over an opaque backdrop. Prints lines "X Y R G B TOLERANCE"
(target pixels, y downwards): points just inside the rectangle's corners and edges, its
centre, and points just outside each edge.

    component_pixels.py PW PH X XMODE Y YMODE W H COLOUR TRANSPARENCY HIDDEN BACKDROP

PW, PH: the parent container's size (the container at the target's origin, no margins);
X, Y with their modes 0 (from the left or top), 1 (centred plus the value) or 2 (from the right
or bottom); COLOUR, BACKDROP: hexadecimal RGB (only the low 24 bits of COLOUR are drawn);
TRANSPARENCY: 255 - opacity, only its low 8 bits count; HIDDEN: only 1 hides.
"""
import sys


def place(parent, size, value, mode):
    if mode == 0:
        return value
    if mode == 1:
        return (parent - size) // 2 + value
    if mode == 2:
        return parent - size - value
    raise SystemExit(f"mode {mode} is not worked out here")


def rgb(value):
    return (value >> 16) & 255, (value >> 8) & 255, value & 255


def main(args):
    pw, ph, x, xmode, y, ymode, w, h = map(int, args[:8])
    colour, transparency, hidden, backdrop = int(args[8], 16), int(args[9]), int(args[10]), rgb(int(args[11], 16))
    left, top = place(pw, w, x, xmode), place(ph, h, y, ymode)
    alpha = 255 - (transparency & 0xFF)
    drawn = hidden != 1 and alpha > 0
    src = rgb(colour & 0xFFFFFF)
    a = alpha / 255.0
    blended = tuple(round(s * a + d * (1.0 - a)) for s, d in zip(src, backdrop))
    inside_tolerance = 0 if alpha == 255 else 2
    inside = [(left, top), (left + w - 1, top), (left, top + h - 1), (left + w - 1, top + h - 1),
              (left + w // 2, top + h // 2), (left + w // 2, top), (left, top + h // 2)]
    outside = [(left - 1, top + h // 2), (left + w, top + h // 2), (left + w // 2, top - 1),
               (left + w // 2, top + h)]
    for px, py in inside:
        print(px, py, *(blended if drawn else backdrop), inside_tolerance if drawn else 0)
    for px, py in outside:
        print(px, py, *backdrop, 0)


if __name__ == "__main__":
    main(sys.argv[1:])
