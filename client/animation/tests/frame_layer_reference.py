#!/usr/bin/env python3
"""Reference frame layer for the frame layer test.

Decodes skeleton 10 and frame set 0 (files 0, 1 and 3; file 2 is absent) of the animation
fixtures with animation_reference.py, plays them as a sequence of four frames of 3, 2, 4 and 3
ticks under two loop settings, and evaluates the frame layer's pose at 25 clock times of each:
the time to frame sampling, the frame pair's interpolation (slerp along the shorter arc, the
linear fallback below 1e-5), pivots from the label centroids and carried-over origin pivots,
and the translations, rotations, scales, alpha, colour and billboard values on the labels.

Label l's centroid is (0.5 l, 1 - 0.25 l, 2 + l) with weight l mod 3 + 1. One line per
evaluation:

    EVAL <setting> <elapsed ns> <transforms> <label delta floats> <billboard floats> <values...>

    frame_layer_reference.py FIXTURE_DIR
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import animation_reference as ar  # noqa: E402

f32 = ar.f32
DURATIONS = [3, 2, 4, 3]
# (loop-back, mode, wrap)
SETTINGS = [(-1, 0, 1), (2, 1, 0)]
IDENTITY = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0]
BILLBOARD = [0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0]


def frame_at(starts, total, elapsed, lb, mode):
    n = len(starts)
    if not 1 <= lb <= n:
        lb = -1
    t = f32(f32(float(elapsed)) * f32(5e-8))
    k = int(t)
    if lb == -1 or mode == 2:
        if k >= total:
            return n - 1, 1.0
    else:
        loop = starts[n - lb]
        if k > loop:
            t = float(loop) if total == loop else f32(loop + f32(math.fmod(f32(t - loop), total - loop)))
            k = int(t)
    i = 1
    while i < n and k >= starts[i]:
        i += 1
    f = i - 1
    a, b = starts[f], (starts[f + 1] if f < n - 1 else total)
    return f, (0.0 if a == b else f32(f32(t - a) / (b - a)))


def next_frame(f, n, lb, mode, wrap):
    if not 1 <= lb <= n:
        lb = -1
    if f + 1 < n:
        return f + 1
    if lb == -1:
        return 0 if wrap else None
    if mode == 2:
        return None
    return n - lb


def slerp(a, b, t):
    d = sum(x * y for x, y in zip(a, b))
    if d < 0:
        b, d = [-v for v in b], -d
    elif d > 1:
        return [x + (y - x) * t for x, y in zip(a, b)]
    theta = math.acos(d)
    s = math.sin(theta)
    if s < 1e-5:
        return [x + (y - x) * t for x, y in zip(a, b)]
    return [x * math.sin((1 - t) * theta) / s + y * math.sin(t * theta) / s for x, y in zip(a, b)]


def entry(values):
    return dict(index=int(values[0]), v=list(values[1:4]), pivot=list(values[7:10]), q=list(values[10:14]),
                mode=int(values[14]), ref=int(values[15]))


def centroid(l):
    return (0.5 * l, 1 - 0.25 * l, 2.0 + l), l % 3 + 1


def apply_point(m, p):
    return [m[0] * p[0] + m[3] * p[1] + m[6] * p[2] + m[9], m[1] * p[0] + m[4] * p[1] + m[7] * p[2] + m[10],
            m[2] * p[0] + m[5] * p[1] + m[8] * p[2] + m[11]]


def pivot_of(sk, ncent, mats, i, ttype, o, v, pivot):
    if o == -1 and ttype != ar.ORIGIN:
        return pivot
    labels = sk.labels[o if o != -1 else i]
    c, total = [0.0, 0.0, 0.0], 0
    for l in labels:
        if l < ncent and l < len(mats):
            p, w = centroid(l)
            q = apply_point(mats[l], p)
            c = [c[j] + q[j] * w for j in range(3)]
            total += w
    out = [c[j] / total for j in range(3)] if total else [0.0, 0.0, 0.0]
    if ttype == ar.ORIGIN:
        out = [out[j] + v[j] for j in range(3)]
    return out


def apply_labels(ttype, labels, v, q, pivot, mats, rows=None):
    """rows: the rotation by rows, else the quaternion's."""
    r = rows if rows is not None else ar.rotation_rows_of_quaternion(q)
    for l in labels:
        if l >= len(mats):
            continue
        m = mats[l]
        t = m[9:12]
        if ttype == ar.TRANSLATE:
            t = [t[j] + v[j] for j in range(3)]
        elif ttype == ar.ROTATE:
            for row in range(3):
                src = m[3 * row:3 * row + 3]
                m[3 * row:3 * row + 3] = [sum(src[k] * r[3 * k + j] for k in range(3)) for j in range(3)]
            d = [t[j] - pivot[j] for j in range(3)]
            t = [sum(d[k] * r[3 * k + j] for k in range(3)) + pivot[j] for j in range(3)]
        else:
            for row in range(3):
                for j in range(3):
                    m[3 * row + j] *= v[j]
            t = [(t[j] - pivot[j]) * v[j] + pivot[j] for j in range(3)]
        m[9:12] = t


def apply_label_values(ttype, labels, v, deltas, bbs, alpha_scale):
    """Alpha (x alpha_scale off the fourth float), colour (x / 64, y / 64, z / 256) and the
    billboard offsets, angle and scales on the labels' records inside the arrays."""
    for l in labels:
        inside = 8 * l + 8 <= len(bbs)
        if ttype == ar.ALPHA and 4 * l + 3 < len(deltas):
            deltas[4 * l + 3] -= v[0] * alpha_scale
        elif ttype == ar.COLOUR and 4 * l + 2 < len(deltas):
            deltas[4 * l] += v[0] / 64
            deltas[4 * l + 1] += v[1] / 64
            deltas[4 * l + 2] += v[2] / 256
        elif ttype == ar.BTRANSLATE and inside:
            bbs[8 * l] += v[0]
            bbs[8 * l + 1] += v[1]
        elif ttype == ar.BROTATE and inside:
            bbs[8 * l + 4] += v[0]
        elif ttype == ar.BSCALE and inside:
            bbs[8 * l + 2] *= v[0]
            bbs[8 * l + 3] *= v[1]


def evaluate(sk, frames, elapsed, lb, mode, wrap):
    starts, at = [], 0
    for d in DURATIONS:
        starts.append(at)
        at += d
    f, t = frame_at(starts, at, elapsed, lb, mode)
    nf = next_frame(f, len(starts), lb, mode, wrap)
    cur = frames[f]
    nxt = cur if nf is None else frames[nf]
    if cur is None:
        cur = nxt
    if nxt is None:
        nxt = cur
    maxima = {"bone": -1, "delta": -1, "bb": -1}
    group = {ar.ORIGIN: "bone", ar.TRANSLATE: "bone", ar.ROTATE: "bone", ar.SCALE: "bone", ar.ALPHA: "delta",
             ar.COLOUR: "delta", ar.BTRANSLATE: "bb", ar.BROTATE: "bb", ar.BSCALE: "bb"}
    for fr in (cur, nxt):
        for e in fr:
            ls = sk.labels[e["index"]]
            if ls and sk.types[e["index"]] in group:
                g = group[sk.types[e["index"]]]
                maxima[g] = max(maxima[g], max(ls))
            if e["ref"] != -1 and sk.labels[e["ref"]]:
                maxima["bone"] = max(maxima["bone"], max(sk.labels[e["ref"]]))
    mats = [list(IDENTITY) for _ in range(maxima["bone"] + 1)]
    deltas = [0.0] * ((maxima["delta"] + 1) * 4)
    bbs = BILLBOARD * (maxima["bb"] + 1)
    ncent = sk.max_label + 1
    pivot = [0.0, 0.0, 0.0]
    c0 = c1 = 0
    for i, ttype in enumerate(sk.types):
        has0 = c0 < len(cur) and cur[c0]["index"] == i
        has1 = c1 < len(nxt) and nxt[c1]["index"] == i
        if not has0 and not has1:
            continue
        one = 1.0 if ttype in (ar.SCALE, ar.BSCALE) else 0.0
        zero = dict(index=i, v=[one] * 3, pivot=[0.0] * 3, q=[0.0, 0.0, 0.0, 1.0], mode=0, ref=-1)
        s = cur[c0] if has0 else zero
        r = nxt[c1] if has1 else zero
        c0 += has0
        c1 += has1
        o = s["ref"] if s["ref"] != -1 else r["ref"]
        if s["mode"] & 2 or r["mode"] & 1:
            v, q = list(s["v"]), list(s["q"])
        elif ttype == ar.ROTATE:
            v, q = [0.0] * 3, slerp(s["q"], r["q"], t)
        else:
            v, q = [a + (b - a) * t for a, b in zip(s["v"], r["v"])], list(s["q"])
        pivot = pivot_of(sk, ncent, mats, i, ttype, o, v, pivot)
        if ttype == ar.ORIGIN:
            continue
        labels = sk.labels[i]
        if ttype in (ar.TRANSLATE, ar.ROTATE, ar.SCALE):
            apply_labels(ttype, labels, v, q, pivot, mats)
            continue
        apply_label_values(ttype, labels, v, deltas, bbs, 0.03137255)
    return [len(mats), len(deltas), len(bbs)] + [x for m in mats for x in m] + deltas + bbs


def main(fixtures):
    def read(name):
        with open(os.path.join(fixtures, name), "rb") as fh:
            return fh.read()

    sk = ar.decode_skeleton(read("skeleton_main.dat"))
    frames = [[entry(e) for e in ar.decode_frame(read(name), sk)] if name else None
              for name in ("frame_main_every_type.dat", "frame_main_version2.dat", None, "frame_main_still.dat")]
    for setting, (lb, mode, wrap) in enumerate(SETTINGS):
        for i in range(25):
            elapsed = i * 13700001 + setting * 3000000
            values = evaluate(sk, frames, elapsed, lb, mode, wrap)
            print("EVAL", setting, elapsed, " ".join(repr(float(v)) if isinstance(v, float) else str(v)
                                                     for v in values))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
