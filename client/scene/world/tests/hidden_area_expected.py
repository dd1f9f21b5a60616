#!/usr/bin/env python3
"""The hidden area's expected state, from the rules of the flood fill.

Reads commands from stdin, one per line:
    grid SX0 SZ0 SX1 SZ1     squares (inclusive) the scene's grid holds, all present
    missing SX SZ            that square is absent
    focus-square SX SZ       the square the map-square upkeep keeps as the focus square
    flag L X Z V             flag byte V of world tile (X, Z) on level L
    update STAMP L X Z       one hidden-area update with that stamp and focus tile
    dump                     print the state
The state printed by dump:
    stamp S count N
    rect L MINX MINZ WIDTH LENGTH    (levels 0 to 3)
    visit L X Z                      every tile and level set in the visit mask
    stamped L X Z                    every tile whose grid cell carries the current stamp
    hidden L X Z                     every tile the hidden-tile test answers true for (a tile
                                     whose flags have bit 0x8 reads the level below)
"""

import sys
from collections import deque

HALF = 128
COVERED = 0x4
BRIDGE = 0x2
DRAWN_ON_LEVEL0 = 0x8


class Scene:
    def __init__(self):
        self.grid = (0, 0, -1, -1)
        self.missing = set()
        self.flags = {}
        self.focus_square = (0, 0)
        self.stamp = 0
        self.count = 0
        self.rects = [[0, 0, 0, 0] for _ in range(4)]
        self.window = (-1, -1, -1, -1)
        self.visits = set()      # (level, x, z)
        self.cells = {}          # (level, x, z) -> stamp; never cleared
        self.tile_window = (0, 0, 0, 0)

    def square_present(self, x, z):
        sx, sz = x // 64, z // 64
        g = self.grid
        return g[0] <= sx <= g[2] and g[1] <= sz <= g[3] and (sx, sz) not in self.missing

    def tile_flags(self, level, x, z):
        # A present square answers 0 for a tile nobody flagged; the caller checks presence.
        return self.flags.get((level, x, z), 0)

    def bit4(self, level, x, z):
        if not self.square_present(x, z):
            return 0
        if level > 0 and self.tile_flags(1, x, z) & BRIDGE:
            level -= 1
        return 1 if self.tile_flags(level, x, z) & COVERED else 0

    def in_window(self, x, z):
        w = self.window
        return w[0] <= x < w[2] and w[1] <= z < w[3]

    def in_tile_window(self, x, z):
        t = self.tile_window
        return t[0] <= x < t[2] and t[1] <= z < t[3]

    def update(self, stamp, level, x, z):
        if stamp != self.stamp:
            sx, sz = self.focus_square
            self.tile_window = ((sx - 1) * 64, (sz - 1) * 64, (sx + 2) * 64, (sz + 2) * 64)
            self.stamp = stamp
            self.count = 0
            self.rects = [[0, 0, 0, 0] for _ in range(4)]
            self.window = (x - HALF, z - HALF, x + HALF - 1, z + HALF - 1)
            self.visits = set()
        if self.bit4(level, x, z):
            self.fill(level, x, z)

    def grow(self, level, x, z):
        r = self.rects[level]
        if r[2] == 0:
            self.rects[level] = [x, z, 1, 1]
            return
        x0, z0 = min(r[0], x), min(r[1], z)
        x1, z1 = max(r[0] + r[2] - 1, x), max(r[1] + r[3] - 1, z)
        self.rects[level] = [x0, z0, x1 - x0 + 1, z1 - z0 + 1]

    def fill(self, L, fx, fz):
        queue = deque([(fx, fz)])
        while queue:
            x, z = queue.popleft()
            covered = self.bit4(L, x, z)
            if L <= 2:
                for i in range(L + 1, 4):
                    if not self.in_window(x, z) or (i, x, z) in self.visits:
                        continue
                    if self.square_present(x, z) and self.tile_flags(i, x, z) & DRAWN_ON_LEVEL0:
                        continue
                    if self.stamp != 0 and self.in_tile_window(x, z):
                        self.cells[(i, x, z)] = self.stamp
                        self.count += 1
                        if covered:
                            self.grow(i, x, z)
                    self.visits.add((i, x, z))
            if not covered:
                continue
            for dx, dz in ((-1, 0), (-1, 1), (0, 1), (1, 1), (1, 0), (-1, -1), (0, -1), (1, -1)):
                nx, nz = x + dx, z + dz
                if not self.in_window(nx, nz) or (L, nx, nz) in self.visits:
                    continue
                if dx != 0 and dz != 0 and (self.bit4(L, x, nz) or self.bit4(L, nx, z)):
                    continue
                self.visits.add((L, nx, nz))
                queue.append((nx, nz))

    def dump(self):
        print(f"stamp {self.stamp} count {self.count}")
        for level, r in enumerate(self.rects):
            print(f"rect {level} {r[0]} {r[1]} {r[2]} {r[3]}")
        for level, x, z in sorted(self.visits):
            if 0 <= level <= 3:
                print(f"visit {level} {x} {z}")
        if self.stamp != 0 and self.count > 0:
            for (level, x, z), s in sorted(self.cells.items()):
                if s == self.stamp and self.in_tile_window(x, z):
                    print(f"stamped {level} {x} {z}")
            # The hidden-tile test: a tile whose flags on the asked level have bit 0x8 reads the
            # stamp of the level below.
            tiles = sorted({(x, z) for (_, x, z) in self.cells})
            for level in range(4):
                for x, z in tiles:
                    if not self.in_tile_window(x, z):
                        continue
                    read = level
                    if level > 0 and self.square_present(x, z) and self.tile_flags(level, x, z) & DRAWN_ON_LEVEL0:
                        read = level - 1
                    if self.cells.get((read, x, z)) == self.stamp:
                        print(f"hidden {level} {x} {z}")


def main():
    scene = Scene()
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        op, args = words[0], [int(w, 0) for w in words[1:]]
        if op == "grid":
            scene.grid = tuple(args)
        elif op == "missing":
            scene.missing.add(tuple(args))
        elif op == "focus-square":
            scene.focus_square = tuple(args)
        elif op == "flag":
            scene.flags[tuple(args[:3])] = args[3]
        elif op == "update":
            scene.update(*args)
        elif op == "dump":
            scene.dump()
        else:
            sys.exit(f"unknown command {op}")


if __name__ == "__main__":
    main()
