#!/usr/bin/env python3
# The two stages of entity picking, written from the picking's description, over a fixed scene
# of 1000 pickable entities and 500 cursors (seeded). Arguments: the thread counts to answer for.
# Output:
#   view VX VZ
#   entity I X Z circle CX CY R PRECISE BX0 BY0 BX1 BY1
#   entity I X Z capsule X0 Y0 X1 Y1 R PRECISE BX0 BY0 BX1 BY1
#   reach I 0|1            (whether the entity gets a highlight call)
#   pick K CX CY RADIUS    (cursor y from the top of a 600-pixel view)
#   expect THREADS K COARSE RETURNED CALLS : ID ID ...
# A precise entity is hit by a ray whose screen segment has its midpoint inside its box
# (edges included); a single ray is its own point.
import random
import struct
import sys

VIEW_HEIGHT = 600
MARGIN = 13312.0
ROOM = 128


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def partition(n, parts):
    parts = min(n, parts)
    if parts == 0:
        return []
    base, extra = divmod(n, parts)
    out, begin = [], 0
    for i in range(parts):
        size = base + (1 if i < extra else 0)
        out.append((begin, begin + size))
        begin += size
    return out


def trunc(v):
    return int(v)  # toward zero, as a float-to-int conversion


def capsule_hit(x0, y0, x1, y1, r, px, py, extra):
    dx, dy = x1 - x0, y1 - y0
    rr = r + extra
    r2 = rr * rr
    len2 = dx * dx + dy * dy
    l = f32(float((dx * px + dy * py) - (dx * x0 + dy * y0)))
    if l <= 0.0:
        return (x0 - px) ** 2 + (y0 - py) ** 2 < r2
    if l > f32(float(len2)):
        return (x1 - px) ** 2 + (y1 - py) ** 2 < r2
    k = f32(l / f32(float(len2)))
    ox = trunc(f32(f32(float(x0 - px)) + f32(f32(float(dx)) * k)))
    oy = trunc(f32(f32(float(y0 - py)) + f32(f32(float(dy)) * k)))
    return ox * ox + oy * oy < r2


def circle_hit(cx, cy, r, px, py, extra):
    return (cx - px) ** 2 + (cy - py) ** 2 <= (r + extra) ** 2


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


def circle_hit32(cx, cy, r, px, py, extra):
    # The same test with every square taken in 32-bit integers.
    dx, dy, rr = wrap32(cx - px), wrap32(cy - py), wrap32(r + extra)
    return wrap32(wrap32(dx * dx) + wrap32(dy * dy)) <= wrap32(rr * rr)


def reach_at(vx, vz, x, z, radius):
    dx = f32(float(vx) - float(x))
    dz = f32(float(vz) - float(z))
    d2 = f32(f32(dx * dx) + f32(dz * dz))
    limit = f32(float(radius) + MARGIN)
    return d2 < f32(limit * limit)


# Far cases: one entity each, figures and cursors a million units apart, or the entity a million
# units from the view. Output:
#   far NAME VX VZ EX EZ circle CX CY R CURSORX CURSORY RADIUS REACH HIT HIT32
#   far NAME VX VZ EX EZ capsule X0 Y0 X1 Y1 R CURSORX CURSORY RADIUS REACH HIT HIT32
# (cursor y from the top of a 600-pixel view; HIT32 is the circle test in 32-bit squares).
FAR = [
    ("circle-at-origin-cursor-far", 0, 0, 100, 0, ("circle", 0, 0, 10), 1000000, 600, 0),
    ("circle-far-cursor-at-origin", 0, 0, 0, 100, ("circle", 1000000, 1000000, 10), 0, 600, 0),
    ("square-wraps-to-zero", 0, 0, 0, 0, ("circle", 65536, 0, 0), 0, 600, 0),
    ("near-the-far-cursor", 1000000, -1000000, 1000005, -1000000, ("circle", 1000000, 5, 20), 1000000, 600, 0),
    ("wide-pick-radius", 0, 0, 0, 0, ("circle", 0, 0, 1000000), 1500000, 600, 600000),
    ("too-wide-apart", 0, 0, 0, 0, ("circle", 0, 0, 1000000), 1700000, 600, 600000),
    ("long-capsule-under-the-cursor", 0, 0, 0, 0, ("capsule", -1000000, 0, 1000000, 0, 10), 0, 595, 0),
    ("long-capsule-cursor-above", 0, 0, 0, 0, ("capsule", -1000000, 0, 1000000, 0, 10), 0, -999400, 0),
    ("far-capsule-end", 0, 0, 0, 0, ("capsule", 1000000, 1000000, 1000000, 1000000, 5), 0, 600, 0),
    ("entity-a-million-away", 0, 0, 1000000, 0, ("circle", 0, 0, 50), 0, 600, 0),
    ("view-a-million-out", 1000000, 1000000, 1000000 + 13000, 1000000, ("circle", 10, 10, 5), 10, 590, 0),
]


def far_cases():
    for name, vx, vz, ex, ez, shape, cx, cy, radius in FAR:
        px, py = cx, VIEW_HEIGHT - cy
        r = shape[3] if shape[0] == "circle" else shape[5]
        in_reach = reach_at(vx, vz, ex, ez, r)
        if shape[0] == "circle":
            hit = circle_hit(shape[1], shape[2], shape[3], px, py, radius)
            hit32 = circle_hit32(shape[1], shape[2], shape[3], px, py, radius)
        else:
            hit = capsule_hit(shape[1], shape[2], shape[3], shape[4], shape[5], px, py, radius)
            hit32 = hit
        print("far", name, vx, vz, ex, ez, " ".join(str(v) for v in shape), cx, cy, radius,
              int(in_reach), int(hit), int(hit32))


if len(sys.argv) > 1 and sys.argv[1] == "far":
    far_cases()
    sys.exit(0)

rng = random.Random(103)
VX, VZ = 100000, 200000
entities = []
for i in range(1000):
    x = VX + rng.randint(-16000, 16000)
    z = VZ + rng.randint(-16000, 16000)
    precise = 1 if rng.random() < 0.3 else 0
    bx0 = float(rng.randint(0, 780))
    by0 = float(rng.randint(0, 580))
    box = (bx0, by0, bx0 + rng.randint(0, 60), by0 + rng.randint(0, 60))
    if rng.random() < 0.6:
        shape = ("circle", rng.randint(0, 800), rng.randint(0, 600), rng.randint(0, 60))
    else:
        shape = ("capsule", rng.randint(0, 800), rng.randint(0, 600), rng.randint(0, 800), rng.randint(0, 600),
                 rng.randint(0, 40))
    entities.append((i, x, z, shape, precise, box))

picks = []
for k in range(500):
    radius = 0 if rng.random() < 0.25 else rng.randint(1, 40)
    picks.append((k, rng.randint(0, 800), rng.randint(0, 600), radius))


def reach(entity):
    _, x, z, shape, _, _ = entity
    radius = shape[3] if shape[0] == "circle" else shape[5]
    dx = f32(float(VX) - float(x))
    dz = f32(float(VZ) - float(z))
    d2 = f32(f32(dx * dx) + f32(dz * dz))
    limit = f32(float(radius) + MARGIN)
    return d2 < f32(limit * limit)


def precise_hit(box, seg):
    mx = f32(f32(seg[0] + seg[2]) * 0.5)
    my = f32(f32(seg[1] + seg[3]) * 0.5)
    return box[0] <= mx <= box[2] and box[1] <= my <= box[3]


def pick(threads, cursor_x, cursor_y, radius):
    px, py = float(cursor_x), float(VIEW_HEIGHT - cursor_y)
    ipx, ipy = int(px), int(py)
    chunks = []
    for begin, end in partition(len(entities), threads):
        direct, candidates, coarse, direct_count = [], [], 0, 0
        for e in entities[begin:end]:
            if not reach(e):
                continue
            shape = e[3]
            if shape[0] == "circle":
                hit = circle_hit(shape[1], shape[2], shape[3], ipx, ipy, radius)
            else:
                hit = capsule_hit(shape[1], shape[2], shape[3], shape[4], shape[5], ipx, ipy, radius)
            if not hit:
                continue
            coarse += 1
            if e[4]:
                if len(candidates) < ROOM:
                    candidates.append(e)
            else:
                direct_count += 1
                if len(direct) < ROOM and e[0] not in direct:
                    direct.append(e[0])
        chunks.append((direct, candidates, coarse, direct_count))
    out, coarse_total, returned = [], 0, 0
    for direct, _, coarse, count in chunks:
        out.extend(direct)
        coarse_total += coarse
        returned += count
    work = []
    r = float(radius)
    segments = [(px, py - r, px, py + r), (px - r, py, px + r, py), (px, py - r, px + r, py),
                (px + r, py, px, py + r), (px, py + r, px - r, py), (px - r, py, px, py - r)]
    for _, candidates, _, _ in chunks:
        for e in candidates:
            if radius == 0:
                work.append((e, (px, py, px, py)))
            else:
                for s in segments:
                    work.append((e, s))
    calls = 0
    for begin, end in partition(len(work), threads):
        hits = []
        for e, seg in work[begin:end]:
            if e[0] in hits:
                continue
            calls += 1
            if precise_hit(e[5], seg):
                hits.append(e[0])
        for h in hits:
            if h not in out:
                out.append(h)
                returned += 1
    return coarse_total, returned, calls, out


print("view", VX, VZ)
for e in entities:
    i, x, z, shape, precise, box = e
    print("entity", i, x, z, " ".join(str(v) for v in shape), precise, " ".join("%d" % v for v in box))
for e in entities:
    print("reach", e[0], 1 if reach(e) else 0)
for k, cx, cy, radius in picks:
    print("pick", k, cx, cy, radius)
for threads in [int(a) for a in sys.argv[1:]]:
    for k, cx, cy, radius in picks:
        coarse, returned, calls, out = pick(threads, cx, cy, radius)
        print("expect", threads, k, coarse, returned, calls, ":", " ".join(str(i) for i in out))
