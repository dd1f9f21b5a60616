#!/usr/bin/python3
"""Expected values of the text tests, computed apart from the client: FreeType through
python3-freetype on the same font file, the bitmap fonts from the standard content description,
and the layout rules written again here.

    text_expected.py freetype FONT_FILE SIZE OUT.txt OUT.rgba
        metrics, kerning, line metrics, cells and atlas size of the face at SIZE pixels, and the
        glyph image (RGBA, (255, 255, 255, coverage)) in OUT.rgba
    text_expected.py bitmap DESCRIPTION_DIR FONT_ID OUT.txt
        the tables a bitmap font record of the standard set decodes to

    text_expected.py layout TABLE.txt CASES.txt OUT.txt
        the text layout steps (measure, wrap, caret, hit test) written again here, on the face of
        a table file; each case line "OP MAXWIDTH LINEHEIGHT INDEX X Y RAW HEX" gives one line
        of results (wrap: the lines' hex, "-" for an empty line)

    text_expected.py draw TABLE.txt ATLAS.rgba CASES.txt OUT_DIR
        the pixels drawn text gives on a 256 x 64 target: each case line
        "NAME KIND X Y BOXW BOXH MODE SHADOW HEX [GLYPH BACKGROUND [OFFSETS]]" (KIND aligned or
        wrapped, SHADOW a grey level or -1 for none, GLYPH the text's grey level, 255 when not
        given, BACKGROUND the target's, 0 when not given) writes OUT_DIR/NAME.grey, one byte per
        pixel, top row first: every glyph's coverage from the atlas at pen + kerning + bearingX,
        baseline + top, its shadow at (+1, +1), underline and strike lines, blended src-alpha in
        drawing order. KIND run draws one run with its baseline at Y from X (MODE 0) or centred
        on X (MODE 1), BOXW and BOXH unused, each character's glyph moved by its pair of OFFSETS
        "dx,dy,dx,dy,..." ("-": none)

    text_expected.py loading TABLE.txt ATLAS.rgba W H PERCENT OUT.txt
        the ink box "x0 y0 x1 y1" (pixels with coverage, x1 and y1 exclusive) of the loading
        screen's line "Loading - please wait. PERCENT%" on a W x H target: centred, its baseline
        8 pixels above the bar's top edge (clip y -0.3408)

    text_expected.py world TABLE.txt ATLAS.rgba W H CASE.txt OUT.txt
        the ink box "x0 y0 x1 y1" of a text at a world point on a W x H target. CASE.txt holds
        the projection's 16 values, the view's 16 (row-major, points as row vectors: clip =
        (x, y, z, 1) x view x projection), the point's x, y, z and the text's hex; the point goes
        to trunc(W (clip.x / 2w + 1/2)), trunc(H (clip.y / 2w + 1/2)) in single precision, and
        the text is drawn raw, left-aligned with that point as the top of its line

A table file has one value per line: "type T", "source S", "atlas W H", "line A D L",
"reserved R0 R1", "cell B X Y W H", "metrics B W H ADVANCE BEARINGX TOP", "kerning yes|no" and
"kern L R V" for every pair whose value is not 0.
"""
import ctypes
import struct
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


def read_table(path):
    t = {"metrics": [[0] * 5 for _ in range(256)], "kern": {}}
    for line in open(path):
        w = line.split()
        if w[0] == "metrics":
            t["metrics"][int(w[1])] = [int(x) for x in w[2:]]
        elif w[0] == "kern":
            t["kern"][(int(w[1]), int(w[2]))] = int(w[3])
        elif w[0] == "line":
            t["A"], t["D"], t["L"] = int(w[1]), int(w[2]), int(w[3])
        elif w[0] == "kerning":
            t["haskern"] = w[1] == "yes"
        elif w[0] == "cell":
            t.setdefault("cells", [[0] * 4 for _ in range(256)])[int(w[1])] = [int(x) for x in w[2:]]
        elif w[0] == "atlas":
            t["atlas"] = [int(w[1]), int(w[2])]
    return t


ENTITIES = {b"lt": 60, b"gt": 62, b"nbsp": 160, b"shy": 173, b"times": 215, b"euro": 128, b"copy": 169, b"reg": 174}
CP1252_OF = {ord(c): 128 + i for i, c in enumerate(WINDOWS_1252) if c != "\ufffd"}


class Layout:
    def __init__(self, table):
        self.t = table

    def glyph(self, code):
        if code == 0 or code > 0xFFFF:
            return 63
        if code < 128 or 160 <= code <= 255:
            return code
        return CP1252_OF.get(code, 63)

    @staticmethod
    def decode(text, pos):
        b0 = text[pos]
        if b0 < 0x80:
            return b0, pos + 1
        if b0 < 0xC0:
            return b0 & 0x7F, pos + 1
        n = 2 if b0 < 0xE0 else 3
        if pos + n > len(text):
            return 0, pos + 1
        if n == 2:
            return (b0 & 0x1F) << 6 | (text[pos + 1] & 0x3F), pos + 2
        return ((b0 & 0x0F) << 12 | (text[pos + 1] & 0x3F) << 6 | (text[pos + 2] & 0x3F)) & 0xFFFF, pos + 3

    def adv(self, g, p):
        k = self.t["kern"].get((p, g), 0) if p != -1 and self.t["haskern"] else 0
        return self.t["metrics"][g][2] + k

    def chars(self, text):
        n, pos = 0, 0
        while pos < len(text):
            _, pos = self.decode(text, pos)
            n += 1
        return n

    def measure(self, text, maxc, raw):
        n = len(text) if maxc == -1 else maxc
        if n < 1:
            return 0
        tab = 4 * self.t["metrics"][77][2]
        w, p, intag, start, count, pos = 0, -1, False, 0, 0, 0
        while count < n and pos < len(text):
            here = pos
            code, pos = self.decode(text, pos)
            count += 1
            g = self.glyph(code)
            if g == 9:
                if tab > 0:
                    w = tab * (w // tab + 1)
                continue
            if not raw:
                if code == 60:
                    intag, start = True, pos
                    continue
                if intag:
                    if code == 62:
                        intag = False
                        content = text[start:here]
                        if content in ENTITIES:
                            w += self.adv(ENTITIES[content], p)
                            p = ENTITIES[content]
                    continue
            w += self.adv(g, p)
            p = g
        return w

    def token(self, tok, p):
        if len(tok) >= 3 and tok[:1] == b"<" and tok[-1:] == b">":
            c = tok[1:-1]
            if c == b"br":
                return 0, -1
            if c in ENTITIES:
                return self.adv(ENTITIES[c], p), ENTITIES[c]
            if c.startswith(b"img=") or (len(c) >= 8 and c.startswith(b"sprite=")):
                return 0, -1
            return 0, p
        if tok == b"<>":
            return 0, -1
        code, _ = self.decode(tok, 0)
        g = self.glyph(code)
        return self.adv(g, p), g

    def token_end(self, text, t, raw):
        if not raw and text[t] == 60:
            close = text.find(b">", t + 1)
            if close >= 0:
                return close + 1
        return self.decode(text, t)[1]

    def wrap(self, text, maxw, drop, raw):
        lines = []
        if not text:
            return lines
        m = maxw if maxw > 0 else None
        s, W, b, Wb, k, p, t = 0, 0, -1, 0, 0, -1, 0
        while t < len(text):
            e = self.token_end(text, t, raw)
            width, p = self.token(text[t:e], p)
            g = p
            if not raw and text[t:e] == b"<br>":
                lines.append(text[s:t + 4])
                s, W, b, t = t + 4, 0, -1, e
                continue
            if width != 0:
                W += width
                if m is not None:
                    if g == 32:
                        b, Wb, k = t, W, 1 if drop else 0
                    if W > m:
                        if b >= 0:
                            lines.append(text[s:b + 1 - k])
                            s, W, p, b = b + 1, W - Wb, -1, -1
                        else:
                            lines.append(text[s:t])
                            s, W, p = t, width, -1
                    if g == 45:
                        b, Wb, k = t, W, 0
            t = e
        if s < len(text):
            lines.append(text[s:])
        return lines

    def step(self, h):
        h = h if h != 0 else self.t["L"]
        return h if h != 0 else 1

    def caret(self, text, width, lh, index, raw):
        A = self.t["A"]
        if index < 1 or not text:
            return 0, A
        total = self.chars(text)
        k = min(index, total)
        lines = self.wrap(text, width, False, raw)
        if not lines:
            return 0, 0
        before, n = 0, 0
        for n, line in enumerate(lines):
            c = self.chars(line)
            if before + c > k or (n == len(lines) - 1 and k == total):
                break
            before += c
        line, prefix, pos = lines[n], b"", 0
        for _ in range(k - before):
            if pos >= len(line):
                break
            code, pos = self.decode(line, pos)
            if code:
                prefix += chr(code).encode("utf-8", "surrogatepass")
        if prefix.endswith(b"<br>"):
            return 0, (n + 1) * self.step(lh) + A
        return self.measure(prefix, -1, raw), n * self.step(lh) + A

    def hit(self, text, maxw, lh, x, y, raw):
        lines = self.wrap(text, maxw, False, raw)
        if not lines:
            return 0
        n = min(max(0, y) // self.step(lh), len(lines) - 1)
        line = lines[n]
        c = self.chars(line)
        i = f = g = 0
        if x >= 1 and c > 0:
            i = 1
            while True:
                f = self.measure(line, i, raw)
                if i == c or f >= x:
                    break
                g = f
                i += 1
        if i == c and line.endswith(b"<br>"):
            i = c - 4
        if x - g < f - x:
            i = max(0, i - 1)
        return i + sum(self.chars(l) for l in lines[:n])


def layout(table_path, cases_path, out_path):
    lay = Layout(read_table(table_path))
    out = []
    for line in open(cases_path):
        op, maxw, lh, index, x, y, raw, hexed = line.split()
        maxw, lh, index, x, y, raw = int(maxw), int(lh), int(index), int(x), int(y), raw == "1"
        text = bytes.fromhex(hexed) if hexed != "-" else b""
        if op == "measure":
            out.append(str(lay.measure(text, index, raw)))
        elif op in ("wrapdrop", "wrapkeep"):
            out.append(" ".join(l.hex() or "-" for l in lay.wrap(text, maxw, op == "wrapdrop", raw)) or "none")
        elif op == "height":
            n = len(lay.wrap(text, maxw, True, raw))
            out.append(f"{lay.step(lh) * (n - 1) + lay.t['A'] + lay.t['D']} {n}")
        elif op == "width":
            out.append(str(max([lay.measure(l, -1, raw) for l in lay.wrap(text, maxw, True, raw)] or [0])))
        elif op == "caret":
            out.append("%d %d" % lay.caret(text, maxw, lh, index, raw))
        elif op == "hit":
            out.append(str(lay.hit(text, maxw, lh, x, y, raw)))
    with open(out_path, "w") as fh:
        fh.write("\n".join(out) + "\n")


TARGET_W, TARGET_H = 256, 64


class Canvas:
    """A target of one grey level (black by default) that quads are blended into, src-alpha."""
    def __init__(self, background=0):
        self.px = [float(background)] * (TARGET_W * TARGET_H)

    def quad(self, x0, y0, w, h, grey, alpha):
        for j in range(h):
            for i in range(w):
                x, y = x0 + i, y0 + j
                if 0 <= x < TARGET_W and 0 <= y < TARGET_H:
                    a = alpha(i, j) / 255.0
                    self.px[y * TARGET_W + x] = grey * a + self.px[y * TARGET_W + x] * (1 - a)

    def bytes(self):
        return bytes(min(255, int(v + 0.5)) for v in self.px)


class TextDrawing:
    """Lines of a type-2 face drawn as the text renderer's steps say, style tags u=, str= read."""
    def __init__(self, table, atlas):
        self.t, self.atlas, self.lay = table, atlas, Layout(table)

    def coverage(self, g):
        cx, cy = self.t["cells"][g][:2]
        aw = self.t["atlas"][0]
        return lambda i, j: self.atlas[((cy + j) * aw + cx + i) * 4 + 3]

    def line(self, canvas, text, x, baseline, shadow, space_extra=0, glyph=255, offsets=None):
        A, D = self.t["A"], self.t["D"]
        pen, p, pos, under, strike = x, -1, 0, None, None
        index = -1
        while pos < len(text):
            code, pos = self.lay.decode(text, pos)
            index += 1
            dx, dy = offsets[index] if offsets is not None and index < len(offsets) else (0, 0)
            if code == 60:
                close = text.index(b">", pos)
                tag, pos = text[pos:close], close + 1
                index += len(tag) + 1  # the tag's characters and its ">" take offsets too
                # A line's grey level is its colour's red byte; None is no line.
                if tag[:2] in (b"u=", b"/u"):
                    under = int(tag[2:4], 16) if tag.startswith(b"u=") else None
                if tag[:4] in (b"str=", b"/str"):
                    strike = int(tag[4:6], 16) if tag.startswith(b"str=") else None
                continue
            g = self.lay.glyph(code)
            k = self.t["kern"].get((p, g), 0) if p != -1 and self.t["haskern"] else 0
            w, h, adv, bx, top = self.t["metrics"][g]
            gx, gy = pen + k + dx, baseline + dy
            base = pen + k
            if g == 32:
                base += max(0, space_extra)
            else:
                if shadow >= 0:
                    canvas.quad(gx + bx + 1, gy + top + 1, w, h, shadow, self.coverage(g))
                canvas.quad(gx + bx, gy + top, w, h, glyph, self.coverage(g))
            if strike is not None:
                canvas.quad(gx, gy + D - (A + D) // 2, adv, 1, strike, lambda i, j: 255)
            if under is not None:
                canvas.quad(gx, gy + 1, adv, 1, under, lambda i, j: 255)
            pen, p = base + adv, g

    def aligned(self, canvas, text, x, y, box_w, mode, shadow, glyph=255):
        baseline = y + self.t["A"] - self.t["D"]
        w = self.lay.measure(text, -1, False)
        extra = 0
        if mode == 1:
            x -= trunc_div(w, 2)
        elif mode == 2:
            x -= w
        elif mode == 3:
            spaces, intag = 0, False
            for b in text:
                intag = True if b == 60 else False if b == 62 else intag
                spaces += 1 if b == 32 and not intag else 0
            extra = trunc_div(box_w - w, spaces) if spaces else 0
        self.line(canvas, text, x, baseline, shadow, extra, glyph)

    def wrapped(self, canvas, text, x, y, box_w, box_h, shadow, glyph=255):
        """Left and top aligned, no line limit given, the face's line height."""
        A, D, H = self.t["A"], self.t["D"], self.lay.step(0)
        width = box_w if A + H + D <= box_h or 2 * H <= box_h else 0
        lines = self.lay.wrap(text, width, True, False)
        limit = max(1, box_h // H)
        if len(lines) >= limit:
            lines = lines[:limit]
            last = lines[-1]
            if last and self.lay.measure(last, -1, False) > box_w:
                avail, total, p, t = box_w - self.lay.measure(b"...", -1, False), 0, -1, 0
                while t < len(last):
                    e = self.lay.token_end(last, t, False)
                    tw, p = self.lay.token(last[t:e], p)
                    total += tw
                    if tw != 0 and total > avail:
                        lines[-1] = last[:t] + b"..."
                        break
                    t = e
        for j, l in enumerate(lines):
            self.line(canvas, l, x, y + A - D + j * H, shadow, 0, glyph)


def loading_box(table_path, atlas_path, w, h, percent, out_path):
    drawing = TextDrawing(read_table(table_path), open(atlas_path, "rb").read())
    text = f"Loading - please wait. {percent}%".encode()
    y = -0.3408
    v = h - (y * 0.5 + 0.5) * h
    bar_top = int(v + 0.5) if v >= 0 else -int(-v + 0.5)
    baseline = bar_top - 8
    pen = w // 2 - trunc_div(drawing.lay.measure(text, -1, True), 2)
    t, p, box = drawing.t, -1, [None] * 4
    for b in text:
        g = drawing.lay.glyph(b)
        k = t["kern"].get((p, g), 0) if p != -1 and t["haskern"] else 0
        gw, gh, adv, bx, top = t["metrics"][g]
        cov = drawing.coverage(g)
        for j in range(gh):
            for i in range(gw):
                if g != 32 and cov(i, j) > 0:
                    x, yy = pen + k + bx + i, baseline + top + j
                    box = [x if box[0] is None else min(box[0], x), yy if box[1] is None else min(box[1], yy),
                           x + 1 if box[2] is None else max(box[2], x + 1), yy + 1 if box[3] is None else max(box[3], yy + 1)]
        pen, p = pen + k + adv, g
    with open(out_path, "w") as fh:
        fh.write(" ".join(map(str, box)) + "\n")


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def row_times(v, m):
    """The row vector v times the row-major 4 x 4 m, each step rounded to single precision."""
    out = []
    for c in range(4):
        acc = 0.0
        for r in range(4):
            acc = f32(acc + f32(v[r] * m[4 * r + c]))
        out.append(acc)
    return out


def world_box(table_path, atlas_path, w, h, case_path, out_path):
    drawing = TextDrawing(read_table(table_path), open(atlas_path, "rb").read())
    words = open(case_path).read().split()
    projection = [f32(float(x)) for x in words[0:16]]
    view = [f32(float(x)) for x in words[16:32]]
    point = [f32(float(x)) for x in words[32:35]] + [1.0]
    text = bytes.fromhex(words[35])
    clip = row_times(row_times(point, view), projection)
    box = [0, 0, 0, 0]
    if clip[3] > 0 and text:
        inverse = f32(1.0 / clip[3])
        sx = int(f32(w * f32(f32(f32(clip[0] * 0.5) * inverse) + 0.5)))
        sy = int(f32(h * f32(f32(f32(clip[1] * 0.5) * inverse) + 0.5)))
        t = drawing.t
        baseline = sy + t["A"] - t["D"]
        pen, p, found = sx, -1, None
        for b in text:
            g = drawing.lay.glyph(b)
            k = t["kern"].get((p, g), 0) if p != -1 and t["haskern"] else 0
            gw, gh, adv, bx, top = t["metrics"][g]
            cov = drawing.coverage(g)
            for j in range(gh):
                for i in range(gw):
                    if g != 32 and cov(i, j) > 0:
                        x, y = pen + k + bx + i, baseline + top + j
                        found = [x, y, x + 1, y + 1] if found is None else [
                            min(found[0], x), min(found[1], y), max(found[2], x + 1), max(found[3], y + 1)]
            pen, p = pen + k + adv, g
        box = found or box
    with open(out_path, "w") as fh:
        fh.write(" ".join(map(str, box)) + "\n")


def draw(table_path, atlas_path, cases_path, out_dir):
    drawing = TextDrawing(read_table(table_path), open(atlas_path, "rb").read())
    for case in open(cases_path):
        if not case.strip():
            continue
        fields = case.split()
        name, kind, x, y, box_w, box_h, mode, shadow, text = fields[:9]
        x, y, box_w, box_h, mode, shadow = map(int, (x, y, box_w, box_h, mode, shadow))
        glyph, background = (int(fields[9]), int(fields[10])) if len(fields) > 10 else (255, 0)
        offsets = None
        if len(fields) > 11 and fields[11] != "-":
            v = [int(n) for n in fields[11].split(",")]
            offsets = list(zip(v[0::2], v[1::2]))
        canvas = Canvas(background)
        if kind == "aligned":
            drawing.aligned(canvas, bytes.fromhex(text), x, y, box_w, mode, shadow, glyph)
        elif kind == "run":
            if mode == 1:
                x -= trunc_div(drawing.lay.measure(bytes.fromhex(text), -1, False), 2)
            drawing.line(canvas, bytes.fromhex(text), x, y, shadow, 0, glyph, offsets)
        else:
            drawing.wrapped(canvas, bytes.fromhex(text), x, y, box_w, box_h, shadow, glyph)
        with open(f"{out_dir}/{name}.grey", "wb") as fh:
            fh.write(canvas.bytes())


def main(argv):
    if len(argv) >= 1 and argv[0] == "freetype" and len(argv) == 5:
        freetype_face(argv[1], int(argv[2]), argv[3], argv[4])
    elif len(argv) >= 1 and argv[0] == "draw" and len(argv) == 5:
        draw(*argv[1:])
    elif len(argv) >= 1 and argv[0] == "loading" and len(argv) == 7:
        loading_box(argv[1], argv[2], int(argv[3]), int(argv[4]), int(argv[5]), argv[6])
    elif len(argv) >= 1 and argv[0] == "world" and len(argv) == 7:
        world_box(argv[1], argv[2], int(argv[3]), int(argv[4]), argv[5], argv[6])
    elif len(argv) >= 1 and argv[0] == "layout" and len(argv) == 4:
        layout(argv[1], argv[2], argv[3])
    elif len(argv) >= 1 and argv[0] == "bitmap" and len(argv) == 4:
        bitmap_font(argv[1], int(argv[2]), argv[3])
    else:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
