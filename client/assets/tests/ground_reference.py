#!/usr/bin/env python3
"""The ground job's level grids, computed from the ground file and definition bytes.

    ground_reference.py INPUTS.json OUT.txt

INPUTS: {"file": ground file path, "colours": folder of the ground colour records (file per id),
"textures": folder of the ground texture records, "hsl": the 65536 little-endian uint32 HSL
table entries (0x00RRGGBB), "overlayColours": {id: the colour record's converted colour},
"flag": creator flag, "materials": {id: {"tint", "second", "grey",
"brighten", "transparency", "settings"}} or "materialsFrom": the standard description's folder,
whose materials.py gives them from the file fields, and optionally "terrain": {"files": [ground file paths], "zoneFill": 0|1, "zones": per level 10 x 10
[level, row, column, rotation, file index]}: the square is then made of 8 x 8-tile zones of the
listed files.

OUT: per level "level L none" or "level L", then per cell
"R C height top tileflags water | kind region h wh w rot under shape | layer..." with each layer
"present texture scale colour base blend priority settings grey brighten" (colours in hex).
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ground_decode  # noqa: E402

SIDE = 66


def id16(v):
    return -1 if v == 0xFFFF else v


# Per opcode: (field or None, byte count, value from the big-endian number).
COLOUR_OPS = {1: (None, 3, None), 7: (None, 3, None), 13: (None, 3, None), 2: ("texture", 1, int),
              3: ("texture", 2, id16), 9: ("scale", 2, lambda v: v / 128.0), 11: ("value11", 1, int),
              12: ("flag12", 0, lambda v: True), 14: (None, 1, None), 16: (None, 1, None), 21: (None, 1, None),
              20: (None, 2, None), 22: (None, 2, None)}
TEXTURE_OPS = {1: (None, 3, None), 2: ("texture", 2, id16), 3: ("scale", 2, lambda v: v / 128.0)}


def read_record(data, ops, rec):
    pos = 0
    while pos < len(data) and data[pos] != 0:
        field, size, value = ops.get(data[pos], (None, 0, None))
        number = int.from_bytes(data[pos + 1:pos + 1 + size], "big")
        pos += 1 + size
        if field is not None:
            rec[field] = value(number)
    return rec


def read_colour_record(data, colour):
    rec = read_record(data, COLOUR_OPS, {"colour": 0, "texture": -1, "scale": 1.0, "value11": 8, "flag12": False})
    if 1 in opcodes(data, COLOUR_OPS):
        rec["colour"] = colour
    return rec


def opcodes(data, ops):
    found, pos = [], 0
    while pos < len(data) and data[pos] != 0:
        found.append(data[pos])
        pos += 1 + ops.get(data[pos], (None, 0, None))[1]
    return found


def read_texture_record(data):
    return read_record(data, TEXTURE_OPS, {"texture": -1, "scale": 1.0})


def new_layer():
    return {"present": 0, "texture": -1, "scale": 1.0, "colour": 0, "base": 0, "blend": 1, "priority": 0,
            "settings": 0, "grey": 0, "brighten": 0}


def tint(colour, t, s):
    out = colour & 0xFF
    for shift in (24, 16, 8):
        c = (colour >> shift) & 0xFF
        if t:
            c = (c * (256 - t) + 148 * t) // 256
        if s:
            c = min(c * (256 + s), 65535) // 256
        out |= c << shift
    return out


def apply_material(layer, texture, scale, base, inputs):
    layer["texture"] = texture
    layer["scale"] = scale
    layer["base"] = base
    layer["colour"] = base
    m = inputs["materials"].get(str(texture)) if texture != -1 else None
    if m is not None and m["tint"]:
        if m["second"]:
            t = max(0, min(255, int(255.0 - 255.0 * m["transparency"])))
        else:
            t = m["grey"]
        layer["colour"] = tint(base, t, m["brighten"])
        layer["grey"] = t
        layer["brighten"] = m["brighten"]
        layer["settings"] = m["settings"]


def apply_underlay(layer, rec, hsl_colour, inputs, hsl):
    v = (hsl_colour & ~0x7F) | ((hsl_colour & 0x7F) * 74 // 127)
    apply_material(layer, rec["texture"], rec["scale"], (hsl[v & 0xFFFF] << 8 | 0xFF) & 0xFFFFFFFF, inputs)
    layer["blend"] = inputs["flag"]
    layer["priority"] = 0


def apply_overlay(layer, rec, inputs):
    apply_material(layer, rec["texture"], rec["scale"], rec["colour"], inputs)
    layer["blend"] = (1 if rec["flag12"] else 0) if inputs["flag"] else 0
    layer["priority"] = rec["value11"]


def corner_height(grids, level, r, c, byte, water):
    if water:
        return byte * 32
    own = 960 if byte == 0 else 0 if byte == 1 else byte * 32
    skipped = 0
    for lower in range(level - 1, -1, -1):
        g = grids[lower]
        if g is None:
            skipped += 1
            continue
        base = g["top"] if lower == 0 else g["height"]
        return own + base[r][c] + 960 * skipped
    return own + 960 * skipped


def standard_materials(folder):
    """The ground's view of the described material files: a one-level file tints with F1 bit 2,
    grey blend F2 bit 1, brighten its byte 1; a two-level file holds no tint."""
    sys.path.insert(0, folder)
    import materials  # noqa: E402
    out = {}
    for file_id, m in materials.MATERIALS:
        if m["version"] != 0:
            out[str(file_id)] = {"tint": 0, "second": 1, "grey": 0, "brighten": 0, "transparency": 0,
                                 "settings": (m["F"] >> 21) & 1}
        else:
            out[str(file_id)] = {"tint": (m["F1"] >> 2) & 1, "second": 0, "grey": (m["F2"] >> 1) & 1,
                                 "brighten": 1 if m["flag29"] == 1 else 0, "transparency": 0,
                                 "settings": (m["F2"] >> 21) & 1}
    return out


def build(inputs):
    if "materialsFrom" in inputs:
        inputs["materials"] = standard_materials(inputs["materialsFrom"])
    with open(inputs["hsl"], "rb") as fh:
        raw = fh.read()
    hsl = list(struct.unpack("<%dI" % (len(raw) // 4), raw))
    colours, textures = {}, {}
    converted = {int(k): v for k, v in inputs["overlayColours"].items()}
    for name in os.listdir(inputs["colours"]):
        if name.isdigit():
            with open(os.path.join(inputs["colours"], name), "rb") as fh:
                colours[int(name)] = read_colour_record(fh.read(), converted.get(int(name), 0))
    for name in os.listdir(inputs["textures"]):
        if name.isdigit():
            with open(os.path.join(inputs["textures"], name), "rb") as fh:
                textures[int(name)] = read_texture_record(fh.read())
    terrain = inputs.get("terrain")
    paths = terrain["files"] if terrain else [inputs["file"]]
    files = []
    for path in paths:
        with open(path, "rb") as fh:
            files.append(ground_decode.decode(fh.read())[1])

    def source(level, r, c):
        """(tile, zone rotation) of grid cell (r, c), or (None, 0)."""
        if not terrain:
            rows = files[0][level]
            return (rows[r][c], 0) if rows is not None else (None, 0)
        lo, hi = (7, 72) if terrain["zoneFill"] else (8, 71)
        zr, zc = min(max(r + 7, lo), hi) // 8, min(max(c + 7, lo), hi) // 8
        slevel, srow, scol, rot, index = terrain["zones"][level][zr][zc]
        if slevel < 0 or slevel > 3 or index >= len(files):
            return None, 0
        rot = 1 if rot > 3 else rot
        orr, occ = r + 7 - zr * 8, c + 7 - zc * 8
        rr, cc = [(orr, occ), (7 - occ, orr), (7 - orr, 7 - occ), (occ, 7 - orr)][rot]
        rows = files[index][slevel]
        sr, sc = (srow & 7) * 8 + rr + 1, (scol & 7) * 8 + cc + 1
        if rows is None or not (0 <= sr < SIDE and 0 <= sc < SIDE):
            return None, 0
        return rows[sr][sc], rot

    grids = [None] * 4
    for level in range(4):
        g = {"height": [[0] * SIDE for _ in range(SIDE)], "top": [[0] * SIDE for _ in range(SIDE)],
             "flags": [[0] * SIDE for _ in range(SIDE)], "water": [[0] * SIDE for _ in range(SIDE)], "cells": [],
             "sourced": [[0] * SIDE for _ in range(SIDE)]}
        anything = False
        for r in range(SIDE):
            row = []
            for c in range(SIDE):
                base = new_layer()
                base.update({"present": 1, "scale": -1.0, "kind": -1, "region": -1, "h": 0, "wh": 0, "w": 0,
                             "rot": 0, "under": -1, "shape": 0})
                cell = [base, new_layer(), new_layer(), new_layer()]
                row.append(cell)
                t, zone_rot = source(level, r, c)
                if t is None:
                    continue
                anything = True
                g["sourced"][r][c] = 1
                base["kind"] = 0
                base["under"] = t["underlay"]
                water = level == 0 and t["second"] == 1
                h = corner_height(grids, level, r, c, t["height"], water)
                if water:
                    top = corner_height(grids, level, r, c, t["secondbyte"], False)
                    g["top"][r][c] = top
                    g["water"][r][c] = 1
                    h = top - h
                    base["wh"] = top
                    base["w"] = 1
                elif level == 0:
                    g["top"][r][c] = h
                g["height"][r][c] = h
                base["h"] = h
                g["flags"][r][c] = t["flags"]
                for lower in range(level):
                    if grids[lower] is not None and grids[lower]["flags"][r][c] & 4:
                        base["kind"] = 1
                under = textures.get(t["underlay"]) if t["underlay"] >= 0 else None
                if t["underlay"] >= 0 and under is None:
                    continue
                over = colours.get(t["overlay"]) if t["overlay"] >= 0 else None
                over2 = colours.get(t["over2"]) if t["over2"] >= 0 else None
                under2 = textures.get(t["under2"]) if t["under2"] >= 0 else None
                if over2 is not None:
                    cell[3].update({"colour": over2["colour"], "base": over2["colour"], "present": 1})
                if over is None:
                    if under is not None:
                        apply_underlay(base, under, t["colour"], inputs, hsl)
                elif t["shape"] == 0:
                    apply_overlay(base, over, inputs)
                else:
                    base["shape"] = t["shape"]
                    cell[1] = new_layer()
                    cell[2] = new_layer()
                    cell[1]["present"] = 1
                    if under is not None and under2 is not None:
                        apply_underlay(cell[1], under2, t["colour"], inputs, hsl)
                        apply_underlay(cell[2], under, t["colour"], inputs, hsl)
                        cell[2]["present"] = 1
                    else:
                        apply_overlay(cell[1], over, inputs)
                        if under is not None:
                            apply_underlay(cell[2], under, t["colour"], inputs, hsl)
                            cell[2]["present"] = 1
                    base["rot"] = (zone_rot + t["rotation"]) % 4
            g["cells"].append(row)
        if not anything:
            continue
        # Diagonals of full tiles inside the border.
        cells = g["cells"]
        for r in range(1, SIDE - 1):
            for c in range(1, SIDE - 1):
                b = cells[r][c][0]
                if b["shape"] != 0:
                    continue

                def same(dr, dc):
                    return 1 if cells[r + dr][c + dc][0]["under"] == b["under"] else 0
                tl = 2 * same(-1, -1) + 2 * same(0, -1) + 2 * same(-1, 0) - 3
                br = 2 * same(1, 1) + 2 * same(1, 0) + 2 * same(0, 1) - 3
                bl = 2 * same(1, -1) + 2 * same(0, -1) + 2 * same(1, 0) - 3
                tr = 2 * same(-1, 1) + 2 * same(0, 1) + 2 * same(-1, 0) - 3
                d1, d2 = abs(tl - br), abs(bl - tr)
                if d1 == d2:
                    d1 = abs(b["h"] - cells[r + 1][c + 1][0]["h"])
                    d2 = abs(cells[r + 1][c][0]["h"] - cells[r][c + 1][0]["h"])
                b["rot"] = 1 if d1 < d2 else 0
        grids[level] = g
        if terrain and terrain["zoneFill"]:
            fill_zones(g, level, terrain)
    return grids


def copy_cell(g, r, c, fr, fc):
    cell = g["cells"][r][c]
    src = g["cells"][fr][fc]
    for i in range(3):
        cell[i] = dict(src[i])


def fill_zones(g, level, terrain):
    def take(r, c, fr, fc):
        if not g["sourced"][r][c]:
            copy_cell(g, r, c, fr, fc)
            g["sourced"][r][c] = g["sourced"][fr][fc]
        g["height"][r][c] = g["height"][fr][fc]
        if level == 0:
            g["top"][r][c] = g["top"][fr][fc]
    for zr in range(1, 9):
        for zc in range(1, 9):
            if 0 <= terrain["zones"][level][zr][zc][0] <= 3:
                continue
            r0, c0 = (zr - 1) * 8 + 1, (zc - 1) * 8 + 1
            if zr > 1:
                for c in range(c0, c0 + 8):
                    take(r0, c, r0 - 1, c)
            if zc > 1:
                for r in range(r0, r0 + 8):
                    take(r, c0, r, c0 - 1)
            if zr > 1 and zc > 1:
                take(r0, c0, r0 - 1, c0 - 1)
    far = SIDE - 1
    for c in range(SIDE):
        g["height"][far][c] = g["height"][far - 1][c]
        if level == 0:
            g["top"][far][c] = g["top"][far - 1][c]
        if not g["sourced"][far][c]:
            copy_cell(g, far, c, far - 1, c)
    for r in range(SIDE):
        g["height"][r][far] = g["height"][r][far - 1]
        if level == 0:
            g["top"][r][far] = g["top"][r][far - 1]
        if not g["sourced"][r][far]:
            copy_cell(g, r, far, r, far - 1)


def layer_text(l):
    return "%d %d %.4f %08x %08x %d %d %d %d %d" % (l["present"], l["texture"], l["scale"], l["colour"], l["base"],
                                                   l["blend"], l["priority"], l["settings"], l["grey"], l["brighten"])


def dump(grids):
    out = []
    for level, g in enumerate(grids):
        if g is None:
            out.append("level %d none" % level)
            continue
        out.append("level %d" % level)
        for r in range(SIDE):
            for c in range(SIDE):
                cell = g["cells"][r][c]
                b = cell[0]
                top = g["top"][r][c] if level == 0 else 0
                water = g["water"][r][c] if level == 0 else 0
                out.append("%d %d %d %d %d %d | %d %d %d %d %d %d %d %d | %s" % (
                    r, c, g["height"][r][c], top, g["flags"][r][c], water, b["kind"], b["region"], b["h"], b["wh"],
                    b["w"], b["rot"], b["under"], b["shape"], " | ".join(layer_text(l) for l in cell)))
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[0]) as fh:
        inputs = json.load(fh)
    with open(argv[1], "w") as out:
        out.write(dump(build(inputs)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
