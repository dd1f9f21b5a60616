#!/usr/bin/python3
"""Expected places and colours of the world frame-rate panel case, from the standard content's own
descriptions and FreeType on the overlay font's file (python3-freetype):

    fps_world_expected.py panel
        anchor X Y          the panels' anchor (right edge, top): the main interface's kind-1405
                            component by the layout formulas, x + width and y - 12
        graph X0 Y0 X1 Y1   the first panel's graph background, collapsed (one line of the
                            overlay font: step = ascent + descent + 2, width 5 x step, height
                            step - 2); x1 and y1 exclusive
        backdrop R G B      the debug corner's colour under black of alpha 128
        corner R G B        the debug corner's own colour
        ink X0 Y0 X1 Y1     the ink box of the first line's last glyph, "]" with the bracketed
                            statistics or ")" without: the line ends 2 pixels left of the graph,
                            its baseline at the panel's top + ascent - descent; x1, y1 exclusive
"""
import ctypes
import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
STANDARD = os.path.join(HERE, "..", "..", "..", "tools", "contentpack", "standard")
sys.path.insert(0, STANDARD)

# The overlay font: the font named by the object defaults' sprite slot 1 (opcode 22 id 1).
OVERLAY_SLOT_ID = 1


class SizeRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("width", ctypes.c_long), ("height", ctypes.c_long),
                ("horiResolution", ctypes.c_uint), ("vertResolution", ctypes.c_uint)]


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def overlay_face():
    """(ascent, descent, {char: (width, height, advance, bearingX, top)}) of the overlay font."""
    import content
    import freetype
    import freetype.raw as raw
    font_id = content.SPRITE_SLOT_IDS[OVERLAY_SLOT_ID]
    source, size = content.FONTS[font_id]
    face = freetype.Face(content.FONT_FILES[source])
    request = SizeRequest(0, size * 64, size * 64, 0, 0)
    assert raw.FT_Request_Size(face._FT_Face, ctypes.byref(request)) == 0
    glyphs = {}
    for ch in "])":
        face.load_glyph(face.get_char_index(ord(ch)), freetype.FT_LOAD_FORCE_AUTOHINT)
        m = face.glyph.metrics
        glyphs[ch] = (trunc_div(m.width, 64), trunc_div(m.height, 64), trunc_div(m.horiAdvance, 64),
                      trunc_div(m.horiBearingX, 64), -trunc_div(m.horiBearingY, 64))
    sm = face.size
    return abs(trunc_div(sm.ascender, 64)), abs(trunc_div(sm.descender, 64)), glyphs


def panel():
    import interfaces
    components = interfaces.MAIN_COMPONENTS
    at = next(i for i, c in enumerate(components) if c.get("kind") == 1405)
    x, y, w, _ = interfaces.layout(components)[at]
    ax, ay = x + w, y - 12
    ascent, descent, glyphs = overlay_face()
    step = ascent + descent + 2
    gw, gh = 5 * step, step - 2
    rgb = interfaces.DEBUG_RGB
    corner = tuple((rgb >> s) & 0xFF for s in (16, 8, 0))
    backdrop = tuple(round(c * (1 - 128 / 255.0)) for c in corner)
    text_end = ax - 2 - gw
    baseline = ay + ascent - descent
    boxes = []
    for w_, h_, adv, bx, top in glyphs.values():
        left = text_end - adv + bx
        boxes.append((left, baseline + top, left + w_, baseline + top + h_))
    ink = (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes), max(b[3] for b in boxes))
    return [("anchor", (ax, ay)), ("graph", (ax - gw, ay, ax, ay + gh)), ("backdrop", backdrop),
            ("corner", corner), ("ink", ink)]


def main(argv):
    if argv[:1] == ["panel"]:
        for name, values in panel():
            print(name, " ".join(str(v) for v in values))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
