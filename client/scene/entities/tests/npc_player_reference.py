#!/usr/bin/env python3
"""Expected values of the NPC and player tests, worked from the entity rules: turn rates, pick
priorities and highlight styles. Prints C++ table rows for npc_player_test.cpp."""
import itertools
import math
import struct


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def turn_rate(v):
    w = v * 8
    units = w % 16384  # Python's modulo counts a negative value back from 16384
    rate = f32(units * f32(0.0003834952))
    if units > 8192:
        rate = f32(rate - f32(2 * f32(math.pi)))
    return rate


def npc_pick(flags_hi, option, size, suppressed, started, pick):
    d = (0 if suppressed else 1) + (2048 if flags_hi & 1 else 0)
    if started:
        d += 2
    if size <= 4:
        d = d - 4 * size + 20
    if option == 1:
        d += 32 if pick[0] else 64
    if option == 0:
        d += 64 if pick[0] else 128
    if pick[1]:
        d += 1024
    elif not pick[2]:
        d += 256
    if flags_hi & 2:
        d += 2047
    return d + 1


def player_pick(flags_hi, option, size, suppressed, started, hints, state):
    if flags_hi & 4:
        return 0x7fff
    v = 2048 * hints + (0 if suppressed else 1) + (2 if started else 0)
    v = v - 4 * size + 20
    v += 512 if state else (384 if option else 288)
    if flags_hi & 2:
        v += 2047
    return v + 1


def npc_style(a, b, c, mask, mode, level_flag, limit, level):
    ex = lambda s: 0 <= s < 32 and (mask >> s) & 1
    if b < a and b < c and not ex(b):
        level_rule = mode == 1 and level_flag and limit < level
        if not level_rule and mode not in (2, 3):
            return 4
    if not ((a == 6 and b == 6) or a > 5):
        for s in range(max(a, 0), 6):
            if not ex(s) and s != b and s != c:
                return 3
    return 8


def player_style(option, relation, level, local_level, flag_b, group, local_group, in_list):
    style = 8
    if option:
        cont = (level > local_level and relation == 1) or relation in (2, 3) or flag_b or group == local_group
        if not cont:
            style = 4
    if style == 8:
        style = 1 if in_list or (local_group != 0 and group == local_group) else 2
    return style


def main():
    print('// turn speed, radians per tick')
    for v in (32, 64, 2048, 0, 1024, 1025, 1500, -32, 4096 + 32):
        print('    {%d, %.9ef},' % (v, turn_rate(v)))
    print('// NPC: flags bits (1 = 32, 2 = 40), option, size, suppressed, started, three pick flags, priority')
    picks = [(1, 0, 1), (0, 1, 0), (0, 0, 0), (1, 1, 1)]
    for hi, option, size, sup, st, pick in itertools.product((0, 1, 2, 3), (0, 1, 2), (1, 3, 5), (0, 1), (0, 1), picks):
        if (size + option + hi + sup + st + picks.index(pick)) % 11:
            continue
        print('    {%d, %d, %d, %d, %d, {%d, %d, %d}, %d},' % (hi, option, size, sup, st, *pick,
                                                           npc_pick(hi, option, size, sup, st, pick)))
    print('// player: flags bits (1 = 32, 2 = 40, 4 = 48), option, size, suppressed, started, hints, state flag, priority')
    for hi, option, size, sup, st, hints, state in itertools.product((0, 2, 4, 6), (0, 1), (1, 2, 5), (0, 1), (0, 1),
                                                                     (0, 2), (0, 1)):
        if (hi + option + size + sup + st + hints + state) % 9:
            continue
        print('    {%d, %d, %d, %d, %d, %d, %d, %d},' % (hi, option, size, sup, st, hints, state,
                                                       player_pick(hi, option, size, sup, st, hints, state)))
    print('// NPC automatic style: a, b, c, mask, mode, level flag, limit, combat level, style')
    rows = [(3, 1, 4, 0, 0, 0, 0, 10), (3, 1, 4, 0b10, 0, 0, 0, 10), (3, 1, 4, 0, 2, 0, 0, 10),
            (3, 1, 4, 0, 1, 1, 5, 10), (3, 1, 4, 0, 1, 1, 20, 10), (3, 1, 4, 0, 1, 0, 5, 10),
            (6, 6, 6, 0, 0, 0, 0, 0), (7, 2, 1, 0, 0, 0, 0, 0), (4, 4, 5, 0, 0, 0, 0, 0),
            (2, 3, 4, 0b111100, 0, 0, 0, 0), (2, 3, 4, 0b110000, 0, 0, 0, 0), (0, 0, 0, 0, 3, 0, 0, 0),
            (5, 2, 5, 0b100, 3, 0, 0, 0), (1, 0, 2, 0b1, 0, 0, 0, 0)]
    for r in rows:
        print('    {%d, %d, %d, 0x%x, %d, %d, %d, %d, %d},' % (*r, npc_style(*r)))
    print('// player style: option, relation, level, local level, flag B, group, local group, in list, style')
    for option, relation, level, flag_b, group, in_list in itertools.product((0, 1), (0, 1, 2), (3, 9), (0, 1),
                                                                          (0, 7, 8), (0, 1)):
        if (option + relation + level + flag_b + group + in_list) % 4:
            continue
        row = (option, relation, level, 5, flag_b, group, 7, in_list)
        print('    {%d, %d, %d, %d, %d, %d, %d, %d, %d},' % (*row, player_style(*row)))
    print('    {1, 0, 3, 5, 0, 0, 0, 0, %d},' % player_style(1, 0, 3, 5, 0, 0, 0, 0))


if __name__ == '__main__':
    main()
