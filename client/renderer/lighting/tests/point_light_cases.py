#!/usr/bin/env python3
"""Writes point_light_cases.inc: the flicker noise table and the intensities of point lights over
light types, times and phase offsets, worked out here from the light waveform rules (presets,
phase from speed / 50, sine, sawtooth, noise, square and triangle levels, halves away from zero,
level = (c x amplitude >> 11) + base, intensity x level / 2048 in single precision).

Usage: point_light_cases.py OUT_INC     (or --check OUT_INC to compare with the file)"""
import math
import struct
import sys


def f(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def fade(u):
    return 6 * u ** 5 - 15 * u ** 4 + 10 * u ** 3


def noise(i):
    t = (i / 256.0) % 1.0
    return 0.45872 + 0.5 * (t - fade(t))


PRESETS = {
    2: (1, 0, 2048, 2048), 3: (1, 0, 2048, 4096), 4: (4, 0, 2048, 2048), 5: (4, 0, 2048, 8192),
    6: (3, 1280, 768, 2048), 7: (3, 1280, 768, 4096), 8: (3, 1024, 1024, 2048), 9: (3, 1024, 1024, 4096),
    10: (3, 1536, 512, 2048), 11: (3, 1536, 512, 4096), 12: (2, 0, 2048, 2048), 13: (2, 0, 2048, 8192),
    14: (1, 1280, 768, 2048), 15: (1, 1536, 512, 4096), 16: (1, 1792, 256, 8192),
}
# The definition a resolved type-31 light takes over: (waveform, base, amplitude, speed).
ANIMATIONS = [(5, -300, 2348, 3000), (3, 100, 1948, 700), (1, 0, 1024, 12345)]


def round_away(v):
    return int(v - 0.5) if v < 0 else int(v + 0.5)


def level_of(waveform, base, amplitude, speed, phase, t, steady):
    c = 2048
    if not steady and 1 <= waveform <= 5:
        p = (((t * speed) & 0xFFFFFFFF) // 50 + phase) & 2047
        if waveform == 1:
            c = round_away(math.sin(p * 2.0 * math.pi / 2048.0) * 1024.0 + 1024.0)
        elif waveform == 2:
            c = p
        elif waveform == 3:
            c = round_away(noise(p) * 2048.0)
        elif waveform == 4:
            c = (2 * p) & 2048
        else:
            c = 2 * p if p < 1024 else 2 * (2048 - p)
    product = (c * amplitude) & 0xFFFFFFFF
    if product >= 1 << 31:
        product -= 1 << 32
    return (product >> 11) + base


def cases():
    out = []
    times = [0, 1, 7, 49, 50, 123, 1000, 4096, 77777, 2097151, 0xFFFFFFFF]
    phases = [0, 256, 1792]
    types = [0] + list(range(2, 17)) + [20]
    for ty in types:
        wf, base, amp, speed = PRESETS.get(ty, (0, 0, 2048, 2048))
        for t in times:
            for ph in phases:
                for steady in (0, 1):
                    lv = level_of(wf, base, amp, speed, ph, t, steady)
                    out.append((ty, -1, ph, t, steady, lv))
    # Type 31: animation a resolved (0..2), or -1 not yet found (the decoder's preset stays).
    for a in [-1, 0, 1, 2]:
        wf, base, amp, speed = ANIMATIONS[a] if a >= 0 else (0, 0, 2048, 2048)
        for t in times:
            for ph in phases:
                for steady in (0, 1):
                    out.append((31, a, ph, t, steady, level_of(wf, base, amp, speed, ph, t, steady)))
    return out


def write():
    lines = ["// Written by point_light_cases.py; do not edit.", "// clang-format off",
             "constexpr double kNoiseTable[2048] = {"]
    for i in range(0, 2048, 4):
        lines.append("    " + ", ".join("%.17g" % noise(j) for j in range(i, i + 4)) + ",")
    lines.append("};")
    lines.append("struct LightAnimationCase { int32_t waveform, base, amplitude, speed; };")
    lines.append("constexpr LightAnimationCase kAnimations[] = {")
    for a in ANIMATIONS:
        lines.append("    {%d, %d, %d, %d}," % a)
    lines.append("};")
    lines.append("// type, animation (-1 none found), phase offset, time, steady, level, intensity 15 x level / 2048")
    lines.append("struct IntensityCase { int32_t type, animation, phase; uint32_t time; int32_t steady, level; float value; };")
    lines.append("constexpr IntensityCase kIntensityCases[] = {")
    for ty, a, ph, t, st, lv in cases():
        value = f(f(15.0 * (1.0 / 2048.0)) * lv)
        lines.append("    {%d, %d, %d, %du, %d, %d, float(%.9g)}," % (ty, a, ph, t, st, lv, value))
    lines.append("};")
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2]) as fh:
            if fh.read() != write():
                sys.exit("point_light_cases.inc is not the script's output")
        return
    with open(sys.argv[1], "w") as fh:
        fh.write(write())


main()
