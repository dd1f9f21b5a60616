#!/usr/bin/env python3
# The random sounds a batch's source plays, worked out from the game generator's rule:
# x' = (x * 31415821 + 1) mod 2^30, sample = x >> 15, a value in [lo, hi) = lo + ((hi - lo) * sample >> 15).
# Each firing takes three steps in order: the id index in [0, count - 1) (0 for one id: the last of
# two or more is never picked), the rate, the next interval.
# Usage: loc_batch_sound_reference.py SEED COUNT FIRINGS RATE_MIN RATE_MAX INTERVAL_MIN INTERVAL_MAX
# Output: one line per firing, "index rate interval".
import sys

MULTIPLIER = 31415821


def main(argv):
    x, count, firings, rate_lo, rate_hi, int_lo, int_hi = (int(a) for a in argv[1:8])

    def between(lo, hi):
        nonlocal x
        x = (x * MULTIPLIER + 1) % (1 << 30)
        return lo + (((hi - lo) * (x >> 15)) >> 15)

    for _ in range(firings):
        index = between(0, count - 1)
        rate = between(rate_lo, rate_hi)
        interval = between(int_lo, int_hi)
        print(index, rate, interval)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
