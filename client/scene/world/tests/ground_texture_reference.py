#!/usr/bin/env python3
"""What a textured square's level-0 ground shows at its 8 x 8-tile block centres, with and without
the atlas, lit by the diffuse and albedo terms alone (the pixel is the ground colour).

    ground_texture_reference.py INPUTS.json STANDARD_DIR WIDTH HEIGHT NODE_X NODE_Z V0..V15 P0..P15

INPUTS is ground_reference.py's input file for the square; STANDARD_DIR the standard content
description (materials.py, atlas_sources.py). V and P are the view and projection matrices (row
vectors: p' = p V P, elements in row order). Prints "viewport ID", the viewport-map texture the
level's materials name first (ascending material id, -1 for none), then per block
"px py R G B r g b": the pixel (from the bottom-left) of the block's centre, the colour without
the atlas (the vertex colour) and with it (the layer's first texture times the layer tint).
"""
import json
import sys

TILE = 512
BLOCK = 8
GREY = 0.580392


def main(argv):
    if len(argv) != 38:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[0]) as fh:
        inputs = json.load(fh)
    standard = argv[1]
    width, height = int(argv[2]), int(argv[3])
    node_x, node_z = float(argv[4]), float(argv[5])
    v = [float(a) for a in argv[6:22]]
    p = [float(a) for a in argv[22:38]]
    sys.path.insert(0, inputs["referenceDir"])
    sys.path.insert(0, standard)
    import atlas_sources  # noqa: E402
    import ground_reference  # noqa: E402
    import materials  # noqa: E402

    inputs["materialsFrom"] = standard
    cells = ground_reference.build(inputs)[0]["cells"]
    described = dict(materials.MATERIALS)

    # The viewport-map texture: value100 of the first material (ascending id) that names one.
    used = sorted({cells[r][c][0]["texture"] for r in range(66) for c in range(66)
                   if cells[r][c][0]["present"] and cells[r][c][0]["texture"] != -1})
    viewport = -1
    for m in used:
        value = described[m].get("value100", -1)
        if value != -1:
            viewport = value
            break
    print("viewport %d" % viewport)

    def times(vec, m):
        return [sum(vec[k] * m[k * 4 + c] for k in range(4)) for c in range(4)]

    def byte(x):
        return max(0, min(255, int(x * 255.0 + 0.5)))

    for bx in range(8):
        for bz in range(8):
            cx, cz = bx * BLOCK + BLOCK // 2, bz * BLOCK + BLOCK // 2
            layer = cells[cx + 1][cz + 1][0]
            rgba = layer["colour"]
            vertex = [(rgba >> s & 0xFF) / 255.0 for s in (24, 16, 8)]
            material = described[layer["texture"]]
            # A one-level material samples its texture 0.
            if material["version"] != 0 or not material["F1"] & 1:
                raise SystemExit("material %d has no texture 0" % layer["texture"])
            texel = atlas_sources.colour(material["texture0"])
            texel = [texel >> s & 0xFF for s in (24, 16, 8)]
            # Channels of 0 or 255 read the same from an sRGB texture.
            if any(t not in (0, 255) for t in texel):
                raise SystemExit("texture %d is not of full channels" % material["texture0"])
            # The vertex's material byte of the layer: (grey mix & 0xF0) | (brightness >> 4).
            b = (layer["grey"] & 0xF0) | (layer["brighten"] >> 4)
            lo, hi = (b % 16) / 15.0, (b - b % 16) / 255.0
            tint = [(vertex[k] * (1.0 - hi) + GREY * hi) * (1.0 + lo) for k in range(3)]
            textured = [byte(texel[k] / 255.0 * tint[k]) for k in range(3)]
            plain = [byte(vertex[k]) for k in range(3)]
            world = [node_x + cx * TILE, 0.0, node_z + cz * TILE, 1.0]
            clip = times(times(world, v), p)
            px = (clip[0] / clip[3] + 1.0) * 0.5 * width
            py = (clip[1] / clip[3] + 1.0) * 0.5 * height
            print("%d %d %d %d %d %d %d %d" % (int(px), int(py), plain[0], plain[1], plain[2], textured[0],
                                               textured[1], textured[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
