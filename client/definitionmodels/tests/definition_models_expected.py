#!/usr/bin/env python3
"""What the definition model getters make of the standard models (tools/contentpack/standard/
models.py) for the records of tools/recordpack/tables/definitionmodels.table, from the edit
formulas alone:

  case NAME          starts a case
  bounds x0 y0 z0 x1 y1 z1
  colours c...       every face colour of the model (hex), sorted

The test compares the sorted colours, since merging and face sorting may reorder the faces."""
import os
import struct
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
STANDARD = os.path.join(HERE, "..", "..", "..", "tools", "contentpack", "standard")
sys.path.insert(0, STANDARD)
sys.path.insert(0, os.path.join(HERE, "..", "..", "renderer", "models", "tests"))
import content  # noqa: E402
import models  # noqa: E402
from edits_expected import scale_lightness  # noqa: E402

NONE = 0xFFFF


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def colours_of(model_id):
    out = []
    for p in models.MODELS[model_id].get("parts", []):
        n = len(p["lists"][0]) // 3
        out += list(p.get("colours", [NONE] * n))
    return out


def bounds_of(model_id, scale):
    vs = [v for p in models.MODELS[model_id].get("parts", []) for v in p.get("vertices", [])]
    lo = [min(f32(v[a] * scale[a]) for v in vs) for a in range(3)]
    hi = [max(f32(v[a] * scale[a]) for v in vs) for a in range(3)]
    return lo + hi


def recolour(cs, pairs):
    for find, to in pairs:
        cs = [to if c == find else c for c in cs]
    return cs


def slots(cs, choices, palettes):
    """Slot p: every colour equal to head g becomes list g's entry choices[p], when it has one."""
    for p, slot in enumerate(palettes):
        k = choices[p]
        for head, alternatives in slot:
            if k < len(alternatives):
                cs = [alternatives[k] if c == head else c for c in cs]
    return cs


def case(name, bounds=None, colours=None):
    print("case " + name)
    if bounds is not None:
        print("bounds " + " ".join("%.9g" % b for b in bounds))
    if colours is not None:
        print("colours " + " ".join("%04x" % c for c in sorted(colours)))


def main():
    box = 100
    case("fxm_y_only", bounds=bounds_of(box, (1.0, 2.0, 1.0)),
         colours=[scale_lightness(c, 64) for c in colours_of(box)])
    case("fxm_unit", bounds=bounds_of(box, (1.0, 1.0, 1.0)))
    case("fxm_edited", bounds=bounds_of(box, (1.5, 0.5, 1.5)),
         colours=[scale_lightness(c, 64 - 10) for c in recolour(colours_of(box), [(0x0240, 0x1111)])])
    case("fxm_dark", colours=[scale_lightness(c, 65536 - 64) for c in colours_of(box)])

    # The body kit's parts (the -1 between them holds nothing), its recolours, then the
    # appearance's primary choices over the op-7 palettes and the secondary choices over the
    # op-23 palettes, then the lightness.
    choices = [0, 2, 1, 0, 3, 0, 1, 2, 0, 1]
    secondary = [1, 1, 0, 2, 0, 0, 0, 0, 0, 0]
    kit = recolour(colours_of(100), [(0x0240, 7), (0x2A40, 15), (0x5240, 45)]) + colours_of(104)
    coloured = slots(slots(kit, choices, content.palette_table(3)), secondary, content.palette_table(11))
    case("kitm_body", colours=[scale_lightness(c, 64) for c in coloured])
    case("kitm_body_plain", colours=[scale_lightness(c, 64) for c in kit])
    case("kitm_body_unlit", colours=kit)


if __name__ == "__main__":
    main()
