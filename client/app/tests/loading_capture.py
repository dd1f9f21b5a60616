#!/usr/bin/python3
"""Reads an xwd capture of the client's window and computes, apart from the client, where the
loading screen's bar lies in it.

    loading_capture.py CAPTURE.xwd FILL OUT.rgb OUT.txt
        OUT.rgb: the capture's pixels, 3 bytes (R, G, B) each, top row first;
        OUT.txt: "W H X0 X1 TOP BOTTOM XFILL" — the window's size and the bar's pixel edges
        (y downwards, right and bottom exclusive) for the clip-space rectangle
        x -1.1370667 r .. 1.1370667 r, y -0.4556 .. -0.3408 (r = H / W), its fill ending at
        x0 + 2.2741334 r FILL, each edge rounded to the nearest pixel.
"""
import struct
import sys


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def nearest(v):
    return int(v + 0.5) if v >= 0 else -int(-v + 0.5)


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    (header_size, version, pixmap_format, depth, width, height, _xoffset, byte_order, _unit, _bit_order,
     _pad, bpp, bytes_per_line, _visual, red_mask, green_mask, blue_mask, _bits_rgb, _cmap_entries, ncolours,
     *_rest) = fields
    if version != 7 or pixmap_format != 2 or bpp not in (24, 32):
        raise SystemExit(f"unsupported xwd: version {version} format {pixmap_format} depth {depth} bpp {bpp}")
    offset = header_size + ncolours * 12
    step = bpp // 8
    order = "little" if byte_order == 0 else "big"

    def channel(value, mask):
        shift = (mask & -mask).bit_length() - 1
        top = mask >> shift
        return ((value & mask) >> shift) * 255 // top

    out = bytearray()
    for y in range(height):
        row = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        for x in range(width):
            v = int.from_bytes(row[x * step: x * step + step], order)
            out += bytes((channel(v, red_mask), channel(v, green_mask), channel(v, blue_mask)))
    return width, height, bytes(out)


def bar(width, height, fill):
    r = f32(height / width)
    half = f32(1.1370667)

    def px(x):
        return nearest(f32(f32(x * 0.5 + 0.5) * width))

    def py(y):
        return nearest(f32(height - f32(y * 0.5 + 0.5) * height))
    x0, x1 = f32(-half * r), f32(half * r)
    xf = f32(x0 + f32(2.2741334 * r) * fill)
    return px(x0), px(x1), py(-0.3408), py(-0.4556), px(xf)


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    width, height, pixels = read_xwd(argv[0])
    open(argv[2], "wb").write(pixels)
    with open(argv[3], "w") as out:
        out.write(" ".join(map(str, (width, height) + bar(width, height, float(argv[1])))) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
