#!/usr/bin/env python3
"""Expected values of the world-map tests, from tools/contentpack/standard/worldmap.py.

    worldmap_expected.py areas    one line per area: its files and what the client reads
    worldmap_expected.py points   the lookups over worldmap.LOOKUP_POINTS and MAP_POINTS
    worldmap_expected.py placements   the default map's element group

Names are printed as UTF-8 hex ("-" when empty); "none" marks a failed lookup.
"""
import os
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


if __name__ == "__main__":
    {"areas": areas, "points": points, "placements": placements}[sys.argv[1]]()
