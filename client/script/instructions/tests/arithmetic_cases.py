#!/usr/bin/env python3
"""Expected results of the integer arithmetic and bit instructions, worked out from their
formulas with explicit 32-bit wrapping, truncation toward zero and single-precision steps
(through struct). One case a line:

    case OPCODE EXPECTED|fail ARG...       arguments in push order
    rand OPCODE R EXPECTED N               210 and 319 with the random source answering R
    normal LO HI MEAN DEV EXPECTED         1780, successive draws from a generator state of 1
"""
import math
import struct

INT_MIN = -2**31


def i32(v):
    v &= 0xFFFFFFFF
    return v - 2**32 if v >= 2**31 else v


def u32(v):
    return v & 0xFFFFFFFF


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def to_int(x):
    """Truncation toward zero; NaN or outside the int range gives INT_MIN."""
    if x != x or not -2147483649.0 < x < 2147483648.0:
        return INT_MIN
    return int(x)


def tdiv(a, b):
    q = abs(a) // abs(b)
    return i32(q if (a < 0) == (b < 0) else -q)


def tmod(a, b):
    return i32(a - b * int(abs(a) // abs(b)) * (1 if (a < 0) == (b < 0) else -1))


def field_mask(lo, hi):
    w = (hi - lo + 1) % 32
    return u32(~(0xFFFFFFFF << w))


def sh(n):
    return n & 31


def power(base, e):
    if base == 0:
        return 0
    try:
        return to_int(math.pow(float(base), float(e)))
    except OverflowError:
        return INT_MIN
    except ValueError:
        return INT_MIN


def root(a, n):
    if a == 0:
        return 0
    if n == 0:
        return 2147483647
    if n == 1:
        return a
    try:
        if n == 2:
            return to_int(math.sqrt(a))
        if n == 3:
            return to_int(math.cbrt(a))
        if n == 4:
            return to_int(math.sqrt(math.sqrt(a)))
        return to_int(math.pow(float(a), f32(1.0 / f32(float(n)))))
    except ValueError:
        return INT_MIN


def sqrt_op(a):
    return INT_MIN if a < 0 else to_int(math.sqrt(a))


def atan_op(y, x):
    t = math.atan2(float(y), float(x)) * 2607.594482421875
    t = t + 0.5 if t >= 0 else t - 0.5
    return to_int(t) & 16383


def sine(angle, f):
    return to_int(f((angle & 16383) * 6.283185307179586 / 16384.0) * 16384.0)


def set_range_value(a, v, lo, hi):
    mask = field_mask(lo, hi)
    smask = i32(mask)
    limited = v if v < smask else smask
    return i32((u32(a) & u32(~(mask << sh(lo)))) | u32(u32(limited) << sh(lo)))


def interpolate(y0, y1, x0, x1, x):
    if x0 == x1:
        return None
    return i32(y0 + tdiv(i32(i32(x - x0) * i32(y1 - y0)), i32(x1 - x0)))


def divide(a, b):
    return None if b == 0 else tdiv(a, b)


def modulo(a, b):
    return None if b == 0 else tmod(a, b)


def mul_div(a, d, m):
    if d == 0:
        return None
    return i32(int(abs(a * m) // abs(d)) * (1 if (a * m < 0) == (d < 0) else -1))


OPS = {
    1484: lambda a, b: i32(a + b),
    838: lambda a, b: i32(a - b),
    1473: lambda a, b: i32(a * b),
    1402: divide,
    516: modulo,
    177: mul_div,
    910: lambda a, p: i32(a + tdiv(i32(a * p), 100)),
    638: interpolate,
    1279: power,
    1348: root,
    1086: sqrt_op,
    1163: lambda a: i32(-a) if a < 0 else a,
    692: min,
    880: max,
    1057: lambda a, b: i32(a & b),
    372: lambda a, b: i32(a | b),
    534: lambda a: i32(~a),
    1231: lambda a: bin(u32(a)).count("1"),
    1378: lambda a, b: i32(a | (1 << sh(b))),
    124: lambda a, b: i32(u32(a) & u32(~(1 << sh(b)))),
    774: lambda a, b: i32(a ^ (1 << sh(b))),
    163: lambda a, b: (u32(a) >> sh(b)) & 1,
    621: lambda a, lo, hi: i32(u32(a) | u32(field_mask(lo, hi) << sh(lo))),
    844: lambda a, lo, hi: i32(u32(a) & u32(~(field_mask(lo, hi) << sh(lo)))),
    1725: lambda a, lo, hi: i32(u32(u32(a) << sh(31 - hi)) >> sh(31 - hi + lo)),
    3: set_range_value,
    784: lambda a: sine(a, math.sin),
    849: lambda a: sine(a, math.cos),
    1212: atan_op,
}

EDGE = [0, 1, -1, 2, -2, 7, -7, 100, 2**31 - 1, INT_MIN, 65536, -65536, 46341, 123456789]
ARGS = {
    1484: [(a, b) for a in EDGE for b in EDGE],
    838: [(a, b) for a in EDGE for b in EDGE],
    1473: [(a, b) for a in EDGE for b in EDGE],
    1402: [(a, b) for a in EDGE for b in EDGE],
    516: [(a, b) for a in EDGE for b in EDGE],
    177: [(a, d, m) for a in EDGE[::2] for d in EDGE[::3] for m in EDGE[1::2]],
    910: [(a, p) for a in EDGE for p in (0, 10, -50, 100, 250, 2**31 - 1)],
    638: [(0, 100, 0, 10, 5), (10, 20, 5, 5, 7), (-5, 5, 10, 0, 3), (0, 2**31 - 1, 0, 2, 5),
          (INT_MIN, 0, 0, -1, 1), (7, 3, 1, 4, 9), (0, 1, INT_MIN, 2**31 - 1, 0)],
    1279: [(b, e) for b in (0, 1, -1, 2, -2, 3, 10, -10, 46341) for e in (0, 1, 2, 3, 10, 31, 32, -1, -2)],
    1348: [(a, n) for a in (0, 1, 8, 27, 28, 65536, 1000000, 2**31 - 1, -8, -27, -1)
           for n in (0, 1, 2, 3, 4, 5, 7, -1, -2, 31)],
    1086: [(a,) for a in (0, 1, 2, 3, 4, 15, 16, 17, 1000000, 2**31 - 1, -1, INT_MIN)],
    1163: [(a,) for a in EDGE],
    692: [(a, b) for a in EDGE[:8] for b in EDGE[:8]],
    880: [(a, b) for a in EDGE[:8] for b in EDGE[:8]],
    1057: [(a, b) for a in EDGE[:9] for b in EDGE[:9]],
    372: [(a, b) for a in EDGE[:9] for b in EDGE[:9]],
    534: [(a,) for a in EDGE],
    1231: [(a,) for a in EDGE],
    1378: [(a, b) for a in (0, 5, -1, INT_MIN) for b in (0, 1, 4, 31, 32, 33, -1)],
    124: [(a, b) for a in (0, 5, -1, INT_MIN) for b in (0, 1, 4, 31, 32, 33, -1)],
    774: [(a, b) for a in (0, 5, -1, INT_MIN) for b in (0, 1, 4, 31, 32, 33, -1)],
    163: [(a, b) for a in (0, 5, -1, INT_MIN) for b in (0, 1, 2, 31, 32, 33, -1)],
    621: [(a, lo, hi) for a in (0, 0x1234, -1) for lo, hi in ((0, 31), (0, 0), (4, 7), (0, 30), (1, 31), (31, 31), (8, 4), (3, 34))],
    844: [(a, lo, hi) for a in (0, 0x1234, -1) for lo, hi in ((0, 31), (0, 0), (4, 7), (0, 30), (1, 31), (31, 31), (8, 4), (3, 34))],
    1725: [(a, lo, hi) for a in (0x12345678, -1, INT_MIN) for lo, hi in ((0, 31), (0, 0), (4, 7), (0, 30), (1, 31), (31, 31), (8, 4), (3, 34))],
    3: [(a, v, lo, hi) for a in (0, -1, 0x1234) for v in (0, 5, 15, 255, -1, INT_MIN)
        for lo, hi in ((0, 3), (4, 7), (0, 31), (28, 31), (1, 30))],
    784: [(a,) for a in (0, 1, 100, 2048, 4096, 8192, 12288, 16383, 16384, 20480, -4096, 2**31 - 1, INT_MIN, 1234)],
    849: [(a,) for a in (0, 1, 100, 2048, 4096, 8192, 12288, 16383, 16384, 20480, -4096, 2**31 - 1, INT_MIN, 1234)],
    1212: [(y, x) for y in (0, 1, -1, 5, -5, 1000, INT_MIN) for x in (0, 1, -1, 3, -3, 2**31 - 1)],
}

RANDOMS = [0, 1, 2, 12345, 1073741824, 1073741823, 2147483646, 2147483647, 987654321]
RAND_N = [0, 1, 2, 10, 100, 1000, 16777217, 2147483647, -1, -10, INT_MIN]


def uniform(op, n, r):
    if op == 210:
        return to_int(f32(f32(f32(float(n)) * 2.0**-31) * f32(float(r))))
    return to_int(f32(f32(float(i32(n + 1))) * f32(f32(float(r)) * 2.0**-31)))


class MinStandard:
    def __init__(self):
        self.state = 1

    def next(self):
        s = self.state % 2147483647
        n = 48271 * (s % 44488) - 3399 * (s // 44488)
        if n < 0:
            n += 2147483647
        self.state = n
        return n


def normal(gen, lo, hi, mean, dev):
    while True:
        s1, s2 = gen.next(), gen.next()
        u = f32(f32(f32(float(s1 - 1)) * 2.0**-30) - 1.0)
        v = f32(f32(f32(float(s2 - 1)) * 2.0**-30) - 1.0)
        w = f32(f32(u * u) + f32(v * v))
        if not (w > 1.0 or w == 0.0):
            break
    root_ = f32(math.sqrt(f32(f32(-2.0 * f32(math.log(w))) / w)))
    value = f32(f32(f32(u * f32(float(dev))) * root_) + f32(float(mean)))
    result = to_int(value)
    result = max(lo, result)
    return min(hi, result)


NORMAL = [(-1000, 1000, 0, 100), (0, 100, 50, 10), (10, 5, 0, 100), (-2**31, 2**31 - 1, 1000, 5000),
          (0, 0, 0, 0), (-50, 50, 0, 1000000), (0, 2**31 - 1, 100, 0)] * 20


def main():
    for op, cases in ARGS.items():
        for args in cases:
            r = OPS[op](*args)
            print("case", op, "fail" if r is None else r, *args)
    for op in (210, 319):
        for n in RAND_N:
            for r in RANDOMS:
                print("rand", op, r, uniform(op, n, r), n)
    gen = MinStandard()
    for lo, hi, mean, dev in NORMAL:
        print("normal", lo, hi, mean, dev, normal(gen, lo, hi, mean, dev))


if __name__ == "__main__":
    main()
