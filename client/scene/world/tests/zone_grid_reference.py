#!/usr/bin/env python3
"""Random inputs of the zone source grid builders and the grids they give.

Each case is one line of whitespace-separated integers:
  I sx sz baseX baseZ rows cols <4*rows*cols zone refs> | <grid>
  P sx sz zoneKey hasTable <64 keys if hasTable> nCopies <level x z tlevel tx tz>...
    nRefs <level x z ref>... | <built 0/1> <grid>
where <grid> is 4*10*10 cells "level zoneX zoneZ rotation index" (level -1: empty, the rest
0), then the source-square count and the (x, z) pairs, then the instanced flag.
    zone_grid_reference.py SEED COUNT
"""
import random
import sys


def ref_fields(r):
    return (r >> 24) & 3, (r >> 14) & 0x3FF, (r >> 3) & 0x7FF, (r >> 1) & 3


class Grid:
    def __init__(self):
        self.cells = [[[(-1, 0, 0, 0, 0) for _ in range(10)] for _ in range(10)] for _ in range(4)]
        self.squares = []
        self.instanced = 0

    def put(self, level, r, c, src_level, zx, zz, rot):
        square = (zx >> 3, zz >> 3)
        if square not in self.squares:
            self.squares.append(square)
        self.cells[level][r][c] = (src_level, zx, zz, rot, self.squares.index(square))

    def out(self):
        values = [v for level in self.cells for row in level for cell in row for v in cell]
        values.append(len(self.squares))
        for x, z in self.squares:
            values += [x, z]
        values.append(self.instanced)
        return values


def from_instance_map(sx, sz, bx, bz, rows, cols, refs):
    g = Grid()
    for level in range(4):
        for r in range(10):
            for c in range(10):
                row = sx * 8 + r - 1 - bx
                col = sz * 8 + c - 1 - bz
                if row < 0 or col < 0 or row >= rows or col >= cols:
                    continue
                ref = refs[level][row][col]
                if ref == -1:
                    continue
                lv, zx, zz, rot = ref_fields(ref)
                g.put(level, r, c, lv, zx, zz, rot)
    g.instanced = 1
    return g


def from_placement(sx, sz, key, table, copies, zrefs):
    g = Grid()
    built = False
    for level in range(4):
        for r in range(1, 9):
            for c in range(1, 9):
                X = sx * 8 + r - 1
                Z = sz * 8 + c - 1
                if table is not None and table[(r - 1) * 8 + (c - 1)] == key:
                    g.put(level, r, c, level, X, Z, 0)
                elif (0, X * 8 // 64 * 64, Z * 8 // 64 * 64) in copies:
                    _, tx, tz = copies[(0, X * 8 // 64 * 64, Z * 8 // 64 * 64)]
                    g.put(level, r, c, level, tx // 64 * 8 + X % 8, tz // 64 * 8 + Z % 8, 0)
                elif (level, X * 8, Z * 8) in zrefs:
                    lv, zx, zz, rot = ref_fields(zrefs[(level, X * 8, Z * 8)])
                    g.put(level, r, c, lv, zx, zz, rot)
                else:
                    continue
                built = True
    g.instanced = 0
    return built, g


def random_ref(rng):
    if rng.random() < 0.3:
        return -1
    return rng.getrandbits(26) | (rng.getrandbits(6) << 26 if rng.random() < 0.2 else 0) & 0x7FFFFFFF


def instance_case(rng):
    sx, sz = rng.randrange(0, 100), rng.randrange(0, 100)
    rows, cols = rng.randrange(1, 30), rng.randrange(1, 30)
    bx = sx * 8 + rng.randrange(-12, 12)
    bz = sz * 8 + rng.randrange(-12, 12)
    refs = [[[random_ref(rng) for _ in range(cols)] for _ in range(rows)] for _ in range(4)]
    g = from_instance_map(sx, sz, bx, bz, rows, cols, refs)
    head = ["I", sx, sz, bx, bz, rows, cols] + [v for lv in refs for row in lv for v in row]
    return head + ["|"] + g.out()


def placement_case(rng):
    sx, sz = rng.randrange(0, 200), rng.randrange(0, 200)
    key = rng.choice([1, 2, 0xABCDEF])
    table = None
    if rng.random() < 0.7:
        table = [rng.choice([0, 1, 2, 0xABCDEF]) if rng.random() < 0.5 else key for _ in range(64)]
        if rng.random() < 0.3:
            table = [0] * 64
    copies = {}
    for _ in range(rng.randrange(0, 4)):
        dx, dz = rng.choice([(0, 0), (1, 0), (0, 1), (-1, 0), (0, -1)])
        k = (0, max(0, (sx + dx)) * 64, max(0, (sz + dz)) * 64)
        if rng.random() < 0.2:
            k = (rng.randrange(1, 4), k[1], k[2])  # a level other than 0 never matches
        copies[k] = (rng.randrange(0, 4), rng.randrange(0, 16384) // 64 * 64 + rng.randrange(0, 64),
                     rng.randrange(0, 16384))
    zrefs = {}
    for _ in range(rng.randrange(0, 40)):
        level = rng.randrange(0, 4)
        zx = sx * 8 + rng.randrange(-1, 9)
        zz = sz * 8 + rng.randrange(-1, 9)
        zrefs[(level, zx * 8 + (0 if rng.random() < 0.8 else 3), zz * 8)] = max(0, random_ref(rng))
    built, g = from_placement(sx, sz, key, table, copies, zrefs)
    head = ["P", sx, sz, key, 0 if table is None else 1] + (table or [])
    head.append(len(copies))
    for k, v in copies.items():
        head += list(k) + list(v)
    head.append(len(zrefs))
    for k, v in zrefs.items():
        head += list(k) + [v]
    return head + ["|", int(built)] + g.out()


def main():
    rng = random.Random(int(sys.argv[1]))
    count = int(sys.argv[2])
    for n in range(count):
        case = instance_case(rng) if n % 2 else placement_case(rng)
        print(" ".join(str(v) for v in case))
    # A square no rule matches.
    built, g = from_placement(5, 5, 7, [0] * 64, {}, {})
    print(" ".join(str(v) for v in ["P", 5, 5, 7, 1] + [0] * 64 + [0, 0, "|", int(built)] + g.out()))


if __name__ == "__main__":
    main()
