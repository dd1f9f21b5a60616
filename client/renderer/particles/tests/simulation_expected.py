#!/usr/bin/env python3
"""Expected values of the particle simulation tests, worked in single precision from the written
rules: the compile step's target-speed rate, the 20 ms sub-steps of a 0.05 s frame, the halving
of an over-long direction, the spin's wrap into [0, 2 pi), and the pushes of cone effectors.

Usage: simulation_expected.py OUT_INC     (or --check OUT_INC to compare with the file)"""
import math
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def fmt(x):
    text = repr(f32(x))
    if "e" not in text and "." not in text:
        text += ".0"
    return text + "f"


def add(a, b):
    return f32(f32(a) + f32(b))


def sub(a, b):
    return f32(f32(a) - f32(b))


def mul(a, b):
    return f32(f32(a) * f32(b))


def div(a, b):
    return f32(f32(a) / f32(b))


STEP = f32(0.02)
SPEED_UNIT = f32(0.00019073486)


def sub_steps(dt):
    """The sub-step lengths of one frame."""
    steps = []
    remaining = f32(dt)
    while True:
        steps.append(min(STEP, remaining))
        remaining = sub(remaining, STEP) if remaining > STEP else -1.0
        if remaining <= 0.0:
            return steps


def target_speed_case():
    """Speeds 0/0, target 5243 units over 500 ticks at 100 %: a particle at rest moving along +x."""
    target = mul(5243.0, SPEED_UNIT)
    end = mul(mul(500.0, f32(0.0002)), 100.0)
    rate = div(sub(sub(target, 0.0), div(sub(0.0, 0.0), 2.0)), end)
    age = speed = x = 0.0
    for t in sub_steps(0.05):
        age = add(age, t)
        speed = add(speed, mul(rate, t))
        x = add(x, mul(1.0, mul(speed, t)))
    return rate, age, speed, x


def halving_case():
    direction, speed = 40000.0, 1.0
    while abs(direction) > 32767.0:
        direction = mul(direction, 0.5)
        speed = mul(speed, 2.0)
    return direction, speed, add(0.0, mul(direction, mul(speed, STEP)))


def spin_case():
    r = math.fmod(sub(0.0, mul(5.0, STEP)), f32(6.2831855))
    r = f32(r)
    if r < 0.0:
        r = add(r, f32(6.2831855))
    return r


def cone_case():
    """Effectors at the origin with force (10, 0, 0) moving positions, cone cosine 0.9."""
    z = f32(math.sqrt(91.0))
    q = add(add(mul(3.0, 3.0), 0.0), mul(z, z))
    r = f32(math.sqrt(q))
    k = div(1.0, 10.0)
    cosine = div(mul(mul(3.0, 10.0), k), r)
    push = mul(10.0, STEP)
    return z, cosine, push, add(3.0, push), add(-10.0, push)


def main():
    args = sys.argv[1:]
    check = args and args[0] == "--check"
    if check:
        args = args[1:]
    rate, age, speed, x = target_speed_case()
    steps = sub_steps(0.05)
    hd, hs, hx = halving_case()
    z, cosine, push, pushed, behind = cone_case()
    lines = [
        "// Written by simulation_expected.py; do not edit.",
        "constexpr float kSubSteps[3] = {%s, %s, %s};" % tuple(fmt(s) for s in steps),
        "constexpr float kTargetSpeedRate = %s;" % fmt(rate),
        "constexpr float kSubStepAge = %s;" % fmt(age),
        "constexpr float kSubStepSpeed = %s;" % fmt(speed),
        "constexpr float kSubStepX = %s;" % fmt(x),
        "constexpr float kOneStepX = %s;" % fmt(mul(mul(rate, f32(0.05)), f32(0.05))),
        "constexpr float kHalvedDirection = %s;" % fmt(hd),
        "constexpr float kHalvedSpeed = %s;" % fmt(hs),
        "constexpr float kHalvedX = %s;" % fmt(hx),
        "constexpr float kSpunRotation = %s;" % fmt(spin_case()),
        "constexpr float kConeZ = %s;" % fmt(z),
        "constexpr float kConeCosine = %s;" % fmt(cosine),
        "constexpr float kConePushedX = %s;" % fmt(pushed),
        "constexpr float kConeBehindPushedX = %s;" % fmt(behind),
    ]
    text = "\n".join(lines) + "\n"
    if check:
        with open(args[0], encoding="utf-8") as f:
            if f.read() != text:
                sys.exit(args[0] + " is not the script's output")
        return
    with open(args[0], "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
