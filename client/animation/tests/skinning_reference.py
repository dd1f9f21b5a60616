#!/usr/bin/env python3
"""Reference skinning transforms of the keyframe sample layer, for the animation tests.

Decodes the packed keyframe sets with animation_reference.py, samples each one per tick
(ticks 0 to its end tick), then plays it as the layer does at 40 animation-clock times under
two slot settings and prints one line per value list:

    skin/G/C/setup       start time, loop-back frames, mode, wrap flag
    skin/G/C/clocks      the 40 clock times (ns)
    skin/G/C/I           16 values per bone: the skinning matrices by rows
    skin/G/labelToBone   the skeleton's label-to-bone table

Playback: elapsed = max(clock, start) - start; e = f32(f32(elapsed) x f32(5e-8)); h its whole
part and t the rest. A loop-back count outside 1..L (L = end - start tick) plays as none.
Hold (no loop section, or mode 2): past the end h = L - 1 and t = 1; loop: h wraps into the
last lb ticks. The next sample is h + 1; past the samples it is 0 (hold, no loop section,
wrap flag), h (other holds) or L - lb (loop). Both indexes are kept inside the samples.
Poses blend linearly (rotation along the shorter arc, then normalised); world matrices are
local x parent world, parents first; skin = inverse bind world x ZFlip x world.

    skinning_reference.py FIXTURE_DIR
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import animation_reference as ref  # noqa: E402

f32 = ref.f32


def lerp(a, b, t):
    return [x + (y - x) * t for x, y in zip(a, b)]


def blend(a, b, t):
    qa, qb = a[0:4], b[0:4]
    if sum(x * y for x, y in zip(qa, qb)) < 0:
        qb = [-v for v in qb]
    q = lerp(qa, qb, t)
    n = math.sqrt(sum(v * v for v in q))
    return [v / n for v in q] + lerp(a[4:8], b[4:8], t) + lerp(a[8:12], b[8:12], t)


def local(p):
    x, y, z, w = p[0:4]
    tx, ty, tz = p[4:7]
    sx, sy, sz = p[8:11]
    return [sx * (1 - 2 * y * y - 2 * z * z), sy * (2 * x * y + 2 * z * w), sz * (2 * x * z - 2 * y * w), 0.0,
            sx * (2 * x * y - 2 * z * w), sy * (1 - 2 * x * x - 2 * z * z), sz * (2 * y * z + 2 * x * w), 0.0,
            sx * (2 * x * z + 2 * y * w), sy * (2 * y * z - 2 * x * w), sz * (1 - 2 * x * x - 2 * y * y), 0.0,
            tx, ty, tz, 1.0]


def skinning(poses, bind):
    world = [None] * len(poses)

    def w(i):
        if world[i] is None:
            parent = bind[i].parent
            m = local(poses[i])
            world[i] = m if parent == -1 else ref.mul(m, w(parent))
        return world[i]
    return [ref.mul(ref.mul(bind[i].inverse_world, ref.ZFLIP), w(i)) for i in range(len(poses))]


def sample_pair(length, samples, start, lb, mode, wrap, clock):
    e = f32(f32(float(max(clock, start) - start)) * f32(5e-8))
    h = int(math.floor(e))
    t = f32(e - h)
    if not 1 <= lb <= length:
        lb = -1
    if lb == -1 or mode == 2:
        if h >= length:
            h, t = length - 1, 1.0
        m = h + 1
        if m >= samples:
            m = 0 if lb == -1 and wrap else h
    else:
        loop_start = length - lb
        if h >= loop_start:
            h = loop_start + (h - loop_start) % lb
        m = h + 1
        if m >= samples:
            m = loop_start
    def clamp(v):
        return min(max(v, 0), samples - 1)
    return clamp(h), clamp(m), t


def main(fixtures):
    lines, out = ref.value_lines()
    archives, files_of = ref.manifest_files(fixtures)

    def file_of(archive, group):
        return files_of(archive, group)[0][1]

    skeletons = {g["id"]: ref.decode_skeleton(file_of(1, g["id"])) for g in archives[1]["groups"]}
    for g in archives[56]["groups"]:
        k = ref.decode_keyframes(file_of(56, g["id"]), skeletons)
        if isinstance(k, str):
            continue
        key = f"skin/{g['id']}"
        bind = k.skeleton.poses[k.pose] if k.pose < len(k.skeleton.poses) else []
        out(key + "/labelToBone", k.skeleton.label_to_bone)
        samples = [ref.sample_bones(k, float(tick)) for tick in range(k.end + 1)]
        length = k.end - k.start
        settings = [(3000000, -1, 0, 0), (0, max(1, length // 3), 1, 1)]
        for c, (start, lb, mode, wrap) in enumerate(settings):
            ck = f"{key}/{c}"
            out(ck + "/setup", [start, lb, mode, wrap])
            clocks = [int(i * (length + 6) * 20000000 / 39) + 777777 for i in range(40)]
            out(ck + "/clocks", clocks)
            for i, clock in enumerate(clocks):
                a, b, t = sample_pair(length, len(samples), start, lb, mode, wrap, clock)
                poses = [blend(pa, pb, t) for pa, pb in zip(samples[a], samples[b])]
                out(f"{ck}/{i}", [v for m in skinning(poses, bind) for v in m])
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
