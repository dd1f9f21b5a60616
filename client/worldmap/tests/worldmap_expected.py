#!/usr/bin/env python3
"""Expected values of the world-map tests, from tools/contentpack/standard/worldmap.py.

    worldmap_expected.py areas    one line per area: its files and what the client reads
    worldmap_expected.py points   the lookups over worldmap.LOOKUP_POINTS and MAP_POINTS
    worldmap_expected.py placements   the default map's element group
    worldmap_expected.py zooms    zoom percents set and read back in single precision
    worldmap_expected.py masks    the shape masks of the view's table

Names are printed as UTF-8 hex ("-" when empty); "none" marks a failed lookup.
"""
import math
import os
import struct
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
for folder in ("../../../tools/contentpack/standard", "../../../tools/contentpack/world"):
    sys.path.insert(0, os.path.normpath(os.path.join(HERE, folder)))
import worldmap  # noqa: E402


def text(s):
    return s.encode("utf-8").hex() or "-"


def areas():
    for position, a in enumerate(worldmap.AREAS):
        v = worldmap.area_values(a)
        fields = [position, v["id"], worldmap.detail_file(a).hex(), worldmap.composition_file(a).hex(),
                  text(v["internal"]), text(v["display"]), *v["centre"], v["colour"], v["shown"], v["zoom"],
                  *v["source"], *v["dest"], *v["zone"], *v["tile"], *v["sourceCentre"], *v["trailing"],
                  v["squares"], v["zones"], worldmap.area_hash(a), len(v["rects"])]
        for r in v["rects"]:
            fields += [r[k] for k in ("level", "sx", "sz", "sw", "sh", "dx", "dz", "dw", "dh")]
        print("area", *fields)


def points():
    values = [worldmap.area_values(a) for a in worldmap.AREAS]
    for level, x, z in worldmap.LOOKUP_POINTS:
        at = worldmap.find_area_at(x, z)
        print("at", level, x, z, *(at if at else ("none", "none")), len(worldmap.find_areas_at(x, z)),
              *worldmap.find_areas_at(x, z))
        for v in values:
            m = worldmap.world_to_map(v, level, x, z)
            print("w2m", v["id"], level, x, z, *(m if m else ("none", "none")))
    for mx, mz in worldmap.MAP_POINTS:
        for v in values:
            w = worldmap.map_to_world(v, mx, mz)
            print("m2w", v["id"], mx, mz, *(w if w else ("none", "none", "none")))


def placements():
    for p, element, flag in worldmap.ELEMENT_PLACEMENTS:
        level, x, z = (-1, 0, 0) if p == 0xFFFFFFFF else ((p >> 28) & 3, (p >> 14) & 0x3FFF, p & 0x3FFF)
        print("placement", level, x, z, element, 1 if flag == 1 else 0)


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def zoom_percents():
    """SetZoomPercent then GetZoomPercent in single precision: percent, target zoom, read back."""
    for p in [10, *range(25, 201), 250]:
        q = min(max(p, 25), 200)
        z = f32(f32(f32(q - 25) * f32(0.08)) + 2.0)
        back = math.floor(f32(f32(z * f32(12.500001)) - f32(1.9073486e-6)))
        print("zoom", p, repr(z), back)


def masks():
    """The 128 shape masks: shape, rotation, side, then the bytes row by row."""
    for k in range(4):
        n = 8 >> k
        for s in range(1, 9):
            for rot in range(4):
                bits = []
                for r in range(n):
                    for c in range(n):
                        rr, cc, h = n - 1 - r, n - 1 - c, n // 2
                        table = {
                            1: [c <= r, c <= rr, c >= r, c >= rr],
                            2: [c <= rr // 2, c >= 2 * r, r // 2 >= cc, cc >= 2 * rr],
                            3: [rr // 2 >= cc, c >= 2 * rr, r // 2 >= c, cc >= 2 * r],
                            4: [c >= rr // 2, 2 * r >= c, cc >= r // 2, 2 * rr >= cc],
                            5: [cc >= rr // 2, 2 * rr >= c, c >= r // 2, 2 * r >= cc],
                            6: [c <= h, r <= h, c >= h, r >= h],
                            7: [c <= r - h, c <= rr - h, cc <= rr - h, cc <= r - h],
                            8: [c >= r - h, c >= rr - h, cc >= rr - h, cc >= r - h],
                        }
                        bits.append("1" if table[s][rot] else "0")
                print("mask", s, rot, n, "".join(bits))


if __name__ == "__main__":
    {"areas": areas, "points": points, "placements": placements, "zooms": zoom_percents, "masks": masks}[sys.argv[1]]()
