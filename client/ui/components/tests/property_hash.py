#!/usr/bin/env python3
"""Name hashes of property tables: h = 31 * h + b modulo 2**32 over the bytes, each a signed
byte. Reads names as hex lines on standard input, writes "hex hash" lines."""
import sys

for line in sys.stdin:
    name = bytes.fromhex(line.strip())
    h = 0
    for b in name:
        if b == 0:
            break
        h = (31 * h + (b - 256 if b >= 128 else b)) % (1 << 32)
    print(f"{line.strip()} {h:08x}")
