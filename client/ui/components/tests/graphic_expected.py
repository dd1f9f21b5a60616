#!/usr/bin/python3
"""Expected values of the graphic component tests, worked out from the placement rules apart
from the client, and the test's PNG files written with zlib alone.

    graphic_expected.py trimmed X Y W H FW FH LEFT TOP RIGHT BOTTOM
        "rect X0 Y0 X1 Y1": where a trimmed frame of FW x FH (trims in pixels off the untrimmed
        image) lands in a W x H component at (X, Y): over the component less the trims when
        the untrimmed size equals the component, else scaled so the untrimmed image fills it
    graphic_expected.py turned X Y W H TURN
        "inside X Y" / "outside X Y": pixels well inside and outside the rectangle turned by
        TURN (65536ths of a turn, drawn at -TURN x 2 pi / 65536) about its centre
    graphic_expected.py png FILE W H RGBA...
        writes an 8-bit RGBA PNG of W x H pixels (hex RRGGBBAA, rows top first)
    graphic_expected.py wide FILE W
        writes an opaque grey PNG of W x 1 pixels
"""
import math
import struct
import sys
import zlib


def trimmed(x, y, w, h, fw, fh, left, top, right, bottom):
    full_w, full_h = left + fw + right, top + fh + bottom
    if (left, top, right, bottom) == (0, 0, 0, 0) or (full_w == w and full_h == h):
        return x + left, y + top, x + w - right, y + h - bottom
    qx = x + int(left * w / full_w)
    qy = y + int(top * h / full_h)
    return qx, qy, qx + int(w * fw / full_w), qy + int(h * fh / full_h)


def turned(x, y, w, h, turn):
    angle = -turn * 2.0 * math.pi / 65536.0
    cx, cy = x + w / 2.0, y + h / 2.0
    c, s = math.cos(angle), math.sin(angle)

    def inside(px, py, margin):
        # Into the quad's own frame: rotate back by -angle.
        dx, dy = px + 0.5 - cx, py + 0.5 - cy
        ux, uy = dx * c + dy * s, -dx * s + dy * c
        return abs(ux) <= w / 2.0 - margin and abs(uy) <= h / 2.0 - margin

    out = []
    for py in range(int(cy - w - h), int(cy + w + h), 3):
        for px in range(int(cx - w - h), int(cx + w + h), 3):
            if inside(px, py, 2.0):
                out.append(("inside", px, py))
            elif not inside(px, py, -2.0):
                out.append(("outside", px, py))
    return out


def png(path, w, h, texels):
    raw = b""
    for row in range(h):
        raw += b"\x00" + b"".join(bytes.fromhex(t) for t in texels[row * w:(row + 1) * w])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main(argv):
    if argv[1] == "trimmed":
        print("rect %d %d %d %d" % trimmed(*[int(v) for v in argv[2:13]]))
    elif argv[1] == "turned":
        for kind, px, py in turned(*[int(v) for v in argv[2:7]]):
            print(kind, px, py)
    elif argv[1] == "wide":
        png(argv[2], int(argv[3]), 1, ["808080ff"] * int(argv[3]))
    elif argv[1] == "png":
        png(argv[2], int(argv[3]), int(argv[4]), argv[5:])
    else:
        sys.exit("unknown case " + argv[1])


if __name__ == "__main__":
    main(sys.argv)
