#!/usr/bin/env python3
"""The camera instructions' expected answers, worked out from their formulas apart from the
client. One case a call; prints the answer's ints (or 'fail') on one line.

  camera_cases.py heading QX QY QZ QW          turn target heading: 16384ths and 2048ths
  camera_cases.py pitchyaw QX QY QZ QW         pitch and yaw of (0, 0, 1) turned by the rotation
  camera_cases.py toward PX PY PZ LX LY LZ     yaw from P to L and the distance between them
  camera_cases.py sphere PX PY PZ LX LY LZ K R  0 and the yaw to the orbit sphere's hit
  camera_cases.py fov WIDTH HEIGHT DISTANCE    vertical and horizontal field of view (radians)
"""
import math
import struct
import sys

TWO_PI = 6.283185307


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def script_angle(r):
    r = math.fmod(r, TWO_PI)
    if r < 0:
        r += TWO_PI
    return int(r * 2607.5945876921437)


def rotate(v, q):
    x, y, z, w = q
    # q v q*, written out
    ux, uy, uz = x, y, z
    uvx, uvy, uvz = uy * v[2] - uz * v[1], uz * v[0] - ux * v[2], ux * v[1] - uy * v[0]
    uuvx, uuvy, uuvz = uy * uvz - uz * uvy, uz * uvx - ux * uvz, ux * uvy - uy * uvx
    return (v[0] + 2 * (w * uvx + uuvx), v[1] + 2 * (w * uvy + uuvy), v[2] + 2 * (w * uvz + uuvz))


def yaw(p, x):
    return script_angle(math.fmod(-math.atan2(p[0] - x[0], p[2] - x[2]), 2 * math.pi))


def main(args):
    kind, v = args[0], [float(a) for a in args[1:]]
    if kind == "heading":
        x, y, z, w = (f32(a) for a in v)
        yy = f32(-2.0 * f32(f32(w * y) + f32(x * z)))
        xx = f32(f32(2.0 * f32(f32(x * x) + f32(y * y))) - 1.0)
        angle = 0.0
        if yy != 0.0 or xx != 0.0:
            angle = f32(math.atan2(yy, xx))
            angle = f32(angle - 3.14159265) if angle > 0 else f32(angle + 3.14159265)
        r = f32(math.fmod(angle, f32(6.2831855)))
        if r < 0:
            r = f32(r + f32(6.2831855))
        h = int(f32(r * f32(2607.5945)))
        return f"{h} {h >> 3}"
    if kind == "pitchyaw":
        f = rotate((0.0, 0.0, 1.0), v)
        fy = max(-1.0, min(1.0, f[1]))
        return f"{script_angle(math.pi / 2 - math.acos(fy))} {script_angle(math.atan2(f[0], f[2]))}"
    if kind == "toward":
        p, l = v[0:3], v[3:6]
        return f"{yaw(p, l)} {int(math.dist(p, l))}"
    if kind == "sphere":
        p, l, k, r = v[0:3], v[3:6], v[6], v[7]
        q = (p[0], p[1] + k, p[2])
        d = [l[i] - q[i] for i in range(3)]
        n = math.sqrt(sum(c * c for c in d))
        d = [c / n for c in d] if n > 0 else [0.0, 0.0, 0.0]
        o = [l[i] - p[i] for i in range(3)]
        b = sum(d[i] * o[i] for i in range(3))
        disc = b * b + r * r - sum(c * c for c in o)
        if disc < 0:
            return "fail"
        if disc < 1 / 1024:
            hit = [l[i] - d[i] * b for i in range(3)]
        else:
            root = math.sqrt(disc)
            first = [l[i] + d[i] * (-b - root) for i in range(3)]
            second = [l[i] + d[i] * (root - b) for i in range(3)]
            hit = second if math.dist(first, l) < math.dist(second, l) else first
        return f"0 {yaw(p, hit)}"
    if kind == "fov":
        width, height, distance = v
        aspect = f32(width / height)
        d = distance if height <= 1080 else f32(f32(distance * height) * f32(0.0009259259))
        t = f32(f32(height * 0.5) / f32(d * 2.0))
        return f"{f32(4 * math.atan(t)):.9g} {f32(4 * math.atan(f32(t * aspect))):.9g}"
    raise SystemExit(f"unknown case {kind}")


if __name__ == "__main__":
    print(main(sys.argv[1:]))
