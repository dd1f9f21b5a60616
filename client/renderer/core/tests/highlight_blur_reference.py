#!/usr/bin/env python3
"""Expected outline image after the highlight pass's depth-aware blur over an even depth, written
from the blur's description.

Arguments: WIDTH HEIGHT, then WIDTH colours of one row (four bytes each, RGBA); every row of
the image holds that row. Each of the two draws takes, per pixel, the centre with weight 1 and
the taps at -3, -2, -1, +1, +2, +3 steps with base weights 0.1, 0.4, 0.8, 0.8, 0.4, 0.1 (an even
depth leaves exp(0) = 1 of the depth term); taps past the edge read the edge pixel (clamped,
point sampled); the sum is divided by the weight sum and stored as bytes (RGBA8, rounded to the
nearest). The first draw runs across, the second down. Prints the WIDTH colours of a row."""
import sys

TAPS = [(-3, 0.1), (-2, 0.4), (-1, 0.8), (0, 1.0), (1, 0.8), (2, 0.4), (3, 0.1)]


def to_byte(v):
    return int(min(max(v, 0.0), 1.0) * 255.0 + 0.5)


def blur_line(line):
    n = len(line)
    out = []
    for i in range(n):
        total = [0.0] * 4
        weights = 0.0
        for offset, weight in TAPS:
            texel = line[min(max(i + offset, 0), n - 1)]
            total = [t + c / 255.0 * weight for t, c in zip(total, texel)]
            weights += weight
        out.append([to_byte(t / weights) for t in total])
    return out


def main(argv):
    width, height = int(argv[0]), int(argv[1])
    values = [int(v) for v in argv[2:]]
    if len(values) != 4 * width:
        raise SystemExit("usage: WIDTH HEIGHT then WIDTH RGBA colours")
    row = [values[i:i + 4] for i in range(0, len(values), 4)]
    across = blur_line(row)
    # Down: every column holds one value over the height.
    down = [blur_line([texel] * height)[height // 2] for texel in across]
    print(" ".join(" ".join(str(c) for c in texel) for texel in down))


if __name__ == "__main__":
    main(sys.argv[1:])
