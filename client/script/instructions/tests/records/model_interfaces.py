#!/usr/bin/env python3
"""Writes model_interfaces.table: the interface the model component instruction tests decode
(records mgroup_F: file F), through the record packer's component records.

    model_interfaces.py [OUT]     write the table (standard output without OUT)

0 a container root 200x200; in it 1 a model component 64x100 showing model 70000 without a
view block; 2 a model component with height mode 1 whose interface gives reference height 48;
3 a graphic; 4 a text; 5 a second plain model component 64x100.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "..", "tools", "recordpack"))

from component_blocks import blocks  # noqa: E402
from component_records import record  # noqa: E402
from recordpack import write_table  # noqa: E402

BLOCKS = blocks(6)
PLAIN = ["u16 0 0         # scroll size", "u16 0 0 0 0     # margins"]
MODEL = ["bigsmart 70000", "u8 0            # no view block", "bigsmart -1     # animation"]


def files():
    return [record(6, type_=0, position=(0, 0), size=(200, 200), block=PLAIN),
            record(6, type_=6, parent=0, position=(0, 0), size=(64, 100), block=MODEL),
            record(6, type_=6, parent=0, position=(0, 0), size=(64, 0), modes=(0, 1, 0, 0),
                   block=MODEL + ["u16 48          # reference height"]),
            record(6, type_=5, parent=0, position=(0, 0), size=(32, 32), block=BLOCKS[5]),
            record(6, type_=4, parent=0, position=(0, 0), size=(80, 20), block=BLOCKS[4]),
            record(6, type_=6, parent=0, position=(0, 0), size=(64, 100), block=MODEL)]


if __name__ == "__main__":
    write_table([(f"mgroup_{i}", lines) for i, lines in enumerate(files())],
                "# Interfaces of the model component instruction tests (written by model_interfaces.py).", sys.argv)
