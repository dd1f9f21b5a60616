#!/usr/bin/python3
"""The standard set with three more NPCs, for `mrv_contentpack --manifest`:

    npc_variant_content.py STANDARD_DIR OUT.json

NPC 6 ("Watchman", one recolour entry) has variants over variable 1 of the player's domain (0):
value 0 gives NPC 7 ("Day watch", no recolour entry), value 1 NPC 8 ("Night watch", two
recolour entries), any other value none. Each record is written here byte by byte: opcode 2 the
name (text and a 0 byte), 40 the recolours (a count byte, then find and replace as 16 bits
each), 106 the variants (bit-variable id and variable id as 16 bits, 0xFFFF for none; a smart
count less one; the ids as 16 bits), 0 the end. Every relative path of the standard manifest is
made absolute.
"""
import json
import os
import struct
import sys

VARIABLE = 1


def recolours(pairs):
    return b"\x28" + bytes([len(pairs)]) + b"".join(struct.pack(">HH", a, b) for a, b in pairs)


def name(text):
    return b"\x02" + text.encode("cp1252") + b"\x00"


RECORDS = {
    6: name("Watchman") + recolours([(0x1000, 0x2000)]) + b"\x6a" + struct.pack(">HH", 0xFFFF, VARIABLE) +
    b"\x01" + struct.pack(">HH", 7, 8) + b"\x00",
    7: name("Day watch") + b"\x00",
    8: name("Night watch") + recolours([(0x1000, 0x2000), (0x3000, 0x4000)]) + b"\x00",
}


def absolute(node, root):
    if isinstance(node, dict):
        for key, value in node.items():
            if key == "path" and isinstance(value, str) and not os.path.isabs(value):
                node[key] = os.path.join(root, value)
            else:
                absolute(value, root)
    elif isinstance(node, list):
        for value in node:
            absolute(value, root)


def main(argv):
    standard, out = os.path.abspath(argv[1]), argv[2]
    with open(os.path.join(standard, "manifest.json")) as f:
        manifest = json.load(f)
    absolute(manifest, standard)
    archives = {a["id"]: a for a in manifest["archives"]}
    npcs = next(g for g in archives[18]["groups"] if g["id"] == 0)
    taken = {f["id"] for f in npcs["files"]} & set(RECORDS)
    if taken:
        sys.exit("group 0 of archive 18 already holds %s" % sorted(taken))
    for npc, record in RECORDS.items():
        npcs["files"].append({"id": npc, "hex": record.hex()})
    with open(out, "w") as f:
        json.dump(manifest, f)


if __name__ == "__main__":
    main(sys.argv)
