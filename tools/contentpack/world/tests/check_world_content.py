#!/usr/bin/env python3
"""Reads the standard world back from a packed standard set (its decoded files under
DIR/files/<archive>/<group>/<file>) with decoders of its own, written from the layouts, and
compares it with the world table:

    check_world_content.py STANDARD_DIR

- file 5 of each square: one level-0 block of 66 x 66 tiles, each flags 1, the table's height
  byte, underlay 4 (+ 1 as a smart) with the block's colour, no overlay;
- file 6: 199 bytes, white light (colour bytes 1-3), fog flag (byte 26) 0, sky box (182) -1;
- file 0: the table's scenery of the square; files 1, 7 and 8 absent;
- the zone tables (archive 23 group 3, file sx | sz << 7): one run of the zone key;
- the placement record (archive 2 group 83): opcode 2 with the zone key;
- the defaults' id pair (archive 28 group 1): opcodes 1 and 10 with the table's pair;
- the interface (archive 3): a version-6 container of kind 1337 at 0, 0 sized to its parent.
"""
import os
import struct
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

import world  # noqa: E402


class Fault(Exception):
    pass


def expect(ok, what):
    if not ok:
        raise Fault(what)


def read(root, archive, group, file):
    path = os.path.join(root, "files", str(archive), str(group), str(file))
    return open(path, "rb").read() if os.path.exists(path) else None


class Cursor:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def u8(self):
        expect(self.pos < len(self.data), f"read past the end at {self.pos}")
        self.pos += 1
        return self.data[self.pos - 1]

    def u16(self):
        return self.u8() << 8 | self.u8()

    def smart(self):
        """One byte below 128, else two bytes with the top bit set."""
        first = self.data[self.pos]
        return self.u8() if first < 128 else self.u16() - 0x8000


def check_ground(data, sx, sz):
    c = Cursor(data)
    expect(c.u8() == 0, "the block is not level 0")
    for x in range(66):
        for z in range(66):
            tx, tz = 64 * sx + x - 1, 64 * sz + z - 1
            where = f"square ({sx}, {sz}) tile record ({x}, {z})"
            expect(c.u8() == 1, f"{where}: flags")
            raised = (tx >> 3, tz >> 3) == world.RAISED_BLOCK
            expect(c.u8() == (64 if raised else 1), f"{where}: height byte")
            expect(c.smart() == world.UNDERLAY + 1, f"{where}: underlay")
            expect(c.u16() == world.BLOCK_COLOURS[((tx >> 3) + 2 * (tz >> 3)) % 4], f"{where}: colour")
            expect(c.smart() == 0, f"{where}: overlay")
    expect(c.pos == len(data), f"square ({sx}, {sz}): {len(data) - c.pos} bytes after the level block")


def incremental_smart(c):
    total = 0
    while True:
        first = c.data[c.pos]
        if first < 128:
            return total + c.u8()
        piece = c.u16()
        if piece != 0xFFFF:
            return total + piece - 0x8000
        total += 0x7FFF


def check_placements(data, sx, sz):
    c = Cursor(data)
    got, loc = [], -1
    while True:
        d = incremental_smart(c)
        if d == 0:
            break
        loc += d
        p = 0
        while True:
            g = c.smart()
            if g == 0:
                break
            p += g - 1
            a = c.u8()
            expect(not a & 0x80, "no extended transforms in the world's scenery")
            got.append([loc, p >> 12, 64 * sx + (p >> 6 & 63), 64 * sz + (p & 63), a >> 2 & 31, a & 3])
    expect(c.pos == len(data), f"square ({sx}, {sz}): bytes after the placements")
    want = sorted([loc, 0, x, z, world.SCENERY_SHAPE, 0] for loc, x, z in world.SCENERY + world.EMITTER_SCENERY
                  if x >> 6 == sx and z >> 6 == sz)
    expect(sorted(got) == want, f"square ({sx}, {sz}): placements {got}, want {want}")


def check_environment(data, sx, sz):
    expect(len(data) == 199, f"square ({sx}, {sz}): environment file of {len(data)} bytes")
    expect(data[1:4] == b"\xff\xff\xff", "colour A is not white")
    expect(data[26] == 0, "fog is on")
    expect(struct.unpack(">h", data[182:184])[0] == -1, "a sky box is named")


def main(argv):
    if len(argv) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = argv[0]
    try:
        for sx, sz in world.SQUARES:
            group = sx | sz << 7
            check_ground(read(root, 5, group, 5), sx, sz)
            check_environment(read(root, 5, group, 6), sx, sz)
            placements = read(root, 5, group, 0)
            if any(x >> 6 == sx and z >> 6 == sz for _, x, z in world.SCENERY):
                expect(placements is not None, f"square ({sx}, {sz}) has no file 0")
                check_placements(placements, sx, sz)
            else:
                expect(placements is None, f"square ({sx}, {sz}) has a file 0")
            for f in (1, 7, 8):
                expect(read(root, 5, group, f) is None, f"square ({sx}, {sz}) has a file {f}")
            key = world.ZONE_KEY.to_bytes(3, "big")
            expect(read(root, 23, 3, group) == key, f"square ({sx}, {sz}): zone table")
        expect(read(root, 2, 83, world.PLACEMENT_ID) == b"\x02" + world.ZONE_KEY.to_bytes(3, "big") + b"\x00",
               "placement record")
        first, second = world.ENVIRONMENT_PAIR
        expect(read(root, 28, 1, 0) == bytes([1]) + first.to_bytes(2, "big") + bytes([10]) + second.to_bytes(2, "big")
               + b"\x00", "defaults' id pair")
        ui = read(root, 3, world.WORLD_INTERFACE_GROUP, 0)
        expect(ui is not None, "no world interface")
        # Version 6, type 0 without a name, kind, x and y 0, width and height 0, modes 1 1 0 0.
        expect(ui[:14] == bytes([6, 0]) + world.WORLD_VIEW_KIND.to_bytes(2, "big") + bytes(8) + bytes([1, 1]),
               f"world interface starts {ui[:16].hex()}")
        expect(ui[14:16] == b"\x00\x00", "position modes")
        for loc, (name, model) in world.LOCS.items():
            record = read(root, 16, loc >> 8, loc & 255)
            expect(record is not None, f"loc {loc} missing")
            expect(bytes([1, 1, world.SCENERY_SHAPE, 1]) + model.to_bytes(2, "big") in record, f"loc {loc} model")
            expect(read(root, 47, model, 0) is not None, f"model {model} missing")
    except Fault as fault:
        print(f"check_world_content: {fault}", file=sys.stderr)
        return 1
    print(f"{len(world.SQUARES)} squares, their zone tables, the placement record, the id pair, the interface "
          f"and {len(world.LOCS)} locs match the world table")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
