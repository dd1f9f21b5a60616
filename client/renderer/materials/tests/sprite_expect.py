#!/usr/bin/env python3
"""Expected page pixels of a sprite record, worked out from the record format and the texture
manager's placement rules, independently of the client: decode frame 0 of the record, add a
one-pixel border repeating the edge pixels, then the outlines (mode 1: opaque black; mode 2:
then opaque white) and the shadow (its colour, opaque).

    sprite_expect.py RECORD OUTLINE_MODE SHADOW_RRGGBB

prints "width height" of the decoded frame, then "W H" of the placed image and its RGBA bytes
in hex, row by row from the top."""
import sys


def u16(b, at):
    return (b[at] << 8) | b[at + 1]


def decode_first_frame(b):
    """Frame 0 of a sprite record as (w, h, rows of [r, g, b, a])."""
    if len(b) < 2:
        raise ValueError("short record")
    last = u16(b, len(b) - 2)
    if last & 0x8000:
        if b[0] != 0:
            raise ValueError("unknown direct format")
        alpha, w, h = b[1], u16(b, 2), u16(b, 4)
        at = 6
        px = []
        for i in range(w * h):
            px.append([b[at + 3 * i], b[at + 3 * i + 1], b[at + 3 * i + 2], 255])
        at += 3 * w * h
        if alpha == 1:
            for i in range(w * h):
                px[i][3] = b[at + i]
        return w, h, [px[y * w:(y + 1) * w] for y in range(h)]
    f = last
    end = len(b)
    t = end - 8 * f - 7
    colours = b[t + 4]
    pal = [[0, 0, 0, 0]]
    pstart = t - 3 * colours
    for c in range(colours):
        r, g, bl = b[pstart + 3 * c: pstart + 3 * c + 3]
        if (r, g, bl) == (0, 0, 0):
            bl = 1
        pal.append([r, g, bl, 255])
    widths = end - 4 * f - 2
    heights = end - 2 * f - 2
    w, h = u16(b, widths), u16(b, heights)
    flags = b[0]
    n = w * h
    order = [(i % w, i // w) for i in range(n)] if not flags & 1 else [(i // h, i % h) for i in range(n)]
    grid = [[None] * w for _ in range(h)]
    for i, (x, y) in enumerate(order):
        grid[y][x] = list(pal[b[1 + i]])
    if flags & 2:
        plane = b[1 + n:1 + 2 * n]
        if any(v != 255 for v in plane):
            for i, (x, y) in enumerate(order):
                grid[y][x][3] = plane[i]
    return w, h, grid


def bordered(grid, repeat):
    h, w = len(grid), len(grid[0])
    out = []
    for y in range(-1, h + 1):
        row = []
        for x in range(-1, w + 1):
            if repeat:
                row.append(list(grid[min(max(y, 0), h - 1)][min(max(x, 0), w - 1)]))
            elif 0 <= y < h and 0 <= x < w:
                row.append(list(grid[y][x]))
            else:
                row.append([0, 0, 0, 0])
        out.append(row)
    return out


def outlined(grid, colour):
    src = bordered(grid, False)
    out = [[list(p) for p in row] for row in src]
    h, w = len(src), len(src[0])
    for y in range(h):
        for x in range(w):
            if src[y][x][3] != 0:
                continue
            near = [(x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)]
            if any(0 <= nx < w and 0 <= ny < h and src[ny][nx][3] != 0 for nx, ny in near):
                out[y][x] = list(colour)
    return out


def shadowed(grid, colour):
    out = bordered(grid, False)
    h, w = len(out), len(out[0])
    for y in range(h - 1, 0, -1):
        for x in range(w - 1, 0, -1):
            if out[y][x][3] == 0 and out[y - 1][x - 1][3] != 0:
                out[y][x] = list(colour)
    return out


def main():
    record = open(sys.argv[1], "rb").read()
    mode, shadow = int(sys.argv[2]), int(sys.argv[3], 16)
    w, h, grid = decode_first_frame(record)
    img = bordered(grid, True)
    if mode in (1, 2):
        img = outlined(img, [0, 0, 0, 255])
    if mode == 2:
        img = outlined(img, [255, 255, 255, 255])
    if shadow:
        img = shadowed(img, [shadow >> 16, (shadow >> 8) & 255, shadow & 255, 255])
    print(w, h)
    print(len(img[0]), len(img))
    print("".join("%02x%02x%02x%02x" % tuple(p) for row in img for p in row))


main()
