#!/usr/bin/env python3
"""Expected "MaterialSettings" blocks of the standard materials (tools/contentpack/standard/materials.py).

    settings_block_expect.py STANDARD_DIR [ID X0 Y0 S0 X1 Y1 S1 X2 Y2 S2]

Prints one line per material file: "ID HEX" with the 48 bytes of its block, texture position i
(0, 1, 2) at inner cell (300 + i, 5 + 100 i) with size 4 + i cells; with an id and positions,
the one block of that material with its textures there. Written from the block
tables: each 16-bit value high byte first, values truncated toward zero after saturating to
32 bits (NaN 0), low 16 bits kept.
"""
import math
import struct
import sys


def f32(v):
    return struct.unpack(">f", struct.pack(">f", v))[0]


def sat(v):
    if v != v:
        return 0
    if v >= 2**31 - 1:
        return 2**31 - 1
    if v <= -2**31:
        return -2**31
    return int(v)


def clamp(v, lo, hi):
    return min(max(v, lo), hi)


def s2(v):
    return f32(v) * 16383.75 + 32767.5


def fixed(raw):
    v = raw - 0x10000 if raw & 0x8000 else raw
    return f32(v * 1.984375 / 32767)


def record(m):
    """The record fields the block reads, from a material's description."""
    two = m["version"] != 0
    r = {"two": two, "uvU": 0.0, "uvV": 0.0, "scale": [0.0, 0.0], "anim": [0.0, 0.0], "refraction": 0.0,
         "normal": 1.0, "specular": 0.0, "specularScale": 0.0, "emissive": 0, "emissiveScale": 32.0,
         "fresnel": 5.0, "nonMetal": 0.03, "wrap": m["wrap"]}
    flags = m["F"] if two else m["F2"]
    if (flags >> 19) & 1:
        s = m["screen"]
        r["scale"] = [math.copysign(math.inf, s[k]) if s[k] == 0 else 1.0 / f32(s[k]) for k in (0, 1)]
        r["anim"] = [s[2], s[3]]
    if (flags >> 11) & 1:
        r["refraction"] = m["refraction"][0]
    if two:
        f = m["F"]
        for n, key, field in ((12, "specularScale", "specularScale"), (13, "normalScale", "normal"),
                              (15, "emissiveColour", "emissive"), (6, "emissiveScale", "emissiveScale"),
                              (16, "fresnelExponent", "fresnel"), (17, "nonMetalSpecular", "nonMetal")):
            if (f >> n) & 1:
                r[field] = m[key]
        if (f >> 8) & 1:
            r["uvU"] = fixed(m["uvU"])
        if (f >> 9) & 1:
            r["uvV"] = fixed(m["uvV"])
    else:
        if (m["F2"] >> 4) & 1:
            r["specular"] = m["specular"]
        if (m["F1"] >> 1) & 1:
            r["normal"] = m["normalScale"]
        uv = m.get("uv", {})
        r["uvU"] = fixed(uv["U"]) if "U" in uv else 0.0
        r["uvV"] = fixed(uv["V"]) if "V" in uv else 0.0
    return r


def block(r, xs, ys, sizes):
    b = bytearray(48)

    def at(x, y, ch):
        return 4 * (3 * y + x) + ch

    def put16(x, y, ch, v):
        v = sat(v) & 0xFFFF
        b[at(x, y, ch)] = v >> 8
        b[at(x, y, ch + 1)] = v & 0xFF

    def put8(x, y, ch, v):
        b[at(x, y, ch)] = sat(v) & 0xFF

    def refraction(x, y, v):
        v = f32(v)
        put8(x, y, 0, clamp(v, 0, 1) * 255)
        put8(x, y, 1, clamp(v, 1, 3) * 127.5 - 127.5)
        put16(x, y, 2, clamp(v, 0, 10) * 6553.5)

    wu, wv = r["wrap"] & 7, (r["wrap"] >> 3) & 7
    wrap = (1 if wu in (0, 3) else 0) | (2 if wv in (0, 3) else 0) | (4 if wu == 1 else 0) | (8 if wv == 1 else 0)
    high = 0
    positions = 3 if r["two"] else 2
    for i in range(positions):
        high |= ((xs[i] >> 8) & 1) << (2 * i) | ((ys[i] >> 8) & 1) << (2 * i + 1)
    if not r["two"]:
        b[at(0, 0, 0)], b[at(0, 0, 1)], b[at(0, 0, 2)], b[at(0, 0, 3)] = xs[0] & 255, ys[0] & 255, xs[1] & 255, ys[1] & 255
        b[at(1, 0, 0)], b[at(1, 0, 1)], b[at(1, 0, 2)], b[at(1, 0, 3)] = sizes[0], sizes[1], high, wrap
        put16(2, 0, 0, s2(r["uvU"]))
        put16(2, 0, 2, s2(r["uvV"]))
        put16(0, 1, 0, clamp(f32(r["specular"]), 5, 32) * 255)
        put16(0, 1, 2, f32(r["normal"]) * 2550 + 20400)
        refraction(1, 1, r["refraction"])
        put16(2, 1, 0, s2(r["scale"][0]))
        put16(2, 1, 2, s2(r["scale"][1]))
        put16(0, 2, 0, s2(r["anim"][0]))
        put16(0, 2, 2, s2(r["anim"][1]))
        return bytes(b)
    b[at(0, 0, 0)], b[at(0, 0, 1)], b[at(0, 0, 2)], b[at(0, 0, 3)] = xs[0] & 255, ys[0] & 255, xs[1] & 255, ys[1] & 255
    b[at(1, 0, 0)], b[at(1, 0, 1)] = xs[2] & 255, ys[2] & 255
    put16(1, 0, 2, clamp(f32(r["emissiveScale"]), 0, 32) * 2047.96875)
    b[at(2, 0, 0)], b[at(2, 0, 1)], b[at(2, 0, 2)], b[at(2, 0, 3)] = sizes[0], sizes[1], sizes[2], wrap
    put16(0, 1, 0, s2(r["uvU"]))
    put16(0, 1, 2, s2(r["uvV"]))
    put16(1, 1, 0, clamp(f32(r["specularScale"]), 0.01, 8192) * 7.9998779296875)
    put16(1, 1, 2, f32(r["normal"]) * 2550 + 20400)
    e = r["emissive"]
    b[at(2, 1, 0)], b[at(2, 1, 1)], b[at(2, 1, 2)], b[at(2, 1, 3)] = (e >> 16) & 255, (e >> 8) & 255, e & 255, 255 if e else 0
    refraction(0, 2, r["refraction"])
    put8(1, 2, 0, clamp(f32(r["nonMetal"]), 0, 1) * 255)
    put16(1, 2, 1, clamp(f32(r["fresnel"]), 0, 10) * 6553.5)
    b[at(1, 2, 3)] = high
    put16(2, 2, 0, s2(r["scale"][0]))
    put16(2, 2, 2, s2(r["scale"][1]))
    put16(0, 3, 0, s2(r["anim"][0]))
    put16(0, 3, 2, s2(r["anim"][1]))
    return bytes(b)


def main(argv):
    sys.path.insert(0, argv[0])
    import materials
    xs, ys, sizes = [300, 301, 302], [5, 105, 205], [4, 5, 6]
    if len(argv) == 11:
        v = [int(a) for a in argv[1:]]
        m = dict(materials.MATERIALS)[v[0]]
        print(v[0], block(record(m), v[1::3], v[2::3], v[3::3]).hex())
        return 0
    for file_id, m in materials.MATERIALS:
        print(file_id, block(record(m), xs, ys, sizes).hex())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
