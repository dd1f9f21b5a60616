"""Expected values of the mesh part draw tests: the model vertex layout (offsets, strides and
attribute hashes) and the wrapped animation clock. One 'key value' pair a line.

    draw_expected.py                  the tables above
    draw_expected.py --scene RAND     the standard-model scenes: their world and view-projection
                                      matrices and the expected pixels, with the colour table's
                                      gamma drawn from RAND (the first rand() value)"""
import math
import os
import struct
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tools", "contentpack", "standard"))
from build_expected import attribute_hash  # noqa: E402
import models  # noqa: E402

FORMAT_BYTES = {16: 8, 26: 4, 8: 4, 12: 4}
ROWS = [(0, "aVertexPosition_BoneLabel", 16, 0, 0), (1, "aTextureUV", 26, 0, 5),
        (1, "aVertexNormal_BatchFlags", 8, 1, 3), (1, "aVertexTangent", 8, 1, 6),
        (1, "aVertexColour", 12, 1, 10), (1, "aVertexColourUnwhitenedRGB_TilePositionLevel", 12, 1, 10),
        (1, "aMaterialSettingsSlotXY_TilePositionXZ", 12, 0, 14)]


def wrap(t):
    while t < 0:
        t += 65535
    while t >= 65535:
        t -= 65535
    return t


def distance_level(n, first, base, factor):
    if n <= first:
        return 0
    for j in range(1, 10):
        if n <= base * factor ** (j - 1):
            return j
    return 10


def screen_level(size):
    return 0 if size >= 0.009 else 2 if size >= 0.00225 else 3 if size >= 0.0005625 else 4


def key(mode, k, p, program, d):
    """The queue key table, most significant field first."""
    fields = {0: [(k, 8), (d, 32), (255 - p, 8), (program, 16)], 1: [(k, 8), (0xFFFFFFFF - d, 32), (p, 8), (program, 16)],
              2: [(k, 8), (program, 16), (d, 32), (255 - p, 8)], 3: [(k, 8), (program, 16), (0xFFFFFFFF - d, 32), (p, 8)],
              4: [(d, 32), (k, 8), (255 - p, 8), (program, 16)], 5: [(0xFFFFFFFF - d, 32), (k, 8), (p, 8), (program, 16)]}
    out = 0
    for value, bits in fields[mode]:
        out = (out << bits) | value
    return out


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def fade(start, start_value, end, end_value, t):
    """The fade at time t: the start value before the start time, else the end value from the end
    time on (so a start after the end keeps the start value until the start)."""
    if t < start:
        return f32(start_value)
    if t >= end:
        return f32(end_value)
    f = f32((t - start) / (end - start))
    return f32(f32(start_value) + f32(f32(end_value) - f32(start_value)) * f)


def toward_zero(a, b):
    q = abs(a) // b
    return q if a >= 0 else -q


def footprint(x, z, w, l):
    tx = toward_zero(math.floor(x - 256 * w), 512)
    tz = toward_zero(math.floor(z - 256 * l), 512)
    return (512 * tx, 512 * tz, 512 * (w + tx) - 1, 512 * (l + tz) - 1)


def skinned_edges(size=64, scale=0.5, view_scale=0.01, shift=40.0):
    """Pixel columns of the skinned quad's left and right edges: corners at -40 and 40 (16-bit units)
    times the inverse scale, the right-hand ones moved by the bone's shift, then the view scale."""
    left = -40 * scale * view_scale
    right = (40 * scale + shift) * view_scale
    return tuple((x + 1.0) * 0.5 * size for x in (left, right))


FADES = [(1000, 0.2, 3000, 0.8, 3000), (1000, 0.2, 3000, 0.8, 1500), (1000, 0.2, 3000, 0.8, 999),
         (5000, 0.9, 2000, 0.1, 3000), (4000, -1.0, 4000, 1.0, 4000), (4000, -1.0, 4000, 1.0, 3999)]
FOOTPRINTS = [(1000.0, 3000.0, 2, 3), (-100.0, -100.0, 1, 1), (-1000.0, 700.5, 1, 2), (256.0, 511.9, 1, 1)]


# --- standard-model scenes, drawn by a small rasteriser of its own ---

SIDE = 64
NO_COLOUR = 0xFFFF
CLEAR = [51, 102, 153, 255]  # the view's clear colour (0.2, 0.4, 0.6, 1)


def hsl_table_entry(value, gamma):
    """The HSL-to-RGB table entry of a 16-bit colour (6 bits hue, 3 saturation, 7 lightness),
    each channel floor(256 * c^gamma) in single precision."""
    h = f32(f32((value >> 10) / 64.0) + f32(1.0 / 128.0))
    s = f32(f32(((value >> 7) & 7) / 8.0) + f32(1.0 / 16.0))
    lum = f32((value & 127) / 128.0)
    q = f32(lum * f32(1.0 + s)) if lum < 0.5 else f32(f32(lum + s) - f32(lum * s))
    p = f32(f32(2.0 * lum) - q)

    def hue(t):
        if 6.0 * t < 1.0:
            return f32(p + f32(f32(q - p) * 6.0) * t)
        if 2.0 * t < 1.0:
            return q
        if 3.0 * t < 2.0:
            return f32(p + f32(f32(q - p) * f32(f32(2.0 / 3.0) - t)) * 6.0)
        return p

    tr = f32(h + f32(1.0 / 3.0))
    if tr > 1.0:
        tr = f32(tr - 1.0)
    tb = f32(h - f32(1.0 / 3.0))
    if tb < 0.0:
        tb = f32(tb + 1.0)
    out = []
    for t in (tr, h, tb):
        c = hue(t)
        v = math.floor(256.0 * f32(math.pow(c, gamma))) if c > 0.0 else 0
        out.append(max(0, min(255, v)))
    return out


def table_gamma(rand):
    return f32(f32(f32(float(rand)) * f32(1.3969838e-11)) + f32(0.685))


def part_vertices(part, gamma):
    """Vertex positions and RGBA: each vertex takes the colour and alpha of the last triangle of
    level 0 naming it (the default material blends nothing in)."""
    triangles = part["lists"][0]
    count = len(triangles) // 3
    colours = part.get("colours", [NO_COLOUR] * count)
    alphas = part.get("alphas", [255] * count)
    rgba = [[0, 0, 0, 0] for _ in part["vertices"]]
    for t in range(count):
        rgb = hsl_table_entry(colours[t], gamma)
        for v in triangles[3 * t:3 * t + 3]:
            rgba[v] = rgb + [alphas[t]]
    return [list(map(float, v)) for v in part["vertices"]], rgba, triangles


def mul(p, m):
    """Row vector times a row-major 4 x 4 matrix (translation in the last row)."""
    return [sum(p[k] * m[k][j] for k in range(4)) for j in range(4)]


def matmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def rotate_x(angle):
    c, s = math.cos(angle), math.sin(angle)
    return [[1, 0, 0, 0], [0, c, s, 0], [0, -s, c, 0], [0, 0, 0, 1]]


def rotate_y(angle):
    c, s = math.cos(angle), math.sin(angle)
    return [[c, 0, -s, 0], [0, 1, 0, 0], [s, 0, c, 0], [0, 0, 0, 1]]


def translate(x, y, z):
    return [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [x, y, z, 1]]


def f32_matrix(m):
    return [[f32(v) for v in row] for row in m]


class Raster:
    """The pixels a draw list leaves at chosen pixel centres: triangles wound counter-clockwise
    on screen are culled (the pass culls GL_FRONT), depth test LESS with writes, opaque draws
    replace, blended draws mix by source alpha and discard alpha below the threshold."""

    def __init__(self, clear):
        self.clear = clear

    @staticmethod
    def window(p, world, view_proj):
        clip = mul(mul(p + [1.0], world), view_proj)
        return ((clip[0] / clip[3] + 1.0) * 0.5 * SIDE, (clip[1] / clip[3] + 1.0) * 0.5 * SIDE,
                (clip[2] / clip[3]) * 0.5 + 0.5)

    def pixel(self, x, y, draws):
        px, py = x + 0.5, y + 0.5
        colour, depth = list(self.clear), 1.0
        for positions, rgba, triangles, world, view_proj, blended, threshold in draws:
            w = [self.window(p, world, view_proj) for p in positions]
            for t in range(0, len(triangles), 3):
                a, b, c = (w[i] for i in triangles[t:t + 3])
                area = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])
                if area >= 0.0:
                    continue  # counter-clockwise (or degenerate): culled
                l0 = ((b[0] - px) * (c[1] - py) - (c[0] - px) * (b[1] - py)) / area
                l1 = ((c[0] - px) * (a[1] - py) - (a[0] - px) * (c[1] - py)) / area
                l2 = 1.0 - l0 - l1
                if min(l0, l1, l2) < 0.0:
                    continue
                z = l0 * a[2] + l1 * b[2] + l2 * c[2]
                if not z < depth:
                    continue
                va, vb, vc = (rgba[i] for i in triangles[t:t + 3])
                src = [(l0 * va[k] + l1 * vb[k] + l2 * vc[k]) / 255.0 for k in range(4)]
                if blended:
                    if src[3] < (threshold + 0.5) / 255.0:
                        continue
                    mixed = [src[k] * src[3] + colour[k] / 255.0 * (1.0 - src[3]) for k in range(3)]
                    colour = [int(math.floor(v * 255.0 + 0.5)) for v in mixed] + [colour[3]]
                else:
                    colour = [int(math.floor(v * 255.0 + 0.5)) for v in src]
                depth = z
        return colour


def print_matrix(name, m):
    print("%s %s" % (name, " ".join("%.9g" % v for row in m for v in row)))


def box_scene(gamma):
    """The standard box, turned 30 degrees about y and tilted 25 degrees towards the viewer,
    looked at along +z through an orthographic view: its three near faces at their centres,
    the four corners clear."""
    box = models.MODELS[models.FIRST_MODEL]["parts"][0]
    positions, rgba, triangles = part_vertices(box, gamma)
    world = f32_matrix(matmul(matmul(translate(0, -64, 0), rotate_y(math.radians(30))), rotate_x(math.radians(-25))))
    view_proj = f32_matrix([[1 / 160.0, 0, 0, 0], [0, 1 / 160.0, 0, 0], [0, 0, 1 / 400.0, 0], [0, 0, 0, 1]])
    print_matrix("box world", world)
    print_matrix("box viewproj", view_proj)
    raster = Raster(CLEAR)
    draws = [(positions, rgba, triangles, world, view_proj, False, 0)]
    faces = 0
    for face in range(6):
        quad = triangles[6 * face:6 * face + 6]
        corners = [positions[i] for i in (quad[0], quad[1], quad[2], quad[5])]
        w = [Raster.window(p, world, view_proj) for p in corners]
        a, b, c = w[0], w[1], w[2]
        if (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]) >= 0.0:
            continue  # faces away
        x = int(sum(p[0] for p in w) / 4.0)
        y = int(sum(p[1] for p in w) / 4.0)
        colour = raster.pixel(x, y, draws)
        print("box face %d %d %d %d %d %d" % (face, x, y, colour[0], colour[1], colour[2]))
        faces += 1
    for x, y in ((0, 0), (SIDE - 1, 0), (0, SIDE - 1), (SIDE - 1, SIDE - 1)):
        colour = raster.pixel(x, y, draws)
        print("box corner %d %d %d %d %d" % (x, y, colour[0], colour[1], colour[2]))
    print("box faces %d" % faces)


def blend_scene(gamma):
    """Standard model 101 from above (screen x = world x, screen y = world z, nearer = higher):
    its blended part, 40 units over the opaque grid, at the centre of each of its triangles."""
    opaque_part, alpha_part = models.MODELS[models.FIRST_MODEL + 1]["parts"]
    opaque = part_vertices(opaque_part, gamma)
    alpha = part_vertices(alpha_part, gamma)
    world = f32_matrix(translate(-32, 0, -16))
    view_proj = f32_matrix([[1 / 48.0, 0, 0, 0], [0, 0, -1 / 100.0, 0], [0, 1 / 48.0, 0, 0], [0, 0, 0, 1]])
    print_matrix("blend world", world)
    print_matrix("blend viewproj", view_proj)
    raster = Raster(CLEAR)
    draws = [opaque + (world, view_proj, False, 0), alpha + (world, view_proj, True, 0)]
    positions, rgba, triangles = alpha
    for t in range(0, len(triangles), 3):
        w = [Raster.window(positions[i], world, view_proj) for i in triangles[t:t + 3]]
        x = int(sum(p[0] for p in w) / 3.0)
        y = int(sum(p[1] for p in w) / 3.0)
        colour = raster.pixel(x, y, draws)
        alphas = [rgba[i][3] for i in triangles[t:t + 3]]
        print("blend triangle %d %d %d %d %d %d alpha %d" % (t // 3, x, y, colour[0], colour[1], colour[2],
                                                            sum(alphas) // 3))
    # The grid alone, past the blended part's far edge.
    under = raster.pixel(SIDE // 2, 55, draws)
    print("blend opaque %d %d %d %d %d" % (SIDE // 2, 55, under[0], under[1], under[2]))


def scenes(rand):
    gamma = table_gamma(rand)
    box_scene(gamma)
    blend_scene(gamma)


def main():
    running = {0: 0, 1: 0}
    offsets, hashes = [], []
    for stream, name, fmt, normalised, usage in ROWS:
        offset = running[stream]
        offsets.append(offset)
        hashes.append(attribute_hash(stream, name, fmt, normalised, usage, offset))
        running[stream] += FORMAT_BYTES[fmt]
    print("model offsets " + ",".join(str(o) for o in offsets))
    print("model hashes " + ",".join("%08x" % h for h in hashes))
    print("model strides %d,%d" % (running[0], running[1]))
    for n in (5000.0, 8500.0, 14450.1, 1e9):
        print("s1 %.1f %d" % (n, distance_level(n, 5000.0, 8500.0, 1.7)))
        print("s2 %.1f %d" % (n, distance_level(n, 12000.0, 26400.0, 2.2)))
    for size in (0.01, 0.005, 0.001, 0.0001):
        print("screen %g %d" % (size, screen_level(size)))
    # Pass 4, priority 3, part index 20: p = (3 x 16) mod 256 | 15; depth 120, program 7.
    p = ((3 * 16) % 256) | min(20, 15)
    print("priority %d" % p)
    for mode in range(6):
        print("key %d %016x" % (mode, key(mode, 2, p, 7, 120)))
    for t in (-1.0, 70000.0, 0.0, 65535.0, 131071.5):
        print("wrap %r %.1f" % (t, wrap(t)))
    print("skinned edges %.2f %.2f" % skinned_edges())
    for args in FADES:
        print("fade %d %d %d %.9g" % (args[0], args[2], args[4], fade(*args)))
    for x, z, w, l in FOOTPRINTS:
        print("footprint %g %g %d %d %s" % (x, z, w, l, ",".join(str(v) for v in footprint(x, z, w, l))))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--scene":
        scenes(int(sys.argv[2]))
    else:
        main()
