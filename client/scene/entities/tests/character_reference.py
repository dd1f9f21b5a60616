"""Reference walks of characters, worked from the movement formulas in single precision: the
simple and the smooth step queue, the speed ramp on a 20 ms tick clock, the ground height under
the logical position (+5), and the facing turn (yaw of a rotation, the wrapped angle, the target
q(angle about +y) times the start, the normalised blend at t = step / count).

    character_reference.py OUT    writes the scenarios and, per tick, x y z and the facing yaw

Each scenario is a list of operations the test replays on a character on the 3 x 3-square
fixture (heights = slope x world x):
    scenario NAME SLOPE MOVER SIZE   a new character (MOVER simple or smooth)
    teleport LEVEL X Z               placed at once
    queue LEVEL X Z KIND             a queued step (KIND instant, crawl, walk, run)
    stalled N                        the mover's stalled count
    tick X Y Z YAW                   one tick and the position and facing after it
    tilt SLOPE X Z YAW W L PITCH ROLL M0 .. M15
                                     the tilt of a character standing at (X, Z) facing YAW with
                                     a footprint of W x L units and limits PITCH, ROLL (16384ths
                                     of a turn): the 16 values of the tilt transform, rows first
"""

import contextlib
import io
import math
import os
import struct
import sys

# The yaw of a rotation and the Hamilton product of the turn reference (which prints its cases
# when loaded).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "camera", "tests"))
with contextlib.redirect_stdout(io.StringIO()):
    from turn_reference import hamilton, yaw_of  # noqa: E402

INSTANT, CRAWL, WALK, RUN = -1, 0, 1, 2
KIND_NAMES = {INSTANT: "instant", CRAWL: "crawl", WALK: "walk", RUN: "run"}
PI = 3.1415927
TWO_PI = 6.2831855


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def approach(value, target, limit):
    if value < target:
        return min(f32(value + limit), target)
    if value > target:
        return max(f32(value - limit), target)
    return value


def move_angle(dx, dz):
    if dx == 0 and dz == 0:
        return 0.0
    a = f32(math.atan2(dx, dz))
    return f32(a - PI) if a > 0 else f32(a + PI)


# --- the turn -------------------------------------------------------------------------------

class Turn:
    def __init__(self):
        self.active = False
        self.current = (0.0, 0.0, 0.0, 1.0)
        self.start = (0.0, 0.0, 0.0, 1.0)
        self.target = (0.0, 0.0, 0.0, 1.0)
        self.count = 0.0
        self.step_index = 0
        self.rate = 0.0

    def start_to_yaw(self, rotation, rate, yaw):
        self.start = rotation
        self.rate = rate
        if rate > 0:
            angle = f32(yaw - f32(yaw_of(self.start)))
            while angle > PI:
                angle = f32(angle - TWO_PI)
            while angle <= -PI:
                angle = f32(angle + TWO_PI)
            half = angle / 2
            self.target = hamilton((0.0, math.sin(half), 0.0, math.cos(half)), self.start)
            self.count = f32(abs(angle / rate))
            self.step_index = 0
            self.active = True
        else:
            self.target = rotation
            self.rate = 0.0

    def step(self):
        if self.count <= self.step_index:
            self.active = False
            return self.target
        self.step_index += 1
        t = self.step_index / self.count
        if t > 1:
            self.current = self.target
            return self.current
        c = sum(a * b for a, b in zip(self.start, self.target))
        if abs(1 - c) < 0.000001:
            self.current = self.target
            return self.current
        s = tuple(-v for v in self.start) if c < 0 else self.start
        b = tuple((1 - t) * p + t * q for p, q in zip(s, self.target))
        n = math.sqrt(sum(v * v for v in b))
        self.current = tuple(v / n for v in b)
        return self.current


# --- the movers ------------------------------------------------------------------------------

class Mover:
    def __init__(self):
        self.steps = []   # [level, x, y, z, kind]
        self.stalled = 0

    def append(self, step):
        if len(self.steps) == 20:
            self.steps.pop(0)
        self.steps.append(list(step))

    def pop_front(self):
        return self.steps.pop(0)

    def clear(self):
        self.steps = []


class SimpleMover(Mover):
    def queue(self, frm, to, kind):
        self.append([to[0], to[1], to[2], to[3], kind])

    def step(self, cur, turn_state, size, now_ms):
        level, x, y, z = cur
        if not self.steps:
            return (0, x, y, z, INSTANT, 0.0)
        f = self.steps[0]
        if f[0] != level or abs(f[1] - x) > 1024 or abs(f[3] - z) >= 1025:
            last = self.steps[-1]
            return (2, last[1], last[2], last[3], last[4], 0.0)
        n = len(self.steps)
        t = 16.0 if n == 1 else (24.0 if n == 2 else 32.0)
        if n >= 2 and self.stalled > 0:
            t = 32.0
        if f[4] == CRAWL:
            t *= 0.5
        if f[4] == RUN:
            t *= 2
        nx = approach(x, f[1], t)
        nz = approach(z, f[3], t)
        kind = f[4]
        if nx == f[1] and nz == f[3]:
            self.pop_front()
        self.stalled = max(self.stalled - 1, 0)
        return (1, nx, y, nz, kind, move_angle(f32(nx - x), f32(nz - z)))


UNSET = [-1, -1.0, 0.0, -1.0, None]


class SmoothMover(Mover):
    def __init__(self):
        super().__init__()
        self.ramp = [0, 0.0, 0, 0.0]   # start ms, start speed, end ms, target speed
        self.progress = 0.0
        self.scale = 1.0
        self.seg = list(UNSET)
        self.offset = [0.0, 0.0]

    @staticmethod
    def valid(s):
        return s[0] <= 3 and s[1] >= 0 and s[3] >= 0 and s[4] is not None

    def reset_segment(self, frm):
        self.seg = [frm[0], frm[1], frm[2], frm[3], INSTANT]
        self.ramp[3] = 0.0
        self.progress = 0.0
        self.offset = [0.0, 0.0]
        queued = self.steps
        self.steps = []
        for s in queued:
            self.queue(frm, s, s[4])

    def queue(self, frm, to, kind):
        if not self.valid(self.seg):
            self.reset_segment(frm)
        if len(self.steps) == 1 and (to[1] != self.steps[0][1] or to[3] != self.steps[0][3]):
            self.seg = [frm[0], frm[1], frm[2], frm[3], kind]
            self.scale = f32(1 - self.progress)
            self.progress = 0.0
            self.offset = [0.0, 0.0]
        ref = self.steps[-1] if self.steps else self.seg
        if abs(to[1] - ref[1]) > 1024 or abs(to[3] - ref[3]) > 1024:
            self.append([to[0], to[1], to[2], to[3], kind])
            return
        x, z = ref[1], ref[3]
        first = not self.steps
        while first or x != to[1] or z != to[3]:
            first = False
            x = approach(x, to[1], 256.0)
            z = approach(z, to[3], 256.0)
            self.append([to[0], x, 0.0, z, kind])

    def pop_front(self):
        popped = self.steps.pop(0)
        self.seg = list(popped)
        self.progress = 0.0
        self.scale = 0.5 if len(self.steps) == 1 else 1.0
        self.offset = [0.0, 0.0]
        return popped

    def clear(self):
        self.steps = []
        self.seg = list(UNSET)
        self.offset = [0.0, 0.0]
        self.ramp = [0, 0.0, 0, 0.0]
        self.progress = 0.0
        self.scale = 1.0

    def speed_at(self, ms):
        s0, v0, s1, v1 = self.ramp
        if ms >= s1:
            return v1
        if ms <= s0:
            return v0
        return f32(v0 + (v1 - v0) * f32((ms - s0) / (s1 - s0)))

    def step(self, cur, turn_state, size, now_ms):
        level, x, y, z = cur
        idle = (0, x, y, z, INSTANT, 0.0)
        if not self.valid(self.seg):
            self.reset_segment([level, x, y, z])
        n = len(self.steps)
        if n == 0 or not self.valid(self.steps[0]) or (n >= 2 and not self.valid(self.steps[1])):
            self.ramp = [0, 0.0, 0, 0.0]
            return idle
        f = self.steps[0]
        if f[0] != level or abs(f[1] - x) > 1024 or abs(f[3] - z) > 1024:
            last = self.steps[-1]
            return (2, last[1], last[2], last[3], last[4], 0.0)
        if x == f[1] and z == f[3]:
            self.pop_front()
            return idle
        two = n >= 2
        sec = self.steps[1] if two else f
        k = sec[4]
        speed = self.speed_at(now_ms)
        if self.progress == 0 or speed == 0:
            c = n + (1 if k == CRAWL else 0)
            s = f32(1 + f32(0.1 * (c - 3)))
            if self.stalled > 0:
                s = f32(s * 2)
            s = min(s, 2.0)
            base = {WALK: 16.0, INSTANT: 16.0, RUN: 32.0, CRAWL: 8.0}.get(k)
            if base is not None:
                self.ramp[3] = f32(s * base)
            self.ramp[0], self.ramp[1], self.ramp[2] = now_ms, speed, now_ms + 200
        turn_state["factor"] = max(f32(2 - speed / 32), 0.8) if size < 2 else 1.0
        if speed == 0:
            return idle
        st = self.seg
        straight = two and f32(st[1] - f[1]) == f32(f[1] - sec[1]) and f32(st[3] - f[3]) == f32(f[3] - sec[3])
        cap = 0.5 if (not two or straight) else 1.0
        self.progress = min(f32(self.progress + f32(speed / 512)), cap)
        yv = min(max(f32(self.progress / self.scale), 0.0), 1.0)
        if not two:
            ox, oz = f32(yv * (f[1] - st[1])), f32(yv * (f[3] - st[3]))
        elif straight:
            ox, oz = f32(yv * (sec[1] - st[1])), f32(yv * (sec[3] - st[3]))
        else:
            a, b = f32(2 * yv * (1 - yv)), f32(yv * yv)
            ox = f32(a * (f[1] - st[1]) + b * (sec[1] - st[1]))
            oz = f32(a * (f[3] - st[3]) + b * (sec[3] - st[3]))
        angle = move_angle(f32(ox - self.offset[0]), f32(oz - self.offset[1]))
        self.offset = [ox, oz]
        result = (1, f32(st[1] + ox), st[2], f32(st[3] + oz), k, angle)
        reached = f32(self.progress / self.scale)
        if two and reached >= 0.5 and straight:
            self.pop_front()
        elif reached >= 1:
            self.pop_front()
            if self.steps:
                self.pop_front()
        self.stalled = max(self.stalled - 1, 0)
        return result


# --- the character ---------------------------------------------------------------------------

class Character:
    def __init__(self, slope, mover, size):
        self.slope = slope
        self.mover = SimpleMover() if mover == "simple" else SmoothMover()
        self.size = size
        self.level = 0
        self.pos = [0.0, 0.0, 0.0]
        self.rotation = (0.0, 0.0, 0.0, 1.0)
        self.turn = Turn()
        self.turn_state = {"factor": 1.0}
        self.face_angle = None
        self.now_ms = 0
        # Placed at the origin by an instant step.
        self.mover.queue([0, 0.0, 0.0, 0.0], [0, 0.0, 0.0, 0.0], INSTANT)

    def ground(self, x, z):
        return float(int(self.slope * float(int(x)))) + 5.0

    def set_position(self, x, z):
        self.pos = [x, self.ground(x, z), z]

    def queue(self, level, x, z, kind):
        self.mover.queue([self.level] + self.pos, [level, x, 0.0, z], kind)

    def teleport(self, level, x, z):
        self.mover.clear()
        self.mover.stalled = 0
        self.level = level
        self.pos = [x, self.ground(x, z), z]
        self.mover.queue([self.level] + self.pos, [level, x, 0.0, z], INSTANT)

    def tick(self):
        self.now_ms += 20
        code, x, y, z, kind, angle = self.mover.step([self.level] + self.pos, self.turn_state, self.size,
                                                     self.now_ms)
        if code == 2:
            last = self.mover.steps[-1]
            self.teleport(last[0], last[1], last[3])
        elif code == 1:
            self.face_angle = angle
            self.set_position(x, z)
        else:
            self.mover.stalled = 0
            self.set_position(self.pos[0], self.pos[2])
        # Facing: a face angle turns toward that yaw at the turn rate times the factor.
        rate = f32(f32(PI / 32) * self.turn_state["factor"])
        if self.face_angle is not None:
            self.turn.start_to_yaw(self.rotation, rate, self.face_angle)
            self.face_angle = None
        if self.turn.active:
            self.rotation = self.turn.step()
        return self.pos[0], self.pos[1], self.pos[2], yaw_of(self.rotation)


def tiles(x, z):
    return x * 512.0 + 256.0, z * 512.0 + 256.0


SCENARIOS = [
    # name, slope, mover, size, operations
    ("simple_speeds", 0.25, "simple", 1,
     [("teleport", 0, 1024.0, 1024.0), ("tick", 1),
      ("queue", 0, 1536.0, 1024.0, WALK), ("tick", 3),
      ("queue", 0, 2048.0, 1024.0, WALK), ("queue", 0, 2560.0, 1024.0, WALK),
      ("queue", 0, 3072.0, 1024.0, WALK), ("tick", 40),
      ("queue", 0, 3072.0, 1536.0, CRAWL), ("tick", 10),
      ("queue", 0, 3584.0, 1536.0, RUN), ("tick", 20)]),
    ("simple_stalled", 0.0, "simple", 1,
     [("teleport", 0, 1024.0, 1024.0), ("tick", 1),
      ("queue", 0, 1536.0, 1024.0, WALK), ("queue", 0, 2048.0, 1024.0, WALK),
      ("stalled", 3), ("tick", 30)]),
    ("smooth_straight", 0.25, "smooth", 1,
     [("teleport", 0) + tiles(2, 2), ("tick", 1)] +
     [("queue", 0) + tiles(3 + i, 2) + (WALK,) for i in range(4)] + [("tick", 80)]),
    ("smooth_corner", 0.25, "smooth", 1,
     [("teleport", 0) + tiles(2, 2), ("tick", 1)] +
     [("queue", 0) + tiles(3 + i, 2) + (WALK,) for i in range(3)] +
     [("queue", 0) + tiles(5, 3 + i) + (WALK,) for i in range(3)] + [("tick", 90)]),
    ("smooth_mixed", 0.0, "smooth", 1,
     [("teleport", 0) + tiles(2, 2), ("tick", 1),
      ("queue", 0) + tiles(3, 2) + (WALK,), ("queue", 0) + tiles(4, 2) + (WALK,), ("tick", 6),
      ("queue", 0) + tiles(5, 3) + (RUN,), ("queue", 0) + tiles(6, 4) + (RUN,),
      ("queue", 0) + tiles(6, 5) + (RUN,), ("tick", 30),
      ("queue", 0) + tiles(5, 5) + (CRAWL,), ("queue", 0) + tiles(4, 5) + (CRAWL,), ("tick", 70)]),
    ("smooth_size_two", 0.25, "smooth", 2,
     [("teleport", 0, 2048.0, 2048.0), ("tick", 1),
      ("queue", 0, 2560.0, 2048.0, WALK), ("queue", 0, 3072.0, 2048.0, WALK),
      ("queue", 0, 3072.0, 2560.0, WALK), ("tick", 60)]),
    ("smooth_stalled", 0.0, "smooth", 1,
     [("teleport", 0) + tiles(2, 2), ("tick", 1)] +
     [("queue", 0) + tiles(2, 3 + i) + (WALK,) for i in range(5)] + [("stalled", 6), ("tick", 60)]),
]


# --- the ground tilt ------------------------------------------------------------------------

TURN_UNIT = 0.0003834952


def limit_tilt(angle, limit):
    if limit < 0:
        limit = 16384 - ((-limit) % 16384)
    bound = limit * TURN_UNIT
    if angle > PI:
        return max(angle, TWO_PI - bound)
    return min(angle, bound)


def rows_of(q):
    # Row-vector rotation (p' = p R) of a unit quaternion.
    x, y, z, w = q
    return [[1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0],
            [2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0],
            [2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0],
            [0, 0, 0, 1]]


def mat_mul(a, b):
    return [[sum(a[r][k] * b[k][c] for k in range(4)) for c in range(4)] for r in range(4)]


def tilt(slope, px, pz, yaw, w, l, max_pitch, max_roll):
    c, s = math.cos(yaw), math.sin(yaw)

    def height(x, z):
        wx, wz = f32(px + f32(x * c + z * s)), f32(pz + f32(-x * s + z * c))
        return float(int(slope * float(int(wx))))

    hw, hl = w / 2, l / 2
    front_left, front_right = height(-hw, hl), height(hw, hl)
    back_left, back_right = height(-hw, -hl), height(hw, -hl)
    m = [[1.0 if r == k else 0.0 for k in range(4)] for r in range(4)]
    if l != 0:
        pitch = math.fmod(math.atan2(max(front_left, front_right) - max(back_left, back_right), l), TWO_PI)
        if pitch != 0:
            pitch = limit_tilt(pitch + TWO_PI if pitch < 0 else pitch, max_pitch)
            m = mat_mul(m, rows_of((math.sin(pitch / 2), 0.0, 0.0, math.cos(pitch / 2))))
    if w != 0:
        roll = math.fmod(math.atan2(max(front_right, back_right) - max(front_left, back_left), w), TWO_PI)
        if roll != 0:
            roll = limit_tilt(roll + TWO_PI if roll < 0 else roll, max_roll)
            m = mat_mul(m, rows_of((0.0, 0.0, math.sin(-roll / 2), math.cos(-roll / 2))))
    return [v for row in m for v in row]


TILTS = [
    # slope, x, z, yaw, width, length, max pitch, max roll
    (0.25, 1280.0, 1280.0, PI / 2, 0, 512, 4096, 4096),      # uphill along +x, unlimited
    (0.25, 1280.0, 1280.0, PI / 2, 0, 512, 300, 4096),       # limited to 300 / 16384 of a turn
    (0.25, 1280.0, 1280.0, -PI / 2, 0, 512, 300, 4096),      # downhill: raised to 2 pi - limit
    (0.25, 1280.0, 1280.0, 0.0, 400, 0, 4096, 500),          # roll only
    (0.25, 2304.0, 1792.0, 0.7, 384, 640, 4096, 4096),       # both, turned
    (0.5, 2304.0, 1792.0, 2.5, 384, 640, -16100, -16300),    # negative limits from the top
    (0.0, 2304.0, 1792.0, 1.0, 384, 640, 100, 100),          # flat ground: identity
]


def main(out_path):
    lines = []
    for name, slope, mover, size, ops in SCENARIOS:
        c = Character(slope, mover, size)
        lines.append("scenario %s %r %s %d" % (name, slope, mover, size))
        for op in ops:
            if op[0] == "teleport":
                c.teleport(op[1], op[2], op[3])
                lines.append("teleport %d %r %r" % (op[1], op[2], op[3]))
            elif op[0] == "queue":
                c.queue(op[1], op[2], op[3], op[4])
                lines.append("queue %d %r %r %s" % (op[1], op[2], op[3], KIND_NAMES[op[4]]))
            elif op[0] == "stalled":
                c.mover.stalled = op[1]
                lines.append("stalled %d" % op[1])
            elif op[0] == "tick":
                for _ in range(op[1]):
                    x, y, z, yaw = c.tick()
                    lines.append("tick %.6f %.6f %.6f %.9f" % (x, y, z, yaw))
    for slope, x, z, yaw, w, l, mp, mr in TILTS:
        values = tilt(slope, x, z, yaw, w, l, mp, mr)
        lines.append("tilt %r %r %r %r %d %d %d %d " % (slope, x, z, yaw, w, l, mp, mr) +
                     " ".join("%.9f" % v for v in values))
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
