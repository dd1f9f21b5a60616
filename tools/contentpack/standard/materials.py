"""Material files of group 0 of archive 26, written from their field tables.

Each entry of MATERIALS is (file id, fields); encode(fields) gives the file's bytes. A
one-level file has "version" 0, a two-level one a non-zero "version" and its flag word "F".
Fields left out are not written (flags decide what follows). Tests import this module for
their expected values.
"""
import struct


def u8(v):
    return struct.pack(">B", v & 0xFF)


def u16(v):
    return struct.pack(">H", v & 0xFFFF)


def u32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def f32(v):
    return struct.pack(">f", v)


def bit(word, n):
    return (word >> n) & 1


def encode(m):
    out = u8(m["version"])
    if m["version"] != 0:
        f = m["F"]
        out += u32(f)
        for n, key in ((5, "A"), (6, "B"), (7, "C")):
            if bit(f, n):
                out += u8(m["size" + key]) + u32(m["texture" + key])
        if bit(f, 18):
            out += u32(m["value96"])
        if bit(f, 19):
            out += u32(m["value100"]) + b"".join(f32(v) for v in m["screen"])
        for n, key, enc in ((12, "specularScale", f32), (13, "normalScale", f32), (14, "value80", u32),
                            (15, "emissiveColour", u32), (6, "emissiveScale", f32)):
            if bit(f, n):
                out += enc(m[key])
        if bit(f, 11):
            out += b"".join(f32(v) for v in m["refraction"])
        for n, key in ((16, "fresnelExponent"), (17, "nonMetalSpecular")):
            if bit(f, n):
                out += f32(m[key])
        for n, key in ((8, "uvU"), (9, "uvV")):
            if bit(f, n):
                out += u16(m[key])
        out += u8(m["wrap"]) + u8(m["shading"]) + u8(m["detail"]) + u8(m["alpha"])
        if m["alpha"] == 1:
            out += u8(m["threshold"])
        return out + u16(m["colour"])
    f1, f2 = m["F1"], m["F2"]
    out += u8(m["size"]) + u8(0) + u32(f1)
    if bit(f1, 0) or bit(f1, 4):
        out += u32(m["texture0"])
    if bit(f1, 1) or bit(f1, 3):
        out += u32(m["texture1"])
    out += u8(m["wrap"]) + u32(f2)
    if bit(f2, 18):
        out += u32(m["value96"])
    if bit(f2, 19):
        out += u32(m["value100"]) + b"".join(f32(v) for v in m["screen"])
    if bit(f2, 4):
        out += f32(m["specularScale"]) + f32(m["specular"])
    if bit(f1, 1):
        out += f32(m["normalScale"])
    out += u8(m["flag29"]) + u8(m["shading"]) + u8(m["alpha"])
    if m["alpha"] == 1:
        out += u8(m["threshold"])
    if bit(f2, 11):
        out += b"".join(f32(v) for v in m["refraction"])
    uv = m.get("uv", {})
    out += u8((1 if "U" in uv else 0) | (2 if "V" in uv else 0))
    for key in ("U", "V"):
        if key in uv:
            out += u16(uv[key])
    detail = m.get("detailBlock")
    if detail is None:
        return out + u8(m.get("marker", 0))
    kind, v48, v52, v68, f56, v60, f64, f65, f66, f67, colour = detail
    return out + u8(1) + u8(kind) + u8(v48) + u32(v52) + u8(v68) + u8(f56) + u8(v60) + u8(f64) + u8(f65) + \
        u8(f66) + u8(f67) + u16(colour)


# Texture ids of the materials: groups 100 and up of the texture archives 52, 55 and 54, and the
# viewport-map texture (value100) of materials 0 and 12, group 30 of each.
VIEWPORT_MAP_TEXTURE = 30
MATERIALS = [
    # One-level, textures 0 and 1 (F1 bits 0, 1), no detail block, alpha test at 128, uv
    # animation 32767 and -32768, every F2 item; F1 bit 2 tints the ground tiles that name it.
    (0, {"version": 0, "size": 0, "F1": 0b00111, "texture0": 100, "texture1": 101, "wrap": 1 | (2 << 3),
         "F2": (1 << 0) | (1 << 1) | (1 << 4) | (1 << 11) | (1 << 18) | (1 << 19) | (1 << 20),
         "value96": 7, "value100": VIEWPORT_MAP_TEXTURE, "screen": [4.0, 0.5, 0.25, -0.5], "specularScale": 2.0, "specular": 16.0,
         "normalScale": 1.0, "flag29": 1, "shading": 3, "alpha": 1, "threshold": 128,
         "refraction": [1.5, 2.0, 0.5], "uv": {"U": 32767, "V": 0x8000}}),
    # One-level with the detail block (kind 6), texture 1 only through F1 bit 3.
    (1, {"version": 0, "size": 1, "F1": 0b01000, "texture1": 102, "wrap": 0, "F2": 0, "flag29": 0, "shading": 1,
         "alpha": 2, "detailBlock": (6, -3, 77, 200, 1, 9, 1, 0, 5, 1, 0x1234)}),
    # Two-level with F = 0: eleven bytes.
    (2, {"version": 1, "F": 0, "wrap": 0, "shading": 5, "detail": 2, "alpha": 0, "colour": 0xABCD}),
    # Two-level with textures A, B (bit 6: texture B and the emissive scale) and C.
    (3, {"version": 2, "F": (1 << 5) | (1 << 6) | (1 << 7) | (1 << 8) | (1 << 10) | (1 << 12) | (1 << 13) |
         (1 << 15) | (1 << 16) | (1 << 17) | (1 << 21), "sizeA": 0, "textureA": 103, "sizeB": 0, "textureB": 104,
         "sizeC": 1, "textureC": 105, "specularScale": 4.0, "normalScale": 1.0, "emissiveColour": 0x102030,
         "emissiveScale": 16.0, "fresnelExponent": 2.5, "nonMetalSpecular": 0.5, "uvU": 16384,
         "wrap": 3 | (1 << 3), "shading": 0, "detail": 1, "alpha": 1, "threshold": 40, "colour": 0x0101}),
    # File 4 is a hole. Files 5 to 11: one standalone texture each (F1 bit 4) of size codes 0 to
    # 4, then 5 and 0xFF; the detail marker 0 ends the record.
] + [(5 + code, {"version": 0, "size": size, "F1": 0b10000, "texture0": 106 + code, "wrap": 0, "F2": 0,
                 "flag29": 0, "shading": 1, "alpha": 0, "marker": 0})
     for code, size in enumerate([0, 1, 2, 3, 4, 5, 0xFF])] + [
    # Two-level with stored screen-space scales of 0 and -0 (infinite reciprocals) and a NaN
    # animation value.
    (12, {"version": 1, "F": 1 << 19, "value100": VIEWPORT_MAP_TEXTURE, "screen": [0.0, -0.0, 3.0, float("nan")], "wrap": 2 | (2 << 3),
          "shading": 1, "detail": 0, "alpha": 0, "colour": 0}),
]


def files():
    """The description's files of group 0 of archive 26."""
    return [{"id": i, "hex": encode(m).hex()} for i, m in MATERIALS]
