#!/usr/bin/env python3
"""An independent decoder of the player appearance string, written from its layout, and the
writer of the random cases the client's decoder is compared with.

    appearance_reference.py OUT [COUNT]

OUT gets the set-up (slot kinds, objects, palette sizes) and per case the string in hex and
the decoded fields as one line, in the form the test prints its own decode."""

import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tools",
                                "gameserver"))

from gamesrv import appearance as encoder  # noqa: E402

KINDS = [0, 1, 0, 2, 0, 0, 1, 2, 0, 2, 0, 0]
# object id -> (group byte, two default worn sets, recolour count, retexture count)
OBJECTS = {
    0: (0, [[100, 101, 102, 103, 104], [110, 111, 112, 113, 114]], 3, 1),
    1: (7, [[200, -1, -1, 203, -1], [-1, -1, -1, -1, -1]], 0, 0),
    5: (0, [[-1, -1, 302, -1, 304], [-1, 311, -1, -1, -1]], 15, 2),
    60000: (200, [[-1] * 5, [-1] * 5], 1, 15),
}
PALETTES = [[5, 10, 20, 40, 80, 120, 160, 200, 250, 1], [1, 2, 3, 4, 255, 0, 9, 16, 100, 256]]


class Cut(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def u8(self):
        if self.pos >= len(self.data):
            raise Cut()
        self.pos += 1
        return self.data[self.pos - 1]

    def u16(self):
        return self.u8() << 8 | self.u8()

    def big_smart(self):
        if self.pos >= len(self.data):
            raise Cut()
        if self.data[self.pos] & 0x80:
            return (self.u16() << 16 | self.u16()) & 0x7FFFFFFF
        v = self.u16()
        return -1 if v == 0x7FFF else v


def default_lists(count, base):
    return [base + i for i in range(count)]


def read_customisation(r, obj):
    _, worn_defaults, nrecolour, nretexture = OBJECTS[obj]
    worn = [list(worn_defaults[0]), list(worn_defaults[1])]
    recolour = default_lists(nrecolour, 1000)
    retexture = default_lists(nretexture, 2000)
    has = [worn_defaults[0][m] != -1 or worn_defaults[1][m] != -1 for m in range(5)]
    flags = r.u8()

    def pair(m):
        worn[0][m] = r.big_smart()
        worn[1][m] = r.big_smart()

    if flags & 1:
        pair(0)
        if has[1]:
            pair(1)
        if has[2]:
            pair(2)
    if flags & 2:
        pair(3)
        if has[4]:
            pair(4)
    if flags & 4:
        fields = r.u16()
        for shift in range(0, 16, 4):
            slot = fields >> shift & 15
            if slot != 15:
                value = r.u16()
                if slot < len(recolour):
                    recolour[slot] = value
    if flags & 8:
        fields = r.u8()
        for shift in (0, 4):
            slot = fields >> shift & 15
            if slot != 15:
                value = r.u16()
                if slot < len(retexture):
                    retexture[slot] = value
    return worn, recolour, retexture


def signed8(v):
    return v - 256 if v >= 128 else v


def decode(data):
    r = Reader(data)
    flags = r.u8()
    title = -1
    if flags & 0x40:
        first = r.u8()
        title = first if first < 128 else ((first << 8 | r.u8()) & 0x7FFF)
    hidden = signed8(r.u8())
    start = r.pos
    slots = [(-1, -1)] * len(KINDS)
    customs = [None] * len(KINDS)
    npc = -1
    group = 0
    transformed = False
    for i, kind in enumerate(KINDS):
        if kind == 1:
            continue
        b = r.u8()
        if b == 0:
            continue
        d = b << 8 | r.u8()
        if i == 0 and d == 0xFFFF:
            npc = r.big_smart()
            group = r.u8()
            transformed = True
            break
        if d < 2048:
            slots[i] = (d - 256, -1)
        else:
            obj = d - 2048
            slots[i] = (-1, obj)
            if obj in OBJECTS and OBJECTS[obj][0] != 0:
                group = OBJECTS[obj][0]
    if not transformed:
        mask = r.u16()
        k = 0
        for i, kind in enumerate(KINDS):
            if kind != 0:
                continue
            if mask >> k & 1:
                customs[i] = read_customisation(r, slots[i][1])
            k += 1
    colours = []
    for palette in PALETTES:
        row = []
        for j in range(10):
            v = r.u8()
            row.append(v if palette and j < len(palette) and v < palette[j] else 0)
        colours.append(row)
    move = r.u16()
    move = -1 if move == 0xFFFF else move
    length = r.pos - start
    name = bytearray()
    while True:
        c = r.u8()
        if c == 0:
            break
        name.append(c)
    first = r.u8()
    if flags & 4:
        v = r.u16()
        levels = (first, first, -1, -1 if v == 0xFFFF else v)
    else:
        second, third = r.u8(), r.u8()
        levels = (first, -1 if second == 255 else second, -1 if third == 255 else third, 0)
    sound_range = r.u8()
    sounds = [-1, -1, -1, -1]
    volume = -1
    if sound_range != 0:
        sounds = [r.u16() for _ in range(4)]
        sounds = [-1 if s == 0xFFFF else s for s in sounds]
        volume = r.u8()
    enabled = int(any(s != -1 for s in sounds))
    text = name.decode("cp1252", errors="replace").encode("utf-8")
    return dump(flags, title, hidden, slots, customs, npc, group, colours, move, length, text, levels, sound_range,
                sounds, volume, enabled)


def dump(flags, title, hidden, slots, customs, npc, group, colours, move, length, name, levels, sound_range, sounds,
         volume, enabled):
    parts = [f"bodytype={flags & 1}", f"size={((flags >> 3) & 7) + 1}", f"title={title}/{flags >> 7 & 1}",
             f"hidden={hidden}", "slots=" + ",".join(f"{k}:{w}" for k, w in slots), f"npc={npc}", f"group={group}"]
    for i, c in enumerate(customs):
        if c is None:
            continue
        worn, recolour, retexture = c
        parts.append(f"custom{i}=" + ",".join(str(v) for v in worn[0] + worn[1]) + "|" +
                     ",".join(str(v) for v in recolour) + "|" + ",".join(str(v) for v in retexture))
    parts += ["colours=" + bytes(colours[0]).hex(), "secondary=" + bytes(colours[1]).hex(), f"move={move}",
              f"length={length}", "name=" + name.hex(), "levels=" + ",".join(str(v) for v in levels),
              f"range={sound_range}", "sounds=" + ",".join(str(v) for v in sounds), f"volume={volume}",
              f"enabled={enabled}"]
    return " ".join(parts)


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    worn = {obj: entry[1] for obj, entry in OBJECTS.items()}
    strings = encoder.random_strings(20261228, count, KINDS, worn)
    with open(out, "w") as f:
        f.write("kinds " + " ".join(map(str, KINDS)) + "\n")
        for obj, (group, sets, nrecolour, nretexture) in OBJECTS.items():
            f.write(f"object {obj} {group} " + " ".join(str(v) for v in sets[0] + sets[1]) +
                    f" {nrecolour} {nretexture}\n")
        for palette in PALETTES:
            f.write("palette " + " ".join(map(str, palette)) + "\n")
        for s in strings:
            f.write("case " + s.hex() + "\n")
            f.write("want " + decode(s) + "\n")


if __name__ == "__main__":
    main()
