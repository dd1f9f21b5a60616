#!/usr/bin/env python3
"""Expected scenery placements of map squares, worked from the placement file layout.

    placement_reference.py OUTDIR

writes OUTDIR/placement_reference.txt, the placements the loader must give for the standard
set's squares (tools/contentpack/standard/content.py, SCENERY_FILES) and for the squares of a
test manifest, and OUTDIR/placement_manifest.json, that manifest: archive 5 with placement files
written by the record packer's encoders, among them a placement above level 3, files cut inside
an entry and a file whose first byte is 0.

Per square: "square X Z N", N lines "p LOC LEVEL X Z SHAPE ROT QX QY QZ QW TX TY TZ SX SY SZ
SHAPE2 GROUND SHAPE8", "walls K" and K lines "w KEY INDEX" (index into the square's list, the
first wall-class placement of each key), "decorations INDEX...".
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools", "contentpack", "standard"))
sys.path.insert(0, os.path.join(ROOT, "tools", "recordpack"))
import content  # noqa: E402
import records  # noqa: E402
import recordpack  # noqa: E402

WALL_SHAPES = {0, 1, 2, 3, 9, 23}
DECORATION_SHAPES = {5, 6, 8}


def transform_of(flags, values):
    """(orientation, translation, scale) of an extended transform."""
    q, t, s = [0.0, 0.0, 0.0, 1.0], [0.0, 0.0, 0.0], [1.0, 1.0, 1.0]
    if flags is None:
        return q, t, s
    v = list(values)
    if flags & 0x01:
        s0, s1, s2, s3 = v[:4]
        del v[:4]
        q = [-s0 / 32768, s1 / 32768, -s2 / 32768, s3 / 32768]
    if flags & 0x02:
        t[0] = float(v.pop(0))
    if flags & 0x04:
        t[1] = -float(v.pop(0))
    if flags & 0x08:
        t[2] = float(v.pop(0))
    if flags & 0x10:
        s = [v.pop(0) / 128] * 3
    else:
        for axis, bit in enumerate((0x20, 0x40, 0x80)):
            if flags & bit:
                s[axis] = v.pop(0) / 128
    assert not v
    return q, t, s


def expected(files):
    """files: [(entries, on_ground)] in loading order -> (placements, walls, decorations)."""
    placements, walls, decorations = [], {}, []
    for entries, on_ground in files:
        for loc, level, x, z, shape, rotation, flags, values in entries:
            if level > 3:
                continue
            q, t, s = transform_of(flags, values)
            base = [loc, level, x, z, shape, rotation, q, t, s, int(shape == 2), on_ground, int(shape == 8)]
            index = len(placements)
            placements.append(base)
            key = (level * 12800 + x) * 12800 + z
            if shape in WALL_SHAPES and key not in walls:
                walls[key] = index
            if shape in DECORATION_SHAPES:
                decorations.append(index)
            if shape == 2:
                placements.append(base[:4] + [23, (rotation + 1) & 3] + base[6:])
            elif shape == 8:
                placements.append(base[:4] + [24, (rotation + 2) & 3] + base[6:])
    return placements, walls, decorations


def square_lines(x, z, files):
    placements, walls, decorations = expected(files)
    out = [f"square {x} {z} {len(placements)}"]
    for loc, level, tx, tz, shape, rotation, q, t, s, shape2, ground, shape8 in placements:
        numbers = " ".join(repr(float(v)) for v in q + t + s)
        out.append(f"p {loc} {level} {tx} {tz} {shape} {rotation} {numbers} {shape2} {ground} {shape8}")
    out.append(f"walls {len(walls)}")
    out += [f"w {key} {index}" for key, index in sorted(walls.items())]
    out.append("decorations " + " ".join(str(i) for i in decorations))
    return out


def file_bytes(entries):
    lines = records.table_lines("placement_file", [entries])
    return b"".join(recordpack.encode_line(line) for line in lines)


# The test manifest's squares: file id -> entries, or "cut" with the entries whose bytes lose
# their last four (inside the last transform), or raw hex.
LEVEL_FOUR = [[0, 0, 1, 1, 10, 0, None, []], [0, 4, 2, 2, 10, 0, None, []], [1, 3, 5, 5, 0, 1, None, []]]
CUT = [[0, 0, 3, 3, 10, 0, None, []], [2, 0, 4, 4, 2, 0, 0x01, [1, 2, 3, 4]]]
KEPT = [[1, 0, 6, 6, 9, 1, None, []], [2, 1, 7, 7, 5, 2, None, []]]
TEST_SQUARES = {
    (40, 40): {0: LEVEL_FOUR, 1: ("cut", CUT)},
    (41, 40): {0: ("cut", CUT), 1: KEPT},
    (42, 40): {0: ("hex", "00")},
    (60, 50): {1: [[7, 0, 1, 2, 3, 0, None, []], [7, 0, 1, 3, 8, 1, None, []]]},
}


def test_file(entry):
    if isinstance(entry, tuple) and entry[0] == "cut":
        return file_bytes(entry[1])[:-4], None
    if isinstance(entry, tuple) and entry[0] == "hex":
        return bytes.fromhex(entry[1]), []
    return file_bytes(entry), entry


def main(argv):
    if len(argv) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out = argv[0]
    os.makedirs(out, exist_ok=True)
    lines = []
    for (x, z), files in sorted(content.SCENERY_FILES.items()):
        lines += square_lines(x, z, [(files[f], 1 if f == 0 else 0) for f in (0, 1) if f in files])
    groups = []
    for (x, z), files in sorted(TEST_SQUARES.items()):
        loaded, group_files = [], []
        for f in (0, 1):
            if f not in files:
                continue
            data, entries = test_file(files[f])
            group_files.append({"id": f, "hex": data.hex()})
            if entries is not None:
                loaded.append((entries, 1 if f == 0 else 0))
        groups.append({"id": x | z << 7, "files": group_files})
        lines += square_lines(x, z, loaded)
    with open(os.path.join(out, "placement_reference.txt"), "w") as fh:
        fh.write("\n".join(lines) + "\n")
    manifest = {"archives": [{"id": 5, "groups": groups}]}
    with open(os.path.join(out, "placement_manifest.json"), "w") as fh:
        json.dump(manifest, fh, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
