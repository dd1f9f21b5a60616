#!/usr/bin/python3
"""Expected figures of the text entry drawing test, worked from the drawing rules of the list,
the closed box and the input field apart from the client: colours modulated channel by channel
(a x b / 255) and blended src-alpha over the black frame, the rows' and icons' places, and the
caret's x from the face's advances and kerning (FreeType through text_expected.py).

    text_entry_expected.py FONT_FILE SIZE SCRATCH_DIR

prints one "NAME VALUES..." line per figure.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "text", "tests"))
import text_expected  # noqa: E402

# The test's scene (the same numbers are in entry_draw_test.cpp).
OWN = 0xFFC0FFFF          # component colour 0xFFC0FF, alpha 255
STYLE_TEXT = 0xFFFFFFFF   # TextStyle colour and alpha
LIST = dict(x=10, y=10, w=150, h=130, border=5, row=30)
BOX = dict(x=10, y=200, w=150, h=30)
FIELD = dict(x=10, y=150, w=150, h=30, border=2)

DEFAULTS = dict(disabledText=0x333333FF, disabledBack=0, hoverText=0xCC7744FF, hoverBack=0xFFFFFF66,
                selectedText=0xFFEE88FF, selectedBack=0xFFFFFF33)


def modulate(a, b):
    out = 0
    for shift in (0, 8, 16, 24):
        out |= (((a >> shift) & 255) * ((b >> shift) & 255) // 255) << shift
    return out


def over_black(rgba):
    a = rgba & 255
    return [round(((rgba >> s) & 255) * a / 255) for s in (24, 16, 8)]


def rgb(rgba):
    return [(rgba >> s) & 255 for s in (24, 16, 8)]


def main(argv):
    font, size, scratch = argv[0], int(argv[1]), argv[2]
    table_path = os.path.join(scratch, "entry_face.txt")
    text_expected.freetype_face(font, size, table_path, os.path.join(scratch, "entry_face.rgba"))
    t = text_expected.read_table(table_path)
    out = []

    # List mode: inner box inside the frame's borders, rows of 30 from its top, no bar.
    ix, iy = LIST["x"] + LIST["border"], LIST["y"] + LIST["border"]
    iw = LIST["w"] - 2 * LIST["border"]
    row = LIST["row"]
    rows = [  # (name, back, text)
        ("hovered", DEFAULTS["hoverBack"], DEFAULTS["hoverText"]),
        ("selected", DEFAULTS["selectedBack"], DEFAULTS["selectedText"]),
        ("disabled", DEFAULTS["disabledBack"], DEFAULTS["disabledText"]),
        ("plain", 0, STYLE_TEXT),
    ]
    for n, (name, back, text) in enumerate(rows):
        top = iy + n * row
        back_rgb = over_black(modulate(back, OWN)) if back else [0, 0, 0]
        out.append("row_%s %d %d %d %d %d %s %s" % (name, ix, top, iw, row, n,
                                                     " ".join(map(str, back_rgb)),
                                                     " ".join(map(str, rgb(modulate(text, OWN))))))
    # The selection full (two of two): an unselected row takes the disabled text colour.
    out.append("full_unselected_text %s" % " ".join(map(str, rgb(modulate(DEFAULTS["disabledText"], OWN)))))

    # alignX 2 icons: in a row at inner x + row width - 2 x row - 9, row x row; in the closed box
    # at ix + iw + 3 - 2 x ih, side ih - 6, at iy + 3 (box borders 0, no arrow).
    icon_x = ix + iw - 2 * row - 9
    text_end = ix + 3 + (iw - row - 9)
    out.append("row_icon %d %d %d %d %d" % (icon_x, icon_x + row, iy, iy + row, text_end))
    bx, by, bw, bh = BOX["x"], BOX["y"], BOX["w"], BOX["h"]
    box_icon_x = bx + bw + 3 - 2 * bh
    out.append("box_icon %d %d %d %d %d" % (box_icon_x, box_icon_x + bh - 6, by + 3, by + 3 + bh - 6,
                                            bx + 3 + bw - 3 - bh))

    # The field's text area and the caret after "12" of "12M": the right edge of the "2".
    ax = FIELD["x"] + FIELD["border"] + 2
    ay = FIELD["y"] + FIELD["border"] + 2
    ah = FIELD["h"] - 2 * FIELD["border"] - 4
    lay = text_expected.Layout(t)
    x = 0
    prev = -1
    for ch in b"12":
        x += lay.adv(ch, prev) if prev != -1 else t["metrics"][ch][2]
        prev = ch
    caret_h = int(0.9 * min(ah, t["L"]))
    out.append("caret %d %d %d 255 0 0" % (ax + x, ay, caret_h))
    out.append("caret_empty %d %d %d 255 255 255" % (ax, ay, int(0.9 * min(ah, t["L"]))))
    out.append("hint %d %d %d %d 119 119 119" % (ax, ay, FIELD["w"] - 2 * FIELD["border"] - 4, ah))
    # A field in colour 0x0000FF at alpha 128 with its whole text selected: the highlight at
    # (ax + 2, ay + 2) over black. Selection colour -1 is the component's colour and alpha; the
    # default 0x77777777 is modulated with the component's colour at alpha 255.
    own = 0x0000FF << 8 | 128
    out.append("selection_own %d %d %s" % (ax + 2, ay + 2, " ".join(map(str, over_black(own)))))
    out.append("selection_default %d %d %s" % (ax + 2, ay + 2,
                                                " ".join(map(str, over_black(modulate(0x77777777, own | 255))))))
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
