#!/usr/bin/env python3
"""Expected pixel of the highlight composite, written from the blend rule of its description.

Arguments: the destination, the silhouette and the outline colours, four bytes each (RGBA).
The silhouette is blended over the destination, then the outline over that, each with colour
SRC_ALPHA / ONE_MINUS_SRC_ALPHA and alpha ONE / ONE_MINUS_SRC_ALPHA, added; bytes are read as
b / 255 and each draw's result is stored back as bytes (RGBA8), rounded to the nearest. Prints
the four result bytes."""
import sys


def blend(dst, src):
    a = src[3]
    colour = [s * a + d * (1.0 - a) for s, d in zip(src[:3], dst[:3])]
    alpha = a + dst[3] * (1.0 - a)
    return colour + [alpha]


def to_bytes(colour):
    return [int(min(max(v, 0.0), 1.0) * 255.0 + 0.5) for v in colour]


def main(argv):
    values = [int(v) for v in argv]
    if len(values) != 12:
        raise SystemExit("usage: D0 D1 D2 D3 S0 S1 S2 S3 O0 O1 O2 O3")
    dst, silhouette, outline = ([v / 255.0 for v in values[i:i + 4]] for i in (0, 4, 8))
    first = [v / 255.0 for v in to_bytes(blend(dst, silhouette))]
    print(" ".join(str(v) for v in to_bytes(blend(first, outline))))


if __name__ == "__main__":
    main(sys.argv[1:])
