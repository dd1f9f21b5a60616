#!/usr/bin/env python3
"""Reads the packed bad-square sets back against the standard set, with walkers of its own:

    check_bad_squares.py STANDARD_DIR BAD_SQUARES_DIR

Each case's loader files (files/) equal the standard set's but for the one damaged file, which
is a prefix of the standard one: a ground file that ends inside its level block, a placement file
that ends inside its placement, an environment file of 150 bytes.
"""
import os
import sys


def fail(what):
    raise SystemExit("check_bad_squares.py: " + what)


def files_of(root):
    out = {}
    base = os.path.join(root, "files")
    for folder, _, names in os.walk(base):
        for name in names:
            path = os.path.join(folder, name)
            out[os.path.relpath(path, base)] = path
    return out


def read(path):
    with open(path, "rb") as fh:
        return fh.read()


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def byte(self):
        if self.pos >= len(self.data):
            raise EOFError
        self.pos += 1
        return self.data[self.pos - 1]

    def smart(self):
        first = self.byte()
        return first if first < 128 else (first << 8 | self.byte()) & 0x7FFF


def ground_walk(data):
    """'whole', or where the ground layout (level byte, 66 x 66 tiles) ends early."""
    r = Reader(data)
    try:
        while r.pos < len(data):
            if r.byte() > 3:
                return "bad level"
            for tile in range(66 * 66):
                f = r.byte()
                r.byte()
                if f == 0:
                    continue
                water = f & 0x10
                if water:
                    r.byte()
                if r.smart():
                    r.byte(), r.byte()
                overlay = r.smart()
                if water:
                    r.smart()
                if overlay:
                    r.byte()
                    if water:
                        r.smart()
    except EOFError:
        return "cut in tile %d" % tile
    return "whole"


def placement_walk(data):
    """'whole', or 'cut' where the placement layout ends inside an entry."""
    r = Reader(data)
    try:
        while r.smart():
            while r.smart():
                attributes = r.byte()
                if attributes & 0x80:
                    fail("no transform expected in the standard world")
    except EOFError:
        return "cut at %d" % r.pos
    return "whole" if r.pos == len(data) else "trailing bytes"


# case: (loader file, what the damaged file must walk as, its length or None)
# The ground file is a level byte and 4356 tiles of 6 bytes (26137); half of it, 13068 bytes, holds
# the level byte and 2177 whole tiles (13062 bytes) and 5 bytes of tile 2177. The placement file:
# loc delta 257 and position 3846, two bytes each, then no attribute byte.
CASES = {
    "cut-ground": (os.path.join("5", str(50 << 7 | 51), "5"), ground_walk, "cut in tile 2177", 13068),
    "long-placement": (os.path.join("5", str(50 << 7 | 49), "0"), placement_walk, "cut at 4", 4),
    "short-environment": (os.path.join("5", str(49 << 7 | 50), "6"), None, None, 150),
}


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    standard_dir, bad_dir = argv
    standard = files_of(standard_dir)
    for case, (damaged, walk, walked, length) in CASES.items():
        packed = files_of(os.path.join(bad_dir, case))
        if set(packed) != set(standard):
            fail("%s: loader files differ from the standard set's: %s" % (case, sorted(set(packed) ^ set(standard))[:5]))
        for name, path in standard.items():
            if name != damaged and read(path) != read(packed[name]):
                fail("%s: %s differs from the standard set" % (case, name))
        whole, broken = read(standard[damaged]), read(packed[damaged])
        if len(broken) != length or not whole.startswith(broken) or len(broken) >= len(whole):
            fail("%s: %s is %d bytes, not a %s-byte prefix of the standard %d" % (case, damaged, len(broken), length,
                                                                                 len(whole)))
        if walk is not None:
            if walk(whole) != "whole":
                fail("%s: the standard %s walks as %s" % (case, damaged, walk(whole)))
            if walk(broken) != walked:
                fail("%s: %s walks as %s, not %s" % (case, damaged, walk(broken), walked))
        print("%s: %s, %d of %d bytes%s" % (case, damaged, len(broken), len(whole),
                                            ", " + walked if walked else ""))
    print("3 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
