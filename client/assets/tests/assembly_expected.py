#!/usr/bin/env python3
"""What the model assembly job makes of the standard models (tools/contentpack/standard/models.py)
for the cases of model_assembly_job_test.cpp, from the job's edit order and the edit formulas:

  case NAME                  starts a case
  pos P V x y z              mesh part P's vertex V
  point KIND I C x y z       corner C of emitter or effector I
  part P colours c...        per-triangle HSL colours (hex)
  part P group material M tint T tile X

Floats are single-precision values printed with %.9g; rotations are compared with a tolerance."""
import math
import os
import struct
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "contentpack", "standard"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "renderer", "models", "tests"))
import models  # noqa: E402
from edits_expected import blend  # noqa: E402

NONE = 0xFFFF


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


class Part:
    def __init__(self, p):
        self.positions = [[f32(c) for c in v] for v in p.get("vertices", [])]
        n = len(p["lists"][0]) // 3
        self.colours = list(p.get("colours", [NONE] * n))
        self.material = p.get("material", 0) - 1
        self.tint = 64
        self.tile = -1


class Point:
    def __init__(self, kind, corners):
        self.kind = kind
        self.corners = [[f32(c) for c in k[:3]] for k in corners]

    def moved(self):
        return self.corners if self.kind == "emitter" else self.corners[:1]


def decode(model_id):
    m = models.MODELS[model_id]
    parts = [Part(p) for p in m.get("parts", [])]
    points = [Point("emitter", e["corners"]) for e in m.get("emitters", [])]
    points += [Point("effector", [e["point"]] * 3) for e in m.get("effectors", [])]
    return parts, points


def quaternion(a, b, c):
    sa, ca = math.sin(a / 2), math.cos(a / 2)
    sb, cb = math.sin(b / 2), math.cos(b / 2)
    sc, cc = math.sin(c / 2), math.cos(c / 2)
    return (sa * cb * sc + ca * sb * cc, sa * cb * cc - ca * sb * sc, ca * cb * sc - sa * sb * cc,
            ca * cb * cc + sa * sb * sc)


def rotate(q, v):
    """q v q* for a unit quaternion (x, y, z, w)."""
    x, y, z, w = q
    vx, vy, vz = v
    tx, ty, tz = 2 * (y * vz - z * vy), 2 * (z * vx - x * vz), 2 * (x * vy - y * vx)
    return [vx + w * tx + (y * tz - z * ty), vy + w * ty + (z * tx - x * tz), vz + w * tz + (x * ty - y * tx)]


def each_position(parts, points, f, all_corners=False):
    for p in parts:
        p.positions = [f(v) for v in p.positions]
    for pt in points:
        moved = pt.corners if all_corners else pt.moved()
        for k in range(len(moved)):
            moved[k][:] = f(moved[k])


def scale(parts, points, s):
    each_position(parts, points, lambda v: [f32(v[0] * s[0]), f32(v[1] * s[1]), f32(v[2] * s[2])], True)


def translate(parts, points, t):
    each_position(parts, points, lambda v: [f32(v[0] + t[0]), f32(v[1] + t[1]), f32(v[2] + t[2])])


def mirror(parts, points):
    each_position(parts, points, lambda v: [v[0], v[1], -v[2]], True)


def replace_colour(parts, find, repl):
    for p in parts:
        p.colours = [repl if c == find else c for c in p.colours]


def material(v):
    return -1 if v == NONE else v


def replace_texture(parts, find, repl):
    for p in parts:
        if p.material == material(find & 0xFFFF):
            p.material = material(repl & 0xFFFF)


def signed8(v):
    return v - 256 if v >= 128 else v


def assemble(inputs, **e):
    """The job's worker steps 4 to 10 as far as positions, colours, materials and tags go."""
    out_parts, out_points = [], []
    for i, model_id in enumerate(inputs):
        parts, points = decode(model_id)
        s = e.get("part_scales", [])
        if i < len(s) and s[i] != 1:
            scale(parts, points, [s[i]] * 3)
        r = e.get("part_rotations", [])
        if i < len(r) and any(r[i]):
            q = quaternion(*r[i])
            for p in parts:
                p.positions = [rotate(q, v) for v in p.positions]
            for pt in points:
                for k in pt.moved():
                    k[:] = rotate(q, k)
        t = e.get("part_translations", [])
        if i < len(t) and any(t[i]):
            translate(parts, points, t[i])
        for find, repl in (e.get("part_recolours", [[]] * (i + 1)) + [[]] * (i + 1))[i]:
            if find != -1 and repl != -1:
                replace_colour(parts, find & 0xFFFF, repl & 0xFFFF)
        for find, repl in (e.get("part_retextures", []) + [[]] * (i + 1))[i]:
            if find != -1 and repl != -1:
                replace_texture(parts, find, repl)
        if e.get("mirror"):
            mirror(parts, points)
        o = e.get("part_offsets", [])
        if i < len(o) and any(o[i]):
            translate(parts, points, o[i])
        whole = e.get("scale", [1, 1, 1])
        if whole != [1, 1, 1]:
            scale(parts, points, whole)
        finds, repls = e.get("recolour_finds", []), e.get("recolour_replacements", [])
        if finds and repls and (e.get("override") or not e.get("palette")):
            for f, rr in zip(finds, repls):
                replace_colour(parts, f & 0xFFFF, rr)
        finds, repls = e.get("retexture_finds", []), e.get("retexture_replacements", [])
        for f, rr in zip(finds, repls):
            replace_texture(parts, f, rr)
        for kind, fn in (("slot_recolour", replace_colour), ("slot_retexture", replace_texture)):
            sel = e.get(kind + "_selection", [])
            fs, alts = e.get(kind + "_finds", []), e.get(kind + "_alternatives", [])
            for p in range(min(len(sel), len(fs), len(alts), 10)):
                for f, choices in zip(fs[p], alts[p]):
                    if sel[p] < len(choices):
                        fn(parts, f, choices[sel[p]])
        if e.get("blend_weight", 0):
            args = [signed8(e.get(k, 255)) for k in ("blend_hue", "blend_saturation", "blend_lightness")]
            if args != [-1, -1, -1]:
                for p in parts:
                    p.colours = [blend(c, *args, e["blend_weight"]) for c in p.colours]
        f = e.get("lightness", 0)
        if f:
            for p in parts:
                p.colours = [(c & 0xFF80) | min((f * (c & 0x7F)) >> 7, 127) for c in p.colours]
                p.tint = f
        out_parts += parts
        out_points += points
    translate(out_parts, out_points, e.get("translation", [0, 0, 0]))
    tag = e.get("face_tag", -1)
    for p in out_parts:
        if p.tile == -1:
            p.tile = tag
    return out_parts, out_points


def num(x):
    return "%.9g" % f32(x)


CASES = {
    "positions": ([100, 104], dict(part_scales=[2, 1], part_rotations=[[0.3, -0.7, 1.1], [0, 0, 0]],
                                   part_translations=[[0, 0, 0], [5, -6, 7]], mirror=True,
                                   part_offsets=[[1, 2, 3], [0, 0, 0]], scale=[1, 2, 0.5],
                                   translation=[10, 20, 30])),
    "unit": ([100, 104], dict(part_scales=[1, 1], part_rotations=[[0, 0, 0], [0, 0, 0]],
                              part_translations=[[0, 0, 0], [0, 0, 0]], part_offsets=[[0, 0, 0], [0, 0, 0]])),
    "pairs": ([100], dict(part_recolours=[[(576, 1000), (-1, 5), (10 << 10 | 576, -1), (1000, 2000)]],
                          part_retextures=[[(0, 7), (-1, 3), (7, 0xFFFF), (0xFFFF, 9)]])),
    "table_override": ([100], dict(recolour_finds=[20 << 10 | 576], recolour_replacements=[77], palette=[1, 2],
                                   override=True, retexture_finds=[0], retexture_replacements=[5])),
    "table_palette": ([100], dict(recolour_finds=[20 << 10 | 576], recolour_replacements=[77], palette=[1])),
    "table_no_palette": ([100], dict(recolour_finds=[20 << 10 | 576, 30 << 10 | 576], recolour_replacements=[77])),
    "slots": ([100], dict(slot_recolour_selection=[1, 5, 0], slot_recolour_finds=[[30 << 10 | 576], [40 << 10 | 576],
                                                                                  [50 << 10 | 576, 576]],
                          slot_recolour_alternatives=[[[100, 200]], [[300, 400]], [[500], []]],
                          slot_retexture_selection=[1], slot_retexture_finds=[[0]],
                          slot_retexture_alternatives=[[[3, 0xFFFF]]])),
    "blend_lightness": ([100], dict(blend_hue=20, blend_saturation=255, blend_lightness=0, blend_weight=64,
                                    lightness=200)),
    "face_tag": ([100, 104], dict(face_tag=42)),
}


def main():
    for name, (inputs, edits) in CASES.items():
        print("case", name)
        parts, points = assemble(inputs, **edits)
        for i, p in enumerate(parts):
            for j, v in enumerate(p.positions):
                print("pos", i, j, *[num(c) for c in v])
            print("part", i, "colours", *["%04x" % c for c in p.colours])
            print("part", i, "group material", p.material, "tint", p.tint, "tile", p.tile)
        counts = {"emitter": 0, "effector": 0}
        for pt in points:
            for k, c in enumerate(pt.corners):
                print("point", pt.kind, counts[pt.kind], k, *[num(x) for x in c])
            counts[pt.kind] += 1


main()
