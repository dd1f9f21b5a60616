#!/usr/bin/env python3
"""Writes component_interfaces.table: the interface groups the component instruction tests
decode (records cgroupG_F: group G, file F), through the record packer's component records.

    component_interfaces.py [OUT]     write the table (standard output without OUT)

Group 0: 0 a plain container root 200x100 named "abcde:rest" with margins 0; 1 a filled green
rectangle in it at (10, 20), 40x30; 2 a text in it with script 40 on hook 4; 3 a horizontal box
layout 100x50 in it with spacing 0; 4 a grid 200x100 in it, spacing 4, counts 3 x 1; 5 empty; 6 a graphic root.
Group 1: one unnamed container root 50x50 and a model component child, a button, a line and a
check box.
Group 2: a container root 200x100 and, in it, a graphic, a button, a text button, an input
field, a drop-down and a text at version 7.
Group 3: a container root 800x600 with a rectangle and a world view (kind 1337) 400x300 in it.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "..", "tools", "recordpack"))

from component_blocks import blocks  # noqa: E402
from component_records import record  # noqa: E402
from recordpack import write_table  # noqa: E402

BLOCKS = blocks(6)
BLOCKS7 = blocks(7)
PLAIN = ["u16 0 0         # scroll size", "u16 0 0 0 0     # margins"]


def groups():
    return {
        0: [record(6, type_=0, name="abcde:rest", position=(0, 0), size=(200, 100), block=PLAIN),
            record(6, type_=3, parent=0, position=(10, 20), size=(40, 30),
                   block=["u32 0x00FF00", "u8 1", "u8 0"]),
            record(6, type_=4, parent=0, position=(0, 0), size=(80, 20), block=BLOCKS[4],
                   hooks={4: (40, [])}),
            record(6, type_=11, parent=0, position=(0, 0), size=(100, 50), block=["u16 0 0", "u8 0 0"]),
            record(6, type_=15, parent=0, position=(0, 0), size=(200, 100),
                   block=["u16 0 0", "u8 4", "u16 3 1", "u8 0"]),
            None,
            record(6, type_=5, position=(0, 0), size=(16, 16), block=BLOCKS[5])],
        1: [record(6, type_=0, position=(0, 0), size=(50, 50), block=PLAIN),
            record(6, type_=6, parent=0, block=BLOCKS[6]),
            record(6, type_=10, parent=0, block=BLOCKS[10]),
            record(6, type_=9, parent=0, block=BLOCKS[9]),
            record(6, type_=12, parent=0, block=BLOCKS[12])],
        2: [record(6, type_=0, position=(0, 0), size=(200, 100), block=PLAIN),
            record(7, type_=5, parent=0, position=(0, 0), size=(16, 16), block=BLOCKS7[5]),
            record(7, type_=10, parent=0, position=(0, 0), size=(60, 20), block=BLOCKS7[10]),
            record(7, type_=12, parent=0, position=(0, 0), size=(60, 20), block=BLOCKS7[12]),
            record(7, type_=13, parent=0, position=(0, 0), size=(120, 20), block=BLOCKS7[13]),
            record(7, type_=16, parent=0, position=(0, 0), size=(120, 20), block=BLOCKS7[16]),
            record(7, type_=4, parent=0, position=(0, 0), size=(80, 20), block=BLOCKS7[4])],
        3: [record(6, type_=0, position=(0, 0), size=(800, 600), block=PLAIN),
            record(6, type_=3, parent=0, position=(10, 20), size=(40, 30), block=["u32 0x00FF00", "u8 1", "u8 0"]),
            record(6, type_=0, kind=1337, parent=0, position=(0, 0), size=(400, 300), block=PLAIN)],
    }


def table():
    named = []
    for group, files in groups().items():
        for index, lines in enumerate(files):
            if lines is not None:
                named.append((f"cgroup{group}_{index}", lines))
    return named


if __name__ == "__main__":
    write_table(table(), "# Interfaces of the component instruction tests (written by component_interfaces.py).",
                sys.argv)
