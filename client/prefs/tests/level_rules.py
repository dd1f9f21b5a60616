#!/usr/bin/env python3
"""Writes level_rules_cases.inc: GPU test result lists and the level every graphics option's
rule recommends for them, worked out from the threshold tables of the level rules.

Usage: level_rules.py OUT_INC"""
import random
import sys

TEST_IDS = [256, 258, 259, 260, 261]

# option: (ids summed, thresholds from the top level down to level 1)
RULES = {
    "Bloom": ([256, 261], [750, 200, 120]),
    "CanopyCutout": ([256, 259, 260], [259]),
    "DrawDistance": ([256, 261, 259, 260], [1000, 450, 300]),
    "EntityHighlights": ([256], [49]),
    "LightingQuality": ([256, 260], [650, 350, 150]),
    "Reflections": ([256, 261], [650, 400, 110]),
    "ShadowQuality": ([256, 261, 260], [2000, 850, 500]),
    "Shadows": ([256, 261, 259], [210]),
    "SmoothClipFade": ([256, 260], [139]),
    "Texturing": ([261, 260], [99]),
    "VolumetricLighting": ([256, 261, 259, 260], [2000, 1000, 800, 500]),
    "AnisotropicFiltering": ([256, 261], [1000, 650, 300]),
}
ORDER = ["AntialiasingMode", "AntialiasingQuality", "AmbientOcclusion", "AnisotropicFiltering", "Bloom",
         "CanopyCutout", "DOF", "DrawDistance", "EntityHighlights", "LightingQuality", "Reflections",
         "ShadowQuality", "Shadows", "SmoothClipFade", "Texturing", "VolumetricLighting"]


def total(scores, ids):
    return sum(scores.get(i, 0) for i in ids)


def level(s, thresholds):
    for n, t in enumerate(thresholds):
        if s > t:
            return len(thresholds) - n
    return 0


def expected(scores, draw_distance):
    out = {name: level(total(scores, ids), th) for name, (ids, th) in RULES.items()}
    s = total(scores, [256, 261])
    out["AntialiasingMode"] = 2 if s > 250 else 1 if s > 100 else 0
    if s > 2000:
        q = 3
    elif s > 800:
        q = 2
    elif s > 450:
        q = 1
    elif s > 250:
        q = 0
    elif s > 220:
        q = 3
    elif s > 190:
        q = 2
    elif s > 150:
        q = 1
    else:
        q = 0
    out["AntialiasingQuality"] = q
    out["AmbientOcclusion"] = 2 if total(scores, [256, 261, 259, 260]) > 2000 else 0
    out["DOF"] = level(s, [250]) if draw_distance >= 2 else 0
    return out


def main():
    rng = random.Random(132)
    cases = [({}, 0), ({}, 3)]
    # The named cases.
    cases += [({256: 130}, 0), ({256: 300, 261: 500}, 1), ({256: 300, 261: 500}, 2), ({256: 300, 261: 500}, 3),
              ({256: 400, 260: 250}, 1), ({256: 400, 260: 251}, 1),
              ({256: 251}, 2), ({256: 150, 261: 100}, 2), ({261: 221}, 2), ({256: 200, 261: 20}, 2)]
    while len(cases) < 300:
        ids = [i for i in TEST_IDS if rng.random() < 0.7]
        scores = {i: rng.randint(0, 2500) if rng.random() < 0.5 else rng.randint(0, 600) for i in ids}
        cases.append((scores, rng.randint(0, 3)))
    lines = ["// Written by level_rules.py: {{test id, score} x n}, n, draw distance, levels in the order",
             "// " + ", ".join(ORDER) + "."]
    for scores, dd in cases:
        pairs = ", ".join("{%d, %d}" % (i, scores[i]) for i in sorted(scores))
        exp = expected(scores, dd)
        lines.append("{{{%s}}, %d, %d, {%s}}," % (pairs, len(scores), dd, ", ".join(str(exp[n]) for n in ORDER)))
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
