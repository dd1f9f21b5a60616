#!/usr/bin/env python3
"""Reference poses of the animator's skeletal cross-fades, for the animator tests.

Plays the tests' scenarios through the animator's rules: requests taken per channel (the same
sequence refreshes the current slot, another moves it to the previous slot and restarts the
channel's change time), the secondary's start and stop (its last pose frozen when it stops),
then the skeletal rules: while the secondary plays, a 200 ms fade-in from the primary; with
the primary alone, a 300 ms fade-out from the secondary's source (its sequence, or the frozen
pose once its slot holds none); a primary that changes to another sequence of one skeleton
fades over 300 ms; fades only between sources of one skeleton (a source without skeleton never
matches). Fades ease by smoothstep w^2 (3 - 2w).

Sequences are one-bone ramps: bone 0 at x = offset + slope x tick over 100 ticks (101
samples), played in hold mode from the clock time they were written. Prints one line per
evaluation:

    SCENARIO/CLOCK_MS x

    animator_reference.py
"""
import math
import sys

TICK_NS = 20000000
MS = 1000000


def f32_tick(elapsed_ns):
    """Whole tick and fraction as the layer computes them (single precision)."""
    import struct
    def f32(v):
        return struct.unpack(">f", struct.pack(">f", v))[0]
    e = f32(f32(float(elapsed_ns)) * f32(5e-8))
    h = int(math.floor(e))
    return h, f32(e - h)


class Sequence:
    def __init__(self, skeleton, offset, slope):
        self.skeleton, self.offset, self.slope = skeleton, offset, slope

    def x_at(self, start, clock):
        length, samples = 100, 101
        h, t = f32_tick(max(clock, start) - start)
        if h >= length:
            h, t = length - 1, 1.0
        m = h + 1 if h + 1 < samples else h
        a, b = self.offset + self.slope * h, self.offset + self.slope * m
        return a + (b - a) * t


def smoothstep(w):
    return w * w * (3 - 2 * w)


class Animator:
    def __init__(self):
        self.requested = [None, None]  # (sequence, start) or None
        self.current = [None, None]
        self.previous = [None, None]
        self.active = [False, False]
        self.prev_active = [False, False]
        self.change = [0, 0]
        self.sec_start = self.sec_end = 0
        self.history = None  # (x, skeleton)
        self.captured = False
        self.held = (0.0, None)
        self.x = None

    def play(self, channel, sequence, clock):
        self.requested[channel] = (sequence, clock)
        self.active[channel] = True

    def clear(self, channel):
        self.active[channel] = False
        self.change[channel] = 0

    # A source: (skeleton or None, function of clock giving x).
    def channel_source(self, c, duration, clock):
        cur = self.current[c]
        cur_src = (cur[0].skeleton, lambda now, s=cur: s[0].x_at(s[1], now))
        prev = self.previous[c]
        if prev is not None and prev[0].skeleton == cur[0].skeleton and clock < self.change[c] + duration:
            prev_src = (prev[0].skeleton, lambda now, s=prev: s[0].x_at(s[1], now))
            return fade(prev_src, cur_src, self.change[c], duration)
        return cur_src

    def primary_source(self, clock):
        if self.current[0] is None:
            return None
        return self.channel_source(0, 300 * MS, clock)

    def secondary_source(self, clock):
        if self.current[1] is not None:
            return self.channel_source(1, 300 * MS, clock)
        held_x, held_skeleton = self.held
        return (held_skeleton, lambda now: held_x)

    def update(self, clock):
        for c in (0, 1):
            req, cur = self.requested[c], self.current[c]
            if (req and req[0]) is (cur and cur[0]):
                self.current[c] = req
            else:
                self.previous[c], self.current[c] = cur, req
                self.change[c] = clock
        if self.prev_active[1]:
            s = self.active[1]
            if not s and self.captured:
                self.sec_end = clock
                self.held = self.history
        elif self.active[1]:
            self.sec_start, s = clock, True
        else:
            s = False
        p = self.active[0]
        self.prev_active = [p, s]
        self.captured = False
        if not p and not s:
            return self.x
        if s:
            to = self.secondary_source(clock)
            if clock < self.sec_start + 200 * MS:
                frm = self.primary_source(clock)
                src = fade(frm, to, self.sec_start, 200 * MS) if frm and same(frm, to) else to
            else:
                src = to
        else:
            to = self.primary_source(clock)
            if clock < self.sec_end + 300 * MS:
                frm = self.secondary_source(clock)
                src = fade(frm, to, self.sec_end, 300 * MS) if same(frm, to) else to
            else:
                src = to
        self.x = src[1](clock)
        self.history, self.captured = (self.x, src[0]), True
        return self.x


def same(a, b):
    return a is not None and b is not None and a[0] is not None and a[0] == b[0]


def fade(frm, to, start, duration):
    def x(now):
        w = 1.0 if now >= start + duration else (now - start) / duration
        if w == 0:
            return frm[1](now)
        if w == 1:
            return to[1](now)
        a, b = frm[1](now), to[1](now)
        return a + (b - a) * smoothstep(w)
    return (frm[0] if frm[0] is not None else to[0], x)


def main():
    lines = []

    def run(name, steps):
        anim = Animator()
        for step in steps:
            kind, clock = step[0], step[1] * MS
            if kind == "play":
                anim.play(step[2], step[3], clock)
            elif kind == "clear":
                anim.clear(step[2])
            elif kind == "drop":  # the owner empties the channel's requested slot
                anim.requested[step[2]] = None
            else:
                lines.append(f"{name}/{step[1]} {anim.update(clock)!r}")

    a0, a10, b10 = Sequence(1, 0, 0), Sequence(1, 10, 0), Sequence(2, 10, 0)
    run("primary_fade", [("play", 1000, 0, a0), ("update", 1000), ("play", 2000, 0, a10)] +
        [("update", 2000 + ms) for ms in (0, 30, 75, 150, 225, 299, 300, 400)])
    run("primary_switch", [("play", 1000, 0, a0), ("update", 1000), ("play", 2000, 0, b10),
                           ("update", 2000), ("update", 2100)])
    ramp = Sequence(1, 0, 1)
    run("secondary", [("play", 1000, 0, a0), ("update", 1000), ("clear", 2000, 0), ("play", 2000, 1, ramp)] +
        [("update", 2000 + ms) for ms in (0, 50, 100, 150, 200, 500, 900)] +
        [("clear", 3000, 1), ("drop", 3000, 1), ("play", 3000, 0, a0)] +
        [("update", 3000 + ms) for ms in (0, 75, 150, 250, 300, 600)])
    run("first_300ms", [("play", 100, 0, Sequence(1, 3, 0)), ("update", 100)])
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 1:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main())
