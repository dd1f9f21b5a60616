#!/usr/bin/env python3
"""Random 199-byte square environment records, each with a copy that has one field changed,
decoded, compared and hashed as the environment record's layout says.

Prints one line per case: "<record hex> <changed hex> <hash> <changed hash> <equal 0/1>".
    environment_reference.py SEED COUNT
"""
import math
import random
import struct
import sys

FLT_MAX = struct.unpack(">f", b"\x7f\x7f\xff\xff")[0]
MASK = (1 << 64) - 1

# (offset, size, kind) of every stored field; kinds pick random values of the right shape.
FIELDS = [(0, 4, "u32"), (4, 2, "s16"), (6, 2, "s16"), (8, 2, "s16"), (10, 2, "u16"), (12, 2, "u16"),
          (14, 2, "u16"), (16, 4, "f32"), (20, 4, "u32"), (24, 2, "u16"), (26, 1, "flag")] + \
         [(27 + 4 * i, 4, "f32") for i in range(4)] + [(43, 1, "flag")] + \
         [(44 + 4 * i, 4, "f32") for i in range(4 + 9 + 8)] + \
         [(128 + i, 1, "u8") for i in range(8)] + [(136, 1, "flag"), (137, 1, "u8")] + \
         [(138 + 4 * i, 4, "f32") for i in range(5 + 6)] + \
         [(182, 2, "s16"), (184, 2, "s16"), (186, 1, "flag"), (193, 2, "s16"), (195, 4, "f32")]
# Curve values: not compared.
CURVE = [(96 + 4 * i, 4, "f32") for i in range(8)]


def f32(b):
    return struct.unpack(">f", b)[0]


def random_value(rng, size, kind):
    if kind == "flag":
        return bytes([rng.choice([0, 1, 1, 2])])
    if kind == "f32":
        pick = rng.random()
        if pick < 0.15:
            return b"\x00\x00\x00\x00"
        if pick < 0.25:
            return b"\x80\x00\x00\x00"  # -0.0
        if pick < 0.33:
            return b"\x7f\xc0\x00\x00"  # NaN
        if pick < 0.45:
            return struct.pack(">f", rng.choice([1.0, -1.0, 0.5, 2.0]))
        return struct.pack(">f", rng.uniform(-1e4, 1e4))
    if rng.random() < 0.2:
        return bytes(size)
    return bytes(rng.getrandbits(8) for _ in range(size))


def decode(b):
    u16 = lambda o: struct.unpack_from(">H", b, o)[0]
    s16 = lambda o: struct.unpack_from(">h", b, o)[0]
    u32 = lambda o: struct.unpack_from(">I", b, o)[0]
    fl = lambda o: f32(b[o:o + 4])
    to_s32 = lambda v: v - (1 << 32) if v & 0x80000000 else v
    r = {}
    r["colourA"] = to_s32((u32(0) << 8 | 0xFF) & 0xFFFFFFFF)
    r["vectorA"] = [float(s16(4)), float(-s16(6)), float(s16(8))]
    r["scalarA"], r["scalarB"], r["scalarC"] = (u16(o) * 0.00390625 for o in (10, 12, 14))
    r["scalarD"] = fl(16)
    r["colourB"] = to_s32((u32(20) << 8 | 0xFF) & 0xFFFFFFFF)
    r["integerA"] = u16(24)
    r["flagA"] = int(b[26] == 1)
    r["range"] = [fl(27 + 4 * i) for i in range(4)]
    r["flagB"] = int(b[43] == 1)
    r["lightValues"] = [fl(44 + 4 * i) for i in range(4)]
    c3 = [fl(60 + 4 * i) for i in range(3)]
    c1 = [fl(72 + 4 * i) for i in range(3)]
    c2 = [fl(84 + 4 * i) for i in range(3)]
    r["flagC"] = int(b[136] == 1)
    r["mode"] = b[137]
    blended = [fl(138), fl(142), fl(146), 0.0, fl(150), fl(154)]
    first = [fl(158 + 4 * i) for i in range(3)]
    second = [fl(170 + 4 * i) for i in range(3)]
    r["vectorB"] = [s if s != 0.0 else f for f, s in zip(first, second)]
    r["skyBox"] = s16(182)
    r["integerB"] = s16(184)
    r["flagE"] = int(b[186] == 1)
    r["ids"] = [s16(193), -1, -1]
    r["weights"] = [fl(195), 0.0, 0.0]
    if not r["flagA"]:
        r["integerA"] = 0
        r["range"][0] = FLT_MAX
    if not r["flagB"]:
        r["lightValues"][0] = 0.0
        c1 = [0.0] * 3
        c2 = [0.0] * 3
    r["lights"] = [c1, c2, c3]
    r["blended"] = blended
    r["flagD"] = 1
    r["factor"] = 1.0
    return r


def float_equal(a, b):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return not (a < b) and not (a > b)


def equal(a, b):
    for key in a:
        x, y = a[key], b[key]
        xs = x if isinstance(x, list) else [x]
        ys = y if isinstance(y, list) else [y]
        xs = [v for sub in xs for v in (sub if isinstance(sub, list) else [sub])]
        ys = [v for sub in ys for v in (sub if isinstance(sub, list) else [sub])]
        for p, q in zip(xs, ys):
            if isinstance(p, float) or isinstance(q, float):
                if not float_equal(float(p), float(q)):
                    return False
            elif p != q:
                return False
    return True


def hash_record(r):
    seed = 0

    def add(h):
        nonlocal seed
        seed = (seed ^ ((h + 0x9E3779B9 + (seed << 6) + (seed >> 2)) & MASK)) & MASK

    def i(v):
        add(v & MASK)

    def f(v):
        add(0 if v == 0.0 or math.isnan(v) else struct.unpack(">I", struct.pack(">f", v))[0])

    i(r["colourA"])
    for v in r["vectorA"]:
        f(v)
    f(r["scalarA"]); f(r["scalarB"]); i(r["flagA"]); i(r["colourB"]); i(r["integerA"])
    f(r["range"][0]); f(r["range"][1]); f(r["scalarC"]); f(r["range"][2]); f(r["scalarD"]); f(r["range"][3])
    i(r["flagB"])
    for c in r["lights"]:
        for v in c:
            f(v)
    for v in r["lightValues"]:
        f(v)
    i(r["flagC"]); i(r["mode"])
    for v in r["vectorB"]:
        f(v)
    i(r["skyBox"]); i(r["flagE"]); i(r["integerB"]); f(r["factor"])
    for v in r["ids"]:
        i(v)
    for v in r["weights"]:
        f(v)
    return seed


def main():
    rng = random.Random(int(sys.argv[1]))
    count = int(sys.argv[2])
    for n in range(count):
        record = bytearray(199)
        for offset, size, kind in FIELDS + CURVE:
            record[offset:offset + size] = random_value(rng, size, kind)
        changed = bytearray(record)
        offset, size, kind = rng.choice(FIELDS + CURVE) if n % 4 else rng.choice(CURVE)
        changed[offset:offset + size] = random_value(rng, size, kind)
        a, b = decode(bytes(record)), decode(bytes(changed))
        print(record.hex(), changed.hex(), hash_record(a), hash_record(b), int(equal(a, b)))


if __name__ == "__main__":
    main()
