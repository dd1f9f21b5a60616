# Ground heights: random corner heights and local positions, interpolated along x first with
# division rounding toward zero. Prints "lx lz h(tx,tz) h(tx+1,tz) h(tx,tz+1) h(tx+1,tz+1) want".
import random


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


rng = random.Random(95)
for _ in range(10000):
    lx = rng.randint(-511, 32768)
    lz = rng.randint(-511, 32768)
    if rng.random() < 0.1:
        lx = rng.randint(0, 64) * 512
    if rng.random() < 0.1:
        lz = rng.randint(0, 64) * 512
    c = [rng.randint(-(1 << 20), 1 << 20) for _ in range(4)]
    tx, tz = tdiv(lx, 512), tdiv(lz, 512)
    fx, fz = lx & 511, lz & 511
    h = {(0, 0): c[0], (1, 0): c[1], (0, 1): c[2], (1, 1): c[3]}

    def along_x(b):
        return h[(0, b)] if fx == 0 else tdiv(h[(0, b)] * (512 - fx) + h[(1, b)] * fx, 512)

    h0 = along_x(0)
    want = h0 if fz == 0 else tdiv(h0 * (512 - fz) + along_x(1) * fz, 512)
    print(lx, lz, *c, want)
