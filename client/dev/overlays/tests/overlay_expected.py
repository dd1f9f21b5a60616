#!/usr/bin/env python3
"""Expected values for the debug overlay tests, worked out from the drawing rules apart from the
client.

  ramp                      one line per bound pair (0,60) (1000,0) (0,5120) (0,0): the colours
                            of every value -50..200 as 0xRRGGBB00 hex words
  rampof V ZERO FULL        one value's colour as a hex word
  blend R G B A CR CG CB    a colour at alpha A over a clear colour, as R G B
  fpsline NAME FPS MEAN BEST WORST
                            the frame-rate panel's first line for a float32 rate
"""
import struct
import sys


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def ramp(value, zero, full):
    if zero == 0 and full == 0:
        return 0
    if full < zero:
        value = zero + full - value
        zero, full = full, zero
    if full == zero:
        return 0
    if value > full:
        u = (value - full) * 255 // (full - zero)
        r = min(u, 128)
        g = 255 - 2 * u if 255 - 2 * u > 128 else 128
        b = min(3 * u + 64, 255)
    else:
        t = max((value - zero) * 255 // (full - zero), 0)
        if t < 128:
            r, g, b = 255, 2 * t, 64
        else:
            r, g, b = 510 - 2 * t, 255, 64
    return r << 24 | g << 16 | b << 8


def rate_colour(v):
    return ramp(v, 0, 60) | 0x010000FF


def main(args):
    if args[0] == "ramp":
        for zero, full in ((0, 60), (1000, 0), (0, 5120), (0, 0)):
            print(" ".join("%08X" % ramp(v, zero, full) for v in range(-50, 201)))
    elif args[0] == "rampof":
        print("%08X" % ramp(int(args[1]), int(args[2]), int(args[3])))
    elif args[0] == "blend":
        r, g, b, a, cr, cg, cb = (int(x) for x in args[1:8])
        al = a / 255.0
        print(" ".join(str(int(round(s * al + d * (1 - al)))) for s, d in ((r, cr), (g, cg), (b, cb))))
    elif args[0] == "fpsline":
        name = args[1]
        fps = f32(float(args[2]))
        mean, best, worst = (int(x) for x in args[3:6])
        ms = f32(1000.0 / fps)
        head = "%s FPS: <colour=%X>%.1f (%.2fms)" % (name, rate_colour(int(fps)), fps, ms)
        if mean == 0:
            print(head)
        else:
            print(head + "</colour> [Mean:<colour=%X>%u</colour>, Best:<colour=%X>%u</colour>, "
                  "Worst:<colour=%X>%u</colour>]" % (rate_colour(mean), mean, rate_colour(best), best,
                                                     rate_colour(worst), worst))


if __name__ == "__main__":
    main(sys.argv[1:])
