"""Reference runs of the local player's visibility estimate, worked in single precision from its
formulas: samples every 1/120 s of passed samples over the expected share of the player's screen
rectangle in the view (0.175 of it, scaled by target / view on each axis), a ring of ten whose
average (summed in double precision) is the target, eased up at 2 and down at 5 per second.

    visibility_reference.py OUT   writes the scenarios the test replays

    scenario NAME                         a new estimate on a new player
    rect X0 Y0 X1 Y1 B VALID              the player's screen rectangle from here on
    view X Y W H TARGET_W TARGET_H        the view and the scene target from here on
    frame DT W H INDEX VALUE AVERAGE      the query passes W x H pixels; one update of DT seconds;
                                          the ring position, value and average after it
"""

import struct
import sys


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


INTERVAL = f32(1.0 / 120.0)
COVERAGE = f32(0.175)


class Estimate:
    def __init__(self):
        self.timer = 0.0
        self.value = 0.0
        self.samples = [0.0] * 10
        self.index = 0
        self.average = 0.0

    def expected(self, rect, view, target):
        x0, y0, x1, y1, b, valid = rect
        vx, vy, vw, vh = view
        tw, th = target
        if valid:
            width, height = abs(x1 - x0) + 2 * b, abs(y1 - y0) + 2 * b
            left, top = min(x0, x1) - b, min(y0, y1) - b
        else:
            width = height = left = top = 0
        ow = min(left + width, vx + vw) - max(left, vx)
        oh = min(top + height, vy + vh) - max(top, vy)
        if ow <= 0 or oh <= 0:
            return 0.0
        e = f32(f32(tw) / f32(vw))
        e = f32(e * COVERAGE)
        e = f32(e * oh)
        e = f32(e * ow)
        return f32(e * f32(f32(th) / f32(vh)))

    def update(self, dt, passed, rect, view, target):
        dt = f32(dt)
        self.timer = f32(self.timer - dt)
        t = self.average
        if not self.timer > 0.0:
            e = self.expected(rect, view, target)
            sample = 1.0 if e == 0.0 else min(1.0, f32(f32(passed) / e))
            self.samples[self.index] = sample
            self.index = (self.index + 1) % 10
            self.average = f32(sum(self.samples) * 0.1)
            self.timer = f32(self.timer + INTERVAL)
            t = self.average
        v = self.value
        if t >= v:
            self.value = min(t, f32(v + f32(f32(f32(t - v) * dt) * 2.0)))
        else:
            self.value = max(t, f32(v + f32(f32(f32(t - v) * dt) * 5.0)))


def main(out):
    lines = []

    def scenario(name, rect, view, target, frames):
        lines.append(f"scenario {name}")
        x0, y0, x1, y1, b, valid = rect
        lines.append(f"rect {x0} {y0} {x1} {y1} {b} {int(valid)}")
        lines.append(f"view {view[0]} {view[1]} {view[2]} {view[3]} {target[0]} {target[1]}")
        est = Estimate()
        for dt, w, h in frames:
            est.update(dt, w * h, rect, view, target)
            lines.append(f"frame {dt!r} {w} {h} {est.index} {est.value!r} {est.average!r}")

    whole = (0, 0, 64, 64, 0, True)
    view = (0, 0, 64, 64)
    target = (64, 64)
    # In full view: 1024 passed against 716.8 expected, every sample 1; then behind a wall that
    # leaves 32 x 8 of it, every sample 256 / 716.8.
    scenario("unoccluded_then_walled", whole, view, target,
             [(0.05, 32, 32)] * 30 + [(0.05, 32, 8)] * 25)
    # 120 samples a second: at 2 ms a frame only every fourth or fifth frame samples.
    scenario("sampled_at_120_hz", whole, view, target, [(0.002, 32, 32)] * 24)
    # No valid rectangle: expected 0, so every sample is 1 whatever passes.
    scenario("no_valid_rectangle", (0, 0, 64, 64, 0, False), view, target, [(0.05, 0, 0)] * 6)
    # Half of the rectangle lies right of the view: only 16 x 32 of it is expected.
    scenario("half_outside_the_view", (48, 0, 80, 32, 0, True), view, target, [(0.05, 8, 8)] * 12)
    # A 32 x 32 view of a 64 x 64 target doubles each axis, with a border of 2.
    scenario("view_smaller_than_the_target", (2, 2, 14, 14, 2, True), (0, 0, 32, 32), target,
             [(0.05, 8, 8)] * 12)
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
