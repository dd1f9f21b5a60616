#!/usr/bin/env python3
"""Three equal-rate PCM sources and their mix as the output plays it (16-bit, interleaved).

Writes OUTDIR/sources.txt (file, channels, gain, pan per line), the raw float32 planar sources
and OUTDIR/mix.s16: per frame and side, the sum over sources of sample x gain x the
constant-power pan factor (cos for left, sin for right of pan x pi/4 + pi/4), x 32767,
truncated toward zero and clamped to 16 bits.
"""
import math
import os
import struct
import sys

RATE = 44100
SECONDS = 6
FRAMES = RATE * SECONDS

SOURCES = [
    # name, channels, gain, pan, per-channel signal
    ('low', 1, 0.5, -0.6, lambda c, k: 0.7 * math.cos(2 * math.pi * 220 * k / RATE)),
    ('mid', 2, 0.35, 0.0, lambda c, k: 0.6 * math.cos(2 * math.pi * (660 + 110 * c) * k / RATE)),
    ('high', 1, 0.25, 0.8, lambda c, k: 0.5 * math.cos(2 * math.pi * 1760 * k / RATE + 0.3)),
]


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    mix = [[0.0] * FRAMES, [0.0] * FRAMES]
    with open(os.path.join(out_dir, 'sources.txt'), 'w') as listing:
        for name, channels, gain, pan, signal in SOURCES:
            planes = [[f32(signal(c, k)) for k in range(FRAMES)] for c in range(channels)]
            with open(os.path.join(out_dir, name + '.f32'), 'wb') as f:
                for plane in planes:
                    f.write(struct.pack('<%df' % FRAMES, *plane))
            listing.write('%s.f32 %d %.9g %.9g\n' % (name, channels, gain, pan))
            angle = pan * math.pi / 4 + math.pi / 4
            factors = (gain * math.cos(angle), gain * math.sin(angle))
            for side in range(2):
                plane = planes[side if side < channels else 0]
                out = mix[side]
                factor = factors[side]
                for k in range(FRAMES):
                    out[k] += plane[k] * factor
    samples = []
    for k in range(FRAMES):
        for side in range(2):
            samples.append(int(max(-32768.0, min(32767.0, mix[side][k] * 32767.0))))
    with open(os.path.join(out_dir, 'mix.s16'), 'wb') as f:
        f.write(struct.pack('<%dh' % len(samples), *samples))


if __name__ == '__main__':
    main(sys.argv[1])
