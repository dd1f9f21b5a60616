#!/usr/bin/env python3
"""The tiles the roof removal's walk tests from the eye's tile C to the look-at's tile T.

    roof_walk_reference.py CX CZ TX TZ [CX CZ TX TZ ...]

For each walk one line "walk CX CZ TX TZ" and then one line "x z" per tested tile, in order.
The walk: dx = |TX - CX|, dz = |TZ - CZ|, nothing when both are 0. The long axis is x when
dz < dx, else z. step = (short * 512) // long, accumulator 256. Until the long coordinate is T's:
move it one tile toward T; test (long, short), (long, short + 1), (long, short - 1); add the
step; at 512 or more subtract 512, test (long, short + 2) or (long, short - 2) toward T (none
when equal) and move short one tile toward T (not when equal).
"""
import sys


def sign(v):
    return (v > 0) - (v < 0)


def walk(cx, cz, tx, tz):
    dx, dz = abs(tx - cx), abs(tz - cz)
    if dx == 0 and dz == 0:
        return []
    along_x = dz < dx
    if along_x:
        a, b, a_end, b_end, long_d, short_d = cx, cz, tx, tz, dx, dz
    else:
        a, b, a_end, b_end, long_d, short_d = cz, cx, tz, tx, dz, dx
    step = short_d * 512 // long_d
    tile = (lambda p, q: (p, q)) if along_x else (lambda p, q: (q, p))
    acc = 256
    out = []
    while a != a_end:
        a += sign(a_end - a)
        out += [tile(a, b), tile(a, b + 1), tile(a, b - 1)]
        acc += step
        if acc >= 512:
            acc -= 512
            s = sign(b_end - b)
            if s != 0:
                out.append(tile(a, b + 2 * s))
                b += s
    return out


def main(argv):
    values = [int(v) for v in argv[1:]]
    for i in range(0, len(values) - 3, 4):
        cx, cz, tx, tz = values[i:i + 4]
        print("walk", cx, cz, tx, tz)
        for x, z in walk(cx, cz, tx, tz):
            print(x, z)


if __name__ == "__main__":
    main(sys.argv)
