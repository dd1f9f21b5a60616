#!/usr/bin/env python3
"""Reference frame baker and per-tick sampler for the frame-set load tests.

Reads the standard set's skeletons, frames and keyframe sets (ROOT/manifest.json names their
files) with animation_reference.py, bakes every frame the way a baked frame is built (identity
pose and defaults, then each entry in order: pivot from the label centroids, interpolation mode
bits into the flags of the transform's group, translate / rotate / scale on the label matrices,
alpha x 8/255 off the fourth label float, colour x / 64, y / 64, z / 256 onto the first three,
billboard offsets, angle and scales), runs the serial load of each frame set with the counts
below, and samples the keyframe sets tick by tick. Label l's centroid is (0.5 l, 1 - 0.25 l,
2 + l) with weight l mod 3 + 1, for labels 0 to the skeleton's largest. Lines:

    bake/G/F/sizes      transforms, label-delta floats, billboard floats
    bake/G/F/pose       the three arrays in turn
    bake/G/F/flags      transform, label and billboard flag bytes in turn
    bake/G/F/info       frame offset, has alpha, has colour, largest transform label
    task/G/counts, /offsets, /info (total, has alpha, colourless, largest transform label)
    ticks/K/list        the ticks printed for set K (every tick, or every 19th and the last)
    ticks/K/T           12 values per bone (rotation, translation, scale)

    frame_bake_reference.py ROOT
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import animation_reference as ar  # noqa: E402
import frame_layer_reference as fl  # noqa: E402

IDENTITY = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0]
BILLBOARD = [0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0]
GROUPS = {ar.ORIGIN: 0, ar.TRANSLATE: 0, ar.ROTATE: 0, ar.SCALE: 0, ar.ALPHA: 1, ar.COLOUR: 1, ar.BTRANSLATE: 2,
          ar.BROTATE: 2, ar.BSCALE: 2}
ALPHA_STEP = ar.f32(8.0 / 255.0)
# Counts of the serial loads, frame i taking COUNTS[i % len(COUNTS)].
COUNTS = [3, 0, 2, 1, 4, 2, 5, 1]
# Sets sampled at every 19th tick (and the last) only.
SPARSE_FROM = 1000


def bake(sk, entries, offset):
    """(sizes, pose, flags, info) of one frame's baked form."""
    maxima = [-1, -1, -1]
    for e in entries:
        i, ref = int(e[0]), int(e[15])
        labels = sk.labels[i]
        if labels and sk.types[i] in GROUPS:
            g = GROUPS[sk.types[i]]
            maxima[g] = max(maxima[g], max(labels))
        if ref != -1 and sk.labels[ref]:
            maxima[0] = max(maxima[0], max(sk.labels[ref]))
    n = [m + 1 for m in maxima]
    mats = [list(IDENTITY) for _ in range(n[0])]
    deltas = [0.0] * (n[1] * 4)
    bbs = BILLBOARD * n[2]
    flags = [[0] * n[0], [0] * n[1], [0] * n[2]]
    has_alpha = has_colour = 0
    pivot = [0.0, 0.0, 0.0]
    ncent = sk.max_label + 1
    for e in entries:
        i, ttype = int(e[0]), sk.types[int(e[0])]
        v, cos, mode, ref = list(e[1:4]), list(e[4:7]), int(e[14]), int(e[15])
        pivot = fl.pivot_of(sk, ncent, mats, i, ttype, ref, v, pivot)
        if ttype == ar.ORIGIN:
            continue
        labels = sk.labels[i]
        if mode and ttype in GROUPS:
            g = flags[GROUPS[ttype]]
            for l in labels:
                if l < len(g):
                    g[l] |= mode
        if ttype in (ar.TRANSLATE, ar.ROTATE, ar.SCALE):
            rows = ar.frame_rotation_rows(v[0], v[1], v[2], *cos) if ttype == ar.ROTATE else None
            fl.apply_labels(ttype, labels, v, list(e[10:14]), pivot, mats, rows)
            continue
        fl.apply_label_values(ttype, labels, v, deltas, bbs, ALPHA_STEP)
        has_alpha |= ttype == ar.ALPHA
        has_colour |= ttype == ar.COLOUR
    pose = [x for m in mats for x in m] + deltas + bbs
    return ([len(mats), len(deltas), len(bbs)], pose, flags[0] + flags[1] + flags[2],
            [offset, int(has_alpha), int(has_colour), maxima[0]])


def main(root):
    lines, out = ar.value_lines()
    archives, files_of = ar.manifest_files(root, "manifest.json")
    # Archive 1 also holds the packer's filler, whose files have no described record.
    skeletons = {g["id"]: ar.decode_skeleton(files_of(1, g["id"])[0][1]) for g in archives[1]["groups"]
                 if all(f.get("path", "").startswith("description/") for f in g.get("files", [None]) if f)}
    for g in archives[48]["groups"]:
        files = dict(files_of(48, g["id"]))
        size = max(files) + 1
        counts = [COUNTS[i % len(COUNTS)] for i in range(size)]
        total, offsets, has_alpha, colourless, largest = 0, [], 0, 1, -1
        for f in range(size):
            offsets.append(total)
            total += counts[f]
            data = files.get(f)
            sk = skeletons.get(data[1] << 8 | data[2]) if data is not None and len(data) >= 3 else None
            entries = ar.decode_frame(data, sk) if sk is not None and not isinstance(sk, str) else "none"
            if isinstance(entries, str):
                sizes, pose, flags, info = [0, 0, 0], [], [], [total, 0, 0, -1]
            else:
                sizes, pose, flags, info = bake(sk, entries, total)
            key = f"bake/{g['id']}/{f}"
            out(key + "/sizes", sizes)
            out(key + "/pose", pose)
            out(key + "/flags", flags)
            out(key + "/info", info)
            has_alpha |= info[1]
            colourless &= 0 if info[2] else 1
            largest = max(largest, info[3])
        out(f"task/{g['id']}/counts", counts)
        out(f"task/{g['id']}/offsets", offsets)
        out(f"task/{g['id']}/info", [total, has_alpha, colourless, largest])
    for g in archives[56]["groups"]:
        k = ar.decode_keyframes(files_of(56, g["id"])[0][1], skeletons)
        if isinstance(k, str):
            continue
        ticks = list(range(k.end + 1))
        if k.end >= SPARSE_FROM:
            ticks = ticks[::19] + ([k.end] if k.end % 19 else [])
        out(f"ticks/{g['id']}/list", ticks)
        for t in ticks:
            out(f"ticks/{g['id']}/{t}", [v for pose in ar.sample_bones(k, float(t)) for v in pose])
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
