#!/usr/bin/env python3
"""The expected output of a stream played alone, from oggdec's decode of the same stream.

    stream_model.py compare STREAM.ogg GAIN PAN PLAYED.s16

Decodes STREAM.ogg with oggdec (16-bit), mixes it as the mixer does for one channel (sample x
gain x the constant-power pan factor of each side; a mono stream feeds both sides), and compares
the played 16-bit interleaved output with it after aligning the first sound of both. Exits 0 when
every played sample over the decoded length is within 0.003 of full scale.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile

TOLERANCE = 0.003


def decode(path):
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, 'decoded.raw')
        subprocess.run(['oggdec', '-Q', '-R', '-b', '16', '-e', '0', '-s', '1', '-o', raw, path], check=True)
        info = subprocess.run(['ogginfo', path], check=True, capture_output=True, text=True).stdout
        channels = 2 if 'Channels: 2' in info else 1
        with open(raw, 'rb') as f:
            data = f.read()
    values = struct.unpack('<%dh' % (len(data) // 2), data)
    return channels, [values[c::channels] for c in range(channels)]


def expected_mix(channels, planes, gain, pan):
    angle = pan * math.pi / 4 + math.pi / 4
    factors = (gain * math.cos(angle), gain * math.sin(angle))
    return [[v / 32768.0 * factors[side] for v in planes[side if side < channels else 0]] for side in range(2)]


def first_sound(sides, threshold):
    for k in range(len(sides[0])):
        if abs(sides[0][k]) > threshold or abs(sides[1][k]) > threshold:
            return k
    return None


def main(argv):
    if len(argv) != 5 or argv[0] != 'compare':
        print(__doc__)
        return 2
    stream, gain, pan, played_path = argv[1], float(argv[2]), float(argv[3]), argv[4]
    channels, planes = decode(stream)
    want = expected_mix(channels, planes, gain, pan)
    with open(played_path, 'rb') as f:
        data = f.read()
    values = struct.unpack('<%dh' % (len(data) // 2), data)
    got = [[v / 32767.0 for v in values[0::2]], [v / 32767.0 for v in values[1::2]]]
    start_want = first_sound(want, 0.01)
    start_got = first_sound(got, 0.01)
    if start_want is None or start_got is None:
        print('no sound: expected from %s, played from %s' % (start_want, start_got))
        return 1
    # Align on the first sound, then settle the offset over the next frames.
    best = None
    for shift in range(-64, 65):
        offset = start_got - start_want + shift
        error = 0.0
        for k in range(start_want, start_want + 2048):
            j = k + offset
            if 0 <= j < len(got[0]):
                error += abs(got[0][j] - want[0][k]) + abs(got[1][j] - want[1][k])
            else:
                error += 1.0
        if best is None or error < best[0]:
            best = (error, offset)
    offset = best[1]
    count = len(want[0])
    worst, at = 0.0, 0
    for k in range(count):
        j = k + offset
        for side in range(2):
            g = got[side][j] if 0 <= j < len(got[0]) else 0.0
            d = abs(g - want[side][k])
            if d > worst:
                worst, at = d, k
    print('%d channel(s), %d frames, offset %d, worst %.5f at frame %d' % (channels, count, offset, worst, at))
    return 0 if worst <= TOLERANCE else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
