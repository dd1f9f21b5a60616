#!/usr/bin/env python3
"""Expected values of the post-processing tests, worked out here from the chain's and the
effects' rules, independently of the client.

    post_expected.py pattern W H          the scene pattern: "W H", then RGBA8 hex rows, bottom row first
    post_expected.py levels W H N         colour levels: per level "w h", then its RGBA8 rows
    post_expected.py depth W H N          the scene depth (16-bit units) and its minimum and
                                          maximum levels: "scene|min|max w h", then the rows
    post_expected.py pingpong N           "pass source destination" for passes 0..N-1
    post_expected.py scalar               "start_t start_v end_t end_v t value" rows
    post_expected.py remap                "case f: from | to -> current" rows
    post_expected.py add R G B A ...      scene pattern plus every given RGBA8 colour, clamped
    post_expected.py gauss SIGMA          the 13 Gaussian weights, centre first then outward (7 values)
    post_expected.py gaussblur W H N SIGMA  a one-texel white column (x = W / 2) blurred N times
    post_expected.py kawaserows           "quality: iterations" for qualities 0..6
    post_expected.py kawase SW SH DW DH Q  a 4 x 4-cell checker of SW x SH through quality Q into DW x DH
    post_expected.py dual W H N           the checker through the dual-filtering blur of N iterations
    post_expected.py bloom R G B A OP BLOOM SRGB W1 W2 W3 LUT THRESHOLD
                                          the composite of a flat scene (average luminance = its
                                          own), RGBA8 hex; W1..W3 the remap weights (-1: no slot),
                                          LUT "identity" or "invert" for every slot; OP -1:
                                          the variant without tone mapping
    post_expected.py diagonal W H         a hard black/white diagonal (white where x > y), then per
                                          texel its distance (0..3) to the other colour
    post_expected.py outline W H X0 Y0 S RIMS PASSES SHADOW
                                          an S x S opaque square at (X0, Y0) through the dilation
                                          passes (SHADOW as 0xAARRGGBB hex)
    post_expected.py panorama W H X Y ... the cube face ("+x" .. "-z") each output texel looks at
    post_expected.py dof W H N F FOCAL NEARZ FARZ
                                          two depths (view NEARZ left of W / 2, FARZ right) under a
                                          projection of planes N, F: the 16-bit depth rows, the
                                          focus factors at 1/8 size (RGBA8), the 4 x 4-cell checker
                                          scene and its far blur composited (the default settings)
    post_expected.py eye R G B A0 DT SPEED  a flat scene's measured and adapted luminance after one
                                          frame from A0 (speed: the chain's exposure speed)
    post_expected.py fxaa W H PRESET      a stepped edge, then it through FXAA's pixel shader (PC
                                          quality, the given preset's edge search)

Images are RGBA8 rows, bottom row first, as "W H" then hex texels. Filters sample as GL's
bilinear filtering with clamp to edge does, and every pass stores 8-bit values.
"""
import math
import struct
import sys


def pattern(w, h):
    """Bottom row first; every channel varies so a transposed or flipped copy shows."""
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            row.append(((x * 37 + y * 11) % 200, (x * 5 + y * 29) % 180, (x * y * 3 + 17) % 160, 255))
        rows.append(row)
    return rows


def box(rows):
    """2 x 2 average, as bilinear filtering at the shared corner of four texels gives it."""
    h, w = len(rows) // 2, len(rows[0]) // 2
    out = []
    for y in range(h):
        row = []
        for x in range(w):
            quad = [rows[2 * y + dy][2 * x + dx] for dy in (0, 1) for dx in (0, 1)]
            row.append(tuple(round(sum(p[c] for p in quad) / 4.0) for c in range(4)))
        out.append(row)
    return out


def depth_pattern(w, h):
    return [[(x * 2311 + y * 977 + (x * y) % 13 * 101) % 60000 + 1000 for x in range(w)] for y in range(h)]


def reduce(rows, op):
    h, w = len(rows) // 2, len(rows[0]) // 2
    return [[op(rows[2 * y + dy][2 * x + dx] for dy in (0, 1) for dx in (0, 1)) for x in range(w)] for y in range(h)]


def print_rows(rows, fmt):
    for row in rows:
        print(" ".join(fmt(p) for p in row))


def rgba_hex(p):
    return "%02x%02x%02x%02x" % tuple(p)


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def scalar_value(start_t, start_v, end_t, end_v, t):
    if t >= end_t:
        return end_v
    if t < start_t:
        return start_v
    frac = f32((t - start_t) / (end_t - start_t))
    return f32(start_v + (end_v - start_v) * frac)


def remap_blend(frm, to, f):
    """One evaluation of the lookup-table blend at fraction f (float32 throughout)."""
    empty = [(-1, 0.0)] * 3
    f = f32(f)
    if to == empty:
        return [(i, f32(w * f32(1.0 - f))) for i, w in frm]
    if frm == empty:
        return [(i, f32(w * f)) for i, w in to]
    items = [[i, f32(w * f32(1.0 - f))] for i, w in frm if i >= 0]
    for i, w in to:
        if i < 0:
            continue
        w = f32(w * f)
        for e in items[:3]:
            if e[0] == i:
                e[1] = f32(e[1] + w)
                break
        else:
            items.append([i, w])
    if len(items) <= 3:
        return [tuple(e) for e in items] + empty[len(items):]
    total = 0.0
    for e in items:
        total = f32(total + e[1])
    ordered = sorted(items, key=lambda e: -e[1])  # Python's sort is stable
    kept = f32(f32(ordered[0][1] + ordered[1][1]) + ordered[2][1])
    scale = f32(total / kept)
    return [(e[0], f32(e[1] * scale)) for e in ordered[:3]]


REMAP_CASES = [
    ([(5, 1.0), (-1, 0.0), (-1, 0.0)], [(7, 1.0), (-1, 0.0), (-1, 0.0)], 0.25),
    ([(1, 0.5), (2, 0.3), (3, 0.2)], [(4, 0.6), (5, 0.25), (6, 0.15)], 0.5),
    ([(2, 0.7), (9, 0.3), (-1, 0.0)], [(-1, 0.0)] * 3, 0.25),
    ([(-1, 0.0)] * 3, [(3, 0.8), (4, 0.2), (-1, 0.0)], 0.75),
    ([(5, 1.0), (-1, 0.0), (-1, 0.0)], [(5, 0.5), (8, 0.5), (-1, 0.0)], 0.5),
]

SCALAR_CASES = [
    # start_t, start_v, end_t, end_v, t
    (1000, 2.0, 3000, 6.0, 500),
    (1000, 2.0, 3000, 6.0, 1000),
    (1000, 2.0, 3000, 6.0, 1500),
    (1000, 2.0, 3000, 6.0, 2999),
    (1000, 2.0, 3000, 6.0, 3000),
    (1000, 2.0, 3000, 6.0, 9000),
    (0, 4.0, 0, 1.5, 0),
    (500, 4.0, 0, 1.5, 100),
    (500, 4.0, 0, 1.5, 2 ** 40),
]


# ---- Filters on float images (rows of [r, g, b, a] in 0..1, bottom row first) ----

def quantise(rows):
    return [[[round(min(max(v, 0.0), 1.0) * 255.0) / 255.0 for v in p] for p in row] for row in rows]


def to_bytes(rows):
    return [[tuple(int(round(min(max(v, 0.0), 1.0) * 255.0)) for v in p) for p in row] for row in rows]


def bilinear(rows, u, v):
    h, w = len(rows), len(rows[0])
    tx, ty = u * w - 0.5, v * h - 0.5
    x0, y0 = math.floor(tx), math.floor(ty)
    fx, fy = tx - x0, ty - y0
    def at(x, y):
        return rows[min(max(y, 0), h - 1)][min(max(x, 0), w - 1)]
    out = []
    for c in range(4):
        a = at(x0, y0)[c] * (1 - fx) + at(x0 + 1, y0)[c] * fx
        b = at(x0, y0 + 1)[c] * (1 - fx) + at(x0 + 1, y0 + 1)[c] * fx
        out.append(a * (1 - fy) + b * fy)
    return out


def run_pass(w, h, shade):
    """Evaluates shade(u, v) at each output texel centre."""
    return [[shade((x + 0.5) / w, (y + 0.5) / h) for x in range(w)] for y in range(h)]


def gauss_weights(sigma):
    """Centre outward, j = 0 .. 6, normalised over the 13 taps."""
    if sigma == 0:
        g = [1.0] * 7
    else:
        g = [math.exp(-j * j * 0.5 / (sigma * sigma)) * 0.3989423 / sigma for j in range(7)]
    total = g[0] + 2 * sum(g[1:])
    return [x / total for x in g]


def gauss_blur(rows, n, sigma):
    h, w = len(rows), len(rows[0])
    g = gauss_weights(sigma)
    out = rows
    for _ in range(max(n, 1)):
        src = out
        def horiz(u, v, src=src):
            acc = [0.0, 0.0, 0.0]
            for k in range(13):
                off = 6 - k
                s = bilinear(src, u + off / w, v)
                for c in range(3):
                    acc[c] += s[c] * g[abs(off)]
            return acc + [1.0]
        mid = quantise(run_pass(w, h, horiz))
        def vert(u, v, mid=mid):
            acc = [0.0, 0.0, 0.0]
            for k in range(13):
                off = 6 - k
                s = bilinear(mid, u, v + off / h)
                for c in range(3):
                    acc[c] += s[c] * g[abs(off)]
            return acc + [1.0]
        out = quantise(run_pass(w, h, vert))
    return out


KAWASE_ROWS = {1: [0, 1, 1], 2: [0, 1, 1, 2], 3: [0, 1, 2, 2, 3], 4: [0, 1, 2, 3, 4, 4, 5],
               5: [0, 1, 2, 3, 4, 5, 7, 8, 9, 10]}


def kawase_row(q):
    return KAWASE_ROWS.get(q, [0, 0])


def kawase(rows, dw, dh, q):
    sh, sw = len(rows), len(rows[0])
    px, py = 1.0 / sw, 1.0 / sh
    img = rows
    for it in kawase_row(q):
        src = img
        ox, oy = px * it + px * 0.5, py * it + py * 0.5
        def shade(u, v, src=src, ox=ox, oy=oy):
            taps = [bilinear(src, u - ox, v + oy), bilinear(src, u + ox, v + oy),
                    bilinear(src, u + ox, v - oy), bilinear(src, u - ox, v - oy)]
            return [sum(t[c] for t in taps) * 0.25 for c in range(3)] + [1.0]
        img = quantise(run_pass(dw, dh, shade))
    return img


def dual(rows, n):
    h, w = len(rows), len(rows[0])
    def down(src, ow, oh):
        iw, ih = len(src[0]), len(src)
        hx, hy = 0.5 / iw, 0.5 / ih
        def shade(u, v):
            t = [bilinear(src, u, v)] * 4 + [bilinear(src, u + hx, v + hy), bilinear(src, u - hx, v - hy),
                                             bilinear(src, u - hx, v + hy), bilinear(src, u + hx, v - hy)]
            return [sum(s[c] for s in t) / 8.0 for c in range(3)] + [1.0]
        return quantise(run_pass(ow, oh, shade))
    def up(src, ow, oh):
        iw, ih = len(src[0]), len(src)
        tx, ty, hx, hy = 1.0 / iw, 1.0 / ih, 0.5 / iw, 0.5 / ih
        def shade(u, v):
            d = [bilinear(src, u + hx, v + hy), bilinear(src, u - hx, v - hy),
                 bilinear(src, u - hx, v + hy), bilinear(src, u + hx, v - hy)]
            e = [bilinear(src, u, v + ty), bilinear(src, u, v - ty), bilinear(src, u + tx, v),
                 bilinear(src, u - tx, v)]
            return [(2 * sum(s[c] for s in d) + sum(s[c] for s in e)) / 12.0 for c in range(3)] + [1.0]
        return quantise(run_pass(ow, oh, shade))
    levels = []
    src = rows
    for k in range(n + 1):
        src = down(src, max(w >> (k + 1), 1), max(h >> (k + 1), 1))
        levels.append(src)
    for k in range(n, -1, -1):
        ow, oh = (len(levels[k - 1][0]), len(levels[k - 1])) if k > 0 else (w, h)
        src = up(src, ow, oh)
    return src


def column(w, h):
    return [[[1.0, 1.0, 1.0, 1.0] if x == w // 2 else [0.0, 0.0, 0.0, 1.0] for x in range(w)] for y in range(h)]


def checker(w, h):
    return [[[1.0, 1.0, 1.0, 1.0] if (x // 4 + y // 4) % 2 == 0 else [0.0, 0.0, 0.0, 1.0] for x in range(w)]
            for y in range(h)]


def print_image(rows):
    b = to_bytes(rows)
    print(len(b[0]), len(b))
    print_rows(b, rgba_hex)


def luminance(c):
    return max(c[0] * 0.2125 + c[1] * 0.7154 + c[2] * 0.0721 + 0.0001, 0.0001)


def adapted(current, previous, dt, speed_mul):
    rods = 0.04 / (0.04 + current)
    tau = (rods * 0.2 + (1 - rods) * 0.4) * speed_mul
    return max(0.00001, previous + (current - previous) * (1 - math.exp(-dt / tau)))


EXPOSURE = dict(min_black=0.0, max_white=5.25, key=2.75, min_auto=0.0, max_auto=5.0)


def reinhard(x, lw):
    return x * (1 + x / (lw * lw)) / (1 + x)


def hejl(x):
    v = max(0.0, x - 0.004)
    r = v * (6.2 * v + 0.5) / (v * (6.2 * v + 1.7) + 0.06)
    return r ** 2.2


def filmic(coeffs):
    a, b, c, d, e, f = coeffs
    return lambda x: (x * (a * x + c * b) + d * e) / (x * (a * x + b) + d * f) - e / f


def tone_map(col, avg, op, ex=EXPOSURE):
    lb, lw, k, emin, emax = ex["min_black"], ex["max_white"], ex["key"], ex["min_auto"], ex["max_auto"]
    if op == 0:
        x = min(max(max(luminance(col) - lb, 0.0) * k / avg, emin), emax)
        return [ch * reinhard(x, lw) for ch in col]
    if op == 1:
        l = luminance(col)
        x = max(min(max(l * k / avg, emin), emax) - lb, 0.0)
        return [ch / l * reinhard(x, lw) for ch in col]
    curve = {2: hejl, 3: filmic((0.22, 0.3, 0.1, 0.2, 0.01, 0.3)), 4: filmic((0.15, 0.5, 0.1, 0.2, 0.02, 0.3))}[op]
    s = min(max(k / avg, emin), emax)
    return [curve(ch * s) / curve(lw) - curve(lb) for ch in col]


def composite(col, alpha, op, bloom, srgb, weights, lut, threshold):
    avg = luminance(col)
    f = list(col)
    if bloom and luminance(col) > threshold:
        f = [ch + min(max(ch, 0.0), EXPOSURE["max_auto"]) * 1.0 for ch in f]
    if op >= 0:
        f = tone_map(f, avg, op)
    f = [min(max(ch, 0.0), 1.0) for ch in f]
    if srgb:
        f = [math.sqrt(ch) for ch in f]
    table = (lambda ch: ch) if lut == "identity" else (lambda ch: 1.0 - ch)
    used = [w for w in weights if w >= 0]
    w0 = 1.0 - sum(used)
    f = [ch * w0 + sum(w * table(ch) for w in used) for ch in f]
    return [min(max(ch, 0.0), 1.0) for ch in f] + [alpha]


def diagonal(w, h):
    img = [[(255, 255, 255, 255) if x > y else (0, 0, 0, 255) for x in range(w)] for y in range(h)]
    dist = []
    for y in range(h):
        row = []
        for x in range(w):
            d = 3
            for yy in range(max(0, y - 3), min(h, y + 4)):
                for xx in range(max(0, x - 3), min(w, x + 4)):
                    if img[yy][xx] != img[y][x]:
                        d = min(d, max(abs(xx - x), abs(yy - y)))
            row.append(d)
        dist.append(row)
    return img, dist


def outline(w, h, x0, y0, s, rims, passes, shadow):
    """Byte texels; visible means alpha / 255 > 0.02; clamp-to-edge neighbours."""
    img = [[(200, 100, 50, 255) if x0 <= x < x0 + s and y0 <= y < y0 + s else (0, 0, 0, 0) for x in range(w)]
           for y in range(h)]
    n = (rims + 1 + (1 if shadow else 0)) * passes
    def at(src, x, y):
        return src[min(max(y, 0), h - 1)][min(max(x, 0), w - 1)]
    def visible(a):
        return a / 255.0 > 0.02
    for i in range(n):
        if i < rims * passes:
            colour = 0xFF000002 if i < passes else 0xFFFFFFFF
        else:
            colour = shadow
        rgba = ((colour >> 16) & 255, (colour >> 8) & 255, colour & 255, colour >> 24)
        switch = i >= rims * passes
        clamp = i == n - 1
        src = img
        out = []
        for y in range(h):
            row = []
            for x in range(w):
                e = src[y][x]
                if clamp:
                    row.append((e[0], e[1], e[2], 255) if visible(e[3]) else (0, 0, 0, 0))
                    continue
                if visible(e[3]):
                    row.append(e)
                    continue
                r = sum(at(src, x + dx, y + dy)[3] for dx, dy in ((-1, 0), (1, 0), (0, 1), (0, -1)))
                d = at(src, x - 1, y + 1)[3]
                row.append((0, 0, 0, 0) if (switch and not visible(d)) or not visible(r) else rgba)
            out.append(row)
        img = out
    return img


def cube_face(u, v):
    s = math.sin(math.pi * v)
    d = (math.sin(2 * math.pi * u) * s, -math.cos(math.pi * v), -math.cos(2 * math.pi * u) * s)
    axis = max(range(3), key=lambda i: abs(d[i]))
    return ("+" if d[axis] >= 0 else "-") + "xyz"[axis]


def smoothstep(e0, e1, x):
    t = min(max((x - e0) / (e1 - e0), 0.0), 1.0)
    return t * t * (3 - 2 * t)


def dof(w, h, n, f, focal, near_z, far_z):
    def depth16(z):
        return int(round(f * (1 - n / z) / (f - n) * 65535))
    depth = [[depth16(near_z if x < w // 2 else far_z) for x in range(w)] for y in range(h)]
    def view(d16):
        d = d16 / 65535.0
        return n * f / ((n - f) * d + f)
    # Defaults: near off, far start 9800, far range 9000; focus at the texel centre of each 8 x 8 block.
    fw, fh = w >> 3, h >> 3
    focus = []
    for y in range(fh):
        row = []
        for x in range(fw):
            delta = view(depth[y * 8 + 4][x * 8 + 4]) - focal
            far = smoothstep(9800, 18800, delta)
            row.append((0, int(round(far * 255)), 0, 255))
        focus.append(row)
    scene = checker(w, h)
    blur = kawase(scene, w // 2, h // 2, 0)
    out = []
    for y in range(h):
        row = []
        for x in range(w):
            if x < w // 2:
                row.append(scene[y][x])
            else:
                e = smoothstep(9800, 18800, view(depth[y][x]) - focal)
                b = bilinear(blur, (x + 0.5) / w, (y + 0.5) / h)
                row.append([scene[y][x][c] * (1 - e) + b[c] * e for c in range(3)] + [1.0])
        out.append(row)
    return depth, focus, scene, out


# FXAA 3.11, PC quality: edge-search steps of the presets (PS steps; P0 .. P(PS-1)).
FXAA_PRESETS = {
    10: (1.5, 3.0, 12.0),
    15: (1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 4.0, 12.0),
    25: (1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 4.0, 8.0),
    39: (1.0, 1.0, 1.0, 1.0, 1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 4.0, 8.0),
}


def fxaa_pixel(rows, pos, rcp, steps, subpix=0.75, threshold=0.166, threshold_min=0.0833):
    """FxaaPixelShader, PC quality, green as luma; the result keeps the centre's alpha."""
    def top(p):
        return bilinear(rows, p[0], p[1])

    def off(ox, oy):
        return top((pos[0] + ox * rcp[0], pos[1] + oy * rcp[1]))[1]

    rgby_m = top(pos)
    luma_m = rgby_m[1]
    luma_s, luma_e, luma_n, luma_w = off(0, 1), off(1, 0), off(0, -1), off(-1, 0)
    range_max = max(luma_n, luma_w, luma_e, luma_s, luma_m)
    range_min = min(luma_n, luma_w, luma_e, luma_s, luma_m)
    rng = range_max - range_min
    if rng < max(threshold_min, range_max * threshold):
        return rgby_m
    luma_nw, luma_se, luma_ne, luma_sw = off(-1, -1), off(1, 1), off(1, -1), off(-1, 1)
    luma_ns, luma_we = luma_n + luma_s, luma_w + luma_e
    edge_horz = (abs(luma_nw + luma_sw - 2 * luma_w) + 2 * abs(luma_ns - 2 * luma_m)
                 + abs(luma_ne + luma_se - 2 * luma_e))
    edge_vert = (abs(luma_nw + luma_ne - 2 * luma_n) + 2 * abs(luma_we - 2 * luma_m)
                 + abs(luma_sw + luma_se - 2 * luma_s))
    subpix_a = 2 * (luma_ns + luma_we) + luma_nw + luma_sw + luma_ne + luma_se
    horz_span = edge_horz >= edge_vert
    if not horz_span:
        luma_n, luma_s = luma_w, luma_e
    length_sign = rcp[1] if horz_span else rcp[0]
    subpix_b = subpix_a / 12.0 - luma_m
    gradient_n, gradient_s = luma_n - luma_m, luma_s - luma_m
    pair_n = abs(gradient_n) >= abs(gradient_s)
    luma_nn = luma_n + luma_m if pair_n else luma_s + luma_m
    gradient = max(abs(gradient_n), abs(gradient_s))
    if pair_n:
        length_sign = -length_sign
    subpix_c = min(max(abs(subpix_b) / rng, 0.0), 1.0)
    pos_b = list(pos)
    off_np = (rcp[0], 0.0) if horz_span else (0.0, rcp[1])
    pos_b[1 if horz_span else 0] += length_sign * 0.5
    pos_n = [pos_b[0] - off_np[0] * steps[0], pos_b[1] - off_np[1] * steps[0]]
    pos_p = [pos_b[0] + off_np[0] * steps[0], pos_b[1] + off_np[1] * steps[0]]
    gradient_scaled = gradient / 4.0
    luma_mm = luma_m - luma_nn * 0.5
    end_n = top(pos_n)[1] - luma_nn * 0.5
    end_p = top(pos_p)[1] - luma_nn * 0.5
    done_n = abs(end_n) >= gradient_scaled
    done_p = abs(end_p) >= gradient_scaled
    # Each further step moves an end not yet found; after the last one nothing is read.
    for i in range(1, len(steps)):
        if done_n and done_p:
            break
        if not done_n:
            pos_n = [pos_n[0] - off_np[0] * steps[i], pos_n[1] - off_np[1] * steps[i]]
        if not done_p:
            pos_p = [pos_p[0] + off_np[0] * steps[i], pos_p[1] + off_np[1] * steps[i]]
        if i == len(steps) - 1:
            break
        if not done_n:
            end_n = top(pos_n)[1] - luma_nn * 0.5
            done_n = abs(end_n) >= gradient_scaled
        if not done_p:
            end_p = top(pos_p)[1] - luma_nn * 0.5
            done_p = abs(end_p) >= gradient_scaled
    axis = 0 if horz_span else 1
    dst_n = pos[axis] - pos_n[axis]
    dst_p = pos_p[axis] - pos[axis]
    m_below = luma_mm < 0.0
    good_n = (end_n < 0.0) != m_below
    good_p = (end_p < 0.0) != m_below
    good = good_n if dst_n < dst_p else good_p
    pixel_offset = 0.5 - min(dst_n, dst_p) / (dst_n + dst_p)
    subpix_f = (-2.0 * subpix_c + 3.0) * subpix_c * subpix_c
    offset = max(pixel_offset if good else 0.0, subpix_f * subpix_f * subpix)
    pos_m = list(pos)
    pos_m[1 if horz_span else 0] += offset * length_sign
    return top(pos_m)[:3] + [rgby_m[3]]


def fxaa(rows, preset):
    h, w = len(rows), len(rows[0])
    steps = FXAA_PRESETS[preset]
    return [[fxaa_pixel(rows, ((x + 0.5) / w, (y + 0.5) / h), (1.0 / w, 1.0 / h), steps) for x in range(w)]
            for y in range(h)]


def fxaa_steps(w, h):
    """A horizontal edge, one texel up or down every 24 texels (rows >= 3 or >= 4 light), its two
    heights in different greys so that no end test of the search lands on its threshold."""
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            k = (x + 12) // 24 % 2
            dark, light = ((0, 255), (60, 220))[k]
            g = (light if y >= 3 + k else dark) / 255.0
            row.append([g, g, 1.0 - g, 1.0])
        rows.append(row)
    return rows


def main(argv):
    cmd = argv[1]
    if cmd == "pattern":
        w, h = int(argv[2]), int(argv[3])
        print(w, h)
        print_rows(pattern(w, h), rgba_hex)
    elif cmd == "levels":
        w, h, n = int(argv[2]), int(argv[3]), int(argv[4])
        rows = pattern(w, h)
        for _ in range(n):
            rows = box(rows)
            print(len(rows[0]), len(rows))
            print_rows(rows, rgba_hex)
    elif cmd == "depth":
        w, h, n = int(argv[2]), int(argv[3]), int(argv[4])
        scene = depth_pattern(w, h)
        print("scene", w, h)
        print_rows(scene, str)
        for name, op in (("min", min), ("max", max)):
            rows = scene
            for _ in range(n):
                rows = reduce(rows, op)
                print(name, len(rows[0]), len(rows))
                print_rows(rows, str)
    elif cmd == "pingpong":
        n = int(argv[2])
        for i in range(n):
            # The last pass writes A; passes alternate backwards from there.
            dst = "A" if (n - 1 - i) % 2 == 0 else "B"
            src = "initial" if i == 0 else ("B" if dst == "A" else "A")
            print(i, src, dst)
    elif cmd == "scalar":
        for c in SCALAR_CASES:
            print(*c, repr(f32(scalar_value(*c))))
    elif cmd == "remap":
        for k, (frm, to, f) in enumerate(REMAP_CASES):
            cur = remap_blend(frm, to, f)
            fmt = lambda es: " ".join("%d %r" % (i, f32(w)) for i, w in es)
            print(k, repr(f32(f)), "|", fmt(frm), "|", fmt(to), "|", fmt(cur))
    elif cmd == "add":
        w, h = int(argv[2]), int(argv[3])
        colours = [tuple(int(v) for v in argv[i:i + 4]) for i in range(4, len(argv), 4)]
        rows = pattern(w, h)
        out = [[tuple(min(255, p[c] + sum(col[c] for col in colours)) for c in range(4)) for p in row] for row in rows]
        print(w, h)
        print_rows(out, rgba_hex)
    elif cmd == "gauss":
        print(" ".join(repr(x) for x in gauss_weights(float(argv[2]))))
    elif cmd == "gaussblur":
        w, h, n, sigma = int(argv[2]), int(argv[3]), int(argv[4]), float(argv[5])
        print_image(column(w, h))
        print_image(gauss_blur(column(w, h), n, sigma))
    elif cmd == "kawaserows":
        for q in range(7):
            print(q, ":", *kawase_row(q))
    elif cmd == "kawase":
        sw, sh, dw, dh, q = (int(v) for v in argv[2:7])
        print_image(checker(sw, sh))
        print_image(kawase(checker(sw, sh), dw, dh, q))
    elif cmd == "dual":
        w, h, n = int(argv[2]), int(argv[3]), int(argv[4])
        print_image(checker(w, h))
        print_image(dual(checker(w, h), n))
    elif cmd == "bloom":
        r, g, b, a = (float(v) for v in argv[2:6])
        op, bloom, srgb = int(argv[6]), int(argv[7]), int(argv[8])
        weights = [float(v) for v in argv[9:12]]
        lut, threshold = argv[12], float(argv[13])
        out = composite([r, g, b], a, op, bloom, srgb, weights, lut, threshold)
        print(rgba_hex(tuple(int(round(v * 255)) for v in out)))
    elif cmd == "diagonal":
        w, h = int(argv[2]), int(argv[3])
        img, dist = diagonal(w, h)
        print(w, h)
        print_rows(img, rgba_hex)
        print_rows(dist, str)
    elif cmd == "outline":
        w, h, x0, y0, s, rims, passes = (int(v) for v in argv[2:9])
        shadow = int(argv[9], 16)
        print(w, h)
        print_rows(outline(w, h, x0, y0, s, 0, 1, 0), rgba_hex)
        print(w, h)
        print_rows(outline(w, h, x0, y0, s, rims, passes, shadow), rgba_hex)
    elif cmd == "panorama":
        w, h = int(argv[2]), int(argv[3])
        pts = [int(v) for v in argv[4:]]
        for x, y in zip(pts[0::2], pts[1::2]):
            print(x, y, cube_face((x + 0.5) / w, (y + 0.5) / h))
    elif cmd == "dof":
        w, h = int(argv[2]), int(argv[3])
        n, f, focal, near_z, far_z = (float(v) for v in argv[4:9])
        depth, focus, scene, out = dof(w, h, n, f, focal, near_z, far_z)
        print(w, h)
        print_rows(depth, str)
        print(len(focus[0]), len(focus))
        print_rows(focus, rgba_hex)
        print_image(scene)
        print_image(out)
    elif cmd == "fxaa":
        w, h, preset = int(argv[2]), int(argv[3]), int(argv[4])
        print_image(fxaa_steps(w, h))
        print_image(fxaa(fxaa_steps(w, h), preset))
    elif cmd == "eye":
        r, g, b, a0, dt, speed = (float(v) for v in argv[2:8])
        measured = luminance((r, g, b))
        print(repr(measured), repr(adapted(measured, a0, dt, 1.0 / speed)))
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv)
