#!/usr/bin/python3
"""What the world map draws over its component until the map is loaded, worked out apart from
the client: the bar's frame and fill from the component rectangle and the load state, and the ink
box of the language's loading text, wrapped and centred in the bar's box, from FreeType's glyphs
of the standard set's font (text_expected.py of the text tests on the same font file).

    labels_expected.py SCRATCH X Y W H STATE LANGUAGE FONT_ID

prints "frame x0 y0 x1 y1" (the outline's outer box), "fill x0 y0 x1 y1" and "ink x0 y0 x1 y1"
or "ink none"; x1 and y1 are exclusive, y grows downwards.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "client", "text", "tests"))
sys.path.insert(0, os.path.join(ROOT, "tools", "contentpack", "standard"))

import text_expected  # noqa: E402

PROGRESS = {0: 0, 1: 10, 2: 20, 3: 50, 4: 60, 5: 70, 6: 80, 7: 90, 8: 100}
TEXTS = ["Loading...", "Lade...", "Chargement en cours...", "Carregando...", "", "", "Cargando..."]


def tdiv(a, b):
    return text_expected.trunc_div(a, b)


def ink_box(scratch, font_id, text, bx, by, bw, bh):
    import content
    if font_id not in content.FONTS or not text:
        return None
    group, size = content.FONTS[font_id]
    table, atlas = os.path.join(scratch, f"labels{font_id}.txt"), os.path.join(scratch, f"labels{font_id}.rgba")
    text_expected.freetype_face(content.FONT_FILES[group], size, table, atlas)
    drawing = text_expected.TextDrawing(text_expected.read_table(table), open(atlas, "rb").read())
    t, lay = drawing.t, drawing.lay
    A, D, L = t["A"], t["D"], t["L"]
    H = lay.step(0)
    width = bw if A + H + D <= bh or 2 * H <= bh else 0
    lines = lay.wrap(text, width, True, False)
    limit = max(1, bh // H)
    if len(lines) >= limit:
        lines = lines[:limit]
        # The last kept line would be cut with "..." only when wider than the box.
        assert lay.measure(lines[-1], -1, False) <= bw, "no line is cut here"
    n = len(lines)
    baseline = by + tdiv(bh - (n - 1) * H - L, 2) + A
    box = None
    for j, line in enumerate(lines):
        pen = bx + tdiv(bw - lay.measure(line, -1, False), 2)
        p = -1
        for b in line:
            g = lay.glyph(b)
            k = t["kern"].get((p, g), 0) if p != -1 and t["haskern"] else 0
            gw, gh, adv, bearing, top = t["metrics"][g]
            cov = drawing.coverage(g)
            for jj in range(gh):
                for i in range(gw):
                    if g != 32 and cov(i, jj) > 0:
                        x, y = pen + k + bearing + i, baseline + j * H + top + jj
                        box = [x, y, x + 1, y + 1] if box is None else [
                            min(box[0], x), min(box[1], y), max(box[2], x + 1), max(box[3], y + 1)]
            pen, p = pen + k + adv, g
    return box


def main(argv):
    scratch = argv[0]
    x, y, w, h, state, language, font_id = map(int, argv[1:8])
    cx, cy = tdiv(2 * x + w, 2), tdiv(2 * y + h, 2)
    fill = 3 * PROGRESS.get(state, 0)
    print(f"frame {cx - 152} {cy - 17} {cx + 152} {cy + 17}")
    print(f"fill {cx - 150} {cy - 15} {cx - 150 + fill} {cy + 16}")
    text = TEXTS[language].encode() if 0 <= language < len(TEXTS) else b""
    box = ink_box(scratch, font_id, text, cx - 152, cy - 17, 304, 34) if font_id != -1 else None
    print("ink " + (" ".join(map(str, box)) if box else "none"))


if __name__ == "__main__":
    main(sys.argv[1:])
