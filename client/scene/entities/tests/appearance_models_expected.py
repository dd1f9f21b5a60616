#!/usr/bin/env python3
"""The face colours of the models the appearance model answers with, from the recolour formulas
alone:

- "a" and "b": a composed body merged from two "kitm_body" kit parts
  (tools/recordpack/tables/definitionmodels.table: models 100 and 104 with three recolours) of
  the standard models, recoloured by the appearance's colour choices through the standard
  defaults' colour sources and palettes (group 3, ops 7 and 23);
- "worn": appearance a with the standard set's worn object (the "Wool tunic", its first body
  model the box, model 100) between the two kit parts; worn items take the primary choices
  through op 7 (the secondary table retextures them, and the box has no textures);
- "npc": the standard NPC a player turns into (the "Scarecrow", model 100), in its own colours.
Every part is lit with the part build value 64.

    appearance_models_expected.py [RAND]

prints

  case NAME
  colours c...     every face colour of the model (hex), sorted
  rgb c r g b      with RAND: the colour table's entry of every colour above (its gamma
                   comes from RAND, the first rand() after the test's seed)"""
import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
STANDARD = os.path.join(HERE, "..", "..", "..", "..", "tools", "contentpack", "standard")
sys.path.insert(0, STANDARD)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "renderer", "models", "tests"))
import content  # noqa: E402
import models  # noqa: E402
from draw_expected import hsl_table_entry, table_gamma  # noqa: E402
from edits_expected import scale_lightness  # noqa: E402

NONE = 0xFFFF
PART_BUILD_VALUE = 64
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
    """Per colour slot and group, the source colour becomes the chosen palette entry."""
    for p, slot in enumerate(palettes):
        k = choices[p]
        for head, alternatives in slot:
            if k < len(alternatives):
                cs = [alternatives[k] if c == head else c for c in cs]
    return cs


def ops(value, op):
    return [entry[1:] for entry in value if entry[0] == op]


def described(archive, group, file):
    for a in content.ARCHIVES:
        if a["id"] == archive:
            for g in a["groups"]:
                if g["id"] == group:
                    return dict(content.files_of(g))[file]["value"]
    raise KeyError((archive, group, file))


def group3(op):
    defaults = [g for g in content.DEFAULTS if g["id"] == 3][0]
    return ops(dict(content.files_of(defaults))[0]["value"], op)[0][0]


def lit(cs, offset=0):
    return [scale_lightness(c, PART_BUILD_VALUE + offset) for c in cs]


def main(argv):
    primary, secondary = group3(7), group3(23)
    kit = recolour(colours_of(100), [(0x0240, 7), (0x2A40, 15), (0x5240, 45)]) + colours_of(104)
    tunic = described(19, content.OBJ_TUNIC >> 8, content.OBJ_TUNIC & 255)
    tunic_models = [ops(tunic, 23)[0][0]]
    tunic_offset = (ops(tunic, 113) or [[0]])[0][0]
    worn = [c for m in tunic_models for c in colours_of(m)]
    npc = [v for v in (described(18, 0, f) for f in range(4)) if ops(v, 2) == [["Scarecrow"]]][0]
    cases = {}
    for name, (choices, second) in APPEARANCES.items():
        cases[name] = lit(slots(slots(kit, choices, primary), second, secondary)) * 2
    choices, second = APPEARANCES["a"]
    cases["worn"] = cases["a"] + lit(slots(worn, choices, primary), tunic_offset)
    cases["npc"] = lit([c for m in ops(npc, 1)[0][0] for c in colours_of(m)])
    for name, colours in cases.items():
        print("case " + name)
        print("colours " + " ".join("%04x" % c for c in sorted(colours)))
    if len(argv) > 1:
        gamma = table_gamma(int(argv[1]))
        for c in sorted({c for colours in cases.values() for c in colours}):
            print("rgb %04x %d %d %d" % (c, *hsl_table_entry(c, gamma)))


if __name__ == "__main__":
    main(sys.argv)
