#!/usr/bin/env python3
"""The world list of the world-selection tests and the orders the sort must give.

    world_cases.py

Prints the list message (server packet 150, one fragment) as hex on the first line, then one
line per sort: "COLUMN DESCENDING ID ID ...", each sorted by the column in that direction and
then by world id ascending, with the comparison worked out here from the column table."""
import functools
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tools", "gameserver"))

from gamesrv.grouptables import encode_world_delta, encode_world_message, encode_world_snapshot  # noqa: E402

BASE = 29994
GROUPS = [(7, "Harbour"), (9, "alps")]
# id, group index, flags, own key, own text, caption, host, players, ping
WORLDS = [
    (1, 0, 0b0001, 0, None, "Beta", "w1.test", 120, 50),
    (2, 1, 0b1010, 0, None, "-", "w2.test", -1, -1),
    (3, 0, 0b0100, 12, "Zeta town", "alpha", "w3.test", 700, 1000),
    (4, 1, 0b1111, 0, None, "Gamma", "w4.test", 5, 20),
    (5, 0, 0b0000, 0, None, "-", "w5.test", 2000, -1),
    (6, 1, 0b0011, 0, None, "beta2", "w6.test", -1, 300),
]


def message():
    records = [(i, g, f, k, t, c, h) for i, g, f, k, t, c, h, _, _ in WORLDS]
    snapshot = encode_world_snapshot(GROUPS, BASE, BASE + 6, records, 77)
    delta = encode_world_delta([(i, p) for i, *_, p, _ in WORLDS])
    return b"\x01" + encode_world_message(snapshot, delta)


def location(w):
    return w[4] if w[3] != 0 else GROUPS[w[1]][1]


def text_compare(a, b):
    a, b = a.lower().encode(), b.lower().encode()
    for x, y in zip(a, b):
        if x != y:
            return -1 if x < y else 1
    return (len(a) > len(b)) - (len(a) < len(b))


def column(x, y, key, descending):
    if key == 1:
        cx, cy = x[7], y[7]
        if not descending:
            cx, cy = (2001 if cx == -1 else cx), (2001 if cy == -1 else cy)
        return cx - cy
    if key == 2:
        return text_compare(location(x), location(y))
    if key == 3:
        nx, ny = x[5] == "-", y[5] == "-"
        if nx or ny:
            if nx == ny:
                return 0
            last = 1 if nx else -1
            return -last if descending else last
        return text_compare(x[5], y[5])
    if 4 <= key <= 7:
        bit = {4: 3, 5: 1, 6: 2, 7: 0}[key]
        return (x[2] >> bit & 1) - (y[2] >> bit & 1)
    if key == 8:
        px, py = x[8], y[8]
        if descending:
            px, py = (-1 if px == 1000 else px), (-1 if py == 1000 else py)
        else:
            px, py = (1000 if px == -1 else px), (1000 if py == -1 else py)
        return px - py
    return x[0] - y[0]


def order(key, descending):
    def cmp(x, y):
        r = column(x, y, key, descending)
        if r != 0:
            return (-1 if r > 0 else 1) if descending else (-1 if r < 0 else 1)
        return -1 if x[0] < y[0] else 1
    return [BASE + w[0] for w in sorted(WORLDS, key=functools.cmp_to_key(cmp))]


if __name__ == "__main__":
    print(message().hex())
    for key in range(0, 10):
        for descending in (0, 1):
            print(key, descending, " ".join(str(i) for i in order(key, descending)))
