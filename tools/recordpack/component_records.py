#!/usr/bin/env python3
"""Writes tables/component_records.table: interface component records, field by field in reading
order, covering each version range (legacy -1, 0..5, 6 and above) and every conditional field,
for the record decoder tests, and the files of the interface groups the interface list tests
serve (records igroupG_F: group G, file F).

    component_records.py [OUT]     write the table (standard output without OUT)

Most records are rectangles (type 3), whose block (colour, filled, transparency) reads the same
at every version; the legacy record is a container, whose block carries its hover flag there.
"""
import sys

from component_blocks import drop_down, model, scroll_bar, sprite_ref, text_style
from recordpack import write_table

HOOKS = [36, 4, 6, 16, 15, 18, 19, 20, 37, 38, 39, 5, 0, 1, 2, 3, 7, 8, 9, 21, 22, 50, 51, 52]


def record(version, type_=3, name=None, kind=0, position=(-4, 5), size=(60, 70), modes=(0, 0, 0, 0), aspect=(3, 2),
           parent=0xFFFF, flags=0,
           block=None, style=-1, settings=0, keys=(), op_base="", op_count=0, op_texts=(), cursors=(),
           bit0="", drag=(1, 2, 3), verb="", target=(0xFFFF, 0xFFFF, 0xFFFF), hover=0xFFFF, ints=(),
           strings=(), hooks=None, triggers=((), (), (), (), ())):
    lines = [f"u8 {255 if version < 0 else version}       # version",
             f"u8 {type_ | (0x80 if name is not None else 0)}        # type and name bit"]
    if name is not None:
        lines.append(f"string {name}")
    lines += [f"u16 {kind}       # kind", "s16 %d %d         # x, y" % position,
              "u16 %d %d         # width, height" % size,
              "u8 %d %d %d %d      # width, height, x, y modes" % modes]
    if modes[0] == 4 or modes[1] == 4:
        lines.append("u16 %d %d         # aspect" % aspect)
    lines += [f"u16 {parent}     # parent", f"u8 {flags}          # flags"]
    lines += block if block is not None else ["u32 0x123456", "u8 1", "u8 0x10"]
    if version >= 6:
        lines.append(f"s32 {style}      # style")
        lines.append(f"u32 {settings}   # settings")
    else:
        lines.append(f"u24 {settings}   # settings")
    for k in keys:
        lines.append("u8 %d %d %d %d    # option key" % k)
    lines += ["u8 0              # end of option keys", f"string {op_base}", f"u8 {op_count}"]
    for t in op_texts:
        lines.append(f"string {t}")
    for index, cursor in cursors:
        lines.append(f"u8 {index}")
        lines.append(f"u16 {cursor}")
    lines += [f"string {bit0}", "u8 %d %d %d      # drag" % drag, f"string {verb}"]
    if settings & 0x3F800:
        lines.append("u16 %d %d %d    # target param, option cursor, mode cursor" % target)
    if version >= 0:
        lines.append(f"u16 {hover}     # hover cursor")
        lines.append(f"u8 {len(ints)}")
        for key, value in ints:
            lines += [f"u24 {key}", f"s32 {value}"]
        lines.append(f"u8 {len(strings)}")
        for key, marker, text in strings:
            lines += [f"u24 {key}", f"u8 {marker}"]
            if marker == 0:
                lines.append(f"string {text}")
    hooks = hooks or {}
    for n in HOOKS:
        if n == 39 and version < 0:
            continue
        if n in (50, 51, 52) and version < 6:
            continue
        entry = hooks.get(n)
        if entry is None:
            lines.append(f"u8 0              # hook {n}")
        else:
            script, args = entry
            lines.append(f"u8 {1 + len(args)} 0        # hook {n}")
            lines.append(f"s32 {script}")
            for kind_, value in args:
                lines.append(f"u8 {kind_}")
                if kind_ == 0:
                    lines.append(f"s32 {value}")
                elif kind_ == 1:
                    lines.append(f"string {value}")
    for trigger in triggers:
        lines.append(f"u8 {len(trigger)}")
        if trigger:
            lines.append("s32 " + " ".join(str(t) for t in trigger))
    return lines


def records():
    every_hook = {n: (1000 + n, []) for n in HOOKS}
    return {
        # Legacy: 3-byte settings, flags bit 1 ignored, container block with its hover byte.
        "rec_legacy": record(-1, type_=0, flags=3, block=["u16 400 500", "u8 1"], settings=0x12345,
                             hooks=every_hook),
        # Version 5: hover cursor, parameters and hook 39; still no style and a 3-byte word.
        "rec_v5": record(5, name="Caf\\xe9 box", kind=1337, settings=0x7FFFFF, hover=77,
                         ints=[(0x10, -5), (3, 9)], strings=[(0xABCDEF, 0, "t\\xe9xt")], hooks=every_hook),
        # Version 6: style id, 4-byte word, hooks 50-52.
        "rec_v6": record(6, style=12, settings=0x80000001, hooks=every_hook, flags=2),
        # Width mode 4 with height mode 0 reads both aspect values.
        "rec_ratio": record(6, modes=(4, 0, 1, 2), aspect=(16, 9)),
        # Option count bytes 0x23, 0x10 and 0x05.
        "rec_ops_23": record(6, op_base="Use", op_count=0x23, op_texts=["  Open\\x09", "Close  ", "Drop"],
                             cursors=[(2, 100), (0, 0xFFFF)], bit0="Examine"),
        "rec_ops_10": record(6, op_count=0x10, cursors=[(4, 5)]),
        "rec_ops_05": record(6, op_count=0x05, op_texts=["a", "b", "c", "d", "e"]),
        # The second pair names an index past the first pair's entries.
        "rec_ops_grow": record(6, op_count=0x20, cursors=[(1, 7), (5, 9)]),
        # Only bit 11: the three target fields; bits 0-10: none.
        "rec_target": record(6, settings=0x800, target=(0xFFFF, 33, 44)),
        "rec_target_param": record(6, settings=0x1000, target=(12, 0xFFFF, 1)),
        "rec_no_target": record(6, settings=0x7FF),
        # A string parameter with a non-zero marker takes four bytes after its count.
        "rec_marker": record(6, strings=[(5, 1, None), (6, 0, "x")]),
        # Keys listed twice: 7 as two integers, 8 as an integer then a string, 9 as two strings.
        "rec_params_twice": record(5, ints=[(7, 1), (7, 2), (8, 3)], strings=[(8, 0, "x"), (9, 0, "a"), (9, 0, "b")]),
        # Hook 4 with count 1; hook 6 with count 3, element types 0 and 7; hook 38 with a string.
        "rec_hooks": record(6, hooks={4: (40, []), 6: (60, [(0, -9), (7, None)]), 38: (-2, [(1, "go")])},
                            triggers=((1,), (2, 3), (), (), (4,))),
        # Option keys that all carry key 0: no key table.
        "rec_keys_zero": record(6, keys=[(0x10, 0, 0, 0), (0x20, 5, 0, 1)]),
        # Option keys: slot 0 twice (the last interval wins, 4095 is -1), slot 10, then a high
        # nibble 0 and one of 12, both ignored.
        "rec_keys": record(6, keys=[(0x11, 0x02, 65, 1), (0x1F, 0xFF, 66, 2), (0xB0, 7, 9, 0),
                                    (0x05, 1, 70, 0), (0xC0, 1, 71, 0)]),
        # Every hook count 0: the trigger lists are dropped with the table.
        "rec_no_hooks": record(6, triggers=((1, 2), (3,), (), (), ())),
        # A child of component 0, hidden.
        "rec_child": record(6, parent=0, flags=1),
        # Text entry components: a list box of three entries (ids 0-2, the second selected, one
        # selection, rows of 12, its frame's borders 1 2 3 4) and an amount field masked with
        # option 1, length 0, four lines at most, with a style.
        "rec_entry_list": record(6, type_=16, size=(80, 40),
                                 block=drop_down(6, ids=(0, 1, 2), preselect=(1,), max_selections=1)),
        "rec_entry_amount": record(6, type_=13, size=(120, 60), style=7,
                                   block=["u8 1 3 1          # active, mode, option", "u16 0",
                                          "u8 0x60", "u32 0x0A0B0C"] + sprite_ref(6, 31) +
                                         text_style(6, text="") + scroll_bar(6)),
    }


CONTAINER_V6 = ["u16 0 0         # scroll size", "u16 0 0 0 0     # margins"]


def container(parent=0xFFFF, flags=0, name=None):
    return record(6, type_=0, parent=parent, flags=flags, name=name, block=CONTAINER_V6)


def interface_groups():
    """Interface groups: per group id its files in order, None for an empty file."""
    return {
        # A child read before its container parent; file 1 empty.
        0: [record(6, parent=2, name="early child"), None, container(name="parent")],
        # A root container with a container child holding a grandchild and a rectangle child;
        # a hidden rectangle root.
        1: [container(), container(parent=0), record(6, parent=0), record(6, parent=1), record(6, flags=1)],
        # Parents that make roots: beyond the group, a rectangle, itself, a cycle (4 under 5
        # is kept, 5 under 4 refused); a record cut short and a type without a class.
        2: [container(), record(6, parent=9), record(6, parent=1), container(parent=3), container(parent=5),
            container(parent=4), records()["rec_v6"][:-1], record(6, type_=7)],
        # One rectangle.
        7: [record(6)],
        # A graphic (type 5) and a model (type 6), for the server packets that set a remote image
        # and restart model animations.
        8: [record(6, type_=5, block=sprite_ref(6)), record(6, type_=6, modes=(1, 1, 0, 0), block=model(6, 1))],
    }


def table():
    named = list(records().items())
    for group, files in interface_groups().items():
        for index, lines in enumerate(files):
            if lines is not None:
                named.append((f"igroup{group}_{index}", lines))
    # The version-6 record cut one byte before its end.
    named.append(("rec_cut_end", records()["rec_v6"][:-1]))
    return named


if __name__ == "__main__":
    write_table(table(), "# Interface component records (written by component_records.py).", sys.argv)
