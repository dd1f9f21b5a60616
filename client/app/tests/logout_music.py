#!/usr/bin/env python3
"""The world's sounds of the logout case in a capture of the disk audio driver (16-bit stereo,
44100 Hz): the standard effect 2 looping and the standard track 701 played as a jingle
(tools/contentpack/standard/sounds.py gives their tones and levels).

    logout_music.py CAPTURE FROM_BYTE TO_BYTE

For each sound and channel, the tone's peak in every 0.1 s window from FROM_BYTE to TO_BYTE
(a Hann-windowed single-frequency transform, so that the login track's tones beside them do
not leak in) and the median over the windows, printed beside the peak the mix gives it at
volume 255: the sound's level x its bus's volume preference (the default 127) x 0.375 / 255 x
the pan-0 share of a stereo sound, cos(pi / 4). Lines "NAME CHANNEL FREQ GOT WANT".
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
DEFAULT_VOLUME_PREFERENCE = 127
EFFECT, JINGLE = 2, 701


def standard_sounds():
    path = os.path.join(HERE, '..', '..', '..', 'tools', 'contentpack', 'standard', 'sounds.py')
    return types.SimpleNamespace(**runpy.run_path(path))


def peak(samples, freq):
    """The amplitude of a steady sine at freq in the samples."""
    n = len(samples)
    w = 2 * math.pi * freq / RATE
    re = im = total = 0.0
    for k, x in enumerate(samples):
        hann = 0.5 - 0.5 * math.cos(2 * math.pi * k / (n - 1))
        re += x * hann * math.cos(w * k)
        im += x * hann * math.sin(w * k)
        total += hann
    return 2 * math.hypot(re, im) / total


def main(argv):
    capture, start, end = argv[1], int(argv[2]), int(argv[3])
    sounds = standard_sounds()
    with open(capture, 'rb') as f:
        f.seek(start - start % 4)
        data = f.read(max(0, end - start))
    count = len(data) // 4
    values = struct.unpack('<%dh' % (count * 2), data[:count * 4])
    channels = [[v / 32767.0 for v in values[side::2]] for side in range(2)]
    bus = DEFAULT_VOLUME_PREFERENCE * 0.375 / 255
    for name, (sound_channels, _, freqs, level) in (("effect", sounds.EFFECTS[EFFECT]),
                                                    ("jingle", sounds.TRACKS[JINGLE][:4])):
        want = level * bus * math.cos(math.pi / 4)
        for side in range(2):
            freq = freqs[side if side < sound_channels else 0]
            levels = sorted(peak(channels[side][k:k + WINDOW], freq) for k in range(0, count - WINDOW + 1, WINDOW))
            got = levels[len(levels) // 2] if levels else -1.0
            print('%s %d %.2f %.6f %.6f' % (name, side, freq, got, want))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
