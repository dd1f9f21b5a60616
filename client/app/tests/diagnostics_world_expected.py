#!/usr/bin/python3
"""Expected places and colours of the debug panels that the Diagnostics preference shows in the
standard world (the main interface's tools panel sets it in its load hook), from the standard
content's description, the interface layout formulas and FreeType on the overlay font's file:

    diagnostics_world_expected.py panels
        anchor X Y              the panels' anchor: the kind-1405 component's x + width, y - 12
        step S                  one line of the overlay font: ascent + descent + 2
        panel K X0 Y0 X1 Y1     the K-th panel's graph background (collapsed: Diagnostics turns hover
                                expansion off): 5 x step wide, step - 2 high, right edge at the
                                anchor, panels stacked one step apart (main frame rate, render
                                frame rate, disk cache, connection status; the memory panel has no
                                data and is skipped); x1, y1 exclusive
        text X                  where every panel's first line ends: 2 left of the graph
        corner X0 Y0 X1 Y1      the debug corner's rectangle; x1, y1 exclusive
        backdrop R G B          the corner's colour under black of alpha 128
        colour R G B            the corner's own colour
    diagnostics_world_expected.py checks OUT.txt
        the same as check lines of interface_capture.py for a window capture: the disk-cache and
        connection graphs' backgrounds (their bars stand a pixel or two high at most), the corner
        right of the anchor and in the gap below each frame-rate graph, and each panel's first
        line inked left of its graph, none of it past the line's end
"""
import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "contentpack", "standard"))

import fps_world_expected  # noqa: E402
import interfaces  # noqa: E402

PANELS = 4  # frame rate (main, render), disk cache, connection status


def panels():
    components = interfaces.MAIN_COMPONENTS
    rects = interfaces.layout(components)
    at = next(i for i, c in enumerate(components) if c.get("kind") == 1405)
    x, y, w, _ = rects[at]
    ax, ay = x + w, y - 12
    ascent, descent, _ = fps_world_expected.overlay_face()
    step = ascent + descent + 2
    gw, gh = 5 * step, step - 2
    cx, cy, cw, ch = rects[interfaces.main_index("debug")]
    rgb = interfaces.DEBUG_RGB
    corner = tuple((rgb >> s) & 0xFF for s in (16, 8, 0))
    backdrop = tuple(round(c * (1 - 128 / 255.0)) for c in corner)
    lines = [("anchor", (ax, ay)), ("step", (step,))]
    for k in range(PANELS):
        top = ay + k * step
        lines.append(("panel", (k, ax - gw, top, ax, top + gh)))
    lines += [("text", (ax - 2 - gw,)), ("corner", (cx, cy, cx + cw, cy + ch)), ("backdrop", backdrop),
              ("colour", corner)]
    return lines


def checks():
    values = {}
    graphs = []
    for name, v in panels():
        if name == "panel":
            graphs.append(v[1:])
        else:
            values[name] = v
    (step,), (text_end,) = values["step"], values["text"]
    cx0 = values["corner"][0]
    lines = ["colour backdrop %d %d %d" % values["backdrop"], "colour corner %d %d %d" % values["colour"]]
    for k, (x0, y0, x1, y1) in enumerate(graphs):
        middle = (y0 + y1) // 2
        if k >= 2:
            lines.append(f"point panel{k}-graph {x0 + 8} {y0 + 4} backdrop")
        lines.append(f"point panel{k}-right {x1 + 8} {middle} corner")
        if k < 2:
            lines.append(f"point panel{k}-below {(x0 + x1) // 2} {y1 + 1} corner")
        # The first line: ink left of the graph, none in the gap between its end and the graph
        # (its black shadow one column right of the end is no ink against the corner).
        lines.append(f"ink panel{k}-line {cx0} {y0} {x0} {y0 + step} {cx0} {text_end + 1} corner")
    return lines


def main(argv):
    if argv[:1] == ["checks"] and len(argv) == 2:
        with open(argv[1], "w", encoding="utf-8") as out:
            out.write("\n".join(checks()) + "\n")
        return 0
    if argv[:1] == ["panels"]:
        for name, values in panels():
            print(name, " ".join(str(v) for v in values))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
