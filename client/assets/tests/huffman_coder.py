#!/usr/bin/env python3
"""Chat text coder for the codec tests, independent of the client.

  huffman_coder.py lengths SEED     -> hex of 256 code lengths (a Huffman code of random weights)
  huffman_coder.py encode LENGTHS   -> reads hex lines of code-page bytes from stdin, writes the
                                       hex of each encoded message (prefix and bit stream)

Each symbol, in order, takes the lowest left-aligned code of its length whose interval of the
32-bit code space is still free.
"""
import heapq
import random
import sys


def huffman_lengths(seed):
    rng = random.Random(seed)
    weights = [rng.randint(1, 1000) for _ in range(256)]
    heap = [(w, i, [i]) for i, w in enumerate(weights)]
    heapq.heapify(heap)
    depth = [0] * 256
    tie = 256
    while len(heap) > 1:
        wa, _, a = heapq.heappop(heap)
        wb, _, b = heapq.heappop(heap)
        for s in a + b:
            depth[s] += 1
        heapq.heappush(heap, (wa + wb, tie, a + b))
        tie += 1
    assert max(depth) <= 32
    return depth


def assign_codes(lengths):
    taken = []  # (start, end) intervals of the 32-bit space
    codes = []
    for n in lengths:
        if n == 0:
            codes.append(None)
            continue
        size = 1 << (32 - n)
        v = 0
        for start, end in sorted(taken):
            if v + size <= start:
                break
            if v < end:
                v = (end + size - 1) // size * size
        assert v + size <= 1 << 32, "over-full table"
        taken.append((v, v + size))
        codes.append(v)
    return codes


def encode(lengths, codes, data):
    n = len(data)
    out = bytearray([n] if n < 128 else [((n + 0x8000) >> 8) & 0xFF, n & 0xFF])
    bits = []
    for b in data:
        if b >= len(lengths) or lengths[b] == 0:
            continue
        for k in range(lengths[b]):
            bits.append((codes[b] >> (31 - k)) & 1)
    stream = bytearray((len(bits) + 7) // 8)
    for i, bit in enumerate(bits):
        if bit:
            stream[i >> 3] |= 0x80 >> (i & 7)
    return bytes(out + stream)


def main():
    if sys.argv[1] == "lengths":
        print(bytes(huffman_lengths(int(sys.argv[2]))).hex())
    elif sys.argv[1] == "encode":
        lengths = list(bytes.fromhex(sys.argv[2]))
        codes = assign_codes(lengths)
        for line in sys.stdin:
            print(encode(lengths, codes, bytes.fromhex(line.strip())).hex())
    else:
        sys.exit("usage: huffman_coder.py lengths SEED | encode LENGTHS")


if __name__ == "__main__":
    main()
