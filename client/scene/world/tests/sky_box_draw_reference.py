#!/usr/bin/env python3
"""Expected pixels of the sky's cube-map draw, worked from the sky program's formulas.

The sky reads its maps as linear colour (the sampler's exact sRGB curve with sRGB textures,
else c^2.2), mixes first and second by the interpolant when SKYBOX_TRANSITION is on (a missing
map takes the other's colour), samples only the second map without it, adds the exposure and
writes the result unchanged into an 8-bit RGBA target.

Lines: "<srgb|plain> <case> r g b".
"""

A = (200, 40, 10)
B = (60, 120, 250)


def srgb(byte):
    c = byte / 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def gamma(byte):
    return (byte / 255.0) ** 2.2


def to_byte(v):
    return int(min(max(v, 0.0), 1.0) * 255.0 + 0.5)


# name: (first, second, transition, interpolant, exposure)
CASES = {
    "fading": (A, B, True, 0.25, 0.0),
    "over": (A, B, False, 1.0, 0.0),
    "firstonly": (A, None, True, 0.5, 0.0),
    "exposure": (A, B, False, 1.0, 0.1),
}

def main():
    for kind, decode in (("srgb", srgb), ("plain", gamma)):
        for name, (first, second, transition, t, exposure) in CASES.items():
            map1 = first if first is not None else second
            map2 = second if second is not None else first
            if transition:
                a = [decode(x) for x in map1]
                b = [decode(x) for x in map2]
                if first is None:
                    a = b
                if second is None:
                    b = a
                colour = [x * (1 - t) + y * t for x, y in zip(a, b)]
            else:
                colour = [decode(x) for x in map2]
            print(kind, name, *[to_byte(c + exposure) for c in colour])


if __name__ == "__main__":
    main()
