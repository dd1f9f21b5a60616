#!/usr/bin/env python3
"""Light files, light lists and gathered light spheres of the square-lights test scene.

Worked from the layout of the light records and the rules of the square lights step, the grid's
neighbour lists and the world render's light gathering: a light's tile is (x >> 9, z >> 9), row i
of its footprint is tile row tz - r + i and column j tile column tx - r + j; a light whose box
(x - range + 256 .. x + range - 256, likewise z) misses 0..32767 on an axis is dropped; a kept
light is active when its levels lo..hi are not empty and a footprint cell lies in the square,
and then joins the spill list of every direction (0 north (0, +1), clockwise) its cells reach.
Squares have no ground, so the ground query adds -1 to every height.

Camera: row-vector matrices (p' = p x M), clip z from -w to +w; the frustum planes are the
matrix's columns 3 +- 0, 3 +- 1, 3 +- 2. A box is outside when its corner furthest along a
plane's normal lies behind it; a sphere when its centre lies more than its radius behind one.

Lines:
  camera V0..V15 P0..P15 EX EY EZ
  file X Z HEX              the light file of square (X, Z)
  band X Z B                the square's distance band
  kept X Z I...             indices (in file order) of the lights the step keeps
  active X Z I...           indices of the active lights
  spill X Z D I...          indices of spill list D (non-empty lists only)
  neighbours X Z SX SZ I... the neighbour lights of the grid: square and index, in order
  group X Z N               then N lines "sphere x y z r": the group's spheres after the frame
  candidates SX SZ I...     the lights offered as shadow casters (square, index pairs)
  inview SX SZ I...         the lights told they are in view
  served kept|active I...   the lists of the standard set's square (21, 21) (SQUARE_LIGHTS of
                            tools/contentpack/standard/content.py), over the lights its loader
                            keeps: radius 10 at most, repeats left out
  served spill D I...
  chunksource I HEX         the light file of source square I of a chunk template
  chunkcell L CX CZ SL ZX ZZ R SI   a template cell: level, chunk, source level, source zone,
                            rotation, source index (cells not listed are empty)
  chunklight L X H Z        the lights the template collects, in order (level, x, height, z)
  chunktemplatesource HEX   a source light file of an animated and a steady light (type 31 / 0)
  image X Z HASH N          then N lines "texel COLUMN ROW B0 B1 B2 B3": the non-zero texels of
                            the square's grid image and its 64-bit hash, the current colour of
                            light I of square (SX, SZ) set to 0x80000000 + SX 0x10000 + SZ 0x100
                            + I + 1 (see image_lines)

Usage: square_lights_reference.py
"""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools", "contentpack", "standard"))
sys.path.insert(0, os.path.join(ROOT, "tools", "recordpack"))
import content  # noqa: E402
import records  # noqa: E402
import recordpack  # noqa: E402

SQUARE = 32768
DIRECTIONS = [(0, 1), (1, 1), (1, 0), (1, -1), (0, -1), (-1, -1), (-1, 0), (-1, 1)]
GROUND = -1


def light(tx, tz, radius, level=0, up=0, down=0, shadow=0, x=None, z=None):
    n = 2 * radius + 1
    flags = level | up << 3 | down << 4
    return [flags, tx * 512 + 256 if x is None else x, tz * 512 + 256 if z is None else z, 100, radius,
            [[0, n]] * n, 0x2A10, 2, 0, None, 15.0, 3.5, 0.0, shadow, 1.0]


# Square (1, 1): in front, spilling east, behind the camera, off the square, a level-2 light
# without shadows, a radius-0 light on tile (0, 0), a light whose levels are empty.
LIGHTS = {
    (1, 1): [light(32, 20, 2, shadow=1), light(62, 30, 3, shadow=1), light(32, 0, 0, shadow=1),
             light(0, 0, 1, x=40000, z=16000, shadow=1), light(20, 40, 2, level=2), light(0, 0, 0, shadow=1),
             light(30, 30, 1, level=5, up=1, shadow=1)],
    (2, 1): [light(1, 30, 1, shadow=1)],
    (2, 2): [light(10, 10, 1, shadow=1)],
}
BANDS = {(1, 1): 0, (2, 1): 1, (1, 2): 0, (2, 2): 4}
SQUARES = sorted(BANDS)
# A sphere the test puts into square (2, 2)'s group before the frame: a skipped square keeps it.
KEPT_SPHERE = (1.0, 2.0, 3.0, 4.0)

EYE = (58000.0, 4000.0, 34000.0)
TARGET = (58000.0, 0.0, 47000.0)


def look_at(eye, target, up):
    f = [t - e for t, e in zip(target, eye)]
    n = math.sqrt(sum(c * c for c in f))
    f = [c / n for c in f]
    r = [up[1] * f[2] - up[2] * f[1], up[2] * f[0] - up[0] * f[2], up[0] * f[1] - up[1] * f[0]]
    n = math.sqrt(sum(c * c for c in r))
    r = [c / n for c in r]
    u = [f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]]
    dot = lambda a, b: sum(x * y for x, y in zip(a, b))
    return [r[0], u[0], f[0], 0, r[1], u[1], f[1], 0, r[2], u[2], f[2], 0, -dot(r, eye), -dot(u, eye), -dot(f, eye), 1]


def perspective(fov, aspect, near, far):
    sy = 1.0 / math.tan(fov / 2)
    return [sy / aspect, 0, 0, 0, 0, sy, 0, 0, 0, 0, (far + near) / (far - near), 1, 0, 0,
            -2 * far * near / (far - near), 0]


def multiply(a, b):
    return [sum(a[r * 4 + k] * b[k * 4 + c] for k in range(4)) for r in range(4) for c in range(4)]


def planes(m):
    col = lambda j: [m[r * 4 + j] for r in range(4)]
    out = []
    for j in range(3):
        for sign in (1, -1):
            p = [a + sign * b for a, b in zip(col(3), col(j))]
            n = math.sqrt(p[0] ** 2 + p[1] ** 2 + p[2] ** 2)
            out.append([c / n for c in p])
    return out


def box_outside(frustum, lo, hi):
    worst = math.inf
    for p in frustum:
        far = [hi[i] if p[i] >= 0 else lo[i] for i in range(3)]
        worst = min(worst, sum(p[i] * far[i] for i in range(3)) + p[3])
    check_margin(worst)
    return worst < 0


def sphere_outside(frustum, centre, radius):
    worst = min(sum(p[i] * centre[i] for i in range(3)) + p[3] + radius for p in frustum)
    check_margin(worst)
    return worst < 0


def check_margin(value):
    if abs(value) < 1.0:
        raise SystemExit(f"a test object lies within 1 unit of a frustum plane ({value})")


def step(sx, sz, lights):
    """Kept, active and spill lists of a square, as light indices."""
    kept, active, spills = [], [], {d: [] for d in range(8)}
    for i, l in enumerate(lights):
        flags, x, z, _, radius = l[:5]
        rng = radius * 512 + 256
        if x + rng - 256 < 0 or x - rng + 256 > SQUARE - 1 or z + rng - 256 < 0 or z - rng + 256 > SQUARE - 1:
            continue
        kept.append(i)
        tx, tz = x >> 9, z >> 9
        level, up, down = flags & 7, flags >> 3 & 1, flags >> 4 & 1
        lo = 0 if down else level
        hi = 3 if up else level
        inside, reached = False, set()
        n = 2 * radius + 1
        for row, (first, count) in enumerate(l[5]):
            # The decoder's clamp of a span to the footprint.
            first = min(first, n - 1)
            count = min(count, n - first)
            for column in range(first, first + count):
                cx, cz = tx - radius + column, tz - radius + row
                if 0 <= cx < 64 and 0 <= cz < 64:
                    inside = True
                else:
                    reached.add(next(d for d, (dx, dz) in enumerate(DIRECTIONS)
                                     if (dx == (-1 if cx < 0 else 1 if cx > 63 else 0)) and
                                     (dz == (-1 if cz < 0 else 1 if cz > 63 else 0))))
        if lo <= hi and inside:
            active.append(i)
            for d in reached:
                spills[d].append(i)
    return kept, active, spills


def main():
    view = look_at(EYE, TARGET, (0.0, 1.0, 0.0))
    proj = perspective(1.4, 1.0, 10.0, 60000.0)
    frustum = planes(multiply(view, proj))
    print("camera " + " ".join(repr(v) for v in view + proj + list(EYE)))

    steps = {}
    for (sx, sz) in SQUARES:
        lights = LIGHTS.get((sx, sz), [])
        data = b"".join(recordpack.encode_line(line) for line in records.table_lines("light_file", [lights]))
        print(f"file {sx} {sz} {data.hex()}")
        print(f"band {sx} {sz} {BANDS[(sx, sz)]}")
        steps[(sx, sz)] = step(sx, sz, lights)
        kept, active, spills = steps[(sx, sz)]
        print(f"kept {sx} {sz} " + " ".join(map(str, kept)))
        print(f"active {sx} {sz} " + " ".join(map(str, active)))
        for d in range(8):
            if spills[d]:
                print(f"spill {sx} {sz} {d} " + " ".join(map(str, spills[d])))

    neighbours = {}
    for (sx, sz) in SQUARES:
        found = []
        for d, (dx, dz) in enumerate(DIRECTIONS):
            other = (sx + dx, sz + dz)
            if other in steps:
                found += [other + (i,) for i in steps[other][2][(d + 4) % 8]]
        neighbours[(sx, sz)] = found
        print(f"neighbours {sx} {sz} " + " ".join(f"{a} {b} {i}" for a, b, i in found))

    def world(sx, sz, i):
        l = LIGHTS[(sx, sz)][i]
        return (float(sx * SQUARE + l[1]), float(l[3] + GROUND), float(sz * SQUARE + l[2])), float(l[4] * 512 + 256)

    candidates, inview = [], []
    for (sx, sz) in SQUARES:
        if BANDS[(sx, sz)] > 3:
            print(f"group {sx} {sz} 1")
            print("sphere " + " ".join(repr(v) for v in KEPT_SPHERE))
            continue
        kept, active, _ = steps[(sx, sz)]
        if not active and not neighbours[(sx, sz)]:
            continue
        if box_outside(frustum, (sx * SQUARE, -1000.0, sz * SQUARE), ((sx + 1) * SQUARE, 1000.0, (sz + 1) * SQUARE)):
            continue
        spheres = []
        for ref in [(sx, sz, i) for i in active] + neighbours[(sx, sz)]:
            centre, radius = world(*ref)
            if box_outside(frustum, [c - radius for c in centre], [c + radius for c in centre]):
                continue
            spheres.append(centre + (radius,))
            if not sphere_outside(frustum, centre, radius):
                if ref not in inview:
                    inview.append(ref)
                if LIGHTS[ref[:2]][ref[2]][13] and ref not in candidates:
                    candidates.append(ref)
        print(f"group {sx} {sz} {len(spheres)}")
        for s in spheres:
            print("sphere " + " ".join(repr(v) for v in s))
    print("candidates " + " ".join(f"{a} {b} {i}" for a, b, i in candidates))
    print("inview " + " ".join(f"{a} {b} {i}" for a, b, i in inview))

    served = []
    for l in content.SQUARE_LIGHTS[(21, 21)]:
        if l[4] <= 10 and l not in served:
            served.append(l)
    kept, active, spills = step(21, 21, served)
    print("served kept " + " ".join(map(str, kept)))
    print("served active " + " ".join(map(str, active)))
    for d in range(8):
        if spills[d]:
            print(f"served spill {d} " + " ".join(map(str, spills[d])))
    print("\n".join(chunk_lines()))
    print("\n".join(image_lines(steps, neighbours)))


# Chunk templates: every light of the cell's source square on the source level whose position
# lies in the source chunk (zone & 7) is moved into the target chunk: local (lx, lz) = position
# & 4095 turned by the rotation (1: (lz, 4095 - lx), 2: (4095 - lx, 4095 - lz), 3: (4095 - lz,
# lx)), plus the chunk's corner; the level becomes the cell's.
CHUNK_SOURCES = [
    [light(0, 0, 1, level=0, x=2 * 4096 + 100, z=3 * 4096 + 200), light(0, 0, 1, level=1, x=2 * 4096 + 300, z=3 * 4096 + 9),
     light(0, 0, 0, level=0, x=10, z=4000), light(0, 0, 0, level=0, x=3 * 4096, z=3 * 4096 + 1)],
    [light(0, 0, 2, level=0, x=5 * 4096 + 4000, z=5 * 4096 + 5)],
]
CHUNK_CELLS = [(0, 1, 1, 0, 10, 3, 1, 0), (2, 0, 7, 1, 2, 3, 2, 0), (0, 7, 0, 0, 5, 13, 3, 1), (1, 3, 3, 0, 0, 0, 0, 0),
               (3, 4, 4, -1, 0, 0, 0, 0)]


def chunk_lights():
    out = []
    cells = {(c[0], c[1], c[2]): c for c in CHUNK_CELLS}
    for level in range(4):
        for cx in range(8):
            for cz in range(8):
                cell = cells.get((level, cx, cz))
                if cell is None or cell[3] < 0:
                    continue
                _, _, _, source_level, zx, zz, rotation, index = cell
                fx, fz = (zx & 7) * 4096, (zz & 7) * 4096
                for l in CHUNK_SOURCES[index]:
                    x, z, height = l[1], l[2], l[3]
                    if (l[0] & 7) != source_level or not (fx <= x <= fx + 4095 and fz <= z <= fz + 4095):
                        continue
                    lx, lz = x & 4095, z & 4095
                    rx, rz = [(lx, lz), (lz, 4095 - lx), (4095 - lx, 4095 - lz), (4095 - lz, lx)][rotation]
                    out.append((level, rx + cx * 4096, height, rz + cz * 4096))
    return out


# An animated light (type 31, animation 77) with factor 0.25 and a steady one with factor 0.0,
# both on source chunk (0, 0) of level 0: their copies take the template form.
CHUNK_TEMPLATE_SOURCE = [light(1, 1, 2) for _ in range(2)]
CHUNK_TEMPLATE_SOURCE[0][7:10] = [31, 0, 77]
CHUNK_TEMPLATE_SOURCE[0][14] = 0.25
CHUNK_TEMPLATE_SOURCE[1][14] = 0.0


def chunk_lines():
    lines = []
    data = b"".join(recordpack.encode_line(line) for line in records.table_lines("light_file", [CHUNK_TEMPLATE_SOURCE]))
    lines.append(f"chunktemplatesource {data.hex()}")
    for i, lights in enumerate(CHUNK_SOURCES):
        data = b"".join(recordpack.encode_line(line) for line in records.table_lines("light_file", [lights]))
        lines.append(f"chunksource {i} {data.hex()}")
    lines += ["chunkcell " + " ".join(map(str, c)) for c in CHUNK_CELLS]
    lines += ["chunklight " + " ".join(map(str, l)) for l in chunk_lights()]
    return lines


MASK64 = (1 << 64) - 1


def mix(seed, v):
    return seed ^ ((v + 0x9E3779B9 + (seed << 6) + (seed >> 2)) & MASK64)


def colour_of(sx, sz, i):
    return 0x80000000 + sx * 0x10000 + sz * 0x100 + i + 1


def image_lines(steps, neighbours):
    """Grid image: index texels of level L at (tile x + 64 (L odd), tile z + 64 (L >= 2)), up to
    four light numbers in bytes 0..3; light k's six data words at row k % 128, columns 128.. (k <
    128) or 192.., most significant byte first; the hash mixes k, lo, hi, z0, z1, x0, x1, mask row,
    mask column per light, then k, x, y, z, radius code, shadow slot, colour, falloff code, wrap."""
    lines = []
    for (sx, sz) in SQUARES:
        refs = [(sx, sz, i) for i in steps[(sx, sz)][1]] + neighbours[(sx, sz)]
        if not refs:
            continue
        texels, seed = {}, 0
        for k, (ax, az, i) in enumerate(refs, start=1):
            l = LIGHTS[(ax, az)][i]
            flags, x, z, height, r = l[:5]
            n = 2 * r + 1
            mask = [[0] * 21 for _ in range(21)]
            for row, (first, count) in enumerate(l[5]):
                first = min(first, n - 1)
                for c in range(first, first + min(count, n - first)):
                    mask[row][c] = 1
            tx = (x >> 9) + (ax - sx) * 64
            tz = (z >> 9) + (az - sz) * 64
            x0, x1, z0, z1 = max(tx - r, 0), min(tx + r, 63), max(tz - r, 0), min(tz + r, 63)
            level, up, down = flags & 7, flags >> 3 & 1, flags >> 4 & 1
            lo, hi = (0 if down else level), (3 if up else level)
            mrow, mcol = z0 - (tz - r), x0 - (tx - r)
            for v in (k, lo, hi, z0, z1, x0, x1, mrow, mcol):
                seed = mix(seed, v & MASK64)
            for lv in range(max(lo, 0), min(hi, 3) + 1):
                for zz in range(z0, z1 + 1):
                    for xx in range(x0, x1 + 1):
                        if not mask[mrow + zz - z0][mcol + xx - x0]:
                            continue
                        key = (xx + (64 if lv & 1 else 0), zz + (64 if lv >= 2 else 0))
                        t = texels.setdefault(key, [0, 0, 0, 0])
                        if 0 in t:
                            t[t.index(0)] = k
            wx, wy, wz = ax * SQUARE + x, height + GROUND, az * SQUARE + z
            radius_code = int(f32(f32(r * 512 + 256) * f32(11.636187)))
            slot = 0xFFFF
            argb = colour_of(ax, az, i)
            falloff_code = int(f32(f32(min(max(l[11], 0.1), 10.0)) * f32(6553.5)))
            wrap_byte = int(f32(f32(min(max(l[12], 0.0), 1.0)) * f32(255.0)))
            for v in (k, wx, wy, wz, radius_code, slot, argb, falloff_code, wrap_byte):
                seed = mix(seed, v & MASK64)
            words = [wx & 0xFFFFFFFF, wy & 0xFFFFFFFF, wz & 0xFFFFFFFF, radius_code << 16 | slot,
                     (argb >> 16 & 0xFF) << 24 | (argb >> 8 & 0xFF) << 16 | (argb & 0xFF) << 8 | argb >> 24,
                     falloff_code << 16 | wrap_byte << 8]
            first_column = 128 if k < 128 else 192
            for j, w in enumerate(words):
                texels[(first_column + j, k % 128)] = [w >> 24 & 0xFF, w >> 16 & 0xFF, w >> 8 & 0xFF, w & 0xFF]
        shown = sorted((key, t) for key, t in texels.items() if any(t))
        lines.append(f"image {sx} {sz} {seed} {len(shown)}")
        lines += [f"texel {c} {row} " + " ".join(map(str, t)) for (c, row), t in shown]
    return lines


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


if __name__ == "__main__":
    main()
