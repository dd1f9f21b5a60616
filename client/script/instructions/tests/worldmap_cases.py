#!/usr/bin/env python3
"""Expected answers of the world-map instructions, worked out from the standard set's world map
(tools/contentpack/standard/worldmap.py) apart from the client. One line a fact:

    geometry OX OZ EX EZ            the default map's origin and largest position
    zoom LEVEL ZOOM BACK            810 with LEVEL: the target zoom (float32 repr) and 310's answer
    w2m PACKED MX MZ                246 over the default map (-1 -1 when outside)
    m2w PACKED WX WZ                123 over the default map
    pos PACKED WX WZ                1071 after 568 with PACKED
    at PACKED ID                    1312
    in PACKED AREA FLAG             40
    area ID NAMEHEX CENTRE W H X0 Z1 X1 Z0 ZOOM   259, 11, 1142, 240, 1633
    walk TYPE PACKED                1217 then 682 in order, ending with -1 -1
    nearest TYPE PACKED RESULT      349 on the loaded map
    element ID TEXTHEX SPRITE SIZE CATEGORY P0 P1HEX P2   46, 1018, 1316, 364, 1359 (params 0, 1, 2)
    step op OPCODE ARGS... / step update / state TEXT   the flashing scenario

Texts are printed as UTF-8 hex ("-" when empty).
"""
import os
import struct
import subprocess
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "../../../.."))
for folder in ("tools/contentpack/standard", "tools/contentpack/world"):
    sys.path.insert(0, os.path.join(ROOT, folder))
import worldmap  # noqa: E402

EXPECTED = os.path.join(ROOT, "client/worldmap/tests/worldmap_expected.py")


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


def pack(level, x, z):
    return s32((level << 28) | (x << 14) | z)


def hex_text(s):
    return s.encode("utf-8").hex() or "-"


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def view_lines():
    out = subprocess.run([sys.executable, EXPECTED, "view"], check=True, capture_output=True, text=True).stdout
    return [line.split() for line in out.splitlines() if line]


def main():
    lines = view_lines()
    geometry = next(w for w in lines if w[0] == "geometry")
    ox, oz, ex, ez = map(int, geometry[1:5])
    print("geometry", ox, oz, ex, ez)
    placed = next(w for w in lines if w[0] == "elements" and w[1] == "1")
    values = list(map(int, placed[3:]))
    elements = [tuple(values[i:i + 4]) for i in range(0, len(values), 4)]

    for p in [10, *range(25, 201), 500]:
        q = min(max(p, 25), 200)
        z = f32(f32(f32(q - 25) * f32(0.08)) + 2.0)
        print("zoom", p, repr(z), int(f32(f32(z * f32(12.500001)) - f32(1.9073486e-6)) // 1))

    area0 = worldmap.area_values(worldmap.AREAS[0])
    points = worldmap.LOOKUP_POINTS + [(0, 3136, 3327), (1, 3200, 3232)]
    for level, x, z in points:
        m = worldmap.world_to_map(area0, level, x, z)
        print("w2m", pack(level, x, z), *(m if m else (-1, -1)))
    print("w2m", -1, -1, -1)
    for mx, mz in worldmap.MAP_POINTS:
        w = worldmap.map_to_world(area0, mx, mz)
        print("m2w", pack(0, mx, mz), *(w[1:] if w else (-1, -1)))
    w = worldmap.map_to_world(area0, 0, 0)
    print("m2w", -1, *(w[1:] if w else (-1, -1)))

    # 568 to a map point (clamped to the map), then 1071: the position in world terms.
    for mx, mz in worldmap.MAP_POINTS + [(ox + 64, oz + 10)]:
        px, pz = ox + min(max(mx - ox, 0), ex), oz + min(max(mz - oz, 0), ez)
        w = worldmap.map_to_world(area0, px, pz)
        print("pos", pack(0, mx, mz), *(w[1:] if w else (-1, -1)))

    ids = [a["id"] for a in worldmap.PAIRED]
    for level, x, z in points:
        at = worldmap.find_area_at(x, z)
        print("at", pack(level, x, z), at[0] if at else -1)
        inside = worldmap.find_areas_at(x, z)
        for i in ids + [99]:
            print("in", pack(level, x, z), i, 1 if i in inside else 0)

    for i in ids + [6, 99]:
        a = next((a for a in worldmap.PAIRED if a["id"] == i), None)
        if a is None:
            print("area", i, "-", 0, 0, 0, 0, 0, 0, 0, -1)
            continue
        v = worldmap.area_values(a)
        sx, sz, sw, sh = v["source"]
        print("area", i, hex_text(v["display"]), pack(*v["centre"]), sw, sh, sx, sz + sh, sx + sw, sz, v["zoom"])

    unlisted = {i for i, e in enumerate(worldmap.MAP_ELEMENTS) if [16] in e}
    for level, x, z, t in elements:
        if t not in unlisted:
            print("walk", t, pack(level, ox + x, oz + z))
    print("walk", -1, -1)

    # Nearest: ties between elements of a type go to the earlier; unlisted elements count.
    def nearest(t, cx, cz):
        best = None
        for level, x, z, e in elements:
            if e != t:
                continue
            d = (cx - ox - x) ** 2 + (cz - oz - z) ** 2
            if best is None or d < best[0]:
                best = (d, pack(level, ox + x, oz + z))
        return best[1] if best else -1
    of_type = {}
    for level, x, z, t in elements:
        of_type.setdefault(t, []).append((x, z))
    queries = []
    for t, at in sorted(of_type.items()):
        queries.append((t, ox + at[0][0], oz + at[0][1]))
        if len(at) > 1:
            # Halfway between the first two: equally near both.
            (ax, az), (bx, bz) = at[0], at[1]
            if (ax + bx) % 2 == 0 and (az + bz) % 2 == 0:
                queries.append((t, ox + (ax + bx) // 2, oz + (az + bz) // 2))
            queries.append((t, ox + bx, oz + bz))
    queries.append((3, ox, oz))
    for t, x, z in queries:
        print("nearest", t, pack(0, x, z), nearest(t, x, z))

    params = {0: (0, False), 1: ("Thornvale", True), 2: (10, False)}
    for i, e in enumerate(worldmap.MAP_ELEMENTS):
        f = {op[0]: op[1:] for op in e}
        text = f.get(3, [""])[0]
        own = dict(f.get(249, [[]])[0])
        vals = [own.get(k, d) for k, (d, _) in params.items()]
        print("element", i, hex_text(text), f.get(1, [-1])[0], f.get(6, [0])[0], f.get(19, [-1])[0],
              vals[0], hex_text(vals[1]), vals[2])
    print("element", 99, "-", -1, -1, -1, 0, hex_text("Thornvale"), 10)

    flashing()


def flashing():
    """A scenario of flash instructions and updates with the state after every update: each
    list's entries as key:flashes:ticks:brightness."""
    st = {"count": 3, "period": 50, "forever": 0, "types": {}, "cats": {}}

    def start(lst, key):
        lst[key] = [st["count"], st["period"]]

    def update():
        for lst in (st["types"], st["cats"]):
            for key in sorted(lst):
                c, t = lst[key]
                before = t
                t = before - 1
                if before > 1:
                    lst[key] = [c, t]
                elif c > 1 or st["forever"]:
                    lst[key] = [c - 1, st["period"]]
                else:
                    del lst[key]

    def bright(t):
        p = st["period"]
        v = t if t <= p // 2 else p - t
        return v * 255 // p

    def state():
        parts = []
        for lst in (st["types"], st["cats"]):
            parts.append(",".join("%d:%d:%d:%d" % (k, c, t, bright(t)) for k, (c, t) in sorted(lst.items())))
        return "|".join(parts)

    ops = {1557: lambda a: start(st["types"], a), 1438: lambda a: start(st["cats"], a),
           1690: lambda a: st.update(count=a), 1458: lambda a: st.update(period=max(a, 1)),
           602: lambda a: st.update(forever=1 if a == 1 else 0)}

    def op(code, arg):
        print("step op", code, arg)
        ops[code](arg)

    def run(n):
        for _ in range(n):
            print("step update")
            update()
            print("state", state() or "-")

    op(1557, 2)
    op(1438, 5)
    run(20)
    op(1557, 2)
    run(170)
    op(1690, 2)
    op(1458, 7)
    op(602, 1)
    op(1557, 1)
    run(40)
    op(602, 0)
    run(20)
    op(1458, 0)
    op(1557, 3)
    run(6)


if __name__ == "__main__":
    main()
