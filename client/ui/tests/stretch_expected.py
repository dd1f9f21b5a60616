# Stretch steps with float32 arithmetic as the update computes them.
import struct
def f(x): return struct.unpack('f', struct.pack('f', x))[0]
def trunc(x): return int(x)
def run(a, b, ra, rb, T, ticks):
    out = []
    for _ in range(ticks):
        n = 0
        for _ in range(10):
            d = abs(a - b) - abs(ra - rb)
            if d < -T: sign = -1
            elif d > T: sign = 1
            else: break
            s = f(f(sign * T) / f(d))
            ra = trunc(f(f(f(a - ra) * s) + f(ra)))
            rb = trunc(f(f(f(b - rb) * s) + f(rb)))
            n += 1
        out.append(n)
    return out
print(run(100, 235, 100, 200, 10, 2))
print(run(100, 450, 100, 200, 10, 4))
