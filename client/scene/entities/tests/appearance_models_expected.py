#!/usr/bin/env python3
"""The face colours of a composed body the appearance model merges from two "kitm_body" kit
parts (tools/recordpack/tables/definitionmodels.table: models 100 and 104 with three recolours)
of the standard models, recoloured by the appearance's colour choices through the standard
defaults' palettes (group 3, ops 7 and 23) and lit with the part build value 64. From the
recolour formulas alone:

  case NAME
  colours c...   every face colour of the merged body (hex), sorted"""
import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
STANDARD = os.path.join(HERE, "..", "..", "..", "..", "tools", "contentpack", "standard")
sys.path.insert(0, STANDARD)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "renderer", "models", "tests"))
import content  # noqa: E402
import models  # noqa: E402
from edits_expected import scale_lightness  # noqa: E402

NONE = 0xFFFF
# The test's appearances: primary and secondary choices.
APPEARANCES = {
    "a": ([0, 2, 1, 0, 3, 0, 1, 2, 0, 1], [1, 1, 0, 2, 0, 0, 0, 0, 0, 0]),
    "b": ([1, 0, 0, 0, 0, 0, 0, 0, 0, 0], [0] * 10),
}


def colours_of(model_id):
    out = []
    for p in models.MODELS[model_id].get("parts", []):
        n = len(p["lists"][0]) // 3
        out += list(p.get("colours", [NONE] * n))
    return out


def recolour(cs, pairs):
    for find, to in pairs:
        cs = [to if c == find else c for c in cs]
    return cs


def slots(cs, choices, palettes):
    for p, slot in enumerate(palettes):
        k = choices[p]
        for head, alternatives in slot:
            if k < len(alternatives):
                cs = [alternatives[k] if c == head else c for c in cs]
    return cs


def main():
    kit = recolour(colours_of(100), [(0x0240, 7), (0x2A40, 15), (0x5240, 45)]) + colours_of(104)
    for name, (choices, secondary) in APPEARANCES.items():
        part = slots(slots(kit, choices, content.palette_table(3)), secondary, content.palette_table(11))
        body = [scale_lightness(c, 64) for c in part] * 2
        print("case " + name)
        print("colours " + " ".join("%04x" % c for c in sorted(body)))


if __name__ == "__main__":
    main()
