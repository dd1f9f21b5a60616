#!/usr/bin/env python3
"""The standard world with one map square file broken, a content manifest per case:

    bad_squares.py STANDARD_DIR OUT_DIR

STANDARD_DIR is a standard set written by `mrv_contentpack --standard` (its manifest.json and the
description's record files). For each case of CASES, OUT_DIR/<case>.json is that manifest with
the named file of archive 5 replaced by its broken bytes (every relative path made absolute), for
`mrv_contentpack --manifest`. The broken bytes are the standard world's file (checked here against
an encoding of this folder's world table) with the case's damage:

    cut-ground         file 5 of square (51, 50) cut short inside its level block
    long-placement     file 0 of square (49, 50): its placement's attribute byte past the end
    short-environment  file 6 of square (50, 49) 150 bytes long
"""
import json
import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import world  # noqa: E402

ARCHIVE = 5


def group_of(square):
    sx, sz = square
    return sz << 7 | sx


def smart(value):
    """One byte below 128, else two bytes with the top bit set."""
    return bytes([value]) if value < 128 else bytes([0x80 | value >> 8, value & 0xFF])


def ground_bytes(square):
    """File 5 of a standard world square from the table: level 0, then 66 x 66 tiles (F = 1,
    height byte, underlay id + 1, its colour, no overlay)."""
    out = bytearray([0])
    for row in world.ground_tiles(*square):
        for height, colour in row:
            out += bytes([1, height]) + smart(world.UNDERLAY + 1) + colour.to_bytes(2, "big") + smart(0)
    return bytes(out)


def placement_bytes(square):
    """File 0 of a standard world square from the table: per loc the id delta, per placement the
    packed position delta + 1 and the attribute byte, each list ended by 0."""
    out = bytearray()
    last_loc = -1
    for loc, level, x, z, shape, rotation, _, _ in world.square_scenery(*square):
        out += smart(loc - last_loc)
        last_loc = loc
        out += smart((level << 12 | x << 6 | z) + 1) + bytes([shape << 2 | rotation]) + b"\0"
    return bytes(out + b"\0")


def cut_ground(data):
    expect(data == ground_bytes((51, 50)), "file 5 of (51, 50) differs from the world table")
    return data[:len(data) // 2]


def long_placement(data):
    expect(data == placement_bytes((49, 50)), "file 0 of (49, 50) differs from the world table")
    expect(len(world.square_scenery(49, 50)) == 1, "(49, 50) holds one placement")
    # Loc delta and position stay; the attribute byte and both list ends are gone.
    return data[:-3]


def short_environment(data):
    expect(len(data) == 199, "file 6 of (50, 49) is %d bytes, not 199" % len(data))
    return data[:150]


# case: (square, file, damage)
CASES = {
    "cut-ground": ((51, 50), 5, cut_ground),
    "long-placement": ((49, 50), 0, long_placement),
    "short-environment": ((50, 49), 6, short_environment),
}


def expect(condition, what):
    if not condition:
        raise SystemExit("bad_squares.py: " + what)


def absolute(node, base):
    if isinstance(node, dict):
        return {k: (os.path.join(base, v) if k in ("path", "png") and isinstance(v, str) and not os.path.isabs(v)
                    else absolute(v, base)) for k, v in node.items()}
    if isinstance(node, list):
        return [absolute(v, base) for v in node]
    return node


def broken_manifest(standard_dir, square, file_id, damage):
    with open(os.path.join(standard_dir, "manifest.json"), encoding="utf-8") as fh:
        manifest = absolute(json.load(fh), os.path.abspath(standard_dir))
    archive = next(a for a in manifest["archives"] if a["id"] == ARCHIVE)
    group = next(g for g in archive["groups"] if g["id"] == group_of(square))
    entry = next(f for f in group["files"] if f["id"] == file_id)
    expect(set(entry) == {"id", "path"}, "archive 5 group %d file %d is not a record file" % (group["id"], file_id))
    with open(entry["path"], "rb") as fh:
        data = fh.read()
    entry.pop("path")
    entry["hex"] = damage(data).hex()
    return manifest


def write_manifests(argv, doc, build):
    """The world scripts' command line, STANDARD_DIR OUT: each (name, manifest) that build makes
    from the standard set goes to OUT/name.json."""
    if len(argv) != 2:
        print(doc.strip(), file=sys.stderr)
        return 2
    standard_dir, out = argv
    os.makedirs(out, exist_ok=True)
    for name, manifest in build(standard_dir):
        with open(os.path.join(out, name + ".json"), "w", encoding="utf-8") as fh:
            json.dump(manifest, fh, indent=1)
    return 0


def main(argv):
    return write_manifests(argv, __doc__, lambda standard_dir: (
        (name, broken_manifest(standard_dir, square, file_id, damage))
        for name, (square, file_id, damage) in CASES.items()))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
