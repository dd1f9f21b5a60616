#!/usr/bin/env python3
"""A small RGBA PNG for the sprite tests, written and read from the PNG format with zlib alone,
independently of the packer and the client.

    png_frame.py write PATH     writes the 5 x 4 picture (opaque, translucent and fully
                                transparent pixels; no black, which the sprite palette reserves)
    png_frame.py pixels PATH    prints "W H" and the RGBA bytes in hex, row by row from the top"""
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def picture():
    w, h = 5, 4
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            if (x + y) % 4 == 3:
                row.append((0, 0, 0, 0))
            elif x == 4:
                row.append((200, 30 * y + 10, 90, 128))
            else:
                row.append((40 * x + 20, 50 * y + 15, 255 - 30 * x, 255))
        rows.append(row)
    return w, h, rows


def write(path):
    w, h, rows = picture()
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def pixels(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 6
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride, out, prev = w * 4, bytearray(), bytearray(w * 4)
    for y in range(h):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, corner = prev[i], prev[i - 4] if i >= 4 else 0
            line[i] = (line[i] + [0, left, up, (left + up) // 2, paeth(left, up, corner)][kind]) & 0xFF
        out += line
        prev = line
    print(w, h, out.hex())


if __name__ == "__main__":
    {"write": write, "pixels": pixels}[sys.argv[1]](sys.argv[2])
