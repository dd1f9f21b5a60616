#!/usr/bin/env python3
# The loading-status figures worked out from the tracker's values as the instructions are
# described: the overall progress, the megabytes available, still to fetch and in all, and the
# download rate in KiB/s.
# Usage: load_figures.py "STATE INDEX_COUNT POSITION RATE" ["ACTIVE SIZE LOADED TOTAL DOWNLOADED TO_DOWNLOAD WEIGHT" ...]
# Prints one line: the five ints in that order.
import struct
import sys


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def main():
    state, count, position, rate = sys.argv[1].split()
    state, count, position, rate = int(state), int(count), int(position), f32(float(rate))
    archives = []
    for text in sys.argv[2:]:
        active, size, loaded, total, downloaded, to_download, weight = text.split()
        archives.append((int(active) == 1, int(size), int(loaded), int(total), int(downloaded), int(to_download),
                         f32(float(weight))))

    if state < 2:
        progress = 10 if count == 0 else int((position + 1) / count * 10)
    elif not archives:
        progress = 10
    else:
        total_share = 0.0
        for active, _, loaded, total, _, _, weight in archives:
            f = 1.0 if not active else (0.0 if total == 0 else min(loaded / total, 1.0))
            total_share += weight * f
        progress = int(10 + 90 * total_share)

    available = remaining = everything = 0
    for active, size, _, total, downloaded, to_download, _ in archives:
        if not active:
            continue
        a = 1.0 if to_download == 0 else min(downloaded / to_download, 1.0)
        b = 0.0 if total == 0 else min(to_download / total, 1.0)
        available += int(size * ((1 - b) + a * b))
        remaining += int(size * b * (1 - a))
        everything += size
    available = 0 if state < 2 else available >> 20
    print(progress, available, remaining // 2**20, everything // 2**20, int(f32(rate * 1024)))


main()
