#!/usr/bin/python3
"""The standard set with two more world-map elements whose display condition reads variable 1
of the player's domain (0), for `mrv_contentpack --manifest`:

    worldmap_condition_content.py STANDARD_DIR OUT.json

Element 5 ("Beacon") shows while the variable is 7, element 6 ("Ember") while it is 8; both
are placed in the default map's element group near the first area element. Each record is
written here byte by byte: opcode 1 the sprite (two-byte big smart), 3 the name (text and a 0
byte), 9 the condition (bit-variable id, variable id as 16 bits, 0xFFFF for none; minimum and
maximum as 32 bits), 0 the end. The standard element 2 (the filled shape, category 5) gets a first
option, "Visit" (opcode 10: the text and a 0 byte), put in before its record's final 0. Every
relative path of the standard manifest is made absolute.

Prints "element ID VALUE" for each added element and the value that shows it.
"""
import json
import os
import struct
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "contentpack", "standard"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "contentpack", "world"))

import standard_manifest  # noqa: E402
import worldmap  # noqa: E402

VARIABLE = 1
# element id: (name, the value that shows it, placement tile)
ADDED = {5: ("Beacon", 7, (3201, 3211)), 6: ("Ember", 8, (3202, 3212))}
OPTION_ELEMENT, OPTION = 2, "Visit"
SPRITE = 31  # the "Keep" element's sprite


def element_record(name, value):
    return (b"\x01" + struct.pack(">H", SPRITE) + b"\x03" + name.encode("cp1252") + b"\x00" +
            b"\x09" + struct.pack(">HHii", 0xFFFF, VARIABLE, value, value) + b"\x00")


def main(argv):
    standard, out = os.path.abspath(argv[1]), argv[2]
    manifest = standard_manifest.load(standard)
    archives = {a["id"]: a for a in manifest["archives"]}
    elements = next(g for g in archives[2]["groups"] if g["id"] == 36)
    ids = {f["id"] for f in elements["files"]}
    if ids != set(range(len(worldmap.MAP_ELEMENTS))):
        sys.exit("group 36 of archive 2 holds %s, not the %d elements of worldmap.py" % (sorted(ids), len(ids)))
    for element, (name, value, _) in ADDED.items():
        elements["files"].append({"id": element, "hex": element_record(name, value).hex()})
    shape = next(f for f in elements["files"] if f["id"] == OPTION_ELEMENT)
    if "hex" in shape:
        record = bytes.fromhex(shape["hex"])
    else:
        with open(shape.pop("path"), "rb") as f:
            record = f.read()
    if record[-1:] != b"\x00":
        sys.exit("element %d's record does not end with 0" % OPTION_ELEMENT)
    shape["hex"] = (record[:-1] + b"\x0a" + OPTION.encode("cp1252") + b"\x00\x00").hex()
    placements = list(worldmap.ELEMENT_PLACEMENTS)
    placements += [(worldmap.pack_position(0, x, z), element, 0) for element, (_, _, (x, z)) in ADDED.items()]
    group = next(g for g in archives[42]["groups"] if g["id"] == 3)
    group["files"] = [{"id": 0, "hex": worldmap.element_group_file(placements).hex()}]
    with open(out, "w") as f:
        json.dump(manifest, f)
    for element, (_, value, _) in ADDED.items():
        print("element", element, value)


if __name__ == "__main__":
    main(sys.argv)
