#!/usr/bin/env python3
"""Expected values of the mesh-part upload tests, from the quantisation and level-pruning rules.

Prints one "key value..." line each. The geometry is the test's: positions P with bounds B,
vertex record byte k of vertex i = (i * 24 + k) & 0xFF, level L index j = (j * 7 + L) % 4.
"""
import struct


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


P = [(40000.0, 0.0, 0.0, 1, 2), (-1.5, 2.7, -3.9, 0, 0), (100.25, -32000.0, 5.0, 3, 1),
     (50000.0, -50000.0, 1.0, 2, 0)]  # the last lies outside the (stale) bounds
B = ((-1.5, -32000.0, -3.9), (40000.0, 2.7, 5.0))
VERTICES = len(P)


def scale_of(lo, hi):
    values = [f32(v) for v in lo + hi]
    if all(-32768.0 <= v <= 32767.0 for v in values):
        return 1.0, None
    m = max(f32(hi[0]), f32(hi[1]), f32(hi[2]), abs(min(f32(lo[0]), f32(lo[1]), f32(lo[2]))))
    scale = f32(32767.0 / m)
    return scale, f32(1.0 / scale)


def to_short(v, scale):
    s = f32(f32(v) * scale)
    if s <= -32768.0:
        return -32768
    if s >= 32767.0:
        return 32767
    return int(s)  # truncation toward zero


def kept_levels(sizes):
    count = len(sizes)
    for level in range(count - 1, 0, -1):
        c, p = sizes[level], sizes[level - 1]
        diff = (p - c) % (1 << 64)
        ratio = float("inf") if p == 0 else f32(f32(c) / f32(p))
        if c == 0 or diff < 200 or ratio > 0.98:
            count = level
        else:
            break
    return count


def level_indices(level, size):
    return [(j * 7 + level) % VERTICES for j in range(size)]


# Define lists of the main geometry pass (P) and pass 5 (Q) of mesh parts.
LIST_P = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 17, 71, 93, 28, 73, 74, 20, 21, 22, 23, 24,
     25, 51, 52, 29, 30, 31, 32, 33, 34, 35, 37, 27, 59, 26, 61, 46, 47, 48, 97, 53, 49, 41, 57, 64, 60, 81, 42,
     45, 95, 58, 65, 102]
LIST_Q = [0, 1, 2, 3, 4, 6, 8, 10, 11, 12, 13, 14, 16, 18, 17, 71, 28, 73, 74, 21, 22, 23, 24, 59, 26, 61, 58, 65]
# (S holds a set, T not opaque, F draw flags, K bones, G device quality above 2)
MASK_CASES = [(0, 0, 0x0, 0, 0), (1, 0, 0x1, 0, 0), (1, 1, 0x800, 1, 1), (0, 1, 0x2000, 0, 1),
              (1, 1, 0x2801, 1, 0)]


def masks(s, t, f, k, g):
    """Sets of defines for program references 0 to 9."""
    layered = bool(f & 0x1)

    def add(base, *pairs):
        out = set(base)
        for define, on in pairs:  # each pair writes its bit, also one the list holds
            if on:
                out.add(define)
            else:
                out.discard(define)
        return out

    main = add(LIST_P, (55, layered), (59, s), (25, True), (51, f & 0x800), (52, layered), (49, g), (67, k),
               (103, f & 0x2000))
    refs = [set() for _ in range(10)]
    refs[4] = main
    refs[2] = main | {78}
    refs[3] = add({26, 57, 64, 65, 71, 82, 93, 102}, (55, layered), (59, s), (67, k), (73, t), (103, f & 0x2000))
    refs[0] = refs[1] = add({36, 61, 71}, (55, layered), (59, s and t), (67, k), (73, t))
    refs[9] = add({26, 71}, (55, layered), (59, s), (67, k), (73, t))
    refs[5] = add(LIST_Q, (55, layered), (59, s))
    refs[8] = add({26, 71, 93}, (55, layered), (59, s), (67, k), (73, t))
    return refs


def words(defines):
    a = sum(1 << d for d in defines if d < 64)
    b = sum(1 << (d - 64) for d in defines if 64 <= d <= 105)
    return a, b


# Billboard vertices of the upload test: position, depth offset, colour, size, slot/uv, labels.
BILLBOARDS = [((1.0, 2.0, 3.0), 0.0, (10, 20, 30, 40), (2.0, 3.0), (1, 2, 3, 4), (0, 0, 0)),
              ((-1.7, 32767.0, -32768.0), 5.9, (255, 0, 128, 1), (0.5, 0.25), (41, 0, 9, 8), (1, 2, 6)),
              ((100.5, -0.2, 7.99), -70000.0, (1, 1, 1, 1), (1.0, 1.0), (0, 2, 0, 0), (3, 0, 0))]


def trunc16(v):
    return int(v) & 0xFFFF  # toward zero, low 16 bits


def billboard_records(compact):
    out = b""
    for (x, y, z), depth, colour, size, slot, labels in BILLBOARDS:
        if compact:
            out += struct.pack("<4H", *(trunc16(f32(c)) for c in (x, y, z, depth)))
        else:
            out += struct.pack("<4f", x, y, z, depth)
        out += bytes(colour) + struct.pack("<2f", *size) + bytes(slot) + bytes(labels) + b"\0"
    return out


def combine(s, v):
    return (s ^ ((v + 0x9E3779B9 + (s << 6) + (s >> 2)) & 0xFFFFFFFF)) & 0xFFFFFFFF


def attribute_hash(stream, name, fmt, normalised, usage, offset):
    d = 0
    for c in name.encode():
        d = combine(d, (c - 256 if c > 127 else c) & 0xFFFFFFFF)
    h = combine(0, stream)
    for v in (d, fmt, normalised, usage, offset):
        h = combine(h, v)
    return h


FORMAT_BYTES = {3: 16, 16: 8, 12: 4, 1: 8, 11: 3, 9: 1}


def billboard_layout(position_format):
    rows = [("aVertexPositionDepthOffset", position_format, 0, 0), ("aVertexColour", 12, 1, 10),
            ("aBillboardSize", 1, 0, 14), ("aMaterialSettingsSlotXY_UV", 12, 0, 14),
            ("aBone_Label_BillboardLabel", 11, 0, 14), ("aDummy0", 9, 0, 15)]
    offset, out = 0, []
    for name, fmt, normalised, usage in rows:
        out.append((offset, attribute_hash(0, name, fmt, normalised, usage, offset)))
        offset += FORMAT_BYTES[fmt]
    return out, offset


def main():
    scale, inverse = scale_of(*B)
    print("scale %.7g" % scale)
    print("inverse %.8g" % (inverse if inverse is not None else 1.0))
    stream0 = b"".join(struct.pack("<hhhBB", to_short(x, scale), to_short(y, scale), to_short(z, scale), bone, extra)
                       for x, y, z, bone, extra in P)
    print("stream0 " + stream0.hex())
    print("stream1 " + bytes((i * 24 + k) & 0xFF for i in range(VERTICES) for k in range(24)).hex())
    for name, sizes in (("five900", [900] * 5), ("steps", [900, 600, 450]), ("gap", [900, 0, 300])):
        kept = kept_levels(sizes)
        print("kept %s %d" % (name, kept))
        for level in range(kept):
            data = struct.pack("<%dH" % sizes[level], *level_indices(level, sizes[level]))
            print("indices %s %d %s" % (name, level, data.hex()))
    for case in MASK_CASES:
        for ref, defines in enumerate(masks(*case)):
            a, b = words(defines)
            print("masks %d %d %d %d %d %d %016x%016x" % (case + (ref, a, b)))
    print("billboard compact " + billboard_records(True).hex())
    print("billboard full " + billboard_records(False).hex())
    for name, fmt in (("full", 3), ("compact", 16)):
        rows, stride = billboard_layout(fmt)
        print("layout %s stride %d" % (name, stride))
        print("layout %s offsets %s" % (name, ",".join(str(o) for o, _ in rows)))
        print("layout %s hashes %s" % (name, ",".join("%08x" % h for _, h in rows)))
    # Bounds entirely in negative space: m is the magnitude of the smallest minimum.
    print("negative %.7g" % scale_of((-40000.0, -1.0, -1.0), (-30000.0, 1.0, 1.0))[0])


if __name__ == "__main__":
    main()
