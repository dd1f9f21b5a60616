#!/usr/bin/env python3
"""Reference sequence player for the sequence player test.

Written from the player's rules (20 ms ticks, all tick arithmetic modulo 2^32, the shared 30-bit
game random generator). Makes seeded random cases, plays each for 300 ticks and prints one line
per case:

    CASE <inputs...> DIGEST <FNV-style 64-bit hash of the state after every tick>

The inputs, in order: lcg seed, skeletal (0/1), first keyframe, last keyframe, frame count,
the durations, loop-back, mode, loop limit, delay, wrap, random start, start tick, start clock,
start operation (0 Play, 1 PlayFromTick) and its four arguments, step seed.

The state hashed after each tick: frame, next frame, loop count, finished, start time,
frame start tick, delay ticks, elapsed ticks (each as an unsigned 64-bit value, mixed in whole: h = (h xor v) x 0x100000001B3).

    sequence_player_reference.py [COUNT] [--trace INDEX]
"""
import random
import sys

M32 = 0xFFFFFFFF
M64 = 0xFFFFFFFFFFFFFFFF
TICK = 20000000
LCG_MUL = 31415821


def s32(v):
    v &= M32
    return v - (1 << 32) if v & 0x80000000 else v


def f32(v):
    import struct
    return struct.unpack("<f", struct.pack("<f", float(v)))[0]


class Env:
    def __init__(self, seed, clock):
        self.lcg = seed
        self.clock = clock

    def draw(self):
        self.lcg = (self.lcg * LCG_MUL + 1) % (1 << 30)
        return self.lcg >> 15


class Seq:
    def __init__(self, skeletal, first, last, durations):
        self.skeletal = skeletal
        self.first, self.last = first, last
        self.durations = durations
        self.count = len(durations)
        self.total = sum(durations) & M32

    def length(self):
        return (self.last - self.first) & M32 if self.skeletal else self.count

    def dur(self, i):
        return self.durations[i] if 0 <= i < len(self.durations) else 0


class Player:
    def __init__(self, env, seq):
        self.env, self.q = env, seq
        self.mode = self.lb = self.loops = self.limit = self.delay = self.total = 0
        self.wrap = self.finished = self.rnd = False
        self.fst = self.last = self.frame = self.next = self.start = 0

    def dsum(self, a, b):
        return sum(self.q.dur(i) for i in range(a, min(b, len(self.q.durations)))) & M32

    def next_after(self, frame):
        count = self.q.count
        n = (frame + 1) & M32
        if n >= count:
            if self.lb != -1:
                n = (frame + 1 - self.lb) & M32
            else:
                n = 0 if self.wrap else (frame + 2) & M32
        return frame if n >= count else n

    def pass_end(self, frame):
        """Returns (frame, finished) after moving past the last frame."""
        count = self.q.count
        looped = False
        if self.lb != -1 and self.mode != 2:
            frame = (frame - self.lb) & M32
            if self.mode == 0:
                self.loops = (self.loops + 1) & M32
            looped = True
        if frame >= count or self.loops >= self.limit:
            return frame, True
        # a loop section that takes no ticks finishes playback
        return frame, looped and self.dsum(count - self.lb, count) == 0

    def init(self, mode, delay, tick, rnd, lb, limit, wrap):
        self.mode, self.lb, self.wrap, self.limit, self.delay = mode, lb, wrap, limit, delay
        self.loops, self.finished = 0, False
        self.total = self.q.total
        self.fst = self.last = tick
        self.frame, self.next = 0, 1
        self.rnd = rnd
        clock = self.env.clock
        self.start = clock
        L = self.q.length()
        if rnd:
            u1 = self.env.draw()
            f = 0 if L == 0 else s32((L - 1) * u1) >> 15
            self.frame = f & M32
            total = self.dsum(0, self.frame)
            if not self.q.skeletal:
                u2 = self.env.draw()
                extra = s32(u2 * self.q.dur(self.frame)) >> 15
                self.fst = s32(tick + extra)
                total = (total + extra) & M32
            self.start = (clock - s32(total) * TICK) & M64
        self.next = self.frame if self.frame + 1 >= L else self.frame + 1

    def play(self, tick, delay):
        L = self.q.length()
        if self.rnd:
            self.rnd = False
            if L > 0 and self.frame == L:
                self.frame = L - 1
        else:
            self.frame = 0
            self.next = 1 if L > 1 else 0
            self.fst = self.last = tick
            self.start = (delay * TICK + self.env.clock) & M64
        self.loops, self.finished, self.delay = 0, False, delay

    def play_from(self, now, elapsed, loops, delay):
        self.loops, self.finished, self.frame = loops, False, 0
        m = max(elapsed, delay)
        self.delay = m - elapsed
        e = m - delay
        D = self.delay * TICK
        clock = self.env.clock
        lb = self.lb
        if self.q.skeletal:
            L = self.q.length()
            self.frame = e
            if lb == -1:
                s = self.total
            else:
                s = (L - lb) & M32
                if s32(e) >= s32(s) and self.mode != 2:
                    into = s32(e) - s32(s)
                    self.frame = (s + into % lb) & M32
                    if self.mode == 0:
                        self.loops = (self.loops + into // lb) & M32
            if self.loops >= self.limit or self.frame >= L:
                self.finished = True
            self.fst = self.last = now
            x = e
            if not (e <= self.total or self.mode == 2):
                p = lb if lb != -1 else self.total
                if p == 0:
                    x = s
                else:
                    q, r = ((e - s) & M32) // p, ((e - s) & M32) % p
                    x = (s + r) & M32
                    if self.mode == 0 and q > self.limit:
                        x = self.total
            self.start = (clock + D - x * TICK) & M64
            return
        count = self.q.count
        rem, passed, frame = e, 0, 0
        while frame < len(self.q.durations):
            d = self.q.dur(frame)
            if rem <= d:
                break
            rem -= d
            passed += d
            frame += 1
            self.frame = frame
            if frame >= count:
                frame, fin = self.pass_end(frame)
                self.frame = frame
                if fin:
                    self.finished = True
                    break
        self.next = self.next_after(self.frame)
        self.start = (clock + D - passed * TICK) & M64
        self.fst = self.last = s32(now - rem)

    def advance(self, tick):
        if tick == self.last or self.finished:
            return
        d = (tick - self.fst) & M32
        self.last = tick
        if self.delay != 0:
            if self.delay >= d:
                self.delay -= d
                self.fst = tick
                return
            d -= self.delay
            self.delay = 0
        count, lb = self.q.count, self.lb
        if self.q.skeletal:
            if d == 0:
                return
            last = f32(self.q.last)
            frame = self.frame
            for _ in range(d):
                frame = (frame + 1) & M32
                if f32(frame) >= last:
                    if lb == -1 or self.mode == 2:
                        self.frame, self.finished = frame, True
                        return
                    frame = (frame - lb) & M32
                    if self.mode == 0:
                        self.loops = (self.loops + 1) & M32
                self.fst = tick
            self.frame = frame
            return
        if d >= 101 and 0 < lb <= count:
            s = count - lb
            in_frame = False
            while self.frame < s:
                if d <= self.q.dur(self.frame):
                    in_frame = True
                    break
                d -= self.q.dur(self.frame)
                self.frame += 1
            if not in_frame:
                P = self.dsum(s, count)
                if P != 0:
                    if self.mode == 0:
                        self.loops = (self.loops + d // P) & M32
                    d %= P
            self.next = self.next_after(self.frame)
        while d > self.q.dur(self.frame):
            left = self.frame
            self.frame = (self.frame + 1) & M32
            if self.frame >= count:
                self.frame, fin = self.pass_end(self.frame)
                if fin:
                    self.finished = True
                    return
            d -= self.q.dur(left)
            self.next = self.next_after(self.frame)
        self.fst = s32(tick - d)

    def elapsed(self):
        if self.q.skeletal:
            return self.frame
        return (self.dsum(0, self.frame) + ((self.last - self.fst) & M32)) & M32


def step(x):
    return (x * 1664525 + 1013904223) & M32


def fnv(h, v):
    return ((h ^ v) * 0x100000001B3) & M64


def make_case(rng):
    skeletal = rng.random() < 0.25
    if skeletal:
        first = rng.randint(0, 5)
        L = rng.randint(0, 12)
        last, durations = first + L, [1] * L
        n = L
    else:
        first = last = 0
        n = rng.randint(1, 12)
        durations = [rng.randint(0, 9) for _ in range(n)]
    lb = -1 if n == 0 or rng.random() < 0.3 else rng.randint(1, n)
    case = dict(seed=rng.randrange(1 << 30), skeletal=int(skeletal), first=first, last=last, durations=durations,
                lb=lb, mode=rng.choice([0, 1, 2]), limit=rng.randint(0, 4), delay=rng.choice([0, 0, 1, 3, 7]),
                wrap=rng.randint(0, 1), rnd=int(rng.random() < 0.3),
                tick=rng.choice([0, 100, rng.randint(-2 ** 31, 2 ** 31 - 1), 2 ** 31 - 150]),
                clock=rng.randrange(1 << 40))
    if rng.random() < 0.7:
        case["op"] = [0, 0, rng.choice([0, 0, 2, 5]), 0, 0]
    else:
        case["op"] = [1, rng.randint(0, 250), rng.randint(0, 3), rng.choice([0, 0, 2, 5]), 0]
    case["steps"] = rng.randrange(1 << 32)
    return case


def run(case, trace=False):
    env = Env(case["seed"], case["clock"])
    p = Player(env, Seq(case["skeletal"], case["first"], case["last"], case["durations"]))
    tick = case["tick"]
    p.init(case["mode"], case["delay"], tick, bool(case["rnd"]), case["lb"], case["limit"], bool(case["wrap"]))
    op = case["op"]
    if op[0] == 0:
        p.play(tick, op[2])
    else:
        p.play_from(tick, op[1], op[2], op[3])
    x, h = case["steps"], 0xCBF29CE484222325
    for i in range(300):
        x = step(x)
        r = x >> 24
        if r < 200:
            dt = 1
        elif r < 215:
            dt = 0
        elif r < 245:
            dt = 2 + r % 10
        else:
            dt = 101 + ((x >> 8) & 0xFF)
        tick = s32(tick + dt)
        env.clock = (env.clock + dt * TICK + ((x >> 4) & 0xFFFFF)) & M64
        if p.finished and ((x >> 16) & 7) == 0:
            p.play(tick, 0)
        p.advance(tick)
        state = [p.frame, p.next, p.loops, int(p.finished), p.start, p.fst & M32, p.delay, p.elapsed()]
        if trace:
            print(i, tick, *state)
        for v in state:
            h = fnv(h, v & M64)
    return h


def line(case, digest):
    fields = [case["seed"], case["skeletal"], case["first"], case["last"], len(case["durations"])]
    fields += case["durations"]
    fields += [case["lb"], case["mode"], case["limit"], case["delay"], case["wrap"], case["rnd"], case["tick"],
               case["clock"]] + case["op"] + [case["steps"]]
    return "CASE " + " ".join(str(v) for v in fields) + " DIGEST %d" % digest


def main(argv):
    count = int(argv[0]) if argv and not argv[0].startswith("--") else 10000
    trace = int(argv[argv.index("--trace") + 1]) if "--trace" in argv else -1
    rng = random.Random(20261227)
    for i in range(count):
        case = make_case(rng)
        if i == trace:
            run(case, True)
            return 0
        print(line(case, run(case)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
