"""The overhead chat's expected values, worked from the effect tables in single precision: the
colours of every effect (effects 9 to 11 from their component rows), the per-character offsets
of the waves and the shake, the scroll centre and the slide offset. Writes one case a line:

    colour EFFECT TICKS NUM DEN RRGGBBAA      (f = NUM / DEN)
    offset EFFECT TICKS NUM DEN INDEX DX DY
    scroll X WIDTH NUM DEN CENTRE
    slide H NUM DEN OFFSET"""

import math
import struct
import sys


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def progress(num, den):
    return f32(f32(num) / f32(den))


def trunc(x):
    return int(x)  # towards zero, as a C conversion


def rgb(r, g, b):
    return (r << 24) | (g << 16) | (b << 8) | 0xFF


def colour(effect, ticks, f):
    c = trunc(f32(f * 150.0))
    v = 150 - c
    fixed = {0: 0xFFFF00FF, 1: 0xFF0000FF, 2: 0x00FF00FF, 3: 0x00FFFFFF, 4: 0xFF00FFFF, 5: 0xFFFFFFFF}
    if effect in fixed:
        return fixed[effect]
    flashes = {6: (0xFF0000FF, 0xFFFF00FF), 7: (0x0000FFFF, 0x00FFFFFF), 8: (0x00B000FF, 0x80FF80FF)}
    if effect in flashes:
        return flashes[effect][0] if ticks % 20 < 10 else flashes[effect][1]
    if effect not in (9, 10, 11):
        return 0xFFFF00FF
    if v >= 100 and c <= 0:
        return 0xFFFF00FF
    if effect == 9:
        if v <= 49:
            return rgb(255, 5 * v, 0)
        if v <= 99:
            return rgb(255 - 5 * (v - 50), 255, 0)
        return rgb(0, 255, 5 * (v - 100))
    if effect == 10:
        if v <= 49:
            return rgb(255, 0, 5 * v)
        if v <= 99:
            return rgb(255 - 5 * (v - 50), 0, 255)
        return rgb(5 * (v - 100), 0, 255 - 5 * (v - 100))
    if v <= 49:
        return rgb(255 - 5 * v, 255, 255 - 5 * v)
    if v <= 99:
        return rgb(5 * (v - 50), 255, 5 * (v - 50))
    return rgb(255 - 5 * (v - 100), 255, 255)


def sinf(x):
    return f32(math.sin(x))


def offset(effect, ticks, f, i):
    t = f32(ticks)
    fi = f32(i)
    if effect == 1:
        return 0, trunc(f32(sinf(f32(f32(t * f32(0.2)) + f32(fi * 0.5))) * 5.0))
    if effect == 2:
        dx = trunc(f32(sinf(f32(f32(t + fi) * f32(0.2))) * 5.0))
        dy = trunc(f32(sinf(f32(f32(t * f32(0.2)) + f32(fi * f32(0.33333334)))) * 5.0))
        return dx, dy
    amplitude = max(0.0, f32(7.0 - f32(15.0 * f)))
    return 0, trunc(f32(sinf(f32(t + f32(fi * f32(0.6666667)))) * amplitude))


def main(path):
    lines = []
    for effect in list(range(-1, 13)):
        for ticks in (0, 9, 10, 19, 20, 29, 30):
            lines.append("colour %d %d 0 1 %08x" % (effect, ticks, colour(effect, ticks, 0.0)))
    for effect in (9, 10, 11):
        for k in range(0, 301):
            lines.append("colour %d 0 %d 300 %08x" % (effect, k, colour(effect, 0, progress(k, 300))))
    for effect in (1, 2, 3):
        for ticks in (0, 1, 7, 33):
            for num, den in ((0, 1), (1, 5), (7, 15), (1, 1)):
                f = progress(num, den)
                for i in range(12):
                    dx, dy = offset(effect, ticks, f, i)
                    lines.append("offset %d %d %d %d %d %d %d" % (effect, ticks, num, den, i, dx, dy))
    for width in (60, 0, 101):
        for num, den in ((0, 1), (1, 4), (1, 2), (1, 1), (3, 7)):
            f = progress(num, den)
            lines.append("scroll 128 %d %d %d %d" % (width, num, den, 128 + width + 50 - trunc(f32(f32(2.0 * f) * (width + 50)))))
    for h in (15, 16, 1):
        for num, den in ((0, 1), (24, 150), (25, 150), (125, 150), (126, 150), (1, 1), (1, 2), (140, 150)):
            f = progress(num, den)
            s = trunc(f32(f * 150.0))
            if s <= 24:
                n = trunc(h * 0.04 * (25 - s))
            elif s <= 125:
                n = 0
            else:
                n = trunc(h * -0.04 * (s - 125))
            lines.append("slide %d %d %d %d" % (h, num, den, n))
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
