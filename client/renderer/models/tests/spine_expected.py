#!/usr/bin/env python3
"""Expected values of the model spine tests, written from the written rules alone: the default
irradiance terms (float32 over the packing table and the default coefficients), the material
entries a record gives at each texture quality, the slots StampMaterialSlots writes and the key
order of CollectFaceGroupMaterialKeys.

Usage: spine_expected.py OUT_INC     (or --check OUT_INC to compare with the file)"""
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def fmt(x):
    x = f32(x)
    text = repr(x)
    if "e" not in text and "." not in text:
        text += ".0"
    return text + "f"


C0, C1, C2, C3, C3X3, C4 = (f32(v) for v in (0.282076508, 0.325713903, 0.27311942, 0.0788427815,
                                              0.236528337, 0.13655971))
DEFAULTS = {
    "R": [1.330239, -0.4451939, 0.0193812, 0.09358648, -0.03214186, -0.01431302, 0.09865848, 0.03754163, 0.2792837],
    "G": [1.965308, -0.6943697, 0.007591078, 0.1444505, -0.0506238, 0.01407675, 0.1954696, 0.02476755, 0.520908],
    "B": [2.565792, -1.170273, 0.05226658, 0.06021209, 0.06884041, 0.04985521, 0.2444134, -0.01394136, 0.5907138],
}


def mul(*values):
    r = 1.0
    for v in values:
        r = f32(r * f32(v))
    return r


def irradiance_terms(s0=1.0, s1=1.0, s2=1.0):
    terms = []
    for ch in "RGB":
        L = [f32(v) for v in DEFAULTS[ch]]
        terms.append([-mul(C1, s1, L[3]), -mul(C1, s1, L[1]), mul(C1, s1, L[2]),
                      f32(mul(C0, s0, L[0]) - mul(C3, s2, L[6]))])
    for ch in "RGB":
        L = [f32(v) for v in DEFAULTS[ch]]
        terms.append([mul(C2, s2, L[4]), -mul(C2, s2, L[5]), mul(C3X3, s2, L[6]), -mul(C2, s2, L[7])])
    terms.append([mul(C4, s2, DEFAULTS["R"][8]), mul(C4, s2, DEFAULTS["G"][8]), mul(C4, s2, DEFAULTS["B"][8]), 1.0])
    return [v for t in terms for v in t]


# A record: layered, keep-textures, alpha mode (0 opaque, 1 tested, 2 blended), flags T1..T3.
TEX0, TEX1, SIZE = 10, 11, 64
TEXA, TEXB, TEXC, SIZEA, SIZEB, SIZEC = 20, 21, 22, 128, 256, 32
T_FLAGS = [(1, 0, 1), (0, 1, 0), (1, 1, 1), (0, 0, 1)]


def material_entry(quality, layered, keep, alpha, t1, t2, t3):
    ids, sizes = [-1, -1, -1], [0, 0, 0]
    if layered:
        if quality != 0 or keep or alpha != 0:
            ids, sizes = [TEXA, TEXB, TEXC], [SIZEA, SIZEB, SIZEC]
    elif quality != 0 or keep:
        if t1:
            ids[0], sizes[0] = TEX0, SIZE
        if t2 or (t3 and not t2):
            ids[1], sizes[1] = TEX1, SIZE
    elif alpha != 0 and t1:
        ids[0], sizes[0] = TEX0, SIZE
    return ids, sizes


# Eight vertices, two quads' worth of indices; groups (material, first, end) over the indices.
STAMP_INDICES = [0, 1, 2, 0, 2, 3, 3, 4, 5, 6, 7, 7]
STAMP_GROUPS = [(4, 0, 6), (9, 6, 12), (4, 9, 12)]  # the last overlaps the second
STAMP_MAP = {4: 0x0201, 8: 0x0807}  # material 9 is missing: slot 0


def stamp_slots():
    slots = [0xFFFF] * 8
    for material, first, end in STAMP_GROUPS:
        slot = STAMP_MAP.get(material, 0)
        for p in range(first, end):
            slots[STAMP_INDICES[p]] = slot
    return slots


KEY_GROUPS = [(3, 7), (-1, 2), (5, -1)]  # (material index, second key)


def main():
    out = ["// Written by spine_expected.py; do not edit.\n"]
    terms = irradiance_terms()
    out.append("constexpr float kDefaultIrradiance[28] = {%s};\n" % ", ".join(fmt(v) for v in terms))

    out.append("struct MaterialEntryCase {\n    int32_t quality;\n    uint8_t layered, keep, alpha, t1, t2, t3;\n"
               "    int32_t id;\n    int32_t textures[3];\n    int32_t sizes[3];\n};\n")
    out.append("constexpr int32_t kTex0 = %d, kTex1 = %d, kTexSize = %d;\n" % (TEX0, TEX1, SIZE))
    out.append("constexpr int32_t kTexA = %d, kTexB = %d, kTexC = %d, kSizeA = %d, kSizeB = %d, kSizeC = %d;\n"
               % (TEXA, TEXB, TEXC, SIZEA, SIZEB, SIZEC))
    rows = []
    n = 0
    for quality in (0, 1, 2):
        for layered in (0, 1):
            for keep in (0, 1):
                for alpha in (0, 1, 2):
                    for t1, t2, t3 in T_FLAGS:
                        ids, sizes = material_entry(quality, layered, keep, alpha, t1, t2, t3)
                        rows.append("    {%d, %d, %d, %d, %d, %d, %d, %d, {%d, %d, %d}, {%d, %d, %d}},\n" % (
                            quality, layered, keep, alpha, t1, t2, t3, 500 + n, *ids, *sizes))
                        n += 1
    out.append("constexpr MaterialEntryCase kMaterialEntryCases[] = {\n" + "".join(rows) + "};\n")

    out.append("constexpr uint16_t kStampIndices[] = {%s};\n" % ", ".join(str(i) for i in STAMP_INDICES))
    out.append("constexpr int32_t kStampGroups[][3] = {%s};\n" % ", ".join(
        "{%d, %d, %d}" % g for g in STAMP_GROUPS))
    out.append("constexpr int32_t kStampMap[][2] = {%s};\n" % ", ".join(
        "{%d, %d}" % kv for kv in sorted(STAMP_MAP.items())))
    out.append("constexpr uint16_t kStampExpected[8] = {%s};\n" % ", ".join(str(s) for s in stamp_slots()))

    out.append("constexpr int32_t kKeyGroups[][2] = {%s};\n" % ", ".join("{%d, %d}" % g for g in KEY_GROUPS))
    out.append("constexpr int32_t kKeysExpected[] = {%s};\n" % ", ".join(
        str(k) for g in KEY_GROUPS for k in g))
    text = "".join(out)

    if sys.argv[1] == "--check":
        with open(sys.argv[2]) as fh:
            if fh.read() != text:
                print("spine_expected.inc differs from what the script writes")
                return 1
        return 0
    with open(sys.argv[1], "w") as fh:
        fh.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
