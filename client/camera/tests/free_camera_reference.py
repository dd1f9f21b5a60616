"""The fly camera's frames worked from its description in single precision (every operation
rounded to float32), over seeded mixed input. Prints one line a frame:

    dt KEYS BUTTONS A0 A1 A2 A3 T0 T1 MOUSE MX MY | PX PY PZ YAW PITCH ROLL QX QY QZ QW SPEED

KEYS is a bit mask over the key codes of KEY_CODES, BUTTONS over BUTTON_CODES (controller 0);
MOUSE is 1 while the middle button is held at (MX, MY)."""

import math
import struct
import sys

KEY_CODES = [0, 1, 2, 13, 24, 27, 49, 58, 59]
BUTTON_CODES = [8, 9, 12, 13, 14]
TRIGGER_SCALE = 0.0004901961
STICK_TURN = 0.0016666667
DEG = 0.017453292
DEAD_ZONE = 6553


def f(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def rsqrt(d):
    if d == 0.0:
        return 0.0
    r = f(1.0 / math.sqrt(d))
    return f(f(f(0.5) * r) * f(3.0 - f(f(d * r) * r)))


def normalize(v):
    r = rsqrt(f(f(f(v[0] * v[0]) + f(v[1] * v[1])) + f(v[2] * v[2])))
    return [f(c * r) for c in v]


class Lcg:
    def __init__(self, seed):
        self.state = seed

    def next(self, n):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % n


def main():
    rng = Lcg(20261228)
    pos = [0.0, 0.0, 0.0]
    yaw = pitch = roll = 0.0
    q = [0.0, 0.0, 0.0, 1.0]
    speed = f(2048.0)
    boost_factor = f(5.0)
    turn_speed = f(50.0)
    toggle_held = False
    scaled = False
    mouse_held = False
    drag = True
    last = [0.0, 0.0]
    keys = 0
    buttons = 0
    axes = [0, 0, 0, 0]
    triggers = [0, 0]
    mouse = 0
    mx = my = 0.0
    out = []
    for _ in range(1000):
        # Mixed input: each part changes now and then, so held states last several frames.
        if rng.next(4) == 0:
            keys ^= 1 << rng.next(len(KEY_CODES))
        if rng.next(6) == 0:
            buttons ^= 1 << rng.next(len(BUTTON_CODES))
        if rng.next(5) == 0:
            axes[rng.next(4)] = rng.next(65535) - 32767 if rng.next(3) else 6553 + rng.next(2)
        if rng.next(8) == 0:
            triggers[rng.next(2)] = rng.next(256)
        if rng.next(6) == 0:
            mouse ^= 1
        if rng.next(2) == 0:
            mx = float(rng.next(800))
            my = float(rng.next(600))
        dt = f((1 + rng.next(40)) / 1000.0)
        # Keep the speed in a sane band so the walk stays in range.
        if speed > 4096.0:
            keys &= ~(1 << KEY_CODES.index(24))
        if speed < -1024.0:
            keys &= ~(1 << KEY_CODES.index(27))

        def key(code):
            return (keys >> KEY_CODES.index(code)) & 1

        def button(code):
            return (buttons >> BUTTON_CODES.index(code)) & 1

        move = [0.0, 0.0, 0.0]  # right, up, forward
        turn = [0.0, 0.0, 0.0]  # yaw, pitch, roll
        s = speed
        if key(24):
            s = f(s + 10.0)
        if key(27):
            s = f(s - 10.0)
        m = f(s * boost_factor) if (key(59) or key(58) or key(49)) else s
        if key(13):
            move[2] = f(move[2] + m)
        if key(1):
            move[2] = f(move[2] - m)
        if key(0):
            move[0] = f(move[0] - m)
        if key(2):
            move[0] = f(move[0] + m)
        if button(12):
            s = f(s + 10.0)
        if button(13):
            s = f(s - 10.0)
            if s < 0.0:
                s = 0.0
        c = f(s * f(0.002)) if triggers[0] > 1 else f(s * f(0.008))
        if triggers[1] >= 2:
            c = f(f(f(triggers[1] * f(TRIGGER_SCALE)) * c) * boost_factor)
        if abs(axes[0]) > DEAD_ZONE:
            move[0] = f(move[0] + f(f(f(0.025) * c) * axes[0]))
        if abs(axes[1]) > DEAD_ZONE:
            move[2] = f(move[2] + f(f(f(0.025) * c) * axes[1]))
        if button(8):
            move[1] = f(move[1] + f(800.0 * c))
        if button(9):
            move[1] = f(move[1] - f(800.0 * c))
        k = 1.0
        if scaled:
            k = f(turn_speed * f(0.00125)) if triggers[0] > 1 else f(turn_speed * f(0.005))
            if triggers[1] >= 2:
                k = f(f(f(triggers[1] * f(TRIGGER_SCALE)) * k) * boost_factor)
        if abs(axes[3]) > DEAD_ZONE:
            turn[1] = f(turn[1] + f(f(-f(STICK_TURN) * k) * axes[3]))
        if abs(axes[2]) > DEAD_ZONE:
            turn[0] = f(turn[0] + f(f(f(STICK_TURN) * k) * axes[2]))
        held14 = bool(button(14))
        if held14 and not toggle_held:
            scaled = not scaled
        toggle_held = held14
        held = bool(mouse)
        if held:
            if not mouse_held:
                drag = mx > 400.0
            elif drag:
                turn[0] = f(turn[0] + f(6.0 * f(mx - last[0])))
                turn[1] = f(turn[1] + f(6.0 * f(my - last[1])))
            last = [mx, my]
        mouse_held = held
        speed = s

        # Apply: translate along the camera's axes, then turn and rebuild the rotation.
        d = [f(move[0] * dt), f(move[1] * dt), f(move[2] * dt)]
        x, y, z, w = q
        right = normalize([f(f(f(w * w) + f(x * x)) - f(y * y)) - f(z * z), f(2.0 * f(f(x * y) + f(w * z))),
                           f(2.0 * f(f(x * z) - f(w * y)))])
        up = normalize([f(2.0 * f(f(x * y) - f(w * z))), f(f(f(f(w * w) - f(x * x)) + f(y * y)) - f(z * z)),
                        f(2.0 * f(f(y * z) + f(w * x)))])
        fwd = normalize([f(2.0 * f(f(x * z) + f(w * y))), f(2.0 * f(f(y * z) - f(w * x))),
                         f(f(f(f(w * w) - f(x * x)) - f(y * y)) + f(z * z))])
        for axis, amount in ((right, d[0]), (up, d[1]), (fwd, d[2])):
            pos = [f(p + f(a * amount)) for p, a in zip(pos, axis)]
        t = f(dt * f(DEG))
        yaw = f(yaw + f(turn[0] * t))
        pitch = f(pitch + f(turn[1] * t))
        roll = f(roll + f(turn[2] * t))
        sy, cy = f(math.sin(f(yaw * 0.5))), f(math.cos(f(yaw * 0.5)))
        sp, cp = f(math.sin(f(pitch * 0.5))), f(math.cos(f(pitch * 0.5)))
        sr, cr = f(math.sin(f(roll * 0.5))), f(math.cos(f(roll * 0.5)))
        qx = f(f(f(cr * cy) * sp) + f(f(sr * sy) * cp))
        qy = f(f(f(cr * sy) * cp) - f(f(sr * cy) * sp))
        qz = f(f(f(sr * cy) * cp) - f(f(cr * sy) * sp))
        qw = f(f(f(cr * cy) * cp) + f(f(sr * sy) * sp))
        r = rsqrt(f(f(f(f(qx * qx) + f(qy * qy)) + f(qz * qz)) + f(qw * qw)))
        q = [f(qx * r), f(qy * r), f(qz * r), f(qw * r)]
        values = [dt, keys, buttons] + axes + triggers + [mouse, mx, my]
        expected = pos + [yaw, pitch, roll] + q + [speed]
        out.append(" ".join(repr(v) for v in values) + " | " + " ".join(repr(v) for v in expected))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
