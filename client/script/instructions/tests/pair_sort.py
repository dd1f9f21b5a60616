#!/usr/bin/env python3
# The paired quicksort of the sort instruction, transcribed from its description: random keys
# and values from the seed, then both arrays after the sort. Prints four lines of ints: keys,
# values, sorted keys, moved values. Usage: pair_sort.py SEED COUNT [KEY_RANGE]
import random
import sys

INT_MAX = 2147483647


def sort(keys, values, first, last):
    while first < last:
        p = (first + last) // 2
        keys[p], keys[last] = keys[last], keys[p]
        values[p], values[last] = values[last], values[p]
        pivot = keys[last]
        s = first
        for q in range(first, last):
            if keys[q] < pivot or (keys[q] == pivot and q % 2 == 1 and pivot != INT_MAX):
                keys[q], keys[s] = keys[s], keys[q]
                values[q], values[s] = values[s], values[q]
                s += 1
        keys[s], keys[last] = keys[last], keys[s]
        values[s], values[last] = values[last], values[s]
        sort(keys, values, first, s - 1)
        first = s + 1


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    key_range = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    rng = random.Random(seed)
    keys = [rng.randint(-key_range, key_range) for _ in range(count)]
    values = [rng.randint(-1000000, 1000000) for _ in range(count)]
    print(" ".join(map(str, keys)))
    print(" ".join(map(str, values)))
    sort(keys, values, 0, count - 1)
    print(" ".join(map(str, keys)))
    print(" ".join(map(str, values)))


if __name__ == "__main__":
    main()
