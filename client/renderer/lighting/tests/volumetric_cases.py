#!/usr/bin/env python3
"""Inputs and expected pixels of the volumetric scattering draws, worked from the block's
formulas: a 16 x 16 scene (colour and depth) seen by a camera at (2, 3, 5) looking down -z, a
sun shadow map whose first cascade puts the near half of each ray in light and the far half in
shadow, the 2 x 2 depth minimum at half resolution, the 8-step march with the ordered dither and
the phase function, the two depth-aware blur passes, the depth-aware upsample with its dither and
the composite; and the full-resolution path, into float and into 8-bit targets.

Usage: volumetric_cases.py OUT_INC | --check INC
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def fract(x):
    return x - math.floor(x)


def mix(a, b, t):
    return a + (b - a) * t


out = []


def array(name, values):
    text = ", ".join(repr(f32(v)) + "f" for v in values)
    out.append(f"const float {name}[{len(values)}] = {{{text}}};\n")


W = H = 16
HW, HH = W // 2, H // 2
NEAR, FAR = 1.0, 100.0
CAM = [2.0, 3.0, 5.0]
STEPS = 8
DITHER = [0, 128, 32, 160, 192, 64, 224, 96, 48, 176, 16, 144, 240, 112, 208, 80]

# Parameters: density, scattering ratio, extinction ratio, sky factor, lit exponent, g, sky g,
# blur depth falloff; then the lit and unlit fog colours.
PARAMS = [4000.0, 1.2, 0.8, 0.6, 1.3, 0.7, 0.4, 40.0]
LIT_FOG = [1.0, 0.7, 0.5]
UNLIT_FOG = [0.3, 0.35, 0.4]
SUN_DIRECTION = [0.3, -0.8, -0.5]
SUN = [1.0, 0.9, 0.7]
AMBIENT = [0.2, 0.25, 0.3]
SHADOW_FAR = 50.0  # the march stops shadowing at 1.4 x this
SHADOW_W, SHADOW_H = 64, 4

base = PARAMS[0] * 1e-6
SCAT, EXT, SKY, LITEXP = base * PARAMS[1], base * PARAMS[2], PARAMS[3], PARAMS[4]
length3 = math.sqrt(sum(c * c for c in SUN_DIRECTION))
INV_SUN = [-c / length3 for c in SUN_DIRECTION]


def mie(g):
    return [1 - g * g, 1 + g * g, 2 * g, 0.7853982]


# Column-major matrices (m[col * 4 + row]).
def mat_mul(a, b):
    r = [0.0] * 16
    for c in range(4):
        for rr in range(4):
            r[c * 4 + rr] = sum(a[k * 4 + rr] * b[c * 4 + k] for k in range(4))
    return r


def transform(m, v):
    return [sum(m[k * 4 + r] * v[k] for k in range(4)) for r in range(4)]


def inverse(m):
    a = [[m[c * 4 + r] for c in range(4)] + [1.0 if r == c else 0.0 for c in range(4)] for r in range(4)]
    for i in range(4):
        p = max(range(i, 4), key=lambda r: abs(a[r][i]))
        a[i], a[p] = a[p], a[i]
        d = a[i][i]
        a[i] = [x / d for x in a[i]]
        for r in range(4):
            if r != i:
                f = a[r][i]
                a[r] = [x - f * y for x, y in zip(a[r], a[i])]
    return [a[r][4 + c] for c in range(4) for r in range(4)]


VIEW = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -CAM[0], -CAM[1], -CAM[2], 1]
A_ = -(FAR + NEAR) / (FAR - NEAR)
B_ = -2 * FAR * NEAR / (FAR - NEAR)
PROJ = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, A_, -1, 0, 0, B_, 0]
INV_VP = inverse(mat_mul(PROJ, VIEW))
inv_proj = inverse(PROJ)


def clip_view_depth(z):
    p = transform(inv_proj, [0, 0, z, 1])
    return p[2] / p[3]


n, f = clip_view_depth(-1.0), clip_view_depth(1.0)
ZB = [n * f, n - f, f, 1.0 / f]

# Light view: (z, x, y); the first cascade's coordinates: x from world z (the near half of each
# ray on the lit side), y from world x, a constant depth of 0.5.
LIGHT_VIEW = [0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1]
CASCADE_SCALE = [-0.005, 0.002, 0.0, 0.0]
CASCADE_OFFSET = [0.25 + 0.005 * CAM[2], 0.5, 0.5, 1.0]
margins = []


def shadow(p):
    lv = transform(LIGHT_VIEW, p + [1.0])
    c = [lv[k] * CASCADE_SCALE[k] + CASCADE_OFFSET[k] for k in range(4)]
    if min(c[0], c[1]) < 0 or max(c[0], c[1]) > 1:
        return 1.0
    margins.append(abs(c[0] - 0.5))
    # The map's left half is at depth 1 (lit), its right half at 0.
    return 1.0 if math.floor(c[0] * SHADOW_W) < SHADOW_W // 2 else 0.0


def window_depth(view_z):
    ndc = (A_ * view_z + B_) / -view_z
    return (ndc + 1) / 2


def scene_view_z(i, j):
    if i >= 12 and j >= 12:
        return None  # the far plane
    if i < 8 and j < 8:
        return -30.0 if i == 5 and 4 <= j < 8 else -20.0
    if i < 8:
        return -45.0
    return -90.0 + 2.0 * (j % 4)


depth = []
colour = []
for j in range(H):
    for i in range(W):
        z = scene_view_z(i, j)
        depth.append(1.0 if z is None else f32(window_depth(z)))
        colour += [0.3 + 0.03 * i, 0.5 - 0.02 * j, 0.2 + 0.01 * (i + j), 0.8]


def view_depth(d):
    return ZB[0] / (ZB[1] * d + ZB[2])


def march(uv, z, dither):
    w = transform(INV_VP, [2 * uv[0] - 1, 2 * uv[1] - 1, 2 * z - 1, 1])
    world = [w[k] / w[3] for k in range(3)]
    far_ratio = view_depth(z) * ZB[3]
    ray = [world[k] - CAM[k] for k in range(3)]
    length = math.sqrt(sum(c * c for c in ray))
    direction = [c / length for c in ray]
    m_ = [mix(a, b, far_ratio) for a, b in zip(mie(PARAMS[5]), mie(PARAMS[6]))]
    max_dist = SHADOW_FAR * 1.4
    m = min(max_dist, length)
    end = [CAM[k] + direction[k] * m for k in range(3)]
    optical, lit, unlit = 0.0, 0.0, 0.0
    frac = 1.0 / STEPS
    t = dither * frac
    step = m * frac
    for _ in range(STEPS):
        p = [mix(CAM[k], end[k], t) for k in range(3)]
        sh = shadow(p)
        a = 2 * step
        wgt = SCAT * a
        optical += EXT * a
        lit += wgt * math.exp(-optical) * sh
        unlit += wgt * math.exp(-optical) * (1 - sh)
        t += frac
    if length > max_dist:
        a = length - max_dist
        optical += EXT * a
        lit += SCAT * a * math.exp(-optical)
    total = lit + unlit
    if total > 0:
        r = (lit / total) ** LITEXP
        lit, unlit = total * r, total * (1 - r)
        cosine = sum(direction[k] * INV_SUN[k] for k in range(3))
        lit *= m_[3] * m_[0] / (m_[1] - m_[2] * cosine) ** 1.5
    s = mix(1.0, SKY, far_ratio)
    return [lit * s, optical * s, unlit * s, 1.0]


def apply(c, t):
    e = math.exp(-t[1])
    return [c[k] * e + t[0] * SUN[k] * LIT_FOG[k] + t[2] * AMBIENT[k] * UNLIT_FOG[k] for k in range(3)] + [c[3]]


def texel(buf, w, h, i, j, n=4):
    i = min(max(i, 0), w - 1)
    j = min(max(j, 0), h - 1)
    return buf[(j * w + i) * n:(j * w + i) * n + n]


# Half resolution: depth minimum, march, blurs.
half_depth = []
for J in range(HH):
    for I in range(HW):
        half_depth.append(min(depth[(2 * J + y) * W + 2 * I + x] for y in (0, 1) for x in (0, 1)))
half_march = []
for J in range(HH):
    for I in range(HW):
        d = DITHER[(J % 4) * 4 + I % 4] / 255.0
        half_march += march(((I + 0.5) / HW, (J + 0.5) / HH), half_depth[J * HW + I], d)


def blur(src, dx, dy):
    res = []
    for J in range(HH):
        for I in range(HW):
            centre = half_depth[J * HW + I]
            s = list(texel(src, HW, HH, I, J))
            total = 1.0
            for k, base_w in ((-3, 0.1), (-2, 0.4), (-1, 0.8), (1, 0.8), (2, 0.4), (3, 0.1)):
                ii = min(max(I + k * dx, 0), HW - 1)
                jj = min(max(J + k * dy, 0), HH - 1)
                diff = abs(half_depth[jj * HW + ii] - centre) * PARAMS[7]
                wgt = math.exp(-diff * diff) * base_w
                t = texel(src, HW, HH, ii, jj)
                s = [s[c] + t[c] * wgt for c in range(4)]
                total += wgt
            res += [c / total for c in s]
    return res


blur_h = blur(half_march, 1, 0)
blur_v = blur(blur_h, 0, 1)
branches = set()


def bilinear(buf, u, v):
    x, y = u * HW - 0.5, v * HH - 0.5
    x0, y0 = math.floor(x), math.floor(y)
    fx, fy = x - x0, y - y0
    r = [0.0] * 4
    for dx, dy, w in ((0, 0, (1 - fx) * (1 - fy)), (1, 0, fx * (1 - fy)), (0, 1, (1 - fx) * fy), (1, 1, fx * fy)):
        t = texel(buf, HW, HH, x0 + dx, y0 + dy)
        r = [r[c] + t[c] * w for c in range(4)]
    return r


def composite(half_light):
    res = []
    for j in range(H):
        for i in range(W):
            uv = ((i + 0.5) / W, (j + 0.5) / H)
            v = depth[j * W + i]
            fl = [math.floor((uv[0] - 0.25 / HW) * HW - 0.001), math.floor((uv[1] - 0.25 / HH) * HH - 0.001)]
            offs = [(0, 0), (1, 0), (0, 1), (1, 1)]
            u = [texel(half_depth, HW, HH, fl[0] + o[0], fl[1] + o[1], 1)[0] for o in offs]
            e = [abs(a - v) for a in u]
            if max(e) <= 0.002:
                r = bilinear(half_light, uv[0], uv[1])
                branches.add("bilinear")
            else:
                m = min(e)
                k = next((q for q in range(3) if e[q] == m), 3)
                a = texel(half_light, HW, HH, fl[0] + offs[k][0], fl[1] + offs[k][1])
                if m > 0.002:
                    g = view_depth(v) / view_depth(u[k])
                    c = [abs(t * g - t) for t in a]
                    c[0] *= math.exp(-c[1])
                    c[2] *= math.exp(-c[1])
                    r = [a[q] + c[q] for q in range(4)]
                    branches.add("ratio")
                else:
                    r = a
                    branches.add("nearest")
            px, py = f32(i + 0.5), f32(j + 0.5)
            nz = fract(f32(52.9829) * fract(f32(f32(0.0671106) * px + f32(0.00583715) * py)))
            r = [r[0] * (1 + nz * 0.0625), r[1] * (1 + nz * 0.0625), r[2] * (1 + nz * 0.0625), r[3]]
            res += apply(colour[(j * W + i) * 4:(j * W + i) * 4 + 4], r)
    return res


composite_unblurred = composite(half_march)
composite_blurred = composite(blur_v)
assert branches == {"bilinear", "nearest", "ratio"}, branches

full = []
full_bytes_in = []
full_bytes = []
for j in range(H):
    for i in range(W):
        d = DITHER[(j % 4) * 4 + i % 4] / 255.0
        t = march(((i + 0.5) / W, (j + 0.5) / H), depth[j * W + i], d)
        c = colour[(j * W + i) * 4:(j * W + i) * 4 + 4]
        full += apply(c, t)
        cb = [round(x * 255) / 255 for x in c]
        full_bytes_in += cb
        full_bytes += [min(max(x, 0.0), 1.0) for x in apply(cb, t)]

# Every shadow lookup lies well clear of the map's light/shadow edge (float rounding is far smaller).
assert min(margins) > 1e-5, min(margins)


out.append(f"constexpr int kWidth = {W};\nconstexpr int kHeight = {H};\n")
out.append(f"constexpr int kShadowWidth = {SHADOW_W};\nconstexpr int kShadowHeight = {SHADOW_H};\n")
array("kParams", PARAMS)
array("kLitFog", LIT_FOG)
array("kUnlitFog", UNLIT_FOG)
array("kSunDirection", SUN_DIRECTION)
array("kSunColour", SUN)
array("kAmbientColour", AMBIENT)
array("kCamera", CAM)
array("kView", VIEW)
array("kProjection", PROJ)
array("kZBufferParams", ZB)
array("kLightView", LIGHT_VIEW)
array("kCascadeScale", CASCADE_SCALE)
array("kCascadeOffset", CASCADE_OFFSET)
out.append(f"constexpr float kShadowFar = {SHADOW_FAR}f;\n")
array("kSceneDepth", depth)
array("kSceneColour", colour)
array("kHalfDepth", half_depth)
array("kHalfMarch", half_march)
array("kBlurH", blur_h)
array("kBlurV", blur_v)
array("kCompositeUnblurred", composite_unblurred)
array("kCompositeBlurred", composite_blurred)
array("kFullResolution", full)
array("kSceneBytes", full_bytes_in)
array("kFullResolutionBytes", full_bytes)
array("kDitherMatrix", [b / 256.0 for b in DITHER])
array("kMieG", mie(PARAMS[5]))


def main():
    text = "// Written by volumetric_cases.py.\n" + "".join(out)
    if sys.argv[1] == "--check":
        with open(sys.argv[2]) as fh:
            if fh.read() != text:
                print("volumetric_cases.inc differs from what the script writes")
                return 1
        print("1 passed, 0 failed")
        return 0
    with open(sys.argv[1], "w") as fh:
        fh.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
