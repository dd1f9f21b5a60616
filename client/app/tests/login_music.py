#!/usr/bin/env python3
"""The login track's tones in a capture of the disk audio driver (16-bit stereo, 44100 Hz).

    login_music.py CAPTURE FROM_BYTE LOGIN_MUSIC_PREFERENCE

For each channel, a Goertzel filter at that channel's tone of the standard login track
(tools/contentpack/standard/sounds.py) gives its peak in every 0.1 s window after FROM_BYTE;
the median over the windows where the track sounds (above a quarter of the expected peak) is
printed beside the expected peak: "CHANNEL FREQ GOT WANT WINDOWS".

Expected peak: the track's level x volume 255 / 255 x the login-music bus (preference x 0.375
/ 255) x the pan-0 share of a stereo track, cos(pi / 4).
"""

import math
import os
import runpy
import struct
import sys
import types

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 44100
WINDOW = 4410


def standard_sounds():
    path = os.path.join(HERE, '..', '..', '..', 'tools', 'contentpack', 'standard', 'sounds.py')
    # The standard set's sound table, read from the packer's own script.
    return types.SimpleNamespace(**runpy.run_path(path))


def goertzel(samples, freq):
    w = 2 * math.pi * freq / RATE
    coeff = 2 * math.cos(w)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + coeff * s1 - s2, s1
    re = s1 - s2 * math.cos(w)
    im = s2 * math.sin(w)
    return 2 * math.hypot(re, im) / len(samples)


def main(argv):
    capture, start, preference = argv[1], int(argv[2]), int(argv[3])
    sounds = standard_sounds()
    channels, _, freqs, level, _ = sounds.TRACKS[sounds.LOGIN_TRACK]
    want = level * (255 / 255) * (preference * 0.375 / 255) * math.cos(math.pi / 4)
    with open(capture, 'rb') as f:
        f.seek(start - start % 4)
        data = f.read()
    count = len(data) // 4
    values = struct.unpack('<%dh' % (count * 2), data[:count * 4])
    for side in range(2):
        freq = freqs[side if side < channels else 0]
        side_values = [v / 32767.0 for v in values[side::2]]
        levels = [goertzel(side_values[k:k + WINDOW], freq) for k in range(0, count - WINDOW + 1, WINDOW)]
        sounding = sorted(x for x in levels if x > 0.25 * want)
        got = sounding[len(sounding) // 2] if sounding else 0.0
        print('%d %.2f %.6f %.6f %d' % (side, freq, got, want, len(sounding)))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
