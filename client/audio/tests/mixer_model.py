#!/usr/bin/env python3
"""Test sources and the expected 16-bit output of the hand-stepped mixer.

Writes OUTDIR/cases.txt, one raw file per source and one expected file per case. The model
follows the mixer's rules: per 1 ms step each playing channel adds its source into the master
ring (4096 frames) with rate conversion (equal rates, the 2x path, linear interpolation),
constant-power pan and the clamped bus chain; then the next free output buffer (1024 frames)
takes what the master holds (x 32767, truncated, clamped) and the test drains one buffer.
"""
import math
import os
import struct
import sys
from array import array

MASTER = 4096
STEP = 1024
RATE = 44100
QUARTER_PI = 0.7853982


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


FORMATS = {
    # name: (struct code, bytes, interleaved, encode(v) -> raw, normalise(raw) -> value)
    's8p': ('b', 1, False), 's8i': ('b', 1, True),
    'u8p': ('B', 1, False), 'u8i': ('B', 1, True),
    's16p': ('h', 2, False), 's16i': ('h', 2, True),
    'u16p': ('H', 2, False), 'u16i': ('H', 2, True),
    'f32p': ('f', 4, False), 'f32i': ('f', 4, True),
}
NORMALISE = {'b': f32(1 / 127), 'B': f32(1 / 255), 'h': f32(1 / 32767), 'H': f32(1 / 65535)}


def encode(code, v):
    if code == 'b':
        return max(-128, min(127, round(v * 127)))
    if code == 'B':
        return max(0, min(255, round((v * 0.5 + 0.5) * 255)))
    if code == 'h':
        return max(-32768, min(32767, round(v * 32767)))
    if code == 'H':
        return max(0, min(65535, round((v * 0.5 + 0.5) * 65535)))
    return v


class Source:
    def __init__(self, name, fmt, channels, rate, signal, frames):
        code, size, interleaved = FORMATS[fmt]
        self.name, self.fmt, self.channels, self.rate, self.frames = name, fmt, channels, rate, frames
        raw = [[encode(code, signal(c, k)) for k in range(frames)] for c in range(channels)]
        if code == 'f':
            raw = [[f32(v) for v in ch] for ch in raw]
        # What the mixer reads back: the normalised values.
        if code == 'f':
            self.values = raw
        else:
            scale = NORMALISE[code]
            self.values = [[f32(f32(float(v)) * scale) for v in ch] for ch in raw]
        if interleaved:
            self.data = b''.join(struct.pack('<' + code * channels, *[raw[c][k] for c in range(channels)])
                                 for k in range(frames))
        else:
            self.data = b''.join(struct.pack('<%d%s' % (frames, code), *raw[c]) for c in range(channels))


class Channel:
    def __init__(self, source, gain=1.0, volume=1.0, pan=0.0, loops=0, bus=6):
        self.source, self.gain, self.volume, self.pan, self.loops, self.bus = source, gain, volume, pan, loops, bus


def effective(buses, bus):
    if bus not in buses:
        return None
    volume, parent = buses[bus]
    above = effective(buses, parent) if parent in buses else 1.0
    return min(1.0, max(0.0, f32(volume * above)))


def run(channels, buses, steps):
    master = [array('f', [0.0] * MASTER) for _ in range(2)]
    m_write = m_read = m_filled = 0
    out = [[0] * (STEP * 2) for _ in range(3)]
    out_filled = [0, 0, 0]
    out_read = [0, 0, 0]
    wi = ri = 0
    produced_frames = []
    state = [dict(pos=0, loops=ch.loops, playing=True) for ch in channels]
    for _ in range(steps):
        mixed = 0
        for ch, st in zip(channels, state):
            if not st['playing']:
                continue
            src = ch.source
            if st['pos'] >= src.frames:
                st['pos'] = 0
                if st['loops'] == 0:
                    st['playing'] = False
                    continue
                if st['loops'] > 0:
                    st['loops'] -= 1
            eff = effective(buses, ch.bus)
            if eff is None:
                continue
            g = f32(f32(eff * ch.volume) * ch.gain)
            angle = f32(f32(ch.pan * QUARTER_PI) + QUARTER_PI)
            consumed = produced = 0
            for c in range(2):
                sc = c if c < src.channels else 0
                room = MASTER - m_filled
                avail = src.frames - st['pos']
                rate_d, rate_s = float(RATE), float(src.rate)
                if rate_d == rate_s:
                    ratio, n = 1.0, min(avail, room)
                else:
                    ratio = f32(rate_d / rate_s)
                    n = min(room, int(f32(avail * ratio)))
                consumed = produced = 0
                if room == 0 or avail == 0:
                    continue
                if ratio != 1.0 and n == 0:
                    consumed = avail
                    continue
                cg = f32(g * f32(math.cos(angle) if c == 0 else math.sin(angle)))
                x = src.values[sc]
                base = st['pos']
                dst = master[c]
                if ratio == 1.0:
                    for i in range(n):
                        dst[(m_write + i) % MASTER] += x[(base + i) % src.frames] * cg
                elif ratio == 2.0:
                    for i in range(n):
                        dst[(m_write + i) % MASTER] += x[(base + i // 2) % src.frames] * cg
                else:
                    step = f32(rate_s / rate_d)
                    positions = array('f', [i * step for i in range(n)])
                    for i in range(n):
                        p = positions[i]
                        a = math.floor(p)
                        b = math.ceil(p)
                        f = min(p - a, 1.0)
                        xa = x[(base + a) % src.frames]
                        xb = x[(base + b) % src.frames]
                        dst[(m_write + i) % MASTER] += f32(xa + f32(xb - xa) * f) * cg
                produced = n
                consumed = min(int(math.floor(n * rate_s / rate_d + 0.5)), avail)
            mixed = max(mixed, produced)
            st['pos'] += consumed
        m_write = (m_write + mixed) % MASTER
        m_filled += mixed
        # The next free output buffer takes what the master holds.
        if out_filled[wi] == 0:
            count = min(STEP, m_filled)
            buf = [0] * (STEP * 2)
            for c in range(2):
                for k in range(count):
                    s = f32(master[c][(m_read + k) % MASTER] * 32767.0)
                    s = max(-32768.0, min(32767.0, s))
                    buf[k * 2 + c] = int(s)
            for k in range(count):
                for c in range(2):
                    master[c][(m_read + k) % MASTER] = 0.0
            m_read = (m_read + count) % MASTER
            m_filled -= count
            out[wi] = buf
            out_filled[wi] = STEP
            out_read[wi] = 0
            wi = (wi + 1) % 3
        # The test drains one queue buffer.
        if out_filled[ri] > 0:
            n = out_filled[ri]
            produced_frames.extend(out[ri][out_read[ri] * 2:(out_read[ri] + n) * 2])
            out_filled[ri] = 0
            ri = (ri + 1) % 3
    return produced_frames


def sine(freq, rate, amplitude=0.8, phase=0.0):
    return lambda c, k: amplitude * math.sin(2 * math.pi * freq * k / rate + phase + c * 0.7)


def dc_step(c, k):
    return 0.5 if k < 600 else -0.25 - 0.1 * c


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    sources = {}

    def src(name, fmt, channels, rate, signal, frames):
        s = Source(name, fmt, channels, rate, signal, frames)
        with open(os.path.join(out_dir, name + '.raw'), 'wb') as f:
            f.write(s.data)
        sources[name] = s
        return s

    cases = []
    default_buses = {0: (1.0, None), 1: (1.0, 0), 6: (1.0, 1)}
    a440 = src('sine440', 'f32p', 1, RATE, sine(440, RATE), 3000)
    cases.append(('equal_rate_sine', 8, {}, [Channel(a440, gain=0.9)]))
    half = src('sine_half_rate', 'f32p', 2, 22050, sine(300, 22050), 1500)
    cases.append(('half_rate_2x_path', 8, {}, [Channel(half)]))
    r32 = src('sine_32000', 'f32p', 2, 32000, sine(523, 32000), 2500)
    cases.append(('from_32000_hz', 8, {}, [Channel(r32, gain=0.7)]))
    dc = src('dc_step', 'f32i', 2, RATE, dc_step, 1200)
    cases.append(('dc_step_interleaved', 6, {}, [Channel(dc)]))
    for fmt in FORMATS:
        for channels in (1, 2):
            s = src('fmt_%s_%d' % (fmt, channels), fmt, channels, RATE, sine(700 + 50 * channels, RATE, 0.6), 1500)
            cases.append(('format_%s_%dch' % (fmt, channels), 5, {}, [Channel(s, gain=0.8)]))
    for pan in (-1.0, 0.0, 1.0):
        cases.append(('pan_%+d' % int(pan), 6, {}, [Channel(a440, pan=pan)]))
    cases.append(('bus_half_under_half', 6, {20: (0.5, 5), 21: (0.5, 20)}, [Channel(a440, bus=21)]))
    cases.append(('bus_three_under_half', 6, {20: (0.5, 5), 22: (3.0, 20)}, [Channel(a440, bus=22)]))
    cases.append(('loops_2_three_plays', 14, {}, [Channel(a440, loops=2)]))
    cases.append(('bus_42_silent', 5, {}, [Channel(a440, bus=42), Channel(r32, gain=0.3)]))
    short = src('short_100', 'f32p', 1, RATE, sine(900, RATE), 100)
    longer = src('long_300', 'f32p', 1, RATE, sine(1300, RATE, 0.4), 300)
    cases.append(('channels_of_100_and_300', 4, {}, [Channel(short, loops=40), Channel(longer, loops=40)]))
    cases.append(('three_together', 8, {}, [Channel(a440, gain=0.5, pan=-0.5), Channel(r32, gain=0.4),
                                            Channel(half, gain=0.3, pan=0.7)]))

    with open(os.path.join(out_dir, 'cases.txt'), 'w') as f:
        for name, steps, extra, channels in cases:
            buses = dict(default_buses)
            buses[5] = (1.0, 0)
            buses.update(extra)
            f.write('case %s %d\n' % (name, steps))
            for bus, (volume, parent) in extra.items():
                f.write('bus %d %d %.9g\n' % (bus, parent, volume))
            for ch in channels:
                s = ch.source
                f.write('channel %s.raw %s %d %d %d %.9g %.9g %.9g %d %d\n' % (
                    s.name, s.fmt, s.channels, s.rate, s.frames, ch.gain, ch.volume, ch.pan, ch.loops, ch.bus))
            expected = run(channels, buses, steps)
            with open(os.path.join(out_dir, name + '.expect'), 'wb') as e:
                e.write(struct.pack('<%dh' % len(expected), *expected))
            f.write('expect %s.expect\nend\n' % name)


if __name__ == '__main__':
    main(sys.argv[1])
