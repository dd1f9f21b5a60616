#!/usr/bin/python3
"""The standard interfaces as a capture of the client's window shows them, from their description
(tools/contentpack/standard/interfaces.py) and the interface layout formulas:

    interface_capture.py points STATE OUT.txt
        the checks of a state: login (the login screen before anything is typed), typed (after
        "ada" and "secret"), connecting, refused (the refusal's status text, the typed fields
        kept), main (the main interface's panel over the world), tools (the tools panel as its
        load hook leaves it: the drop-down's first entry, the satchel sub-interface), chat ("hello"
        typed into the focused chat input), hover (the pointer on the lantern: the option menu's
        default entry in the hover text) or bell (the bell's hook bound at run time wrote its text);
        auto-setup-P (the login screen on a first start while the GPU test run shows its progress,
        P percent, in the tooltip box at the top), shader-preload-P (the shader pre-load's
        progress, P percent, there instead), settled (no text at the top) or named (settled,
        "ada" typed where the focus is)
    interface_capture.py packet
        the line the game server logs for the lantern's second option (its key bound at run time)
    interface_capture.py check CAPTURE.xwd CHECKS.txt
        checks an xwd capture (or CAPTURE.rgba: 1280 x 720 RGBA bytes, bottom row first, as a
        frame read back in the client's process); prints one line per check, exit status 1 when
        one fails
    interface_capture.py outside POINTS.txt OUT.txt
        the world's check points (tools/contentpack/world/project.py) whose 17 x 17 squares lie
        outside the main interface's panel

Check lines:
    colour NAME R G B                  a colour of the interfaces
    point NAME X Y COLOUR              the mean of the 5 x 5 pixels around (X, Y) lies within 24
                                       (RGB distance) of the colour
    ink NAME X0 Y0 X1 Y1 BX0 BX1 BG    inside the rectangle [X0, X1) x [Y0, Y1) (a component)
                                       some pixels differ from colour BG by more than 80 (ink),
                                       and every such pixel lies in the columns [BX0, BX1): the
                                       text's box, its pen start by the text's alignment and its
                                       ink by FreeType on the same face (as text_expected.py)
    blank NAME X0 Y0 X1 Y1 BG          no pixel of the rectangle differs from colour BG by more than
                                       80 (no text there)
    above NAME REF DY                  the lowest ink row of check NAME lies at least DY rows above
                                       the lowest ink row of check REF moved down by the fields'
                                       spacing (the password's "*" sit above the baseline that the
                                       name field's letters stand on)
"""
import math
import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "contentpack", "standard"))

from loading_capture import read_xwd  # noqa: E402
import content  # noqa: E402
import interfaces as ui  # noqa: E402

INK_DISTANCE = 80
COLOUR_DISTANCE = 24
SLACK = 2  # columns the ink may reach past the computed box (antialiasing, hinting)


def rgb(value):
    return (value >> 16 & 255, value >> 8 & 255, value & 255)


def face(font_id):
    import freetype
    group, size = content.FONTS[font_id]
    f = freetype.Face(content.FONT_FILES[group])
    f.set_pixel_sizes(0, size)
    return f


def ink_columns(font_id, text):
    """(first ink column, end ink column, advance) of the text from its pen start."""
    import freetype
    f = face(font_id)
    x, left, right, previous = 0, None, 0, None
    for ch in text:
        index = f.get_char_index(ord(ch))
        if previous is not None and f.has_kerning:
            x += f.get_kerning(previous, index).x >> 6
        f.load_glyph(index, freetype.FT_LOAD_RENDER | freetype.FT_LOAD_FORCE_AUTOHINT)
        g = f.glyph
        if g.bitmap.width:
            l = x + g.bitmap_left
            left = l if left is None else min(left, l)
            right = max(right, l + g.bitmap.width)
        x += g.advance.x >> 6
        previous = index
    return (left or 0), right, x


def text_box(rect, font_id, text, align_x, inset=0):
    """The ink columns [x0, x1) of a one-line text in its component rectangle."""
    x, _, w, _ = rect
    left, right, advance = ink_columns(font_id, text)
    pen = x + inset
    if align_x == 1:
        pen = x + inset + int((w - 2 * inset - advance) / 2)
    elif align_x == 2:
        pen = x + w - inset - advance
    return pen + left - SLACK, pen + right + SLACK


def ink_line(name, rect, font_id, text, align_x, background, inset=0):
    x, y, w, h = rect
    bx0, bx1 = text_box(rect, font_id, text, align_x, inset)
    return f"ink {name} {x} {y} {x + w} {y + h} {bx0} {bx1} {background}"


def login_lines(state):
    c = ui.LOGIN_COMPONENTS
    r = ui.layout(c)
    name, password, button, status = r[ui.LOGIN_NAME], r[ui.LOGIN_PASSWORD], r[ui.LOGIN_BUTTON], r[ui.LOGIN_STATUS]
    title = r[1]
    lines = [f"colour backdrop {' '.join(map(str, rgb(ui.LOGIN_BACKDROP_RGB)))}",
             f"colour field {' '.join(map(str, rgb(ui.FIELD_RGB)))}",
             f"colour button {' '.join(map(str, rgb(ui.BUTTON_RGB)))}",
             "point backdrop-top-left 60 60 backdrop", "point backdrop-bottom-right 1220 660 backdrop",
             f"point backdrop-between-fields 640 {name[1] + name[3] + 9} backdrop"]
    # The fields' right ends (the text starts at the left) and the button's corners (its label
    # is centred).
    for what, (x, y, w, h) in (("name", name), ("password", password)):
        lines.append(f"point {what}-field {x + w - 12} {y + h // 2} field")
    bx, by, bw, bh = button
    lines += [f"point button-left {bx + 10} {by + bh // 2} button", f"point button-right {bx + bw - 10} {by + bh // 2} button"]
    lines.append(ink_line("title", title, c[1]["font"], c[1]["text"], 1, "backdrop"))
    lines.append(ink_line("button-label", button, c[ui.LOGIN_BUTTON]["font"], c[ui.LOGIN_BUTTON]["text"], 1, "button"))
    field = c[ui.LOGIN_NAME]
    if state in ("typed", "connecting", "refused"):
        lines.append(ink_line("name-text", name, field["font"], "ada", 0, "field", field["border"]))
        lines.append(ink_line("password-stars", password, field["font"], "*" * 6, 0, "field", field["border"]))
        lines.append(f"above password-stars name-text {password[1] - name[1]} 3")
    if state == "named":
        lines.append(ink_line("name-text", name, field["font"], "ada", 0, "field", field["border"]))
    # The screen's progress text for the auto-configuration in the login load hook's tooltip box,
    # centred at the top (the box's frame and body are no ink on the body's colour); without it
    # the band above the title holds no text.
    band = (0, 4, 1280, title[1] - 8)
    lines.append(f"colour tooltip {' '.join(map(str, rgb(ui.TOOLTIP_RGB[ui.TOOLTIP_BACK])))}")
    progress_texts = {"auto-setup-": "Running Auto-Configuration...", "shader-preload-": "Pre-loading shaders..."}
    prefix = next((p for p in progress_texts if state.startswith(p)), None)
    if prefix is not None:
        progress = f"{progress_texts[prefix]}{int(state[len(prefix):])}%"
        lines.append(ink_line("progress-text", band, ui.BODY_FONT, progress, 1, "tooltip"))
    elif state in ("settled", "named"):
        bx, by, bw, bh = band
        lines.append(f"blank no-progress-text {bx} {by} {bx + bw} {by + bh} backdrop")
    status_font = c[ui.LOGIN_STATUS]["font"]
    if state == "connecting":
        lines.append(ink_line("status-connecting", status, status_font, "Connecting...", 1, "backdrop"))
    if state == "refused":
        lines.append(ink_line("status-refused", status, status_font, "Login failed (code 4)", 1, "backdrop"))
    return lines


def main_lines(player_name):
    c = ui.MAIN_COMPONENTS
    r = ui.layout(c)
    px, py, pw, ph = r[ui.MAIN_PANEL]
    lx, ly, lw, lh = r[ui.MAIN_LOGOUT]
    lines = [f"colour panel {' '.join(map(str, rgb(ui.PANEL_RGB)))}",
             f"colour logout {' '.join(map(str, rgb(ui.PANEL_BUTTON_RGB)))}",
             f"point panel-middle {px + pw // 2} {py + ph // 2} panel", f"point panel-left {px + 6} {py + 6} panel",
             f"point panel-right {lx - 10} {py + ph - 6} panel",
             f"point logout-left {lx + 8} {ly + lh // 2} logout",
             ink_line("player-name", r[ui.MAIN_NAME], c[ui.MAIN_NAME]["font"], player_name, 1, "panel"),
             ink_line("logout-label", r[ui.MAIN_LOGOUT], c[ui.MAIN_LOGOUT]["font"], c[ui.MAIN_LOGOUT]["text"], 1, "logout")]
    lines += model_lines(r)
    return lines


def model_lines(r):
    """The main interface's model components (the NPC head and the object): each draws over the
    panel inside its own rectangle and nowhere beside it."""
    lines = []
    for name, index in (("npc-head", ui.MAIN_NPC_HEAD), ("object", ui.MAIN_OBJECT)):
        x, y, w, h = r[index]
        lines.append(f"ink {name}-model {x} {y} {x + w} {y + h} {x} {x + w} panel")
    return lines


def tools_lines(state):
    """The tools panel (interfaces.py's TOOLS) in a state of the main interface."""
    r = ui.layout(ui.MAIN_COMPONENTS)
    at = {name: r[ui.main_index(name)] for name in ui.TOOLS}
    c = ui.TOOLS
    tx, ty, tw, th = at["tools"]
    lines = [f"colour tools {' '.join(map(str, rgb(ui.TOOLS_RGB)))}",
             f"colour button {' '.join(map(str, rgb(ui.BUTTON_RGB)))}",
             f"colour bell {' '.join(map(str, rgb(ui.PANEL_BUTTON_RGB)))}",
             f"colour field {' '.join(map(str, rgb(ui.FIELD_RGB)))}",
             f"colour satchel {' '.join(map(str, rgb(ui.SATCHEL_RGB)))}",
             f"point tools-bottom-left {tx + 6} {ty + th - 6} tools"]
    if state == "tools":
        for name, colour in (("lantern", "button"), ("bell", "bell")):
            x, y, w, h = at[name]
            lines += [f"point {name}-left {x + 8} {y + h // 2} {colour}",
                      ink_line(f"{name}-label", at[name], c[name]["font"], c[name]["text"], 1, colour)]
        x, y, w, h = at["chat"]
        lines.append(f"point chat-field {x + w - 12} {y + h // 2} field")
        x, y, w, h = at["drop_down"]
        lines.append(f"point drop-down-box {x + w - 8} {y + h // 2} button")
        # The box's first entry, 3 units in from the box's left (its sprite has no borders).
        first = enum_names(ui.DROP_DOWN_ENUM)[0]
        lines.append(ink_line("drop-down-entry", at["drop_down"], c["drop_down"]["font"], first, 0, "button", 3))
        # The satchel sub-interface laid out to its container.
        px, py, pw, ph = at["satchel"]
        sub = ui.layout(ui.SATCHEL_COMPONENTS, pw, ph)
        lines.append(f"point satchel-corner {px + 6} {py + ph - 6} satchel")
        sx, sy, sw, sh = sub[1]
        label = ui.SATCHEL_COMPONENTS[1]
        lines.append(ink_line("satchel-label", (px + sx, py + sy, sw, sh), label["font"], label["text"], 1, "satchel"))
    if state == "chat":
        lines.append(ink_line("chat-text", at["chat"], c["chat"]["font"], "hello", 0, "field", c["chat"]["border"]))
    if state == "hover":
        # The default entry (the lantern's first option on its name), then the other option's
        # count; the colour tag takes no width.
        entry = f"{ui.LANTERN_OPS[0]} {c['lantern']['opBase']} / {len(ui.LANTERN_OPS) - 1} more options"
        lines.append(ink_line("hover-text", at["hover"], c["hover"]["font"], entry, 0, "tools"))
    if state == "bell":
        written = f"{ui.BELL_ARGS[1]}{ui.BELL_ARGS[0]}"
        lines.append(ink_line("bell-text", at["bell_text"], c["bell_text"]["font"], written, 1, "tools"))
    return lines


def enum_names(enum_id):
    """The names of an id-to-name enumeration of the standard set, in key order."""
    group = next(g for a in content.ARCHIVES if a["id"] == 17 for g in a["groups"] if g["id"] == enum_id >> 8)
    (_, f), = [(i, f) for i, f in content.files_of(group) if i == enum_id & 255]
    entries = next(v for op, *rest in f["value"] if op == 5 for v in rest)
    return [name for _, name in sorted(entries)]


def lantern_packet():
    """The lantern's option 2 as the client sends it: packet 43, the packed id's bytes 2, 3, 0 and 1,
    the child index -1 (high byte, then low byte + 128) and the object id -1 (low byte + 128, then
    its second byte)."""
    packed = ui.packed_id(ui.MAIN_INTERFACE, ui.main_index("lantern"))
    body = bytes([packed >> 16 & 255, packed >> 24 & 255, packed & 255, packed >> 8 & 255,
                  0xFF, (0xFF + 128) & 255, (0xFF + 128) & 255, 0xFF])
    return f"recv 43 {len(body)} {body.hex().upper()}"


def write_points(state, out):
    if state == "main":
        import world
        lines = main_lines(world.PLAYER_NAME)
    elif state in ("tools", "chat", "hover", "bell"):
        lines = tools_lines(state)
    else:
        lines = login_lines(state)
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return 0


def outside(points_in, out):
    _, py, _, _ = ui.layout(ui.MAIN_COMPONENTS)[ui.MAIN_PANEL]
    covers = ui.main_covers()

    def covered(x, y):
        return y + 8 >= py or any(cx - 8 <= x < cx + cw + 8 and cy - 8 <= y < cy + ch + 8 for cx, cy, cw, ch in covers)
    kept = []
    for line in open(points_in, encoding="utf-8"):
        fields = line.split()
        if fields and fields[0] == "point" and covered(int(fields[2]), int(fields[3])):
            continue
        kept.append(line)
    with open(out, "w", encoding="utf-8") as f:
        f.writelines(kept)
    return 0


def read_rgba(path, width=1280, height=720):
    """A frame read back as RGBA, bottom row first, as (width, height, RGB top row first)."""
    data = open(path, "rb").read()
    if len(data) != width * height * 4:
        raise SystemExit(f"{path}: {len(data)} bytes, not {width} x {height} x 4")
    flat = b"".join(data[y * width * 4:(y + 1) * width * 4] for y in range(height - 1, -1, -1))
    out = bytearray(width * height * 3)
    for channel in range(3):
        out[channel::3] = flat[channel::4]
    return width, height, bytes(out)


def check(capture, checks_path):
    width, height, pixels = read_rgba(capture) if capture.endswith(".rgba") else read_xwd(capture)
    if (width, height) != (1280, 720):
        print(f"capture of {width} x {height}, not 1280 x 720")
        return 1

    def at(x, y):
        i = (y * width + x) * 3
        return pixels[i], pixels[i + 1], pixels[i + 2]

    colours, failed, inks = {}, 0, {}
    for line in open(checks_path, encoding="utf-8"):
        f = line.split()
        if not f:
            continue
        if f[0] == "colour":
            colours[f[1]] = tuple(int(v) for v in f[2:5])
        elif f[0] == "point":
            name, x, y, want = f[1], int(f[2]), int(f[3]), f[4]
            mean = [sum(at(x + dx, y + dy)[ch] for dx in range(-2, 3) for dy in range(-2, 3)) / 25 for ch in range(3)]
            d = math.dist(mean, colours[want])
            ok = d <= COLOUR_DISTANCE
            failed += not ok
            print("%s %s at (%d, %d): mean %.1f %.1f %.1f, %s at distance %.1f" %
                  ("ok  " if ok else "FAIL", name, x, y, *mean, want, d))
        elif f[0] == "ink":
            name, x0, y0, x1, y1, bx0, bx1 = f[1], *map(int, f[2:8])
            bg = colours[f[8]]
            cells = [(x, y) for y in range(y0, y1) for x in range(x0, x1) if math.dist(at(x, y), bg) > INK_DISTANCE]
            outside_box = [p for p in cells if not bx0 <= p[0] < bx1]
            ok = bool(cells) and not outside_box
            inks[name] = cells
            failed += not ok
            span = (min(p[0] for p in cells), max(p[0] for p in cells) + 1) if cells else None
            print(f"{'ok  ' if ok else 'FAIL'} {name}: {len(cells)} ink pixels in columns {span}, box [{bx0}, {bx1}),"
                  f" {len(outside_box)} outside it")
        elif f[0] == "blank":
            name, x0, y0, x1, y1 = f[1], *map(int, f[2:6])
            bg = colours[f[6]]
            cells = [(x, y) for y in range(y0, y1) for x in range(x0, x1) if math.dist(at(x, y), bg) > INK_DISTANCE]
            ok = not cells
            failed += not ok
            print(f"{'ok  ' if ok else 'FAIL'} {name}: {len(cells)} ink pixels in [{x0}, {x1}) x [{y0}, {y1})")
        elif f[0] == "above":
            name, ref, dy, margin = f[1], f[2], int(f[3]), int(f[4])
            cells, ref_cells = inks.get(name), inks.get(ref)
            ok = bool(cells) and bool(ref_cells)
            if ok:
                lowest, baseline = max(p[1] for p in cells), max(p[1] for p in ref_cells) + dy
                ok = lowest <= baseline - margin
                print(f"{'ok  ' if ok else 'FAIL'} {name}: lowest ink row {lowest}, the letters' baseline row {baseline}")
            else:
                print(f"FAIL {name}: no ink to compare with {ref}")
            failed += not ok
    return 1 if failed else 0


def main(argv):
    if len(argv) == 3 and argv[0] == "points":
        return write_points(argv[1], argv[2])
    if len(argv) == 3 and argv[0] == "check":
        return check(argv[1], argv[2])
    if argv == ["packet"]:
        print(lantern_packet())
        return 0
    if len(argv) == 3 and argv[0] == "outside":
        return outside(argv[1], argv[2])
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
