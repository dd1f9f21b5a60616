#!/usr/bin/env python3
"""Distance attenuation and pan of a positional voice, from the manager's formulas with exact
square roots and single-precision steps where the client takes them:

    sound_distance.py YAW LX LZ VX VZ INNER OUTER BASE [YAW LX ...]

prints "volume pan" for each case of eight values (yaw in radians; pan "-" when the voice keeps
its last pan: silent or beyond the outer range).
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def trunc(x):
    return int(x)  # toward zero


def case(yaw, lx, lz, vx, vz, inner, outer, base):
    dx, dz = f32(vx - lx), f32(vz - lz)
    d = math.sqrt(dx * dx + dz * dz)
    if d < inner:
        a = 1.0
    elif d >= outer:
        a = 0.0
    else:
        a = (inner - d) / (outer - inner) + 1
    volume = min(max(0.9 * a, 0.0), 1.0) * base
    if a <= 0:
        return volume, None
    c = trunc(yaw * -2607.594482421875)
    s = trunc(f32(f32(math.atan2(dx, dz)) * f32(2607.594482421875)))
    rel = (c + 0x3000 - s) & 0x3FFF
    if rel > 8192:
        rel = 16384 - rel
    if d <= 0:
        spread = 8192
    elif d >= 4096:
        spread = 16384
    else:
        spread = trunc(2 * d + 8192)
    p = trunc(rel * spread / 8192) + ((16384 - spread) >> 1)
    f = p / 8192.0
    pan = min(max(math.sqrt(f) - math.sqrt(2 - f), -1.0), 1.0)
    return volume, pan


def main(argv):
    values = [float(v) for v in argv]
    if not values or len(values) % 8:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    for i in range(0, len(values), 8):
        volume, pan = case(*values[i:i + 8])
        print('%.6f %s' % (volume, '-' if pan is None else '%.6f' % pan))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
