#!/usr/bin/python3
"""Expected values of the text tests, computed apart from the client: FreeType through
python3-freetype on the same font file, the bitmap fonts from the standard content description,
and the layout rules written again here.

    text_expected.py freetype FONT_FILE SIZE OUT.txt OUT.rgba
        metrics, kerning, line metrics, cells and atlas size of the face at SIZE pixels, and the
        glyph image (RGBA, (255, 255, 255, coverage)) in OUT.rgba
    text_expected.py bitmap DESCRIPTION_DIR FONT_ID OUT.txt
        the tables a bitmap font record of the standard set decodes to

A table file has one value per line: "type T", "source S", "atlas W H", "line A D L",
"reserved R0 R1", "cell B X Y W H", "metrics B W H ADVANCE BEARINGX TOP", "kerning yes|no" and
"kern L R V" for every pair whose value is not 0.
"""
import ctypes
import sys

WINDOWS_1252 = bytes(range(128, 160)).decode("cp1252", errors="replace")


def code_point(byte):
    """Code page 1252 byte to the code point a typeface is asked for; 63 for 0 and the holes."""
    if byte == 0:
        return 63
    if 128 <= byte < 160:
        c = WINDOWS_1252[byte - 128]
        return 63 if c == "\ufffd" else ord(c)
    return byte


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


class SizeRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("width", ctypes.c_long), ("height", ctypes.c_long),
                ("horiResolution", ctypes.c_uint), ("vertResolution", ctypes.c_uint)]


def freetype_face(path, size, out_json, out_rgba):
    import freetype
    import freetype.raw as raw
    face = freetype.Face(path)
    request = SizeRequest(0, size * 64, size * 64, 0, 0)
    assert raw.FT_Request_Size(face._FT_Face, ctypes.byref(request)) == 0
    index = []
    for b in range(256):
        i = face.get_char_index(code_point(b)) if face.charmap is not None else 0
        index.append(i if i < face.num_glyphs else 0)
    metrics, kerning = [], []
    for b in range(256):
        face.load_glyph(index[b], freetype.FT_LOAD_FORCE_AUTOHINT)
        m = face.glyph.metrics
        metrics.append([trunc_div(m.width, 64), trunc_div(m.height, 64), trunc_div(m.horiAdvance, 64),
                        trunc_div(m.horiBearingX, 64), -trunc_div(m.horiBearingY, 64)])
    if face.has_kerning:
        for b in range(256):
            row = []
            for i in range(256):
                # By glyph index: Face.get_kerning would take characters.
                delta = freetype.FT_Vector(0, 0)
                if raw.FT_Get_Kerning(face._FT_Face, index[b], index[i], freetype.FT_KERNING_DEFAULT,
                                      ctypes.byref(delta)) == 0:
                    row.append(trunc_div(delta.x, 64))
                else:
                    row.append(metrics[b][0])
            kerning.append(row)
    sm = face.size
    line = {"ascent": abs(trunc_div(sm.ascender, 64)), "descent": abs(trunc_div(sm.descender, 64)),
            "lineHeight": trunc_div(sm.height, 64)}
    # Cells in rows of at most 400 pixels, 2 pixels apart and from the edges, 16-bit arithmetic.
    cells, x, y, row_height, widest = [], 2, 2, 2, 0
    for b in range(256):
        face.load_glyph(index[b], freetype.FT_LOAD_FORCE_AUTOHINT)
        w, h = face.glyph.metrics.width >> 6, face.glyph.metrics.height >> 6
        if x + w > 400:
            widest = max(widest, x)
            y = (y + row_height) & 0xFFFF
            cells.append([2, y, w, h])
            x, row_height = (w + 4) & 0xFFFF, (h + 2) & 0xFFFF
        else:
            cells.append([x, y, w, h])
            row_height = max(row_height, h + 2)
            x = (x + w + 2) & 0xFFFF
    atlas = [max(widest, x), (y + row_height + 2) & 0xFFFF]
    image = bytearray(atlas[0] * atlas[1] * 4)
    for b in range(256):
        cx, cy, cw, ch = cells[b]
        if cw == 0 or ch == 0:
            continue
        face.load_glyph(index[b], freetype.FT_LOAD_FORCE_AUTOHINT)
        face.glyph.render(freetype.FT_RENDER_MODE_NORMAL)
        bm = face.glyph.bitmap
        data = bm.buffer
        for j in range(ch):
            for i in range(cw):
                v = data[j * bm.pitch + i] if i < bm.width and j < bm.rows else 0
                if cx + i < atlas[0] and cy + j < atlas[1]:
                    p = ((cy + j) * atlas[0] + cx + i) * 4
                    image[p:p + 4] = bytes([255, 255, 255, v])
    write_table(out_json, {"type": 2, "source": -1, "atlas": atlas, "line": line, "reserved": [0, 0],
                           "cells": cells, "metrics": metrics, "kerning": kerning or None})
    with open(out_rgba, "wb") as fh:
        fh.write(image)


def bitmap_font(description, font_id, out_json):
    sys.path.insert(0, description)
    import content
    f = content.BITMAP_FONTS[font_id]
    glyphs = {g["byte"]: g for g in f["glyphs"]}
    empty = {"width": 0, "height": 0, "top": 0, "x": 0, "y": 0, "left": [], "right": []}
    g = [dict(empty, **glyphs.get(b, {})) for b in range(256)]
    d = f["divisor"] or 1
    kerning = None
    if f["profiles"]:
        kerning = [[0] * 256 for _ in range(256)]
        for left in range(256):
            for right in range(256):
                if left == 32 or right == 32:
                    continue
                a, b = g[left], g[right]
                m = min(a["width"], b["width"])
                for r in range(max(a["top"], b["top"]), min(a["top"] + a["height"], b["top"] + b["height"])):
                    m = min(m, a["right"][r - a["top"]] + b["left"][r - b["top"]])
                kerning[left][right] = trunc_div(-m, d)
        line_height = g[32]["top"] + g[32]["height"]
    else:
        line_height = f["lineHeight"]
    out = {
        "type": f["type"],
        "source": f["texture"] if f["type"] == 1 else font_id,
        "atlas": f["atlas"],
        "line": {"ascent": f["ascent"] // d, "descent": f["descent"] // d,
                 "lineHeight": trunc_div(line_height, d)},
        "reserved": [r // d for r in f["reserved"]],
        "cells": [[x["x"], x["y"], x["width"], x["height"]] for x in g],
        "metrics": [[x["width"] // d, x["height"] // d, x["width"] // d, 0, trunc_div(x["top"], d)] for x in g],
        "kerning": kerning,
    }
    write_table(out_json, out)


def write_table(path, t):
    lines = [f"type {t['type']}", f"source {t['source']}", f"atlas {t['atlas'][0]} {t['atlas'][1]}",
             f"line {t['line']['ascent']} {t['line']['descent']} {t['line']['lineHeight']}",
             f"reserved {t['reserved'][0]} {t['reserved'][1]}"]
    lines += [f"cell {b} " + " ".join(map(str, c)) for b, c in enumerate(t["cells"])]
    lines += [f"metrics {b} " + " ".join(map(str, m)) for b, m in enumerate(t["metrics"])]
    lines.append("kerning " + ("yes" if t["kerning"] else "no"))
    if t["kerning"]:
        lines += [f"kern {a} {b} {v}" for a, row in enumerate(t["kerning"]) for b, v in enumerate(row) if v != 0]
    with open(path, "w") as fh:
        fh.write("\n".join(lines) + "\n")


def main(argv):
    if len(argv) >= 1 and argv[0] == "freetype" and len(argv) == 5:
        freetype_face(argv[1], int(argv[2]), argv[3], argv[4])
    elif len(argv) >= 1 and argv[0] == "bitmap" and len(argv) == 4:
        bitmap_font(argv[1], int(argv[2]), argv[3])
    else:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
