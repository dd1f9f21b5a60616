#!/usr/bin/env python3
"""The standard set's model files read back against their description:

    model_layout.py ROOT

Every model of tools/contentpack/standard/models.py is taken from archive 47 of ROOT (group =
model id, file 0), read field by field with struct from the model file layout (header; part,
piece, emitter and effector records; little-endian, texture coordinates as big-endian halves)
and compared with its description, with the description's defaults filled in.
"""
import os
import struct
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "standard"))

from check_output import Fault, expect  # noqa: E402
from check_standard_records import archive_index, group_files  # noqa: E402
import models  # noqa: E402
import content  # noqa: E402  (puts the world table on the path)
import world  # noqa: E402


class Reader:
    def __init__(self, data, what):
        self.data, self.at, self.what = data, 0, what

    def take(self, fmt, count=1):
        size = struct.calcsize(fmt) * count
        expect(self.at + size <= len(self.data), f"{self.what}: ends at byte {len(self.data)}, wanted {self.at + size}")
        values = struct.unpack_from("<" + fmt * count, self.data, self.at)
        self.at += size
        return list(values)

    def one(self, fmt):
        return self.take(fmt)[0]


def read_model(data, what):
    r = Reader(data, what)
    header = r.take("B", 3)
    parts_n, pieces_n, emitters_n, effectors_n = r.one("H"), r.one("B"), r.one("B"), r.one("B")
    out = {"header": header, "parts": [], "pieces": [], "emitters": [], "effectors": []}
    for _ in range(parts_n):
        flags, priority, material, n = r.one("I"), r.one("B"), r.one("H"), r.one("H")
        part = {"flags": flags, "priority": priority, "material": material}
        part["colours"] = r.take("H", n) if flags & 1 else None
        part["alphas"] = r.take("B", n) if flags & 2 else None
        part["extraLabels"] = r.take("H", n) if flags & 4 else None
        lists = []
        for _ in range(r.one("B")):
            lists.append(r.take("H", r.one("H")))
        part["lists"] = lists
        v = r.one("H")
        if v:
            flat = r.take("h", 3 * v)
            part["vertices"] = [flat[3 * j:3 * j + 3] for j in range(v)]
            flat = r.take("b", 3 * v)
            part["normals"] = [flat[3 * j:3 * j + 3] for j in range(v)]
            flat = r.take("b", 4 * v)
            part["tangents"] = [flat[4 * j:4 * j + 4] for j in range(v)]
            raw = bytes(r.take("B", 4 * v))
            part["uv"] = [[raw[4 * j:4 * j + 2].hex(), raw[4 * j + 2:4 * j + 4].hex()] for j in range(v)]
            part["boneLabels"] = r.take("H", v) if flags & 8 else None
        else:
            part.update(vertices=[], normals=[], tangents=[], uv=[], boneLabels=None)
        out["parts"].append(part)
    for _ in range(pieces_n):
        priority, material, second, q = r.one("B"), r.one("H"), r.one("H"), r.one("H")
        quads = []
        for _ in range(q):
            cx, cy, cz, sx, sy = r.take("f", 5)
            colour, alpha, label, bone, billboard, depth = r.one("H"), r.one("B"), r.one("H"), r.one("H"), r.one("H"), r.one("b")
            quads.append({"centre": [cx, cy, cz], "size": [sx, sy], "colour": colour, "alpha": alpha, "label": label,
                          "bone": bone, "billboardLabel": billboard, "depth": depth})
        out["pieces"].append({"priority": priority, "material": material, "secondMaterial": second, "quads": quads})
    for _ in range(emitters_n):
        ident = r.one("H")
        corners = []
        for _ in range(3):
            corners.append(r.take("f", 3) + [r.one("h")])
        out["emitters"].append({"id": ident, "corners": corners})
    for _ in range(effectors_n):
        ident = r.one("H")
        out["effectors"].append({"id": ident, "point": r.take("f", 3), "bone": r.one("h")})
    expect(r.at == len(data), f"{what}: {len(data) - r.at} bytes after the last record")
    return out


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def s16(x):
    return x - 0x10000 if x >= 0x8000 else x


def described(m):
    """The description as the reader sees it: defaults filled, flags computed, halves as hex."""
    out = {"header": [0, 0, 0], "parts": [], "pieces": [], "emitters": [], "effectors": []}
    for p in m.get("parts", []):
        v = len(p.get("vertices", []))
        flags = (1 if "colours" in p else 0) | (2 if "alphas" in p else 0) | (4 if "extraLabels" in p else 0) | \
                (8 if "boneLabels" in p else 0) | (16 if p.get("notRendered") else 0)
        half = lambda x: struct.pack(">e", x).hex()
        out["parts"].append({
            "flags": flags, "priority": p.get("priority", 0), "material": p.get("material", 0),
            "colours": p.get("colours"), "alphas": p.get("alphas"), "extraLabels": p.get("extraLabels"),
            "lists": p["lists"], "vertices": p.get("vertices", []),
            "normals": p.get("normals", [[0, 0, 0]] * v), "tangents": p.get("tangents", [[0, 0, 0, 0]] * v),
            "uv": [[half(u), half(w)] for u, w in p.get("uv", [[0.0, 0.0]] * v)],
            "boneLabels": p.get("boneLabels") if v else None})
    for piece in m.get("pieces", []):
        quads = [{"centre": [f32(c) for c in q["centre"]], "size": [f32(c) for c in q["size"]],
                  "colour": q.get("colour", 0), "alpha": q.get("alpha", 255), "label": q.get("label", 0xFFFF),
                  "bone": q.get("bone", 0xFFFF), "billboardLabel": q.get("billboardLabel", 0xFFFF),
                  "depth": q.get("depth", 0)} for q in piece.get("quads", [])]
        out["pieces"].append({"priority": piece.get("priority", 0), "material": piece.get("material", 0),
                              "secondMaterial": piece.get("secondMaterial", 0), "quads": quads})
    for e in m.get("emitters", []):
        out["emitters"].append({"id": e.get("id", 0), "corners": [[f32(x), f32(y), f32(z), s16(b & 0xFFFF)]
                                                                 for x, y, z, b in e["corners"]]})
    for e in m.get("effectors", []):
        out["effectors"].append({"id": e.get("id", 0), "point": [f32(c) for c in e["point"]],
                                 "bone": s16(e.get("bone", -1) & 0xFFFF)})
    return out


def check(root):
    index = {g["id"]: g for g in archive_index(root, 47)["groups"]}
    described_models = {**models.MODELS, **world.WORLD_MODELS}
    for model_id, m in sorted(described_models.items()):
        what = f"model {model_id}"
        expect(model_id in index, f"{what}: archive 47 has no group {model_id}")
        files = group_files(root, 47, index[model_id])
        expect(sorted(files) == [0], f"{what}: files {sorted(files)}, wanted file 0 alone")
        got, want = read_model(files[0], what), described(m)
        for key in want:
            expect(got[key] == want[key], f"{what} {key}: read {got[key]}, described {want[key]}")
    print(f"{len(described_models)} model files match their description")


def main(argv):
    if len(argv) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        check(argv[0])
    except Fault as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
