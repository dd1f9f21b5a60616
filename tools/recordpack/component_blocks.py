#!/usr/bin/env python3
"""Writes tables/component_blocks.table: the property blocks of the interface component types,
field by field, for every type at the versions -1, 0, 2, 3, 6 and 7, and the edge records the
block tests read.

    component_blocks.py [OUT]     write the table (standard output without OUT)

Record names: block_t<TYPE>_v<VERSION> (m1 for -1) for the full blocks, edge_<WHAT> for the
others. The values below are the ones the tests expect.
"""
import sys

from recordpack import write_table

VERSIONS = [-1, 0, 2, 3, 6, 7]


def ver_name(v):
    return "m1" if v < 0 else str(v)


def text_style(v, font="bigsmart 300", text="Caf\\xe9 text"):
    lines = [font]
    if v >= 2:
        lines.append("u8 1              # font flag")
    lines += [f"string {text}", "u8 12 2 3        # line height, alignments", "u8 1              # shadow",
              "u32 0x112233", "u8 0x20           # transparency"]
    if v >= 0:
        lines.append("u8 4              # most lines")
    return lines


def sprite_ref(v, sprite=1234):
    lines = [f"u32 {sprite}", "u16 512           # rotation", "u8 3              # tiled, key flag",
             "u8 0x40           # transparency", "u8 1              # outline", "u32 0x000102      # shadow colour",
             "u8 1 0            # flips", "u32 0x445566"]
    if v >= 3:
        lines.append("u8 1              # flag 4")
    if v >= 6:
        lines.append("u8 1 2 3 4        # borders")
    return lines


def scroll_bar(v):
    return ["u8 1 0            # enabled, auto-hide", "u8 14 9           # thickness, arrow length"] + \
        sprite_ref(v, 11) + sprite_ref(v, 12) + sprite_ref(v, 13)


def container(v):
    lines = ["u16 400 500"]
    if v == 6:
        lines.append("u16 1 2 3 4       # margins")
    if v == -1:
        lines.append("u8 1              # stops hover")
    return lines


def model(v, flags):
    lines = ["bigsmart 70000", f"u8 {flags}"]
    if flags & 1:
        lines += ["s16 -5 6", "u16 100 200 300 40000"]
    elif flags & 2:
        lines += ["s16 -5 6 -7", "u16 100 200 300", "s16 -400"]
    lines += ["bigsmart -1", "u16 64 48        # reference width, height"]
    return lines


def drop_down(v, ids=(5, 6, 7), preselect=(2,), max_selections=2):
    lines = ["u8 1              # active", f"u8 0 {max_selections} 12 6 2     # rows, selections, row height, arrow",
             f"u16 {len(ids)}", "string first", "string second", "string th\\xefrd", f"u16 {len(ids)}",
             "u32 " + " ".join(str(i) for i in ids), f"u16 {len(preselect)}"]
    if preselect:
        lines.append("u16 " + " ".join(str(s) for s in preselect))
    lines += ["u8 0x70", "u32 0x0D0E0F"]
    return lines + sprite_ref(v, 21) + sprite_ref(v, 22) + sprite_ref(v, 23) + text_style(v) + scroll_bar(v)


def blocks(v):
    return {
        0: container(v),
        3: ["u32 0x123456", "u8 1", "u8 0x10"],
        4: text_style(v),
        5: sprite_ref(v),
        6: model(v, 1 if v in (-1, 2, 6) else 2),
        9: ["u8 3", "u32 0x654321", "u8 1"],
        10: ["u8 1 1 2 1 0      # active, toggle, press mode, icon, name text", "u8 1 2 3 4        # insets",
             "u8 0x30", "u32 0x778899"] + sprite_ref(v) + text_style(v),
        11: ["u16 100 200", "u8 0 5"],
        12: ["u8 1 1            # active, checked", "s8 -3", "u8 12", "u8 0x50", "u32 0xAABBCC"] +
            sprite_ref(v) + text_style(v),
        13: ["u8 1 2 3          # active, mode, option", "u16 3000"] + (["u8 1"] if v >= 7 else []) +
            ["u8 0x60", "u32 0x0A0B0C"] + sprite_ref(v) + text_style(v) + scroll_bar(v),
        15: ["u16 100 200", "u8 4", "u16 3 5", "u8 1"],
        16: drop_down(v),
    }


def edges():
    return {
        # Big ids in the font field of a text block at version -1.
        "edge_font_7fff": text_style(-1, font="hex 7FFF"),
        "edge_font_7ffe": text_style(-1, font="hex 7FFE"),
        "edge_font_80000100": text_style(-1, font="hex 80000100"),
        # A rectangle whose filled byte is 2.
        "edge_rect_bool2": ["u32 0x123456", "u8 2", "u8 0x10"],
        # An input field at version 7 with the maximum length 0.
        "edge_input_len0": ["u8 1 2 3", "u16 0", "u8 1", "u8 0x60", "u32 0x0A0B0C"] + sprite_ref(7) +
                           text_style(7) + scroll_bar(7),
        # Drop-downs at version 7: ids equal to their slots; a single selection without a
        # pre-selection; a pre-selected slot past the entries; an id count unlike the entry count.
        "edge_drop_ids012": drop_down(7, ids=(0, 1, 2)),
        "edge_drop_single": drop_down(7, ids=(0, 1, 2), preselect=(), max_selections=1),
        "edge_drop_badslot": drop_down(7, preselect=(9, 1)),
        "edge_drop_idcount": ["u8 1", "u8 0 1 12 6 2", "u16 3", "string a", "string b", "string c", "u16 2"],
        # A model with flags 0 and no reference sizes (both modes 0).
        "edge_model_plain": ["bigsmart 12", "u8 0", "bigsmart 300"],
        # A button cut inside its sprite.
        "edge_button_cut": ["u8 1 1 2 1 0", "u8 1 2 3 4", "u8 0x30", "u32 0x778899", "u32 1234", "u16 512"],
    }


def table():
    named = [(f"block_t{t}_v{ver_name(v)}", lines) for v in VERSIONS for t, lines in blocks(v).items()]
    return named + list(edges().items())


if __name__ == "__main__":
    write_table(table(), "# Property blocks of the interface component types (written by component_blocks.py).",
                sys.argv)
