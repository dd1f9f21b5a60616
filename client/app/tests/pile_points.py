#!/usr/bin/env python3
"""Where a ground item pile of the standard box (model 100 of tools/contentpack/standard/models.py:
128 units square, 128 high, standing on y = 0) shows in the window under the standard world's
scripted camera (tools/contentpack/world/project.py).

    pile_points.py TILE_X TILE_Z

The pile's box stands on the ground at the tile's centre, 15 units up. Output:
    point pile X Y        the middle of the box's face toward the eye (face 4, -z; the eye lies
                          to the south), pixel column X, row Y from the top left, truncated
    face R G B            that face's colour (the box model's face 4 colour, hue 40 of 64,
                          saturation 4 of 8, lightness 64) as RGB
    ground NAME R G B     what the pixel shows without the pile: its ground colour as RGB
"""
import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "contentpack", "world"))

import project  # noqa: E402
import world  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "contentpack", "standard"))
import models  # noqa: E402

BOX_HALF = 64
BOX_HEIGHT = 128
LIFT = 15


def main(argv):
    tile_x, tile_z = int(argv[0]), int(argv[1])
    camera = project.Camera()
    x, z = world.tile_centre(tile_x), world.tile_centre(tile_z)
    base = project.ground_height(x, z) + LIFT
    if camera.eye[2] >= z - BOX_HALF:
        raise SystemExit("pile_points.py: the eye is not south of the pile's front face")
    at = camera.project((x, base + BOX_HEIGHT / 2, z - BOX_HALF))
    if at is None:
        raise SystemExit("pile_points.py: the pile is behind the eye")
    column, row = int(at[0]), int(at[1])
    print("point pile %d %d" % (column, row))
    box = models.MODELS[models.FIRST_MODEL]
    face = box["parts"][0]["colours"][2 * 4]  # two triangles a face
    print("face %d %d %d" % project.hsl_to_rgb(face))
    name, colour = project.surface(camera, column, row)
    if colour is None or not colour.startswith("ground"):
        raise SystemExit("pile_points.py: the pile's point does not lie over the ground")
    print("ground %s %d %d %d" % (name, *project.hsl_to_rgb(dict(project.colours())[colour])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
