#!/usr/bin/env python3
"""Colour edits reference: lightness scaling and colour blending of 16-bit HSL colours.

HSL: bits 10-15 hue, 7-9 saturation, 0-6 lightness. Prints
  colours c...              the input colours (hex)
  L factor c...             ScaleLightness(factor)
  B hue sat light weight c... BlendColours (-1 keeps a component)
"""
import random


def scale_lightness(c, factor):
    light = min((factor * (c & 0x7F)) >> 7, 127)
    return (c & 0xFF80) | light


def blend(c, hue, sat, light, w):
    h, s, l = c >> 10, (c >> 7) & 7, c & 0x7F
    nh = h if hue == -1 else (h + (((hue - h) * w) >> 7)) & 0xFF
    ns = s if sat == -1 else s + (((sat - s) * w) >> 7)
    nl = l if light == -1 else l + (((light - l) * w) >> 7)
    return ((nh << 10) | (ns << 7) | nl) & 0xFFFF


def main():
    rng = random.Random(113)
    colours = [0x0000, 0xFFFF, 0x000A, 50, 100, 0x7F, 0x1234, 0xFC00 | 0x380 | 0x40]
    colours += [rng.randint(0, 0xFFFF) for _ in range(37)]
    print('colours', *['%x' % c for c in colours])
    for f in (0, 1, 64, 128, 200, 300, 1000, 65535):
        print('L', f, *['%x' % scale_lightness(c, f) for c in colours])
    for args in ((20, -1, -1, 128), (-1, -1, 0, 1), (63, 7, 127, 255), (0, 0, 0, 64), (-1, 3, -1, 100),
                 (10, -2, 5, 200), (-1, -1, -1, 77), (5, 6, 100, 0), (-128, 127, -5, 128)):
        print('B', *args, *['%x' % blend(c, *args) for c in colours])


if __name__ == "__main__":
    main()
