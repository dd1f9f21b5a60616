"""Reference values of the game cameras, worked from the camera's formulas in double precision
(float32 where the formulas say single precision), for the camera tests.

    camera_reference.py rotation PITCH YAW ROLL     quaternion x y z w (16384ths of a turn)
    camera_reference.py viewport MIN MAX WIDE NARROW MINH MAXH HEIGHT WIDTH
                                                    vertical and horizontal fov, width, height
    camera_reference.py handover DURATION ELAPSED   the hand-over fraction k
    camera_reference.py avoid HEIGHT DISTANCE       ground probes of an eye over flat ground
    camera_reference.py follow                      the headless follow run, one line a frame

The follow run and the ground probes use the same height field as the test fixture: squares
10 to 12 in x and z, a ridge along x = RIDGE_X, level heights 960 apart, and one bridge tile.
"""

import math
import struct
import sys

# ---- numbers ----


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


TWO_PI = 6.283185307


def angle_units_to_radians(units):
    v = units
    if v < 0:
        r = (-v) % 16384
        v = 0 if r == 0 else 16384 - r
    else:
        v %= 16384
    radians = f32(f32(float(v)) * f32(0.0003834952))
    if v > 8192:
        radians = f32(radians - f32(6.2831855))
    return radians


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def scale(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def length(a):
    return math.sqrt(dot(a, a))


def normalise(a):
    n = length(a)
    return a if n == 0.0 else scale(a, 1.0 / n)


def qmul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz)


def qnormalise(q):
    n = math.sqrt(sum(c * c for c in q))
    return q if n == 0.0 else tuple(c / n for c in q)


def rotate(v, q):
    """v + 2w(u x v) + 2u x (u x v)."""
    u = q[:3]
    uv = cross(u, v)
    return add(add(v, scale(uv, 2.0 * q[3])), scale(cross(u, uv), 2.0))


def axis_angle(axis, phi):
    s = math.sin(phi / 2.0)
    return (axis[0] * s, axis[1] * s, axis[2] * s, math.cos(phi / 2.0))


X, Y, Z = (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0)
IDENTITY = (0.0, 0.0, 0.0, 1.0)


def rotation_from_angles(pitch, yaw, roll):
    p, y, r = (angle_units_to_radians(a) for a in (pitch, yaw, roll))
    q = (0.0, math.sin(y / 2.0), 0.0, math.cos(y / 2.0))
    # a positive pitch tilts the turned Z axis up
    q = qmul(axis_angle(rotate(X, q), -p), q)
    if roll != 0:
        q = qmul(axis_angle(rotate(Z, q), r), q)
    return q


def pitch_radians(f):
    a = math.acos(max(-1.0, min(1.0, f[1])))
    pitch = 1.570796327 - a
    if pitch < 0.0:
        pitch = 7.853981634 - a
    return math.fmod(pitch, TWO_PI)


def to_2048ths(radians):
    return (int(radians * 2607.5945876921437) % 16384) >> 3


def look_at_matrix(eye, target, up):
    f = normalise(sub(target, eye))
    r = normalise(cross(up, f))
    u = normalise(cross(f, r))
    rows = [r[0], u[0], f[0], 0.0, r[1], u[1], f[1], 0.0, r[2], u[2], f[2], 0.0,
            -dot(r, eye), -dot(u, eye), -dot(f, eye), 1.0]
    return [f32(v) for v in rows]


# ---- viewport ----


def viewport(min_fov, max_fov, wide, narrow, min_h, max_h, height, width):
    t = max(0, min(100, height - 334))
    v = f32(f32(min_fov) + f32(f32(f32(f32(max_fov) - f32(min_fov)) * f32(t)) * f32(0.01)))
    h = f32(f32(v * width) / height)
    vw, vh = width, height
    if wide != -1:
        if h < min_h:
            h = min_h
            v = f32(f32(min_h * height) / width)
            if abs(v - narrow) > 2:
                v = narrow
                vh = min(height, int(f32(f32(narrow * width) / min_h)) & ~1)
        if h > max_h:
            h = max_h
            v = f32(f32(height * max_h) / width)
            if abs(v - wide) > 2:
                v = wide
                vw = min(width, int(f32(f32(height * max_h) / wide)) & ~1)
    return v, h, vw, vh


# ---- the height field of the fixture ----

SQUARE_FIRST, SQUARE_LAST = 10, 12
RIDGE_X = 376832
BRIDGE = (11, 11, 32, 32)  # square x, z and tile x, z of the bridge tile (flag 2 on level 1)


def tile_flags(level, x, z):
    """The flag byte of the tile under integer (x, z); -1 outside the grid."""
    sx, sz = x >> 15, z >> 15
    if not (SQUARE_FIRST <= sx <= SQUARE_LAST and SQUARE_FIRST <= sz <= SQUARE_LAST):
        return -1
    if level == 1 and (sx, sz, (x >> 9) & 63, (z >> 9) & 63) == BRIDGE:
        return 2
    return 0


def ground_height(level, x, z, flat):
    """None where no square is loaded."""
    if tile_flags(0, x, z) < 0:
        return None
    if flat:
        return 960 * level
    return 960 * level + 6000 - min(6000, abs(x - RIDGE_X))


def bridge_at(point):
    flags = tile_flags(1, int(point[0]), int(point[2]))
    return flags >= 0 and (flags & 2) != 0


# ---- controllers and the orbit camera ----


class Timed:
    def __init__(self, value):
        self.start_time, self.start, self.end_time, self.target = 0, value, 0, value

    def value_at(self, now, round_t=False):
        if self.end_time == 0 or now >= self.end_time:
            return self.target
        if now < self.start_time:
            return self.start
        t = (now - self.start_time) / (self.end_time - self.start_time)
        if round_t:
            t = f32(t)
        return tuple(s + (g - s) * t for s, g in zip(self.start, self.target))

    def set_target(self, value, duration, now, round_t=False):
        if duration > 0:
            self.start = self.value_at(now, round_t)
            self.start_time, self.target, self.end_time = now, value, now + duration
        else:
            self.target, self.end_time = value, 0


class Target:
    def __init__(self):
        self.position = (0.0, 0.0, 0.0)
        self.level = 0

    def render_level(self):
        return self.level + (1 if bridge_at(self.position) else 0)


class LookAt:
    def __init__(self, target, offset):
        self.target = target
        self.offset = offset
        self.current = (0.0, 0.0, 0.0)
        self.anchor = (0.0, 0.0, 0.0)
        self.velocity = (0.0, 0.0, 0.0)

    def track(self):
        self.anchor = self.target.position

    def look_at_point(self):
        return add(self.offset, self.current)

    def target_point(self):
        return add(self.offset, self.anchor)


class Position:
    def __init__(self, target, offset, rotation, now):
        self.target = target
        self.offset = Timed((0.0, 0.0, 0.0))
        self.rotation = Timed(IDENTITY)
        self.duration = 100
        self.snap = False
        self.base = (0.0, 0.0, 0.0)
        self.anchor = (0.0, 0.0, 0.0)
        self.velocity = (0.0, 0.0, 0.0)
        self.current_rotation = IDENTITY
        self.level = -1
        self.offset.set_target(offset, self.duration, now)
        self.rotation.set_target(rotation, self.duration, now, True)

    def track(self):
        # Blend 1.0: the current rotation takes the target rotation.
        self.snap = True
        self.current_rotation = self.rotation.target
        self.anchor = self.target.position

    def eye(self, now):
        offset = self.offset.target if self.snap else self.offset.value_at(now)
        return add(self.base, rotate(offset, self.current_rotation))

    def target_point(self):
        return add(self.anchor, rotate(self.offset.target, self.rotation.target))

    def set_rotation(self, q, now):
        self.rotation.set_target(q, self.duration, now, True)

    def pitch(self):
        units = (int(pitch_radians(rotate(Z, self.current_rotation)) * 2607.5945876921437) % 16384) & ~7
        return angle_units_to_radians(units)


def axis_step(v, a, max_speed, delta, dt):
    out = []
    for vi, ai, mi, di in zip(v, a, max_speed, delta):
        # A zero acceleration gives an infinite stopping distance (none at rest), as in IEEE.
        stop = vi * vi / (2 * ai) if ai != 0 else (math.inf if vi != 0 else math.nan)
        if stop > abs(di):
            if di >= 0:
                vi = max(vi - ai * dt, 0.0)
            else:
                vi = min(vi + ai * dt, 0.0)
        elif abs(vi) < mi:
            if di >= 0:
                vi = min(vi + ai * dt, mi)
            else:
                vi = max(vi - ai * dt, -mi)
        out.append(vi)
    return tuple(out)


class Settings:
    def __init__(self):
        self.mode = 1
        self.acceleration = (math.inf, 0.0, 0.0)
        self.max_speed = (0.0, 0.0, 0.0)
        self.spring = (0.0, 0.0, 0.0)
        self.spring_factor = 0.0
        self.max_follow = 5120
        self.snap = 10
        self.spring_snap = 1
        self.reference = 0
        self.accel_scale = 1.0


def smooth(s, current, target, velocity, dt):
    """The channel's new (current, velocity); the frame rotation is the identity here."""
    if current == target:
        return current, velocity
    delta = sub(target, current)
    dist = length(delta)
    bounded = s.max_follow > 0
    if s.mode == 0:
        if s.acceleration[0] == math.inf or (bounded and dist > s.max_follow):
            return target, (0.0, 0.0, 0.0)
        v = axis_step(velocity, s.acceleration, s.max_speed, delta, dt)
        velocity = add(velocity, scale(sub(v, velocity), 0.8))
        if dist < s.snap and length(velocity) < s.snap:
            return target, (0.0, 0.0, 0.0)
        return add(current, scale(velocity, dt)), velocity
    if s.mode == 1:
        if s.acceleration[0] == math.inf or dist < s.snap or (bounded and dist > s.max_follow):
            return target, (0.0, 0.0, 0.0)
        a = s.acceleration
        if s.reference > 0:
            a = scale(a, dist / s.reference * s.accel_scale)
        v = axis_step(velocity, a, s.max_speed, delta, dt)
        velocity = add(velocity, scale(sub(v, velocity), 0.8))
        return add(current, scale(velocity, dt)), velocity
    if s.mode == 2:
        k = s.spring
        if k[0] == math.inf or dist < s.spring_snap or (bounded and dist > s.max_follow):
            return target, (0.0, 0.0, 0.0)
        u = add(velocity, scale((delta[0] * k[0], delta[1] * k[1], delta[2] * k[2]), 50.0 * dt * dt))
        if s.spring_factor > 1:
            d = 1 + (50.0 * dt * math.sqrt(s.spring_factor - 1)) ** 2
            u = (u[0] / d, u[1] / d, u[2] / d)
        step = scale(u, dt)
        if length(step) > dist:
            return target, (0.0, 0.0, 0.0)
        return add(current, step), u
    return current, velocity


class Ground:
    def __init__(self, flat=False):
        self.flat = flat
        self.queries = []

    def height(self, level, x, z):
        self.queries.append((level, x, z))
        return ground_height(level, x, z, self.flat)


class Orbit:
    """The orbit camera after AttachToTarget, in follow mode."""

    def __init__(self, target, now):
        self.mode = 1
        self.settings = Settings()
        self.look_at = LookAt(target, (0.0, 400.0, 0.0))
        self.position = Position(target, (0.0, 400.0, -4500.0), rotation_from_angles(1024, 8192, 0), now)
        self.eye_offset = (0.0, 400.0, -4500.0)
        self.zoom_min, self.zoom_max = 256, 320
        self.yaw_speed = self.pitch_speed = 0.0
        self.yaw_key = self.pitch_key = False
        self.transition = False
        self.look_from = self.position_from = (0.0, 0.0, 0.0)
        self.transition_start = 0
        self.transition_ms = 2000
        self.avoid = True
        self.pitch_limited = True

    # keyboard
    def yaw_step(self, step):
        if self.mode in (1, 4) and not self.yaw_key:
            self.yaw_speed = self.yaw_speed * 0.5 + step
            self.yaw_key = True

    def pitch_step(self, step):
        if self.mode in (1, 4) and not self.pitch_key:
            self.pitch_speed = self.pitch_speed * 0.5 + step
            self.pitch_key = True

    def start_transition(self, position_from, look_from, now, duration):
        self.position_from, self.look_from = position_from, look_from
        self.transition_start = now
        self.transition_ms = 2000 if duration == -1 else duration
        self.transition = True

    def handover_point(self, now, start, duration, origin, target):
        elapsed = now - start
        if elapsed < duration:
            k = 1 - ((duration - elapsed) / duration) ** 3
            return add(origin, scale(sub(target, origin), k))
        self.transition = False
        self.look_from = self.position_from = (0.0, 0.0, 0.0)
        return target

    def orbit_turn(self, turn, now):
        r = qmul(turn, self.position.rotation.target)
        if self.pitch_limited:
            pitch = to_2048ths(pitch_radians(rotate(Z, r)))
            if pitch < 128 or pitch > 384:
                return
        self.position.set_rotation(qnormalise(r), now)

    def avoid_ground(self, ground, now):
        p = self.position
        level = p.target.render_level()
        p.level = level
        lift = level == p.target.level and level < 3

        def probe():
            eye = p.target_point()
            q = level + (1 if lift and bridge_at(eye) else 0)
            g = ground.height(q, int(eye[0]), int(eye[2]))
            if g is None:
                return None
            return g - int(eye[1]) + 614 > 0

        low = probe()
        if not low:
            return
        start = p.rotation.target
        f = rotate(Z, start)
        lo = math.sqrt(f[0] ** 2 + f[2] ** 2)
        L, H = lo, 1.5707963
        applied = 0.0
        r = start
        for _ in range(10):
            M = (L + H) / 2
            angle = -(M - lo)
            r = qmul(axis_angle(rotate(X, r), angle - applied), r)
            applied = angle
            p.set_rotation(r, now)
            result = probe()
            if result is None:
                break
            if result:
                L = M
            else:
                H = M

    def update(self, ground, viewport_height, dt, now):
        s = self.settings
        # look-at channel
        self.look_at.track()
        if not self.transition:
            self.look_at.current, self.look_at.velocity = smooth(
                s, self.look_at.current, self.look_at.anchor, self.look_at.velocity, dt)
        else:
            e = self.look_at.target_point()
            p = self.handover_point(now, self.transition_start, self.transition_ms, self.look_from, e)
            self.look_at.current = sub(p, self.look_at.offset)
        if self.mode == 5 and not self.transition:
            self.mode = 1
        if self.avoid and ground is not None:
            self.avoid_ground(ground, now)
        # position channel: keyboard, then the smoothing or hand-over, then zoom
        if self.mode in (1, 4):
            if self.yaw_speed != 0:
                half = self.yaw_speed / 1200
                self.orbit_turn(qnormalise((0.0, math.sin(half), 0.0, math.cos(half))), now)
                if self.yaw_key:
                    self.yaw_key = False
                else:
                    self.yaw_speed *= 0.5
                    if abs(self.yaw_speed) < 1:
                        self.yaw_speed = 0.0
            else:
                self.yaw_key = False
            if self.pitch_speed != 0:
                axis = rotate(X, self.position.rotation.target)
                half = self.pitch_speed / 1200
                sn = math.sin(half)
                self.orbit_turn(qnormalise((axis[0] * sn, axis[1] * sn, axis[2] * sn, math.cos(half))), now)
                if self.pitch_key:
                    self.pitch_key = False
                else:
                    self.pitch_speed *= 0.5
                    if abs(self.pitch_speed) < 1:
                        self.pitch_speed = 0.0
            else:
                self.pitch_key = False
        pos = self.position
        pos.track()
        if not self.transition:
            pos.base, pos.velocity = smooth(s, pos.base, pos.anchor, pos.velocity, dt)
        else:
            e = pos.target_point()
            p = self.handover_point(now, self.transition_start, self.transition_ms, self.position_from, e)
            pos.base = sub(p, rotate(pos.offset.target, pos.rotation.target))
        if self.mode == 5 and not self.transition:
            self.mode = 1
        if self.mode in (1, 4, 5):
            t = max(0, min(100, viewport_height - 334))
            zoom = self.zoom_min + (self.zoom_max - self.zoom_min) * t // 100
            pitch = pos.pitch()
            if pitch < 0:
                pitch += 2 * math.pi
            p = int(f32(f32(pitch) * f32(2607.5945))) >> 3
            distance = ((p * 12 + 2400) * zoom) // 256
            pos.offset.set_target((self.eye_offset[0], self.eye_offset[1], float(distance)), 0, now)

    def eye(self, now):
        return self.position.eye(now)

    def view(self, now):
        eye = self.eye(now)
        target = self.look_at.look_at_point()
        d = normalise(sub(target, eye))
        up = Y
        if abs(dot(up, d)) == 1:
            up = Z
        return look_at_matrix(eye, target, up)


# ---- runs ----

T0 = 1000000
DT = f32(0.02)


def fmt(values):
    return " ".join(repr(float(v)) for v in values)


def follow():
    """600 frames of 20 ms: the target walks along x over the ridge and the bridge tile, turns
    toward +z, and walks on; smoothing mode 0, then 1, then 2; key steps; a 2000 ms hand-over."""
    target = Target()
    ground = Ground()
    x, z = 366000.0, 377088.0
    heading = 0.0
    camera = None
    for i in range(600):
        now = T0 + 20 * i
        keys = ""
        if i < 300:
            x += 40.0
        else:
            heading = min(heading + 0.01, math.pi / 2)
            x += 40.0 * math.cos(heading)
            z += 40.0 * math.sin(heading)
        tx, tz = f32(x), f32(z)
        gy = ground_height(0, int(tx), int(tz), False)
        target.position = (tx, f32(float(gy)), tz)
        rotation = tuple(f32(c) for c in (0.0, math.sin((math.pi / 2 - heading) / 2), 0.0,
                                          math.cos((math.pi / 2 - heading) / 2)))
        if i == 0:
            camera = Orbit(target, now)
            keys += "A"
        if i in (0, 200, 400):
            mode = i // 200
            s = camera.settings
            s.mode = mode
            s.acceleration = (3000.0, 3000.0, 3000.0)
            s.max_speed = (4000.0, 4000.0, 4000.0)
            s.reference, s.accel_scale = (1000, 1.5) if mode == 1 else (0, 1.0)
            s.spring, s.spring_factor = (40.0, 40.0, 40.0), 2.0
            keys += "M%d" % mode
        if i in (1,):
            # Eye above the target: pitch 45 degrees, yaw a quarter turn.
            q = rotation_from_angles(2048, 4096, 0)
            camera.position.set_rotation(q, now)
            keys += "R"
        if i in (50, 51, 450):
            camera.yaw_step(12.0)
            keys += "Y"
        if i == 450:
            camera.yaw_step(12.0)
            keys += "Y"
        if i == 130:
            camera.yaw_step(-12.0)
            keys += "y"
        if i in (120, 121):
            camera.pitch_step(6.0)
            keys += "P"
        if i == 260:
            camera.pitch_step(-6.0)
            keys += "p"
        if i == 300:
            camera.start_transition(camera.eye(now), camera.look_at.look_at_point(), now, 2000)
            keys += "H"
        ground.queries = []
        camera.update(ground, 434, DT, now)
        eye = camera.eye(now)
        look = camera.look_at.look_at_point()
        matrix = camera.view(now)
        queries = [v for q in ground.queries for v in q]
        print("frame", i, keys or "-", fmt(target.position), fmt(rotation), "|", fmt(eye), fmt(look), fmt(matrix),
              "|", len(ground.queries), " ".join(str(v) for v in queries),
              "|", fmt(camera.position.rotation.target))


def avoid(height, distance):
    """An anchored eye over flat ground at (height, distance) from a target standing at 0 with
    the identity orbit: the queries of the first check and of every probe, and the rotation."""
    target = Target()
    target.position = (f32(370000.0), 0.0, f32(370000.0))
    ground = Ground(flat=True)
    camera = Orbit(target, T0)
    camera.position.offset.set_target((0.0, float(height), float(distance)), 100, T0)
    camera.position.set_rotation(IDENTITY, T0)
    camera.position.track()
    camera.avoid_ground(ground, T0)
    print(len(ground.queries), " ".join("%d %d %d" % q for q in ground.queries), "|",
          fmt(camera.position.rotation.target))


def main(argv):
    kind = argv[0] if argv else ""
    if kind == "rotation":
        print(fmt(rotation_from_angles(*(int(a) for a in argv[1:4]))))
    elif kind == "viewport":
        v = [float(a) for a in argv[1:7]] + [int(a) for a in argv[7:9]]
        print(fmt(viewport(*v)))
    elif kind == "handover":
        duration, elapsed = int(argv[1]), int(argv[2])
        print(repr(1 - ((duration - elapsed) / duration) ** 3))
    elif kind == "avoid":
        avoid(int(argv[1]), int(argv[2]))
    elif kind == "follow":
        follow()
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
