#!/usr/bin/env python3
"""Inputs and expected pixels of the effect-text draws: the bilateral blur, the bilateral
upsample with its dither, the arithmetic-load pair, the luminance and tone-mapping functions
and the depth-of-field focus, each worked from the texts' formulas.

Usage: effect_texts_cases.py OUT_INC
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def fract(x):
    return x - math.floor(x)


def fmt(values):
    return ", ".join("kNaN" if math.isnan(v) else repr(f32(v)) + "f" for v in values)


out = []


def array(name, values):
    out.append(f"const float {name}[{len(values)}] = {{{fmt(values)}}};")


# Bilateral blur: 8 x 4 texels read with point sampling and edge clamping; a row of equal
# depths and a row with a depth step.
BW, BH, FALLOFF = 8, 4, 40.0
blur_src = []
blur_depth = []
for y in range(BH):
    for x in range(BW):
        blur_src += [0.1 * x + 0.05 * y, (x * 7 % 5) * 0.2, 1.0 - 0.1 * x, 0.5 + 0.05 * y]
        blur_depth += [0.5 if y < 2 else (0.5 if x < 4 else 0.51), 0, 0, 1]
blur_out = []
base = {-3: 0.1, -2: 0.4, -1: 0.8, 0: 1.0, 1: 0.8, 2: 0.4, 3: 0.1}
for y in range(BH):
    for x in range(BW):
        d0 = blur_depth[(y * BW + x) * 4]
        acc = [0.0] * 4
        ws = 0.0
        for k, b in base.items():
            tx = min(max(x + k, 0), BW - 1)
            d = blur_depth[(y * BW + tx) * 4]
            w = math.exp(-((abs(d - d0) * FALLOFF) ** 2)) * b
            for c in range(4):
                acc[c] += blur_src[(y * BW + tx) * 4 + c] * w
            ws += w
        blur_out += [a / ws for a in acc]
# Over equal depths the rows are the fixed 7-tap blur over 3.6.
for x in range(BW):
    fixed = sum(blur_src[min(max(x + k, 0), BW - 1) * 4] * b for k, b in base.items()) / 3.6
    assert abs(fixed - blur_out[x * 4]) < 1e-12

# Bilateral upsample: 8 x 8 full resolution over 4 x 4 half resolution.
FW, HW = 8, 4
N, F = 0.5, 100.0
zparams = [N * F, N - F, F, 1.0 / F]
sun = [1.0, 0.9, 0.8]
amb = [0.2, 0.3, 0.4]
litfog = [1.0, 0.7, 0.5]
unlitfog = [0.025, 0.025, 0.025]
half_depth = []
half_colour = []
for j in range(HW):
    for i in range(HW):
        half_depth += [0.9 if i < 2 else 0.95, 0, 0, 1]
        half_colour += [0.2 + 0.1 * i + 0.05 * j, 0.1 + 0.05 * (i + j), 0.3 - 0.02 * i * j, 1.0]
full_depth = []
full_colour = []
for j in range(FW):
    for i in range(FW):
        d = 0.9 if i < 4 else 0.95
        if j >= 6 and i >= 5:
            d = 0.97
        full_depth += [d, 0, 0, 1]
        full_colour += [0.5 + 0.05 * i, 0.4 - 0.03 * j, 0.25 + 0.02 * (i + j), 0.75]


def half_texel(buf, i, j):
    i = min(max(i, 0), HW - 1)
    j = min(max(j, 0), HW - 1)
    return buf[(j * HW + i) * 4:(j * HW + i) * 4 + 4]


def bilinear(buf, u, v):
    x = u * HW - 0.5
    y = v * HW - 0.5
    x0, y0 = math.floor(x), math.floor(y)
    fx, fy = x - x0, y - y0
    r = [0.0] * 4
    for dx, dy, w in ((0, 0, (1 - fx) * (1 - fy)), (1, 0, fx * (1 - fy)), (0, 1, (1 - fx) * fy), (1, 1, fx * fy)):
        t = half_texel(buf, x0 + dx, y0 + dy)
        for c in range(4):
            r[c] += t[c] * w
    return r


def view_depth(d):
    return zparams[0] / (zparams[1] * d + zparams[2])


branches = set()
up_out = []
for j in range(FW):
    for i in range(FW):
        uv = ((i + 0.5) / FW, (j + 0.5) / FW)
        v = full_depth[(j * FW + i) * 4]
        f = [math.floor((uv[k] - 0.25 / HW) * HW - 0.001) for k in range(2)]
        x = [(f[k] + 0.5) / HW for k in range(2)]
        offs = [(0, 0), (1, 0), (0, 1), (1, 1)]
        u = [half_texel(half_depth, f[0] + o[0], f[1] + o[1])[0] for o in offs]
        e = [abs(a - v) for a in u]
        if max(e) <= 0.002:
            r = bilinear(half_colour, uv[0], uv[1])
            branches.add("bilinear")
        else:
            m = min(e)
            V = next((k for k in range(3) if e[k] == m), 3)
            a = half_texel(half_colour, f[0] + offs[V][0], f[1] + offs[V][1])
            if m > 0.002:
                g = view_depth(v) / view_depth(u[V])
                c = [abs(t * g - t) for t in a]
                c[0] *= math.exp(-c[1])
                c[2] *= math.exp(-c[1])
                r = [a[k] + c[k] for k in range(4)]
                branches.add("ratio")
            else:
                r = a
                branches.add("nearest")
        px, py = f32(i + 0.5), f32(j + 0.5)
        n = fract(f32(52.9829) * fract(f32(f32(0.0671106) * px + f32(0.00583715) * py)))
        r = [r[0] * (1 + n * 0.0625), r[1] * (1 + n * 0.0625), r[2] * (1 + n * 0.0625), r[3]]
        s = full_colour[(j * FW + i) * 4:(j * FW + i) * 4 + 4]
        t = math.exp(-r[1])
        up_out += [s[k] * t + r[0] * sun[k] * litfog[k] + r[2] * amb[k] * unlitfog[k] for k in range(3)] + [s[3]]
assert branches == {"bilinear", "nearest", "ratio"}, branches

# Arithmetic load over 8 x 4 pixels: a matrix, its inverse, uT = 0.125.
AW, AH, T = 8, 4, 0.125
A = [[2.0, 0.5, 0.0, 0.1], [0.0, 1.5, 0.25, 0.0], [0.3, 0.0, 1.0, 0.2], [0.0, 0.1, 0.0, 1.0]]  # A[row][col]


def inverse(m):
    n = len(m)
    a = [row[:] + [1.0 if i == j else 0.0 for j in range(n)] for i, row in enumerate(m)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        pv = a[c][c]
        a[c] = [x / pv for x in a[c]]
        for r in range(n):
            if r != c:
                k = a[r][c]
                a[r] = [x - k * y for x, y in zip(a[r], a[c])]
    return [row[n:] for row in a]


def matmul(p, q):
    return [[sum(p[r][k] * q[k][c] for k in range(4)) for c in range(4)] for r in range(4)]


Ainv = [[f32(x) for x in row] for row in inverse(A)]
C = [[1.0 if r == c else 0.0 for c in range(4)] for r in range(4)]
for _ in range(2):
    M = matmul(A, Ainv)
    C = matmul(C, M)
    col0 = [C[r][0] for r in range(4)]
    i_ = [math.sin(x) for x in col0]
    h_ = [math.cos(x) for x in col0]
    C = [[C[r][c] * (i_[r] * i_[r] + h_[r] * h_[r]) for c in range(4)] for r in range(4)]
alu_out = []
for y in range(AH):
    for x in range(AW):
        uv = ((x + 0.5) / AW, (y + 0.5) / AH)
        a = (uv[0] + T) * 2 * 3.141
        b = (uv[1] + T) * 2 * 3.141
        vec = [(math.sin(a) + 1) * 0.5, (math.cos(b) + 1) * 0.5, 0.0, 1.0]
        alu_out += [sum(vec[r] * C[r][c] for r in range(4)) for c in range(4)]


def col_major(m):
    return [m[r][c] for c in range(4) for r in range(4)]


# Luminance and tone-mapping functions, one texel a case: (expression, input, expected vec4).
LUM = (0.2125, 0.7154, 0.0721)


def lum(c):
    return max(sum(a * b for a, b in zip(c, LUM)) + 0.0001, 0.0001)


def clamp(x, lo, hi):
    return min(max(x, lo), hi)


cases = []
for x in (0.0, 0.3, 2.5):
    c = (x, 0.5, 0.2)
    cases.append(("vec4(CalculateLuminance(vec3(x, 0.5, 0.2)))", x, [lum(c)] * 4))
    hsp = max(math.sqrt(0.299 * x * x + 0.587 * 0.25 + 0.114 * 0.04) + 0.0001, 0.0001)
    cases.append(("vec4(CalculateLuminanceHSP(vec3(x, 0.5, 0.2)))", x, [hsp] * 4))
    cases.append(("vec4(AutoExposureKeyGrzegorz(x * 10.0))", x, [max(0.1, 1.6 - 1.5 / (0.1 * x * 10 + 1))] * 4))
    rods = 0.04 / (0.04 + x)
    tau = (0.2 * rods + 0.4 * (1 - rods)) * 1.5
    cases.append(("vec4(CalcAdaptedLumRodsCones(x, 0.4, 0.1, 1.5))", x,
                  [0.4 + (x - 0.4) * (1 - math.exp(-0.1 / tau))] * 4))
    cases.append(("vec4(CalcAdaptedLumMS(x, 0.4, 0.1, 1.5))", x, [0.4 + (x - 0.4) * (1 - 0.98 ** (50 * 1.5 * 0.1))] * 4))
    # Blue shift at avg 0.5, key 0.18, coefficient 2.
    l = lum(c)
    amount = min(1.0, (1 - 0.18 * l / 0.5) * 2.0)
    target = [s * l for s in (1.05, 0.97, 1.27)]
    cases.append(("Wide(BlueShift(vec3(x, 0.5, 0.2), 0.5, 0.18, 2.0))", x,
                  [c[k] + (target[k] - c[k]) * amount for k in range(3)] + [0.0]))

# ToneMap(c, avg 0.5, minBlack 0.01, maxWhite 4, key 0.18, minAuto 0.2, maxAuto 3) per operator.
AVG, MINB, MAXW, KEY, MINA, MAXA = 0.5, 0.01, 4.0, 0.18, 0.2, 3.0


def reinhard(c, s):
    return [v * (s * (1 + s / (MAXW * MAXW)) / (1 + s)) for v in c]


def filmic(x, A_, B, C_, D, E, F_):
    return (x * (A_ * x + C_ * B) + D * E) / (x * (A_ * x + B) + D * F_) - E / F_


tone = {}
for x in (0.05, 0.6, 3.0):
    c = [x, 0.5, 0.2]
    l = max(lum(c) - MINB, 0)
    s = clamp(l * KEY / AVG, MINA, MAXA)
    tone.setdefault("REINHARD_ADVANCED_RGB", []).append((x, reinhard(c, s)))
    l = lum(c)
    s = max(clamp(l * KEY / AVG, MINA, MAXA) - MINB, 0)
    tone.setdefault("REINHARD_ADVANCED_LUM", []).append((x, reinhard([v / l for v in c], s)))
    for name, k in (("FILMIC_UNCHARTED2", (0.22, 0.3, 0.1, 0.2, 0.01, 0.3)),
                    ("FILMIC_HABLE", (0.15, 0.5, 0.1, 0.2, 0.02, 0.3))):
        e = [v * clamp(KEY / AVG, MINA, MAXA) for v in c]
        tone.setdefault(name, []).append((x, [filmic(v, *k) / filmic(MAXW, *k) - filmic(MINB, *k) for v in e]))

# Depth-of-field focus: uDofFocalPoint 10, the view depth from uZBufferParams above.


def smoothstep(e0, e1, x):
    t = clamp((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3 - 2 * t)


def focus(depth, params):
    f = view_depth(depth) - 10.0
    near = (1.0 if params[1] >= 0 else 0.0) * smoothstep(params[0], params[0] + params[1], -f)
    far = (1.0 if params[3] >= 0 else 0.0) * smoothstep(params[2], params[2] + params[3], f)
    return [near, far, 0.0, 0.0]


focus_cases = []
for params in ((1.0, 4.0, 2.0, 20.0), (1.0, -4.0, 2.0, -20.0)):
    for d in (0.2, 0.95, 0.99, 0.995):
        focus_cases.append((params, d, focus(d, params)))
assert any(c[2][0] > 0 for c in focus_cases[:4]) and any(c[2][1] > 0 for c in focus_cases[:4])


# Image filters over one 8 x 8 source, bilinear with edge clamping (every tap falls on a texel
# centre or midway between centres, where filtering weights are exact).
IW = 8
img = []
for y in range(IW):
    for x in range(IW):
        img += [0.05 + 0.1 * x + 0.02 * y * y, 0.9 - 0.07 * y + 0.01 * x * y, 0.3 + 0.2 * math.sin(x + 2 * y), 1.0]


def texel(buf, w, h, i, j):
    i = min(max(i, 0), w - 1)
    j = min(max(j, 0), h - 1)
    return buf[(j * w + i) * 4:(j * w + i) * 4 + 4]


def sample(buf, w, h, u, v):
    x = u * w - 0.5
    y = v * h - 0.5
    x0, y0 = math.floor(x), math.floor(y)
    fx, fy = x - x0, y - y0
    r = [0.0] * 4
    for dx, dy, wt in ((0, 0, (1 - fx) * (1 - fy)), (1, 0, fx * (1 - fy)), (0, 1, (1 - fx) * fy), (1, 1, fx * fy)):
        t = texel(buf, w, h, x0 + dx, y0 + dy)
        for c in range(4):
            r[c] += t[c] * wt
    return r


def per_pixel(fn, w=IW, h=IW):
    res = []
    for j in range(h):
        for i in range(w):
            res += fn((i + 0.5) / w, (j + 0.5) / h)
    return res


def add3(*vs):
    return [sum(v[k] for v in vs) for k in range(3)]


def scale3(v, s):
    return [x * s for x in v[:3]]


px = 1.0 / IW
gauss_w = [math.exp(-(k * k) / 8.0) for k in range(-6, 7)]
gauss_w = [w / sum(gauss_w) for w in gauss_w]
gauss_table = []
for n, k in enumerate(range(-6, 7)):
    gauss_table += [k * px, 0.0, gauss_w[n], 0.0]
gauss_out = per_pixel(lambda u, v: add3(*[scale3(sample(img, IW, IW, u + k * px, v), gauss_w[n])
                                          for n, k in enumerate(range(-6, 7))]) + [1.0])


def kawase_taps(u, v, pxs, it):
    e = pxs * it + pxs * 0.5
    return [sample(img, IW, IW, u - e, v + e), sample(img, IW, IW, u + e, v + e),
            sample(img, IW, IW, u + e, v - e), sample(img, IW, IW, u - e, v - e)]


kawase_out = per_pixel(lambda u, v: scale3(add3(*kawase_taps(u, v, px, 1.0)), 0.25) + [1.0])
hp = px * 0.5


def dual_down(u, v):
    S = lambda a, b: sample(img, IW, IW, a, b)
    return scale3(add3(scale3(S(u, v), 4), S(u + hp, v + hp), S(u - hp, v - hp), S(u - hp, v + hp),
                       S(u + hp, v - hp)), 1 / 8) + [1.0]


def dual_up(u, v):
    S = lambda a, b: sample(img, IW, IW, a, b)
    return scale3(add3(scale3(add3(S(u + hp, v + hp), S(u - hp, v - hp), S(u - hp, v + hp), S(u + hp, v - hp)), 2),
                       S(u, v + px), S(u, v - px), S(u + px, v), S(u - px, v)), 1 / 12) + [1.0]


dual_down_out = per_pixel(dual_down)
dual_up_out = per_pixel(dual_up)

# Outline: alpha 1 on a plus shape, 0.02 (not visible) on one texel, 0 elsewhere.
outline_src = []
for y in range(IW):
    for x in range(IW):
        a = 1.0 if (x == 3 and 2 <= y <= 5) or (y == 3 and 2 <= x <= 5) else 0.0
        if (x, y) == (6, 6):
            a = 0.02
        outline_src += [0.1 * x, 0.1 * y, 0.5, a]
ocol = [0.2, 0.4, 0.6, 1.0]


def outline(clamp_switch, switch):
    def fn(u, v):
        i, j = int(u * IW), int(v * IW)
        T = lambda di, dj: texel(outline_src, IW, IW, i + di, j + dj)
        e = T(0, 0)
        vis = lambda c: f32(c[3]) > f32(0.02)
        if clamp_switch:
            return e[:3] + [1.0] if vis(e) else [0.0] * 4
        if vis(e):
            return e
        r = [a + b + c + d for a, b, c, d in zip(T(-1, 0), T(1, 0), T(0, 1), T(0, -1))]
        sh = T(-1, 1)
        if (switch and not vis(sh)) or not vis(r):
            return [0.0] * 4
        return ocol
    return fn


outline_outs = [per_pixel(outline(1, 0)), per_pixel(outline(0, 0)), per_pixel(outline(0, 1))]
assert outline_outs[1] != outline_outs[2]


def tone_rgb(c, avg):
    l = max(lum(c) - MINB, 0)
    s = clamp(l * KEY / avg, MINA, MAXA)
    return reinhard(c, s)


def tone_lum(c, avg):
    l = lum(c)
    s = max(clamp(l * KEY / avg, MINA, MAXA) - MINB, 0)
    return reinhard([v / l for v in c], s)


def blue_shift(c, avg, coef):
    l = lum(c)
    amount = min(1.0, (1 - KEY * l / avg) * coef)
    return [c[k] + (1.05, 0.97, 1.27)[k] * l * amount - c[k] * amount for k in range(3)]


# Bright pass: a scene of 8 x 8 values up to about 3, the average luminance 0.5 in a 1 x 1 texture.
hdr = [v * (3.0 if k < 3 else 1.0) for n, v in enumerate(img) for k in [n % 4]]
THRESH, MAXAUTO_BP = 2.2, 1.5


def bright(tonemap):
    def fn(u, v):
        e = sample(hdr, IW, IW, u, v)[:3]
        if lum(e) > THRESH:
            return (tone_rgb(e, AVG) if tonemap else [clamp(x, 0, MAXAUTO_BP) for x in e]) + [1.0]
        return [0.0, 0.0, 0.0, 1.0]
    return fn


bright_outs = [per_pixel(bright(False)), per_pixel(bright(True))]
assert any(x == 0.0 for x in bright_outs[0][0::4]) and any(x > 0 for x in bright_outs[0][0::4])

# Tone map and bloom: the scene above with alpha 0.6, the bloom image the source, scale 0.5;
# colour correction through an inverted lookup (1 - c) weighted (0.25, 0.75).
hdr_a = [v if n % 4 < 3 else 0.6 for n, v in enumerate(hdr)]
BLOOM_SCALE, BLUE_COEF = 0.5, 2.0


def tone_bloom(bloom, tonemap, blue, correct, srgb=0):
    def fn(u, v):
        uu = sample(hdr_a, IW, IW, u, v)
        f = uu[:3]
        if bloom:
            f = add3(f, scale3(sample(img, IW, IW, u, v), BLOOM_SCALE))
        if tonemap:
            if blue:
                f = blue_shift(f, AVG, BLUE_COEF)
            f = tone_lum(f, AVG)
        f = [clamp(x, 0.0, 1.0) for x in f]
        if srgb:
            f = [math.sqrt(x) for x in f]
        if correct:
            f = [x * 0.25 + (1 - x) * 0.75 for x in f]
        return f + [uu[3]]
    return fn


bloom_switches = [(0, 0, 0, 0), (1, 0, 0, 0), (1, 1, 0, 0), (1, 1, 1, 0), (0, 0, 0, 1), (1, 1, 0, 0, 1)]
bloom_outs = [per_pixel(tone_bloom(*sw)) for sw in bloom_switches]

# Lookup tables (the test makes them as RGBA8, 17 x index a channel): a 16^3 volume and its
# 256 x 16 strip, identity and inverted.
lut3 = []
strip = []
for b in range(16):
    for g in range(16):
        for r in range(16):
            lut3 += [r / 15, g / 15, b / 15, 1.0]
for y in range(16):
    for x in range(256):
        strip += [(x % 16) / 15, y / 15, (x // 16) / 15, 1.0]
inv_strip = [1 - v if n % 4 < 3 else 1.0 for n, v in enumerate(strip)]

# Equirectangular over a cube whose faces +X, -X, +Y, -Y, +Z, -Z have one colour each.
faces = [[1, 0, 0, 1], [0, 1, 0, 1], [0, 0, 1, 1], [1, 1, 0, 1], [1, 0, 1, 1], [0, 1, 1, 1]]
EW, EH = 16, 8
equi_out = []
equi_mask = []
S_ = 3.14158
for j in range(EH):
    for i in range(EW):
        u, v = (i + 0.5) / EW, (j + 0.5) / EH
        p_ = math.sin(v * S_)
        d = [math.sin(2 * S_ * u) * p_, -math.cos(S_ * v), -math.cos(2 * S_ * u) * p_]
        a = [abs(x) for x in d]
        order = sorted(range(3), key=lambda k: -a[k])
        axis = order[0]
        face = axis * 2 + (0 if d[axis] > 0 else 1)
        equi_out += faces[face][:3] + [1.0]
        equi_mask.append(1 if a[order[0]] - a[order[1]] > 0.02 else 0)
assert sum(equi_mask) > EW * EH // 2


# Depth of field over an 8 x 8 depth ramp: focus (point samples), the focus filter (Kawase
# taps at iteration 0) and the composite over the image as source, near blur 1 - image and far
# blur the image's channels reversed.
DOF = (1.0, 4.0, 2.0, 20.0)
dof_depth = []
for y in range(IW):
    for x in range(IW):
        dof_depth += [0.9 + 0.012 * x + 0.0012 * y, 0, 0, 1]
focus_img = []
for j in range(IW):
    for i in range(IW):
        focus_img += focus(dof_depth[(j * IW + i) * 4], DOF)[:2] + [0.0, 1.0]
assert any(v > 0 for v in focus_img[0::4]) and any(v > 0 for v in focus_img[1::4])


def dof_filter(u, v):
    e = px * 0.0 + px * 0.5
    taps = [sample(focus_img, IW, IW, a, b) for a, b in ((u - e, v + e), (u + e, v + e), (u + e, v - e), (u - e, v - e))]
    return [sum(t[0] for t in taps) * 0.4, sum(t[1] for t in taps) * 0.4, 0.0, 1.0]


dof_filter_out = per_pixel(dof_filter)
near_blur = [1 - v if n % 4 < 3 else 1.0 for n, v in enumerate(img)]
far_blur = []
for n in range(0, len(img), 4):
    far_blur += [img[n + 2], img[n + 1], img[n], 1.0]


def mix3(a, b, t):
    return [a[k] + (b[k] - a[k]) * t for k in range(3)]


def dof_composite(u, v):
    i, j = int(u * IW), int(v * IW)
    k = (j * IW + i) * 4
    sx, sy = focus_img[k], focus_img[k + 1]
    x = img[k:k + 3]
    d = x
    if sx > 0:
        d = mix3(d, near_blur[k:k + 3], sx)
    if sy > 0:
        p_ = view_depth(dof_depth[k]) - 10.0
        e = smoothstep(DOF[2], DOF[2] + DOF[3], p_)
        t = mix3(x, far_blur[k:k + 3], e)
        return mix3(d, t, 1.0 if e >= sx else 0.0) + [1.0]
    return d + [1.0]


dof_composite_out = per_pixel(dof_composite)


# Average luminance in two compute passes over a 64 x 64 source (offsets 0 in the first pass,
# so each cell reads its centre four times), with and without the log encoding; the second
# pass's offsets (+-1/8) fall midway between texels of the 8 x 8 result.
lum_src = []
for y in range(64):
    for x in range(64):
        lum_src += [(x % 8) / 8, (y % 8) / 8, ((x // 8 + y // 8) % 4) / 4, 1.0]
PREV_ADAPTED, DT, SPEED_MUL = 0.5, 0.1, 1.5
lum_blocks = {}
lum_final = {}
for encode in (0, 1):
    enc = (lambda v: math.log(v)) if encode else (lambda v: v)
    dec = (lambda v: math.exp(v)) if encode else (lambda v: v)
    blocks = []
    for by in range(8):
        for bx in range(8):
            acc = 0.0
            for y in range(by * 8, by * 8 + 8):
                for x in range(bx * 8, bx * 8 + 8):
                    c = lum_src[(y * 64 + x) * 4:(y * 64 + x) * 4 + 3]
                    acc += enc(max(sum(a * b * 0.25 * 4 for a, b in zip(c, LUM)), 0.0001))
            blocks.append(acc / 64)
    lum_blocks[encode] = blocks
    v = dec(sum(blocks) / 64)
    rods = 0.04 / (0.04 + v)
    tau = (0.2 * rods + 0.4 * (1 - rods)) * SPEED_MUL
    adapted = max(1e-5, PREV_ADAPTED + (v - PREV_ADAPTED) * (1 - math.exp(-DT / tau)))
    lum_final[encode] = [v, adapted]


# The depth-of-field scene blur at iteration 0, near and far, over the image, the focus image
# and the depth ramp; discarded pixels are NaN (not compared).
BOKEH = (0.5, 0.9, 1.5, 2.0)


def scene_blur(near):
    def fn(u, v):
        i, j = int(u * IW), int(v * IW)
        k = (j * IW + i) * 4
        w = focus_img[k] if near else focus_img[k + 1]
        e = px * 0.5
        corners = ((u - e, v + e), (u + e, v + e), (u + e, v - e), (u - e, v - e))
        if w == 0.0:
            if near and sum(sample(focus_img, IW, IW, a, b)[0] for a, b in corners) > 0:
                return img[k:k + 3] + [1.0]
            return [float("nan")] * 4
        t = [sample(img, IW, IW, a, b)[:3] for a, b in corners]
        m = [1.0] * 4
        if not near:
            for n_, (a, b) in enumerate(corners):
                p_ = view_depth(sample(dof_depth, IW, IW, a, b)[0]) - 10.0
                m[n_] = max(1.0 if -p_ >= DOF[0] + 0.1 * DOF[1] else 0.0, 1.0 if p_ >= DOF[2] + 0.1 * DOF[3] else 0.0)
        kept = [t[n_] if m[n_] > 0 else [0.0] * 3 for n_ in range(4)]
        n = sum(m)
        r = [sum(c[ch] for c in kept) / max(1.0, n) for ch in range(3)]
        K = [max(c[ch] for c in kept) for ch in range(3)]
        q = K
        if not near:
            if n < 0.5:
                K = [0.0] * 3
                q = [0.0] * 3
                r = img[k:k + 3]
            q = [x * BOKEH[3] for x in q]
        else:
            q = [x * BOKEH[2] for x in q]
        return [r[ch] + (q[ch] - r[ch]) * smoothstep(BOKEH[0], BOKEH[1], K[ch]) for ch in range(3)] + [1.0]
    return fn


blur_near_out = per_pixel(scene_blur(True))
blur_far_out = per_pixel(scene_blur(False))
assert any(math.isnan(x) for x in blur_far_out) and any(not math.isnan(x) for x in blur_far_out)

out.append("// Written by effect_texts_cases.py.")
out.append("constexpr float kNaN = __builtin_nanf(\"\");")
out.append(f"constexpr int kBlurWidth = {BW}, kBlurHeight = {BH};")
out.append(f"constexpr float kBlurFalloff = {FALLOFF}f;")
array("kBlurSource", blur_src)
array("kBlurDepth", blur_depth)
array("kBlurExpected", blur_out)
out.append(f"constexpr int kFullSide = {FW}, kHalfSide = {HW};")
array("kZBufferParams", zparams)
array("kSunColour", sun)
array("kAmbientColour", amb)
array("kVolumetricFogColour", litfog)
array("kUnlitFogColour", unlitfog)
array("kHalfDepth", half_depth)
array("kHalfColour", half_colour)
array("kFullDepth", full_depth)
array("kFullColour", full_colour)
array("kUpsampleExpected", up_out)
out.append(f"constexpr int kAluWidth = {AW}, kAluHeight = {AH};")
out.append(f"constexpr float kAluTime = {T}f;")
array("kAluMatA", col_major(A))
array("kAluMatAInv", col_major(Ainv))
array("kAluExpected", alu_out)
out.append("const test::LibraryCase kLuminanceCases[] = {")
for e, x, want in cases:
    out.append(f'    {{"{e}", {f32(x)!r}f, {{{fmt(want)}}}}},')
out.append("};")
out.append(f"const float kToneArgs[6] = {{{fmt([AVG, MINB, MAXW, KEY, MINA, MAXA])}}};")
out.append("struct ToneCase { const char* op; float input; float expected[3]; };")
out.append("const ToneCase kToneCases[] = {")
for name, rows in tone.items():
    for x, want in rows:
        out.append(f'    {{"{name}", {f32(x)!r}f, {{{fmt(want)}}}}},')
out.append("};")
out.append("struct FocusCase { float params[4]; float depth; float expected[2]; };")
out.append("const FocusCase kFocusCases[] = {")
for params, d, want in focus_cases:
    out.append(f"    {{{{{fmt(params)}}}, {f32(d)!r}f, {{{fmt(want[:2])}}}}},")
out.append("};")

out.append(f"constexpr int kImageSide = {IW};")
array("kImage", img)
array("kGaussianTable", gauss_table)
array("kGaussianExpected", gauss_out)
array("kKawaseExpected", kawase_out)
array("kDualDownExpected", dual_down_out)
array("kDualUpExpected", dual_up_out)
array("kOutlineSource", outline_src)
array("kOutlineColour", ocol)
for n, o in enumerate(outline_outs):
    array(f"kOutlineExpected{n}", o)
array("kHdrScene", hdr_a)
out.append(f"constexpr float kBrightThreshold = {THRESH}f, kBrightMaxAuto = {MAXAUTO_BP}f;")
out.append(f"constexpr float kBloomScale = {BLOOM_SCALE}f, kBlueShiftCoef = {BLUE_COEF}f;")
array("kBrightExpected0", bright_outs[0])
array("kBrightExpected1", bright_outs[1])
for n, o in enumerate(bloom_outs):
    array(f"kBloomExpected{n}", o)
array("kCubeFaces", [x for f in faces for x in f])
out.append(f"constexpr int kEquiWidth = {EW}, kEquiHeight = {EH};")
array("kEquiExpected", equi_out)
out.append(f"const int kEquiMask[{len(equi_mask)}] = {{{', '.join(map(str, equi_mask))}}};")

array("kDofParams", DOF)
array("kDofDepth", dof_depth)
array("kFocusImage", focus_img)
array("kNearBlur", near_blur)
array("kFarBlur", far_blur)
array("kDofFilterExpected", dof_filter_out)
array("kDofCompositeExpected", dof_composite_out)

out.append("const float kLumSource[16384] = {" + ", ".join(f"{v!r}f" for v in lum_src) + "};")
out.append(f"constexpr float kPrevAdapted = {PREV_ADAPTED}f, kTimeDelta = {DT}f, kSpeedMul = {SPEED_MUL}f;")
for e in (0, 1):
    array(f"kLumBlocks{e}", lum_blocks[e])
    array(f"kLumFinal{e}", lum_final[e])

array("kBokehParams", BOKEH)
array("kSceneBlurNearExpected", blur_near_out)
array("kSceneBlurFarExpected", blur_far_out)

with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write("\n".join(out) + "\n")
