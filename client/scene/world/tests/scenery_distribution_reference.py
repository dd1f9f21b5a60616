#!/usr/bin/env python3
"""Random placements of a plain square and the cell lists they are distributed into.

    scenery_distribution_reference.py SEED COUNT

Written from the description of the distribution: a placement belongs to cell (i, j) of the
4 x 4 grid (16 tiles a side) when its x lies in [16 i, 16 i + 15] and z in [16 j, 16 j + 15]
(the first cell of an axis also takes positions below 0). A placement whose loc type has
alternatives goes to the cell's special list. Otherwise its detail list, the first row that
applies: class 0 or 1: 0; class 2 or 3: 2; class 4: 4; class 5 or more with selector 1: 0;
shape 0, 1, 2, 3, 9, 23: 2; shape 4, 5, 6, 7, 8, 22, 24: 0; shape 12 to 21: 2; selector 2: 2
(0 for a 1 x 1 loc); else 0 when enclosed, otherwise 2 (0 for a 1 x 1 loc). Enclosed: with the
footprint (w, l) = (size x, size z), swapped on odd rotations, every tile x in
[max(x - 1, 0), min(x + w + 1, 63)) and z in [max(z - 1, 0), min(z + l + 1, 63)) has flag 0x04
on the placement's level; an empty range is enclosed.

Prints "flags" with 4 levels of 64 rows of 64 flag bytes, then COUNT lines
"index level x z shape rotation class selector sizeX sizeZ alternatives", then one line per
cell and list: "cell I J special|LIST indices...".
"""
import random
import sys

WALLS = {0, 1, 2, 3, 9, 23}
SMALL = {4, 5, 6, 7, 8, 22, 24}


def enclosed(flags, p):
    w, l = (p["sx"], p["sz"]) if p["rot"] % 2 == 0 else (p["sz"], p["sx"])
    x0, x1 = max(p["x"] - 1, 0), min(p["x"] + w + 1, 63)
    z0, z1 = max(p["z"] - 1, 0), min(p["z"] + l + 1, 63)
    for x in range(x0, x1):
        for z in range(z0, z1):
            if not flags[p["level"]][x][z] & 0x04:
                return False
    return True


def detail_list(flags, p):
    c, s, shape, single = p["cls"], p["sel"], p["shape"], p["sx"] * p["sz"] == 1
    if c in (0, 1):
        return 0
    if c in (2, 3):
        return 2
    if c == 4:
        return 4
    if s == 1:
        return 0
    if shape in WALLS:
        return 2
    if shape in SMALL:
        return 0
    if 12 <= shape <= 21:
        return 2
    if s == 2:
        return 0 if single else 2
    if enclosed(flags, p):
        return 0
    return 0 if single else 2


def main(argv):
    seed, count = int(argv[0]), int(argv[1])
    rng = random.Random(seed)
    # Mostly enclosed tiles, so both answers of the enclosure test occur.
    flags = [[[0x04 if rng.random() < 0.97 else rng.choice([0, 0x02, 0x01]) for _ in range(64)]
              for _ in range(64)] for _ in range(4)]
    placements = []
    for i in range(count):
        placements.append({
            "i": i, "level": rng.randrange(4), "x": rng.randrange(-1, 64), "z": rng.randrange(-1, 64),
            "shape": rng.randrange(32), "rot": rng.randrange(4), "cls": rng.choice([0, 1, 2, 3, 4, 5, 5, 5, 5, 6]),
            "sel": rng.choice([0, 0, 0, 1, 2]), "sx": rng.choice([1, 1, 1, 2, 3]), "sz": rng.choice([1, 1, 2, 3]),
            "alt": 1 if rng.random() < 0.05 else 0,
        })
    out = ["flags"]
    for level in range(4):
        for x in range(64):
            out.append(" ".join(str(v) for v in flags[level][x]))
    for p in placements:
        out.append("%d %d %d %d %d %d %d %d %d %d %d" % (p["i"], p["level"], p["x"], p["z"], p["shape"], p["rot"],
                                                      p["cls"], p["sel"], p["sx"], p["sz"], p["alt"]))
    for ci in range(4):
        for cj in range(4):
            lists = {"special": [], 0: [], 2: [], 4: []}
            for p in placements:
                in_x = p["x"] <= ci * 16 + 15 and (p["x"] >= ci * 16 or ci == 0)
                in_z = p["z"] <= cj * 16 + 15 and (p["z"] >= cj * 16 or cj == 0)
                if not (in_x and in_z):
                    continue
                if p["alt"]:
                    lists["special"].append(p["i"])
                else:
                    lists[detail_list(flags, p)].append(p["i"])
            for key in ("special", 0, 2, 4):
                out.append(("cell %d %d %s " % (ci, cj, key) + " ".join(str(v) for v in lists[key])).rstrip())
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
