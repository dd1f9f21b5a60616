#!/usr/bin/python3
"""The standard set with the object defaults' console font (opcode 24, a 32-bit font id) set to
another font, for `mrv_contentpack --manifest`:

    console_font_content.py STANDARD_DIR FONT OUT.json

The record's bytes are the standard set's with the opcode's value rewritten: the standard
record ends its opcode 24 (font 0) with the login interface's opcode 5, and exactly that byte
run is replaced. Every relative path of the standard manifest is made absolute.
"""
import json
import os
import struct
import sys

import standard_manifest

OLD = b"\x18" + struct.pack(">i", 0) + b"\x05"


def main(argv):
    standard, font, out = os.path.abspath(argv[1]), int(argv[2]), argv[3]
    manifest = standard_manifest.load(standard)
    archive = next(a for a in manifest["archives"] if a["id"] == 28)
    group = next(g for g in archive["groups"] if g["id"] == 3)
    with open(group["files"][0]["path"], "rb") as f:
        record = f.read()
    if record.count(OLD) != 1:
        sys.exit("the defaults record does not hold opcode 24 with font 0 once")
    record = record.replace(OLD, b"\x18" + struct.pack(">i", font) + b"\x05")
    group["files"] = [{"id": 0, "hex": record.hex()}]
    with open(out, "w") as f:
        json.dump(manifest, f)


if __name__ == "__main__":
    main(sys.argv)
