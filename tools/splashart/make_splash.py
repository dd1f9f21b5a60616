#!/usr/bin/python3
"""Writes the loading screen's six pictures (our own artwork) and the C++ source that embeds them.

    make_splash.py OUT_DIR [--source FILE.cpp]

Pictures: background.png 1920 x 1080 RGB stored bottom row first, with the flat (72, 78, 75)
band the progress track covers in stored rows 294-355; frame.png 1363 x 112 RGBA (opaque caps,
a translucent yellow-to-magenta band between them); notice0..3.png, white DejaVu Sans text on
transparency saying in English, German, French and Portuguese that the language is being
updated. The source holds the bytes back to back with a table of their sizes.
"""
import math
import os
import struct
import sys
import zlib

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
BAND = (72, 78, 75)
BAND_ROWS = (294, 355)
NOTICES = [
    ((883, 329), ["Your language is being updated.", "Please wait."]),
    ((1012, 327), ["Deine Sprache wird aktualisiert.", "Bitte warte."]),
    ((1104, 327), ["Votre langue est en cours de mise à jour.", "Veuillez patienter."]),
    ((834, 327), ["Seu idioma está sendo atualizado.", "Aguarde."]),
]


def png(width, height, channels, rows):
    """rows: stored rows, each width * channels bytes."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    colour_type = 2 if channels == 3 else 6
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


def background():
    w, h = 1920, 1080
    cx, cy = 960, 420  # emblem centre, rows counted from the top
    top, bottom = (18, 24, 38), (44, 52, 50)
    rows = []
    for y in range(h):  # top-down
        row = bytearray(bytes(mix(top, bottom, y / (h - 1))) * w)
        dy = y - cy
        for r_out, r_in, colour in ((210, 176, (196, 152, 64)), (160, 150, (120, 96, 48))):
            if abs(dy) < r_out:
                xo = int(math.sqrt(r_out * r_out - dy * dy))
                xi = int(math.sqrt(r_in * r_in - dy * dy)) if abs(dy) < r_in else -1
                spans = [(cx - xo, cx + xo)] if xi < 0 else [(cx - xo, cx - xi), (cx + xi, cx + xo)]
                for a, b in spans:
                    row[a * 3:b * 3] = bytes(colour) * (b - a)
        d = 110 - abs(dy)
        if d > 0:  # a diamond inside the ring
            shade = mix((230, 196, 96), (150, 110, 40), abs(dy) / 110)
            row[(cx - d) * 3:(cx + d) * 3] = bytes(shade) * (2 * d)
        rows.append(row)
    stored = rows[::-1]  # bottom row first
    for s in range(BAND_ROWS[0], BAND_ROWS[1] + 1):
        stored[s] = bytearray(bytes(BAND) * w)
    return png(w, h, 3, stored)


def frame():
    w, h = 1363, 112
    cap = 44
    stops = [(255, 230, 60), (255, 140, 0), (230, 40, 30), (220, 40, 200)]
    band_top, band_bottom = 18, 93
    rows = []
    for y in range(h):
        row = bytearray(4 * w)
        if band_top <= y <= band_bottom:
            t = (y - band_top) / (band_bottom - band_top)
            k = min(int(t * 3), 2)
            colour = mix(stops[k], stops[k + 1], t * 3 - k)
            alpha = 43 + int(round(27 * t))
            row[cap * 4:(w - cap) * 4] = bytes(colour + (alpha,)) * (w - 2 * cap)
        if 6 <= y < h - 6:  # the caps: bronze, a lighter inner edge
            edge = y < 10 or y >= h - 10
            for x0 in (0, w - cap):
                for x in range(x0, x0 + cap):
                    inner = x in (x0 + 3, x0 + cap - 4)
                    colour = (230, 190, 110) if inner or edge else (150, 104, 46)
                    row[x * 4:x * 4 + 4] = bytes(colour + (255,))
        rows.append(row)
    return png(w, h, 4, rows)


def notice(size, lines):
    import freetype
    w, h = size
    face = freetype.Face(FONT)
    px = 72
    while True:
        face.set_pixel_sizes(0, px)
        widths = [measure(face, l) for l in lines]
        line_h = face.size.height >> 6
        if max(widths) <= w - 48 and line_h * len(lines) <= h - 48:
            break
        px -= 2
    alpha = bytearray(w * h)
    ascender = face.size.ascender >> 6
    y0 = (h - line_h * len(lines)) // 2
    for n, line in enumerate(lines):
        pen = (w - widths[n]) // 2
        base = y0 + n * line_h + ascender
        for ch in line:
            face.load_char(ch, freetype.FT_LOAD_RENDER)
            g = face.glyph
            bm = g.bitmap
            for r in range(bm.rows):
                y = base - g.bitmap_top + r
                if not 0 <= y < h:
                    continue
                for c in range(bm.width):
                    x = pen + g.bitmap_left + c
                    v = bm.buffer[r * bm.pitch + c]
                    if v and 0 <= x < w:
                        alpha[y * w + x] = max(alpha[y * w + x], v)
            pen += g.advance.x >> 6
    rows = []
    for y in range(h):
        row = bytearray(4 * w)
        for x in range(w):
            a = alpha[y * w + x]
            if a:
                row[x * 4:x * 4 + 4] = bytes((255, 255, 255, a))
        rows.append(row)
    return png(w, h, 4, rows)


def measure(face, text):
    import freetype
    width = 0
    for ch in text:
        face.load_char(ch, freetype.FT_LOAD_DEFAULT)
        width += face.glyph.advance.x >> 6
    return width


def source(pictures):
    names = ["background", "frame"] + ["notice%d" % i for i in range(4)]
    out = ["// Written by tools/splashart/make_splash.py: the loading screen's pictures.",
           "#include \"client/ui/SplashPictures.h\"", "", "namespace mrv {", ""]
    for name, data in zip(names, pictures):
        out.append("static const unsigned char k_%s[] = {" % name)
        for i in range(0, len(data), 24):
            out.append("    " + ",".join(str(b) for b in data[i:i + 24]) + ",")
        out.append("};")
    notices = pictures[2:]
    out.append("")
    out.append("const SplashPicture kSplashBackground = {k_background, %d};" % len(pictures[0]))
    out.append("const SplashPicture kSplashFrame = {k_frame, %d};" % len(pictures[1]))
    out.append("const unsigned char* const kSplashNoticeBytes[4] = {k_notice0, k_notice1, k_notice2, k_notice3};")
    out.append("const uint32_t kSplashNoticeSizes[8] = {%s, 0, 0, 0, 0};" % ", ".join(str(len(n)) for n in notices))
    out += ["", "}  // namespace mrv", ""]
    return "\n".join(out)


def main(argv):
    out_dir = argv[1]
    os.makedirs(out_dir, exist_ok=True)
    pictures = [background(), frame()] + [notice(size, lines) for size, lines in NOTICES]
    names = ["background", "frame"] + ["notice%d" % i for i in range(4)]
    for name, data in zip(names, pictures):
        with open(os.path.join(out_dir, name + ".png"), "wb") as f:
            f.write(data)
    if len(argv) > 3 and argv[2] == "--source":
        with open(argv[3], "w") as f:
            f.write(source(pictures))


if __name__ == "__main__":
    main(sys.argv)
