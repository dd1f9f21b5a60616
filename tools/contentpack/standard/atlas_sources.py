"""Atlas sources of the textures the standard materials place in atlases (groups 100 and up of
archives 52, 55 and 54; the group id is the texture id).

An atlas source is the bordered square: the inner size plus a border of 32 texels on each
side, levels halving down to 1 x 1 (down to 4 x 4 for the block formats). DXT5 (archive 52) and
ETC2 (archive 55) sources are one colour each; the RGBA8 sources (archive 54) are seeded
pixels. Tests import this module for their expected values.
"""
import materials

BORDER = 32
# Colours of the block sources (0xRRGGBBAA), with channels of 0 or 255 so that they decode
# exactly; the alphas are the end points of the alpha block.
COLOURS = [0xFF0000FF, 0x00FF00C0, 0x0000FF80, 0xFFFF0040, 0xFF00FFFF, 0x00FFFF20]


def atlas_textures():
    """{texture id: inner size} of every texture a material places in an atlas."""
    out = {}
    for _, m in materials.MATERIALS:
        if m["version"] != 0:
            for key in ("A", "B", "C"):
                if (m["F"] >> {"A": 5, "B": 6, "C": 7}[key]) & 1:
                    out[m["texture" + key]] = materials_size(m["size" + key])
        else:
            size = materials_size(m["size"])
            if m["F1"] & 1:
                out[m["texture0"]] = size
            if m["F1"] & 0b1010:
                out[m["texture1"]] = size
    return {t: s for t, s in out.items() if s}


def materials_size(code):
    return 64 << code if 0 <= code <= 4 else 0


def side(texture):
    return atlas_textures()[texture] + 2 * BORDER


def levels(texture, blocks):
    n, s = 0, side(texture)
    while s >= (4 if blocks else 1) and (not blocks or s % 4 == 0):
        n, s = n + 1, s >> 1
    return n


def colour(texture):
    return COLOURS[sorted(atlas_textures()).index(texture) % len(COLOURS)]


def seed(texture):
    return 5400000 + texture * 100


def block_groups(container, fmt):
    groups = []
    for t in sorted(atlas_textures()):
        c = f"{colour(t):08x}"
        groups.append({"id": t, "compression": "gzip", "files": [{"texture": {
            "container": container, "format": fmt, "width": side(t), "height": side(t),
            "levels": levels(t, True), "colours": [c, c]}}]})
    return groups


def image_groups():
    return [{"id": t, "compression": "gzip", "images": [{"levels": [
        {"width": side(t) >> k, "height": side(t) >> k, "seed": seed(t) + k} for k in range(levels(t, False))]}]}
        for t in sorted(atlas_textures())]


# The packer's filler that these archives keep beside the sources.
# The groups of the three texture archives; the archive entries (with their filler) are the
# description's.
DDS_SOURCES = block_groups("dds", "dxt5")
KTX_SOURCES = block_groups("ktx", "etc2")
RAW_SOURCES = image_groups()
