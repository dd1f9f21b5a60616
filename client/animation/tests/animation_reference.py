#!/usr/bin/env python3
"""Reference reader and evaluator of the animation files, for the animation tests.

Reads the record packer's skeleton, frame and keyframe files named by the packing manifest
(animation.json) straight from their .dat files, decodes them by the file layouts, evaluates
the curves, samples bone poses and bakes frames, and prints one line per value list:

    KEY v1 v2 ...

Keys (A archive, G group, F file, P pose, B bone, J transform, C channel, I time index):
    skeleton/G/refused                       1 when the file is refused
    skeleton/G/types, /labels/J, /maxLabel, /remap (key value pairs), /boneIndexList,
    /boneToTransform, /labelToBone, /boneCount, /poseCount
    skeleton/G/pose/P/bone/B/{parent,local,inverseLocal,world,inverseWorld,kept}
    frameset/G/refused                       1 when the set fails (missing or refused)
    frameset/G/size                          the frame array's length
    frameset/G/frame/F/{skeleton,count,refused}, /frame/F/entry/E (16 values)
    keyframes/G/{refused,header,channelCounts}
    keyframes/G/curve/J/C/{keys,times,values}
    keyframes/G/sampleTimes, /sample/I (12 values per bone), /bake/I/entry/E (16 values)

Floats are printed with repr() of their double value; times are single-precision values.

    animation_reference.py FIXTURE_DIR
"""
import json
import math
import os
import struct
import sys

FLT_MAX = struct.unpack(">f", b"\x7f\x7f\xff\xff")[0]
ORIGIN, TRANSLATE, ROTATE, SCALE, ALPHA, COLOUR, BTRANSLATE, BROTATE, BSCALE = 0, 1, 2, 3, 5, 7, 8, 9, 10


def f32(v):
    """v rounded to single precision."""
    if v != v or abs(v) == float("inf"):
        return v
    try:
        return struct.unpack(">f", struct.pack(">f", v))[0]
    except OverflowError:
        return math.copysign(float("inf"), v)


class Cut(Exception):
    pass


class Reader:
    def __init__(self, data, pos=0):
        self.data, self.pos = data, pos

    def take(self, n):
        if self.pos + n > len(self.data):
            raise Cut()
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack(">H", self.take(2))[0]

    def s16(self):
        return struct.unpack(">h", self.take(2))[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def f32(self):
        return struct.unpack(">f", self.take(4))[0]

    def smart(self):
        if self.pos >= len(self.data):
            raise Cut()
        if self.data[self.pos] < 0x80:
            return self.u8()
        return self.u16() & 0x7FFF

    def ssmart(self):
        if self.pos >= len(self.data):
            raise Cut()
        if self.data[self.pos] < 0x80:
            return self.u8() - 64
        return (self.u16() & 0x7FFF) - 16384


# Matrices: 16 numbers by rows, row vectors (p' = p x M).

IDENTITY = [1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0]
ZFLIP = [1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 1.0]


def mul(a, b):
    return [sum(a[4 * r + k] * b[4 * k + c] for k in range(4)) for r in range(4) for c in range(4)]


def invert(m):
    """The inverse; m itself when singular."""
    a = [list(m[4 * r:4 * r + 4]) + [1.0 if r == c else 0.0 for c in range(4)] for r in range(4)]
    for col in range(4):
        pivot = max(range(col, 4), key=lambda r: abs(a[r][col]))
        if a[pivot][col] == 0.0:
            return list(m)
        a[col], a[pivot] = a[pivot], a[col]
        p = a[col][col]
        a[col] = [v / p for v in a[col]]
        for r in range(4):
            if r != col and a[r][col] != 0.0:
                f = a[r][col]
                a[r] = [v - f * w for v, w in zip(a[r], a[col])]
    return [a[r][4 + c] for r in range(4) for c in range(4)]


def rotation_rows_of_quaternion(q):
    x, y, z, w = q
    return [1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * z * w, 2 * x * z - 2 * y * w,
            2 * x * y - 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * x * w,
            2 * x * z + 2 * y * w, 2 * y * z - 2 * x * w, 1 - 2 * x * x - 2 * y * y]


def frame_rotation_rows(sx, sy, sz, cx, cy, cz):
    return [cz * cy + sx * sy * sz, cx * sz, sx * sz * cy - cz * sy,
            cz * sx * sy - cy * sz, cz * cx, sy * sz + cz * sx * cy,
            sy * cx, -sx, cx * cy]


def quaternion_of_rows(m):
    """Unit quaternion (x, y, z, w) of a 3 x 3 rotation by rows."""
    def e(r, c):
        return m[3 * r + c]
    trace = e(0, 0) + e(1, 1) + e(2, 2)
    if trace > 0:
        w = math.sqrt(trace + 1) / 2
        return [(e(1, 2) - e(2, 1)) / (4 * w), (e(2, 0) - e(0, 2)) / (4 * w), (e(0, 1) - e(1, 0)) / (4 * w), w]
    i = 0
    if e(1, 1) > e(0, 0):
        i = 1
    if e(2, 2) > e(i, i):
        i = 2
    j, k = (i + 1) % 3, (i + 2) % 3
    r = math.sqrt(max(0.0, e(i, i) - e(j, j) - e(k, k) + 1))
    q = [0.0, 0.0, 0.0]
    if r == 0:
        return [0.0, 0.0, 0.0, 0.0]
    q[i] = r / 2
    s = 1 / (2 * r)
    w = (e(j, k) - e(k, j)) * s
    q[j] = (e(i, j) + e(j, i)) * s
    q[k] = (e(k, i) + e(i, k)) * s
    return q + [w]


def rows4_of_rows3(m, translation=(0.0, 0.0, 0.0)):
    return [m[0], m[1], m[2], 0.0, m[3], m[4], m[5], 0.0, m[6], m[7], m[8], 0.0,
            translation[0], translation[1], translation[2], 1.0]


# Skeletons.

class Bone:
    def __init__(self, parent):
        self.local = [0.0] * 16
        self.inverse_local = list(IDENTITY)
        self.world = list(IDENTITY)
        self.inverse_world = list(IDENTITY)
        self.kept = [0, 0, 0]
        self.parent = parent


class Skeleton:
    pass


def decode_skeleton(data):
    """A Skeleton, or a refusal reason (str)."""
    r = Reader(data)
    s = Skeleton()
    try:
        n = r.u16()
        s.types = [ROTATE if t == 6 else t for t in r.take(n)]
        r.take(3 * n)
        counts = [r.smart() for _ in range(n)]
        s.labels = [[r.smart() for _ in range(c)] for c in counts]
        s.max_label = max([l for ls in s.labels for l in ls], default=0)
        b = r.u16()
        p = r.u8()
        if b >= 32768:
            return "bone count"
        s.bone_count, s.pose_count = b, p
        s.poses = [[None] * b for _ in range(p)]
        parent = r.s16()
        for bone in range(b):
            for pose in range(p):
                rec = Bone(parent)
                rec.local = [r.f32() for _ in range(16)]
                rec.kept = [r.u32() for _ in range(3)]
                rec.inverse_local = invert(rec.local)
                s.poses[pose][bone] = rec
            parent = r.s16()
        length = parent
        if length < 0:
            return "negative index-list length"
        index_list = [r.s16() for _ in range(length)]
    except Cut:
        return "cut"

    # Bind pose 0 is reordered by parent index (k always from 1).
    perm = list(range(b))
    if p >= 1:
        bones = s.poses[0]
        for j in range(b):
            for k in range(1, b):
                if bones[k].parent < bones[j].parent:
                    bones[j], bones[k] = bones[k], bones[j]
                    perm[j], perm[k] = perm[k], perm[j]
    remap = {}
    for k in range(b):
        remap[perm[k]] = k

    def lookup(key):
        if key not in remap:
            remap[key] = 0
        return remap[key]

    s.bone_index_list = [lookup(v) for v in index_list]
    for pose in s.poses:
        for k in range(1, b):
            pose[k].parent = lookup(pose[k].parent)
    s.remap = remap

    # Bone 0 keeps its file parent: it must be -1 or a bone. Bind pose 0 may not loop; the
    # other poses keep the file order under the new numbers and may.
    for p_index, pose in enumerate(s.poses):
        if b and not -1 <= pose[0].parent < b:
            return "bone 0's parent names no bone"
        if p_index != 0:
            continue
        for start in range(b):
            seen, at = set(), start
            while at >= 0:
                if at in seen:
                    return "cycle"
                seen.add(at)
                at = pose[at].parent

    s.bone_to_transform = [0] * b
    k = 0
    for j, t in enumerate(s.types):
        if t != ORIGIN:
            continue
        if k >= len(s.bone_index_list):
            break
        bone = s.bone_index_list[k]
        k += 1
        if bone < b:
            s.bone_to_transform[bone] = j

    # World matrices by the recursion on the parent: an identity world is not computed yet; the
    # world is set to the local before the parent is followed, so a loop stops at the first bone
    # it comes back to whose local is not the identity. A loop of identity locals only would
    # recurse for ever; deeper than every bone twice means that, and leaves the worlds identity.
    def computed(rec):
        return any(v < e or v > e for v, e in zip(rec.world, IDENTITY))

    for pose in s.poses:
        def world(i, depth):
            rec = pose[i]
            if computed(rec) or depth > 2 * b:
                return
            rec.world = list(rec.local)
            if rec.parent == -1:
                rec.world = mul(rec.local, ZFLIP)
            else:
                world(rec.parent, depth + 1)
                rec.world = mul(rec.local, pose[rec.parent].world)
            rec.inverse_world = invert(rec.world)
        for i in range(b):
            world(i, 0)

    s.label_to_bone = [0] * (s.max_label + 1)
    for j in range(b):
        t = s.bone_to_transform[j] + 1
        if t >= n:
            continue
        for label in s.labels[t]:
            s.label_to_bone[label] = j
    return s


def emit_skeleton(out, key, s):
    if isinstance(s, str):
        out(key + "/refused", [1])
        return
    out(key + "/refused", [0])
    out(key + "/types", s.types)
    for j, labels in enumerate(s.labels):
        out(f"{key}/labels/{j}", labels)
    out(key + "/maxLabel", [s.max_label])
    out(key + "/remap", [v for kv in sorted(s.remap.items()) for v in kv])
    out(key + "/boneIndexList", s.bone_index_list)
    out(key + "/boneToTransform", s.bone_to_transform)
    out(key + "/labelToBone", s.label_to_bone)
    out(key + "/boneCount", [s.bone_count])
    out(key + "/poseCount", [s.pose_count])
    for p, pose in enumerate(s.poses):
        for b, rec in enumerate(pose):
            k = f"{key}/pose/{p}/bone/{b}"
            out(k + "/parent", [rec.parent])
            out(k + "/local", rec.local)
            out(k + "/inverseLocal", rec.inverse_local)
            out(k + "/world", rec.world)
            out(k + "/inverseWorld", rec.inverse_world)
            out(k + "/kept", rec.kept)


# Frames.

UNIT_ROTATION = f32(1.0 / 16383.0)
BILLBOARD_ANGLE = f32(math.pi / 16383.0)


def entry_values(index, x, y, z, cos=(0.0, 0.0, 0.0), pivot=(0.0, 0.0, 0.0), q=(0.0, 0.0, 0.0, 1.0), mode=0,
                 ref=-1):
    return [index, x, y, z, cos[0], cos[1], cos[2], pivot[0], pivot[1], pivot[2], q[0], q[1], q[2], q[3], mode, ref]


def decode_frame(data, skeleton):
    """The entries, or a refusal reason."""
    if len(data) < 5:
        return "cut header"
    version, n = data[0], (data[3] << 8) | data[4]
    if n > len(skeleton.types):
        return "transform count"
    if len(data) < 5 + n:
        return "cut flags"
    flags = data[5:5 + n]
    r = Reader(data, 5 + n)
    entries = []
    latest_origin = latest_referenced = -1
    try:
        for i in range(n):
            t = skeleton.types[i]
            if t == ORIGIN:
                latest_origin = i
            flag = flags[i]
            if flag == 0:
                continue
            if t == ORIGIN:
                latest_referenced = i
            cos, q = (0.0, 0.0, 0.0), (0.0, 0.0, 0.0, 1.0)
            if t == ROTATE:
                sines, cosines = [], []
                for c in range(3):
                    s, co = (r.ssmart(), r.ssmart()) if flag >> c & 1 else (0, 16383)
                    sines.append(f32(s * UNIT_ROTATION))
                    cosines.append(f32(co * UNIT_ROTATION))
                x, y, z = sines
                cos = tuple(cosines)
                q = quaternion_of_rows(frame_rotation_rows(x, y, z, *cos))
            else:
                scale = t in (SCALE, BSCALE)
                v = []
                for c in range(3):
                    value = 128 if scale else 0
                    if flag >> c & 1:
                        value = r.ssmart()
                        if t == COLOUR and version >= 2:
                            r.ssmart()
                    v.append(float(value))
                x, y, z = v
                if scale:
                    x, y, z = x / 128, y / 128, z / 128
                elif t == BROTATE:
                    x, y, z = x * -BILLBOARD_ANGLE, y * BILLBOARD_ANGLE, z * BILLBOARD_ANGLE
                elif t in (TRANSLATE, ORIGIN):
                    y = -y
            ref = -1
            if t in (TRANSLATE, ROTATE, SCALE) and latest_origin > latest_referenced:
                ref = latest_referenced = latest_origin
            entries.append(entry_values(i, x, y, z, cos, q=q, mode=(flag >> 3) & 3, ref=ref))
    except Cut:
        return "cut values"
    return entries


# Curves.

class Curve:
    pass


class Cache:
    def __init__(self):
        self.segment = -1


def decode_curve(r):
    c = Curve()
    k = r.u16()
    c.tag, c.pre, c.post, c.weighted = r.u8(), r.u8(), r.u8(), 1 if r.u8() else 0
    c.keys = []
    for _ in range(k):
        c.keys.append((r.s16(), r.f32(), r.f32(), r.f32(), r.f32(), r.f32()))
    if c.keys:
        c.before = evaluate(c, Cache(), c.keys[0][0] - 1.0)
        c.after = evaluate(c, Cache(), c.keys[-1][0] + 1.0)
    else:
        c.before = c.after = 0.0
    return c


def mode_of(m):
    return m if m <= 4 else 0


def weighted_controls(ts, te, start, end):
    """The time (x) and value (y) polynomial coefficients of a weighted segment, with the
    control-time clamp in single precision (its branches compare floats)."""
    d = f32(te - ts)
    ox, oy = f32(start[4] / 3), f32(start[5] / 3)
    ix, iy = f32(end[2] / 3), f32(end[3] / 3)
    x1 = f32(ox / d)
    x2 = f32(f32(d - ix) / d)
    linear = x1 == f32(1 / 3) and x2 == f32(2 / 3)
    x1c, x2c = max(x1, 0.0), min(x2, 1.0)
    eps = 2.0 ** -23
    if x1c > 1 or x2c < -1:
        r = max(0.0, f32(1 - x2c))
        s = r
        if x1c > 1 or r > 1:
            u = f32(x1c - 2)
            e = f32(f32(f32(r * f32(r - 2)) + f32(1.0000001)) + f32(x1c * f32(f32(r + x1c) - 2)))
            if e > 0:
                if f32(x1c + eps) >= f32(4 / 3):
                    x1c, s = f32(1.3333332), f32(0.33333322)
                else:
                    z = f32(math.sqrt(f32(f32(u * u) - f32(4 * f32(f32(x1c - 1) * f32(x1c - 1))))))
                    q = f32(f32(z - u) / 2)
                    s = f32(q - eps) if f32(r + eps) > q else max(r, f32(f32(f32(-z - u) / 2) + eps))
        x2c = f32(1 - s)
    if ox != 0 and x1c != x1:
        oy = oy * x1c / x1
    if x2 != 1 and x2 != x2c:
        iy = iy * (1 - x2c) / (1 - x2)
    xs = [0.0, 3 * x1c, 3 * (x2c - 2 * x1c), 1 - 3 * x2c + 3 * x1c]
    y0, y1, y2, y3 = start[1], start[1] + oy, end[1] - iy, end[1]
    ys = [y0, 3 * (y1 - y0), 3 * (y2 - 2 * y1 + y0), y3 - 3 * y2 + 3 * y1 - y0]
    return linear, xs, ys


def poly(c, u):
    return ((c[3] * u + c[2]) * u + c[1]) * u + c[0]


def time_root(xs, w):
    """The u in [0, 1] with x(u) = w (the time polynomial rises over [0, 1])."""
    lo, hi = 0.0, 1.0
    if poly(xs, lo) - w >= 0:
        return 0.0
    if poly(xs, hi) - w <= 0:
        return 1.0
    for _ in range(200):
        mid = (lo + hi) / 2
        if poly(xs, mid) - w < 0:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


def evaluate(c, cache, t):
    keys = c.keys
    n = len(keys)
    if n == 0:
        return 0.0
    if t < keys[0][0]:
        return keys[0][1] if mode_of(c.pre) == 0 else outside(c, True, cache, t)
    if t > keys[-1][0]:
        return keys[-1][1] if mode_of(c.post) == 0 else outside(c, False, cache, t)
    return segment_value(c, t)


def segment_value(c, t):
    """The value at t on the segment that holds it (t inside the keys)."""
    keys = c.keys
    n = len(keys)
    whole = math.trunc(t)
    first = next((i for i, k in enumerate(keys) if k[0] > whole), n)
    seg = max(first - 1, 0)
    start = keys[seg]
    if (start[4] == 0 and start[5] == 0) or seg + 1 >= n:
        return start[1]
    end = keys[seg + 1]
    if start[4] == FLT_MAX and start[5] == FLT_MAX:
        return start[1] if t == start[0] else end[1]
    ts, te = float(start[0]), float(end[0])
    if te == ts:
        return start[1]
    if not c.weighted:
        ox, oy, ix, iy = start[4] / 3, start[5] / 3, end[2] / 3, end[3] / 3
        m0 = oy / ox if ox != 0 else 0.0
        m1 = iy / ix if ix != 0 else 0.0
        d, dv = te - ts, end[1] - start[1]
        a3 = (m0 * d - 2 * dv + m1 * d) / d ** 3
        a2 = (3 * dv - 2 * m0 * d - m1 * d) / d ** 2
        x = t - ts
        return ((a3 * x + a2) * x + m0) * x + start[1]
    linear, xs, ys = weighted_controls(ts, te, start, end)
    w = 0.0 if t == ts else 1.0 if t == te else (t - ts) / (te - ts)
    u = w if linear else time_root(xs, w)
    return poly(ys, u)


def outside(c, before, cache, t):
    f, l = float(c.keys[0][0]), float(c.keys[-1][0])
    first, last = c.keys[0], c.keys[-1]
    rng = l - f
    if rng == 0:
        return first[1]
    q = f32(f32(t - l) / rng) if t > l else f32(f32(t - f) / rng)
    frac_part, whole = math.modf(q)
    frac = f32(abs(frac_part) * rng)
    cycles = abs(whole) + 1
    odd = cycles % 2 != 0
    mode = mode_of(c.pre if before else c.post)

    def at(x):
        return segment_value(c, max(f, min(f32(x), l)))

    if mode in (2, 3):
        value = at(l - frac if before else f + frac)
    elif mode == 1:
        if before:
            return first[1] if first[2] == 0 else first[1] + (t - f) * (first[3] / first[2])
        return last[1] if last[4] == 0 else last[1] + (t - l) * (last[5] / last[4])
    elif mode == 4:
        value = at(f + frac if odd == before else l - frac)
    else:
        return first[1] if before else last[1]
    if mode == 3:
        step = cycles * (last[1] - first[1])
        value = value - step if before else value + step
    return value


CHANNEL_COUNTS = [0, 3, 3, 3, 1]


def channel_of_selector(sel):
    if sel in (1, 4, 7, 10, 16):
        return 0
    if sel in (2, 5, 8, 11):
        return 1
    if sel in (3, 6, 9, 12):
        return 2
    return {13: 3, 14: 4, 15: 5}.get(sel, -1)


class KeyframeSet:
    pass


def decode_keyframes(data, skeletons_by_id):
    """A KeyframeSet, or a refusal reason."""
    if len(data) < 10:
        return "cut header"
    r = Reader(data, 1)
    skeleton_id = r.u16()
    if skeleton_id not in skeletons_by_id:
        return "skeleton missing"
    skeleton = skeletons_by_id[skeleton_id]
    if isinstance(skeleton, str):
        return "skeleton refused"
    k = KeyframeSet()
    k.skeleton = skeleton
    k.start, k.end, k.pose = r.u16(), r.u16(), r.u8()
    count = r.u16()
    k.channels = [[] for _ in skeleton.types]
    try:
        for _ in range(count):
            kind = r.u8()
            j = r.ssmart()
            sel = r.u8()
            curve = decode_curve(r)
            ch = channel_of_selector(sel)
            if kind > 4 or not 0 <= j < len(skeleton.types) or not 0 <= ch < CHANNEL_COUNTS[kind]:
                continue
            if not k.channels[j]:
                k.channels[j] = [None] * CHANNEL_COUNTS[kind]
            if ch >= len(k.channels[j]):
                continue
            k.channels[j][ch] = curve
    except Cut:
        return "cut curves"
    return k


def channel_value(k, j, c, t):
    if j >= len(k.channels) or len(k.channels[j]) < c + 1:
        return None
    curve = k.channels[j][c]
    if curve is None or not curve.keys:
        return None
    if t < curve.keys[0][0]:
        return curve.before
    if t > curve.keys[-1][0]:
        return curve.after
    return evaluate(curve, Cache(), t)


def rest_angles(n):
    s = n[4 * 1 + 2]
    x = -math.asin(s)
    if abs(math.cos(math.asin(s))) > 0.005:
        return [x, math.atan2(n[2], n[10]), math.atan2(n[4], n[5])]
    return [x, math.atan2(n[1], n[0]), 0.0]


def rest_translation(bone):
    return bone.local[12:15]


def rest_scale(bone):
    return [math.sqrt(sum(v * v for v in bone.local[4 * r:4 * r + 3])) for r in range(3)]


def quaternion_of_angles(a):
    sx, cx = math.sin(a[0] / 2), math.cos(a[0] / 2)
    sy, cy = math.sin(a[1] / 2), math.cos(a[1] / 2)
    sz, cz = math.sin(a[2] / 2), math.cos(a[2] / 2)
    return [cz * cy * sx + sz * sy * cx, sy * cx * cz - cy * sx * sz, sy * sx * cz - cy * cx * sz,
            -(sy * sx * sz + cy * cx * cz)]


def with_rest(values, rest):
    return [rest[i] if v is None else v for i, v in enumerate(values)]


def sample_bones(k, t):
    s = k.skeleton
    pose = s.poses[k.pose] if k.pose < len(s.poses) else []
    out = []
    for b in range(len(pose)):
        rotation, translation, scale = [0.0, 0.0, 0.0, 1.0], [0.0, 0.0, 0.0, 0.0], [1.0, 1.0, 1.0, 1.0]
        bone = pose[b]
        j = s.bone_to_transform[b] + 1
        while j < len(s.types) and s.types[j] != ORIGIN:
            t_type = s.types[j]
            values = [channel_value(k, j, c, t) for c in range(3)]
            if t_type == ROTATE:
                rotation = quaternion_of_angles(with_rest(values, rest_angles(bone.inverse_local)))
            elif t_type == SCALE:
                scale = with_rest(values, rest_scale(bone)) + [1.0]
            elif t_type == TRANSLATE:
                x, y, z = with_rest(values, rest_translation(bone))
                translation = [x, y, -z, 1.0]
            j += 1
        out.append(rotation + translation + scale)
    return out


def bake_frame(k, t):
    s = k.skeleton
    pose = s.poses[k.pose] if k.pose < len(s.poses) else []
    entries = []
    current, pivot, origins = None, (0.0, 0.0, 0.0), 0
    for i, t_type in enumerate(s.types):
        if t_type == ORIGIN:
            current, pivot = None, (0.0, 0.0, 0.0)
            if origins < len(s.bone_index_list):
                b = s.bone_index_list[origins]
                if b < len(pose):
                    current = pose[b]
                    pivot = tuple(current.world[12:15])
            origins += 1
        if not k.channels[i]:
            continue
        values = [channel_value(k, i, c, t) for c in range(3)]
        cos, q = (0.0, 0.0, 0.0), (0.0, 0.0, 0.0, 1.0)
        if t_type == TRANSLATE and current is not None:
            x, y, z = with_rest(values, rest_translation(current))
            local = [sum([x, y, z, 1.0][r] * current.inverse_local[4 * r + c] for r in range(4)) for c in range(4)]
            w = mul(current.world, ZFLIP)
            moved = [sum(local[r] * w[4 * r + c] for r in range(3)) for c in range(3)]
            x, y, z = moved[0], moved[1], -moved[2]
        elif t_type in (TRANSLATE, ORIGIN, BTRANSLATE):
            x, y, z = [0.0 if v is None else v for v in values]
            y = -y
        elif t_type == ROTATE and current is not None:
            angles = with_rest(values, rest_angles(current.inverse_local))
            rot = rows4_of_rows3(rotation_rows_of_quaternion(quaternion_of_angles(angles)))
            if current.parent != -1:
                rot = mul(rot, mul(pose[current.parent].world, ZFLIP))
            m = mul(invert(rot), mul(current.world, ZFLIP))
            a = rest_angles(m)
            x, y, z = -math.sin(a[0]), -math.sin(a[1]), math.sin(a[2])
            cos = (math.cos(a[0]), math.cos(a[1]), math.cos(a[2]))
            q = quaternion_of_rows(frame_rotation_rows(x, y, z, *cos))
        else:
            x, y, z = [0.0 if v is None else v for v in values]
            if t_type == BROTATE:
                x = z
        entries.append(entry_values(i, x, y, z, cos, pivot, q))
    return entries


def curve_times(curve):
    """400 single-precision times before, inside and after the keys, none of them whole."""
    f, l = curve.keys[0][0], curve.keys[-1][0]
    lo, hi = f - 23.3, l + 27.7
    return [f32(lo + (hi - lo) * (i + 0.37) / 400) for i in range(400)]


def set_times(k):
    lo, hi = -10.0, max(k.end, 1) + 10.0
    return [f32(lo + (hi - lo) * (i + 0.41) / 50) for i in range(50)]


def value_lines():
    """The printed lines, and the function that appends one line KEY v1 v2 ... to them."""
    lines = []

    def out(key, values):
        lines.append(key + " " + " ".join(repr(float(v)) if isinstance(v, float) else str(v) for v in values))
    return lines, out


def manifest_files(fixtures, name="animation.json"):
    """The manifest's archives by id, and files_of(archive, group): (file id, bytes) pairs."""
    with open(os.path.join(fixtures, name)) as fh:
        manifest = json.load(fh)
    archives = {a["id"]: a for a in manifest["archives"]}

    def files_of(archive, group):
        for g in archives[archive]["groups"]:
            if g["id"] == group:
                return [(f["id"], open(os.path.join(fixtures, f["path"]), "rb").read()) for f in g["files"]]
        return None
    return archives, files_of


def main(fixtures):
    lines, out = value_lines()
    archives, files_of = manifest_files(fixtures)

    skeletons = {}
    for g in archives[1]["groups"]:
        skeletons[g["id"]] = decode_skeleton(files_of(1, g["id"])[0][1])
        emit_skeleton(out, f"skeleton/{g['id']}", skeletons[g["id"]])

    for g in archives[48]["groups"]:
        key = f"frameset/{g['id']}"
        files = files_of(48, g["id"])
        ids = [len(data) >= 3 and (data[1] << 8 | data[2]) for _, data in files]
        failed = any(sid is not False and (sid not in skeletons or isinstance(skeletons[sid], str)) for sid in ids)
        out(key + "/refused", [1 if failed else 0])
        if failed:
            continue
        out(key + "/size", [max(fid for fid, _ in files) + 1])
        for (fid, data), sid in zip(files, ids):
            fk = f"{key}/frame/{fid}"
            if sid is False:
                out(fk + "/skeleton", [-1])
                continue
            out(fk + "/skeleton", [sid])
            entries = decode_frame(data, skeletons[sid])
            out(fk + "/refused", [1 if isinstance(entries, str) else 0])
            entries = [] if isinstance(entries, str) else entries
            out(fk + "/count", [len(entries)])
            for e, values in enumerate(entries):
                out(f"{fk}/entry/{e}", values)

    for g in archives[56]["groups"]:
        key = f"keyframes/{g['id']}"
        k = decode_keyframes(files_of(56, g["id"])[0][1], skeletons)
        out(key + "/refused", [1 if isinstance(k, str) else 0])
        if isinstance(k, str):
            continue
        out(key + "/header", [k.skeleton and 0, k.start, k.end, k.pose])
        out(key + "/channelCounts", [len(ch) for ch in k.channels])
        for j, channels in enumerate(k.channels):
            for c, curve in enumerate(channels):
                if curve is None:
                    continue
                ck = f"{key}/curve/{j}/{c}"
                out(ck + "/keys", [len(curve.keys), curve.tag, curve.pre, curve.post, curve.weighted,
                                   curve.before, curve.after])
                if not curve.keys:
                    continue
                times = curve_times(curve)
                out(ck + "/times", times)
                out(ck + "/values", [evaluate(curve, Cache(), t) for t in times])
        times = set_times(k)
        out(key + "/sampleTimes", times)
        for i, t in enumerate(times):
            out(f"{key}/sample/{i}", [v for pose in sample_bones(k, t) for v in pose])
            for e, values in enumerate(bake_frame(k, t)):
                out(f"{key}/bake/{i}/entry/{e}", values)
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
