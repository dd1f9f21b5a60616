#!/usr/bin/env python3
"""Expected pixels of the particle draw test, from the written rules alone: a 64 x 64 target,
world x and y onto clip x and y (1/32 a unit), each particle a quad whose corner k lies at
size x 1.4142135 along the angle byte int(rotation x 40.743664 + o_k) mod 256 (256ths of a
turn), all in single precision. For each particle: the pixel at its centre with its colour,
and the pixel 3 px beyond the quad's rightmost corner, which keeps the clear colour.

Usage: particle_expected.py OUT_INC     (or --check OUT_INC to compare with the file)
       particle_expected.py --world OUT [ADAPTED]
                                           the standard world's ember stand as the scripted
                                           camera shows it (see world_points)"""
import math
import os
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


SIDE = 64
SCALE = f32(1.0 / 32.0)
CORNER_OFFSETS = (160, 224, 32, 96)
CLEAR = (51, 102, 153)  # bytes of 0.2, 0.4 and 0.6

# x, y, depth, size, rotation, colour (R << 24 | G << 16 | B << 8 | A)
PARTICLES = [
    (12.25, 14.5, 20.0, 4.0, 0.0, 0xE0402AFF),
    (40.5, 20.75, 35.0, 3.0, 0.0, 0x30C850FF),
    (24.0, 44.0, 50.0, 5.0, 0.7853982, 0x2050F0FF),
    (50.25, 50.25, 10.0, 2.5, 3.1415927, 0xF0F020FF),
]


def fmt(x):
    text = repr(f32(x))
    if "e" not in text and "." not in text:
        text += ".0"
    return text + "f"


def angle_byte(rotation, k):
    return int(f32(f32(rotation * f32(40.743664)) + CORNER_OFFSETS[k])) & 0xFF


def corners(p):
    x, y, _, size, rotation, _ = p
    half = f32(size * f32(1.4142135))
    out = []
    for k in range(4):
        a = f32(angle_byte(rotation, k) * f32(2.0 * math.pi / 256.0))
        cx = f32(f32(x * SCALE) - 1.0) + f32(f32(half * f32(math.cos(a))) * SCALE)
        cy = f32(f32(y * SCALE) - 1.0) + f32(f32(half * f32(math.sin(a))) * SCALE)
        out.append(((cx + 1.0) * SIDE / 2, (cy + 1.0) * SIDE / 2))
    return out


def rows():
    lines = []
    for p in PARTICLES:
        x, y, depth, size, rotation, colour = p
        c = corners(p)
        right = max(px for px, _ in c)
        beyond = int(math.ceil(right)) + 3
        rgb = ((colour >> 24) & 0xFF, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF)
        lines.append("    {%s, %s, %s, %s, %s, 0x%08Xu, %d, %d, {%d, %d, %d}, %d, %d},"
                     % (fmt(x), fmt(y), fmt(depth), fmt(size), fmt(rotation), colour, int(x), int(y), rgb[0], rgb[1], rgb[2], beyond, int(y)))
    return lines


def render():
    out = ["// Written by particle_expected.py; do not edit.",
           "struct PxParticle {",
           "    float x, y, depth, size, rotation;",
           "    uint32_t colour;",
           "    int centreX, centreY;",
           "    int rgb[3];",
           "    int beyondX, beyondY;",
           "};",
           "constexpr int kPxSide = %d;" % SIDE,
           "constexpr float kPxScale = %s;" % fmt(SCALE),
           "constexpr int kPxClear[3] = {%d, %d, %d};" % CLEAR,
           "constexpr PxParticle kPxParticles[] = {"]
    out += rows()
    out.append("};")
    return "\n".join(out) + "\n"


def world_points(adapted=None):
    """The standard world's ember stand (tools/contentpack/world/world.py EMITTER_*) under the
    scripted camera of tools/contentpack/world/project.py: its particles stay on the emitter
    triangle and each is an upright square of half side size (128) around its centre, so every
    particle covers the triangle's centroid; they are opaque in the definition's colour (EMBER
    in standard/content.py, 0xAARRGGBB). With an adapted luminance every colour is given as the
    frame's tone mapping shows it at that luminance (project.py's tone_mapped). Lines:
        colour ember R G B                the definition's colour
        colour NAME R G B                 the world's colours (project.py)
        point ember X Y ember             the centroid's pixel
        point beside X Y COLOUR_NAME      a pixel 6 columns right of the particles' screen box,
                                          with the colour the world shows there"""
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.join(here, "..", "..", "..", "..")
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.join(root, "tools", "contentpack", "world"))
    import project  # noqa: E402
    import world  # noqa: E402
    content = project.content
    camera = project.Camera()
    def shown(rgb):
        return rgb if adapted is None else project.tone_mapped(rgb, adapted)

    colour = content.EMBER_COLOUR
    ember = ((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF)
    lines = ["colour ember %d %d %d" % shown(ember)]
    lines += ["colour %s %d %d %d" % (name, *shown(project.hsl_to_rgb(c))) for name, c in project.colours()]
    x, y, z = world.emitter_centroid()
    centre = camera.project((x, project.ground_height(x, z) + y, z))
    lines.append("point ember %d %d ember" % (round(centre[0]), round(centre[1])))
    lo, hi = project.emitter_box()
    corners = [camera.project((a, b, c)) for a in (lo[0], hi[0]) for b in (lo[1], hi[1]) for c in (lo[2], hi[2])]
    right = math.ceil(max(p[0] for p in corners)) + 6
    row = round(centre[1])
    # What the world shows there: project.py's surface without the stand.
    name, shown = project.surface_without_emitter(camera, right, row)
    if shown is None:
        raise SystemExit("particle_expected.py: nothing drawn beside the ember stand")
    lines.append("point beside %d %d %s" % (right, row, shown))
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) in (3, 4) and argv[1] == "--world":
        with open(argv[2], "w") as f:
            f.write(world_points(float(argv[3]) if len(argv) == 4 else None))
        return 0
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2]) as f:
            if f.read() != render():
                sys.stderr.write("particle_expected.inc is not the script's output\n")
                return 1
        return 0
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "w") as f:
        f.write(render())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
