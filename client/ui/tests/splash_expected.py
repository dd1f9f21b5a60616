#!/usr/bin/python3
"""Expected values of the loading screen's frames, from its drawing rules and our pictures.

    splash_expected.py rect W H PICTURE_W PICTURE_H CENTRE_Y    -> x y w h (pixels, y from the bottom)
    splash_expected.py fade DIR X Y ELAPSED_MS                   -> r g b of the background at (X, Y) of a
                                                                    1920 x 1080 frame under the fade
    splash_expected.py bar DIR X Y VALUE PHASE HIGHEST           -> r g b at (X, Y) of a 1920 x 1080 frame:
                                                                    track, fill, highlight, frame over it
    splash_expected.py window DIR W H X Y VALUE                  -> r g b at (X, Y from the top) of a W x H
                                                                    window: the background, or right of the
                                                                    fill the track, under the frame (texels
                                                                    nearest the pixel's centre)
    splash_expected.py pngcheck DIR                              -> "ok" when pngcheck gives the six sizes
                                                                    and colour types
"""
import struct
import subprocess
import sys
import zlib

F = lambda v: struct.unpack("f", struct.pack("f", v))[0]  # single precision


def decode(path):
    """Our own PNGs: 8-bit RGB or RGBA, filter 0 on every row. Rows as stored."""
    data = open(path, "rb").read()
    pos, idat, w, h, ch = 8, b"", 0, 0, 0
    while pos < len(data):
        n, = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
            ch = 3 if ctype == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = w * ch + 1
    rows = []
    for y in range(h):
        assert raw[y * stride] == 0
        rows.append(raw[y * stride + 1:(y + 1) * stride])
    return w, h, ch, rows


def rect(W, H, pw, ph, cy):
    s = F(H * F(0.00092592591))
    w, h = int(F(pw * s)), int(F(ph * s))
    x = int(F(F(F(W - F(F(1.7777778) * H)) * 0.5) + F(F(0.8888889) * H))) - int(F(w * 0.5))
    y = int(F(F(cy) * H)) - int(F(h * 0.5))
    return x, y, w, h


def background_at(d, x, y):
    # 1920 x 1080 drawn over a 1920 x 1080 target: texel (x, y) with y from the bottom, which is
    # stored row y (the picture is stored bottom row first).
    w, h, ch, rows = decode(d + "/background.png")
    return tuple(rows[y][x * 3:x * 3 + 3])


def bar_at(d, X, Y, value, phase, highest):
    W, H = 1920, 1080
    r = H / W
    x0, x1 = -1.1370667 * r, 1.1370667 * r
    xf = x0 + 2.2741334 * r * value
    xc = (X + 0.5) / W * 2 - 1
    colour = [0.278, 0.305, 0.294] if xc > xf else [1.0, 0.75, 0.1]
    if highest > 0:
        sx = int((0.5 - 0.56853336 * r) * W)
        sw = int((xf * 0.5 + 0.5) * W - (0.5 - 0.56853336 * r) * W)
        t = phase * 3 - 1.5
        if sx <= X < sx + sw and x0 + t <= xc <= x1 + t:
            u = (xc - t - x0) / (x1 - x0)
            colour = [1.0, 0.75 + 0.2 * u, 0.1 + 0.2 * u]
    under = [c * 255 for c in colour]
    fw, fh, ch, rows = decode(d + "/frame.png")
    fx, fy, _, _ = rect(W, H, fw, fh, 0.30089998)
    tx, ty = X - fx, Y - fy  # texture coordinates from the bottom; rows flipped on upload
    if 0 <= tx < fw and 0 <= ty < fh:
        p = rows[fh - 1 - ty][tx * 4:tx * 4 + 4]
        a = p[3] / 255
        under = [p[i] * a + under[i] * (1 - a) for i in range(3)]
    return tuple(int(round(c)) for c in under)


def window_at(d, W, H, X, Y, value):
    """A window of any 16:9 size, pixel (X, Y) counted from the top, without the highlight (it
    covers only the filled part) and outside the notice."""
    Yb = H - 1 - Y
    r = H / W
    x0, x1 = -1.1370667 * r, 1.1370667 * r
    xf = x0 + 2.2741334 * r * value
    xc = (X + 0.5) / W * 2 - 1
    yc = (Yb + 0.5) / H * 2 - 1
    if x0 <= xc <= x1 and -0.4556 <= yc <= -0.3408:
        if xc <= xf:
            raise SystemExit("window: (%d, %d) lies on the fill" % (X, Y))
        under = [c * 255 for c in (0.278, 0.305, 0.294)]
    else:
        bw, bh, _, brows = decode(d + "/background.png")
        tx, ty = int((X + 0.5) * bw / W), int((Yb + 0.5) * bh / H)
        under = list(brows[ty][tx * 3:tx * 3 + 3])
    fw, fh, ch, rows = decode(d + "/frame.png")
    fx, fy, w, h = rect(W, H, fw, fh, 0.30089998)
    if fx <= X < fx + w and fy <= Yb < fy + h:
        tx, ty = int((X - fx + 0.5) * fw / w), int((Yb - fy + 0.5) * fh / h)
        p = rows[fh - 1 - ty][tx * 4:tx * 4 + 4]
        a = p[3] / 255
        under = [p[i] * a + under[i] * (1 - a) for i in range(3)]
    return tuple(int(round(c)) for c in under)


def pngcheck(d):
    want = {"background": "1920x1080, 24-bit RGB, non-interlaced", "frame": "1363x112, 32-bit RGB+alpha, non-interlaced",
            "notice0": "883x329, 32-bit RGB+alpha, non-interlaced", "notice1": "1012x327, 32-bit RGB+alpha, non-interlaced",
            "notice2": "1104x327, 32-bit RGB+alpha, non-interlaced", "notice3": "834x327, 32-bit RGB+alpha, non-interlaced"}
    for name, text in want.items():
        out = subprocess.run(["pngcheck", "%s/%s.png" % (d, name)], capture_output=True, text=True).stdout
        if not out.startswith("OK:") or "(" + text not in out:
            return "%s: %s" % (name, out.strip())
    # The band the track covers: stored rows 294-355 of the background are (72, 78, 75).
    w, h, ch, rows = decode(d + "/background.png")
    for y in (293, 294, 355, 356):
        flat = rows[y] == bytes((72, 78, 75)) * w
        if flat != (294 <= y <= 355):
            return "band row %d" % y
    return "ok"


def main(a):
    if a[1] == "rect":
        print(*rect(int(a[2]), int(a[3]), int(a[4]), int(a[5]), float(a[6])))
    elif a[1] == "fade":
        fade = 1 - min(int(a[5]) * 0.002, 1)
        print(*[int(round(c * (1 - fade))) for c in background_at(a[2], int(a[3]), int(a[4]))])
    elif a[1] == "bar":
        print(*bar_at(a[2], int(a[3]), int(a[4]), float(a[5]), float(a[6]), float(a[7])))
    elif a[1] == "window":
        print(*window_at(a[2], int(a[3]), int(a[4]), int(a[5]), int(a[6]), float(a[7])))
    elif a[1] == "pngcheck":
        print(pngcheck(a[2]))


if __name__ == "__main__":
    main(sys.argv)
