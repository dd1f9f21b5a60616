#!/usr/bin/env python3
"""Expected sizes and positions of components, from the layout formulas: 32-bit signed products,
an arithmetic shift by 14, halving and aspect divisions truncated toward zero.

    layout_expected.py CASES     one case a line:
        PW PH widthMode heightMode xMode yMode width height x y aspectW aspectH oldW oldH
    prints per case: computedWidth computedHeight computedX computedY
"""
import sys


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def size(pw, ph, wm, hm, bw, bh, aw, ah, w, h):
    if wm == 0:
        w = bw
    elif wm == 1:
        w = s32(pw - bw)
    elif wm == 2:
        w = s32(pw * bw) >> 14
    if hm == 0:
        h = bh
    elif hm == 1:
        h = s32(ph - bh)
    elif hm == 2:
        h = s32(ph * bh) >> 14
    if wm == 4 and ah != 0:
        w = trunc_div(s32(aw * h), ah)
    if hm == 4 and aw != 0:
        h = trunc_div(s32(ah * w), aw)
    return w, h


def position(mode, parent, size_, value, old):
    free = s32(parent - size_)
    share = s32(parent * value) >> 14
    return {0: value, 1: s32(trunc_div(free, 2) + value), 2: s32(free - value), 3: share,
            4: s32(trunc_div(free, 2) + share), 5: s32(free - share)}.get(mode, old)


def main():
    for line in open(sys.argv[1]):
        f = [int(t) for t in line.split()]
        if not f:
            continue
        pw, ph, wm, hm, xm, ym, bw, bh, bx, by, aw, ah, ow, oh = f
        w, h = size(pw, ph, wm, hm, bw, bh, aw, ah, ow, oh)
        print(w, h, position(xm, pw, w, bx, 0), position(ym, ph, h, by, 0))


if __name__ == "__main__":
    main()
