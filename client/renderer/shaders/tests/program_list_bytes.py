#!/usr/bin/env python3
"""Prints, in upper-case hex, the stored program list a manager of the given build writes for
the given records: 63, 3, the build stamp (time.mktime of the date and time texts, daylight
saving off) big-endian in 8 bytes, the record count big-endian in 4, then per record the program
byte, both mask words, the layout hash and the age, little-endian, in ascending request key.
Usage: program_list_bytes.py "MMM DD YYYY" "HH:MM:SS" [program:word0:word1:layouthash:age ...]
(numbers in any base Python's int(x, 0) reads); with --stamp only the stamp, in decimal."""
import struct
import sys
import time

MONTHS = "JanFebMarAprMayJunJulAugSepOctNovDec"
M64 = (1 << 64) - 1


def stamp(date_text, time_text):
    month, day, year = date_text.split()
    hour, minute, second = (int(x) for x in time_text.split(":"))
    fields = (int(year), MONTHS.index(month) // 3 + 1, int(day), hour, minute, second, 0, 0, 0)
    return int(time.mktime(fields))


def combine(seed, value):
    return (seed ^ ((value + 0x9E3779B9 + ((seed << 6) & M64) + (seed >> 2)) & M64)) & M64


def key(program, w0, w1, layout):
    mask = combine(combine(0, w0), w1)
    return combine(combine(combine(0, mask), program), layout)


def main(args):
    if args[0] == "--stamp":
        print(stamp(args[1], args[2]))
        return
    records = [tuple(int(x, 0) for x in r.split(":")) for r in args[2:]]
    records.sort(key=lambda r: key(*r[:4]))
    out = bytes([63, 3]) + struct.pack(">QI", stamp(args[0], args[1]), len(records))
    for program, w0, w1, layout, age in records:
        out += struct.pack("<BQQIH", program, w0, w1, layout, age)
    print(out.hex().upper())


if __name__ == "__main__":
    main(sys.argv[1:])
