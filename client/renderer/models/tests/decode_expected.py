#!/usr/bin/env python3
"""What each standard model file decodes to, derived from its description
(tools/contentpack/standard/models.py) by the decoding rules alone, as lines of text the model
file tests compare with their dump of the decoded model:

    decode_expected.py            every standard model, in model id order

Floats print as %.9g of their single-precision value; vertex records as 24 hex bytes."""
import os
import struct
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tools", "contentpack", "standard"))
import models  # noqa: E402

NONE = 0xFFFF


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def num(x):
    return "%.9g" % f32(x)


def local_id(table, counter, label):
    """The label's id in table (a dict), a new label taking counter[0] (then counter + 1, 8 bits)."""
    if label not in table:
        table[label] = counter[0]
        counter[0] = (counter[0] + 1) & 0xFF
    return table[label]


def sorted_map(table):
    return " ".join("%d:%d" % (label, table[label]) for label in sorted(table))


def face_group(priority, material, second, ranges, vertex_range):
    return "group tile -1 priority %d material %d second %d tint 64 ranges %s vertices %d %d" % (
        priority, material - 1, second, " ".join("%d %d" % r for r in ranges), *vertex_range)


def part_lines(i, p):
    lists = [list(l) for l in p["lists"]]
    n = len(lists[0]) // 3
    vertices = p.get("vertices", [])
    v = len(vertices)
    out = []
    not_rendered = 1 if p.get("notRendered") else 0
    out.append("part %d colours %d alpha %d notRendered %d draw400 %d lodCount 5" % (
        i, 1 if "colours" in p else 0, 1 if "alphas" in p else 0, not_rendered, not_rendered))
    out.append("part %d faceColours %s" % (i, " ".join("%04x" % c for c in p.get("colours", [NONE] * n))))
    out.append("part %d faceAlphas %s" % (i, " ".join(str(a) for a in p.get("alphas", [0xFF] * n))))
    full = lists + [lists[-1]] * (5 - len(lists))
    for k, l in enumerate(full):
        out.append("part %d list %d: %s" % (i, k, " ".join(str(x) for x in l)))
    bone_ids, extra_ids = [0] * v, [0] * v
    bones, bone_count = {}, [1]
    groups = {}
    if "boneLabels" in p and v:
        for j, b in enumerate(p["boneLabels"]):
            bone_ids[j] = 0 if b == NONE else local_id(bones, bone_count, b)
        for j in range(v):
            groups.setdefault(bone_ids[j], []).append(j)
    extras, extra_count = {}, [1]
    if "extraLabels" in p and v:
        for t, e in enumerate(p["extraLabels"]):
            if e == NONE:
                continue
            ident = local_id(extras, extra_count, e)
            for c in range(3):
                extra_ids[lists[0][3 * t + c]] = ident
    out.append("part %d bones count %d map %s" % (i, bone_count[0], sorted_map(bones)))
    out.append("part %d boneGroups %s" % (i, " | ".join(
        "%d: %s" % (b, " ".join(str(j) for j in groups[b])) for b in sorted(groups))))
    out.append("part %d extras count %d map %s" % (i, extra_count[0], sorted_map(extras)))
    normals = p.get("normals", [[0, 0, 0]] * v)
    tangents = p.get("tangents", [[0, 0, 0, 0]] * v)
    uv = p.get("uv", [[0.0, 0.0]] * v)
    for j in range(v):
        x, y, z = vertices[j]
        out.append("part %d position %d: %s %s %s bone %d extra %d" % (i, j, num(x), num(y), num(z), bone_ids[j],
                                                                       extra_ids[j]))
        u16 = [struct.unpack(">H", struct.pack(">e", c))[0] for c in uv[j]]
        record = struct.pack("<HH3bx4b12x", u16[0], u16[1], *normals[j], *tangents[j])
        out.append("part %d vertex %d: %s" % (i, j, record.hex()))
    if not_rendered:
        out.append("part %d no group" % i)
    else:
        out.append("part %d %s" % (i, face_group(p.get("priority", 0), p.get("material", 0), -1,
                                                 [(0, len(l)) for l in full], (0, v))))
    return out


def piece_lines(i, piece):
    quads = piece.get("quads", [])
    q = len(quads)
    labels, label_count = {}, [1]
    bones, bone_count = {}, [1]
    boards, board_count = {}, [1]
    groups = {}
    out = ["piece %d indices %s" % (i, " ".join(str(x) for k in range(q) for x in
                                                (4 * k, 4 * k + 2, 4 * k + 1, 4 * k, 4 * k + 3, 4 * k + 2)))]
    out.append("piece %d colours %s alphas %s" % (i, " ".join("%04x" % qd.get("colour", 0) for qd in quads),
                                                  " ".join(str(qd.get("alpha", 255)) for qd in quads)))
    corners = [(-1, -1, 0, 1), (1, -1, 1, 1), (1, 1, 1, 0), (-1, 1, 0, 0)]
    vertex_lines = []
    for k, qd in enumerate(quads):
        word = qd.get("label", NONE)
        label = 0 if word == NONE else local_id(labels, label_count, word & 0xFF)
        word = qd.get("bone", NONE)
        bone = 0 if word == NONE else local_id(bones, bone_count, word & 0xFF)
        word = qd.get("billboardLabel", NONE)
        board = 0 if word == NONE else local_id(boards, board_count, word)
        sx, sy = qd["size"]
        for c, (xs, ys, u, v) in enumerate(corners):
            groups.setdefault(bone, []).append(4 * k + c)
            vertex_lines.append("piece %d vertex %d: %s %s %s depth %s size %s %s uv %d %d bone %d label %d board %d" % (
                i, 4 * k + c, *(num(x) for x in qd["centre"]), num(qd.get("depth", 0)), num(xs * sx), num(ys * sy),
                u, v, bone, label, (2 * board) & 0xFF))
    out += vertex_lines
    out.append("piece %d labels count %d map %s" % (i, label_count[0], sorted_map(labels)))
    out.append("piece %d bones count %d map %s" % (i, bone_count[0], sorted_map(bones)))
    out.append("piece %d boards count %d map %s" % (i, board_count[0], sorted_map(boards)))
    out.append("piece %d boneGroups %s" % (i, " | ".join(
        "%d: %s" % (b, " ".join(str(j) for j in groups[b])) for b in sorted(groups))))
    ranges = [(0, 6 * q)] + [(0, 0)] * 4
    out.append("piece %d %s" % (i, face_group(piece.get("priority", 0), piece.get("material", 0),
                                              piece.get("secondMaterial", 0) - 1, ranges, (0, 4 * q))))
    return out


def signed16(b):
    b &= 0xFFFF
    return b - 0x10000 if b >= 0x8000 else b


def point_line(kind, i, ident, corners):
    return "%s %d id %d corners %s" % (kind, i, ident, " | ".join(
        "%s %s %s %d" % (num(x), num(y), num(z), signed16(b)) for x, y, z, b in corners))


def model_lines(model_id, m):
    parts, pieces = m.get("parts", []), m.get("pieces", [])
    emitters, effectors = m.get("emitters", []), m.get("effectors", [])
    out = ["model %d parts %d pieces %d emitters %d effectors %d" % (model_id, len(parts), len(pieces), len(emitters),
                                                                     len(effectors))]
    for i, p in enumerate(parts):
        out += part_lines(i, p)
    for i, p in enumerate(pieces):
        out += piece_lines(i, p)
    for i, e in enumerate(emitters):
        out.append(point_line("emitter", i, e["id"], e["corners"]))
    for i, e in enumerate(effectors):
        corner = [*e["point"], e.get("bone", -1)]
        out.append(point_line("effector", i, e["id"], [corner] * 3))
    return out


def main():
    for model_id in sorted(models.MODELS):
        print("\n".join(model_lines(model_id, models.MODELS[model_id])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
