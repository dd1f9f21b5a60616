#!/usr/bin/env python3
"""Decodes ground files into the tests' expected tile dumps.

    ground_decode.py OUTDIR FILE.dat...   writes OUTDIR/NAME.expected for each file

A dump's first line is "status complete|truncated|badlevel"; then one line per tile of every
level a block names, in level, row, column order:
"L X Z flags second height secondbyte underlay colour overlay rotation under2 over2 shape"
with shape the builder's shape 0-11, or -1 for none (a tile without an overlay has none; a bare
tile changes only its height and second layer).
"""
import os
import sys

SIDE = 66


def initial():
    return {"flags": 0, "second": 0, "height": 0, "secondbyte": 0, "underlay": -1, "colour": 0,
            "overlay": -1, "rotation": 0, "under2": -1, "over2": -1, "shape": -1}


class Short(Exception):
    pass


def decode(data):
    levels = [None] * 4
    pos = 0

    def byte():
        nonlocal pos
        if pos >= len(data):
            raise Short()
        pos += 1
        return data[pos - 1]

    def smart_id():
        nonlocal pos
        if pos >= len(data):
            raise Short()
        if data[pos] < 0x80:
            pos += 1
            return data[pos - 1] - 1
        if pos + 2 > len(data):
            raise Short()
        value = ((data[pos] << 8) | data[pos + 1]) & 0x7FFF
        pos += 2
        return value - 1

    while pos < len(data):
        level = data[pos]
        pos += 1
        if level > 3:
            return "badlevel", levels
        if levels[level] is None:
            levels[level] = [[initial() for _ in range(SIDE)] for _ in range(SIDE)]
        for x in range(SIDE):
            for z in range(SIDE):
                t = dict(levels[level][x][z])
                try:
                    f = byte()
                    t["height"] = byte()
                    if f == 0:
                        t["second"] = 0
                        t["secondbyte"] = 0
                    else:
                        water = bool(f & 0x10)
                        t["flags"] = ((f >> 1) & 7) | (((f >> 5) & 3) << 3)
                        t["second"] = 1 if water else 0
                        t["secondbyte"] = byte() if water else 0
                        t["underlay"] = smart_id()
                        if t["underlay"] >= 0:
                            t["colour"] = (byte() << 8) | byte()
                        t["overlay"] = smart_id()
                        if water:
                            t["over2"] = smart_id()
                        if t["overlay"] < 0:
                            t["shape"] = -1
                        else:
                            shape = byte()
                            t["rotation"] = shape & 3
                            t["shape"] = shape >> 2 if shape >> 2 < 12 else -1
                            if water:
                                t["under2"] = smart_id()
                except Short:
                    return "truncated", levels
                levels[level][x][z] = t
    return "complete", levels


KEYS = ("flags", "second", "height", "secondbyte", "underlay", "colour", "overlay", "rotation",
        "under2", "over2", "shape")


def dump(data):
    status, levels = decode(data)
    out = [f"status {status}"]
    for level, rows in enumerate(levels):
        if rows is None:
            continue
        for x, row in enumerate(rows):
            for z, t in enumerate(row):
                out.append(" ".join(str(v) for v in [level, x, z] + [t[k] for k in KEYS]))
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    outdir = argv[0]
    os.makedirs(outdir, exist_ok=True)
    for path in argv[1:]:
        name = os.path.splitext(os.path.basename(path))[0]
        with open(path, "rb") as fh:
            text = dump(fh.read())
        with open(os.path.join(outdir, name + ".expected"), "w") as out:
            out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
