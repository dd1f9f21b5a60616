#!/usr/bin/env python3
"""Where a ground item pile of the standard box (model 100 of tools/contentpack/standard/models.py:
128 units square, 128 high, standing on y = 0) shows in the window under the standard world's
scripted camera (tools/contentpack/world/project.py).

    pile_points.py TILE_X TILE_Z
    pile_points.py tilt TILE_X TILE_Z

The pile's box stands on the ground at the tile's centre, 15 units up. Output:
    point pile X Y        the middle of the box's face toward the eye (face 4, -z; the eye lies
                          to the south), pixel column X, row Y from the top left, truncated
    face R G B            that face's colour (the box model's face 4 colour, hue 40 of 64,
                          saturation 4 of 8, lightness 64) as RGB
    ground NAME R G B     what the pixel shows without the pile: its ground colour as RGB
    edge X Y              on the point's row, the last column left of the box's silhouette
                          (the first whose pixel centre's ray misses the box), OUTSIDE pixels
                          out from it: where the pile's outline shows over the ground

With "tilt", the pile's drawn matrix where the box stands on the tile's ground turned to follow
it: the ground under three corners of the box's bottom, (-x, -z), (-x, +z) and (+x, -z) from the
tile centre (world positions truncated to whole units), gives the axes: x along the first to the
third, z along the first to the second, y their cross product (z x x), each of unit length; the
position is the tile centre on the ground, 15 units up. Output:
    row0 X Y Z / row1 X Y Z / row2 X Y Z / row3 X Y Z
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
OUTSIDE = 2


def tilt(tile_x, tile_z):
    x, z = world.tile_centre(tile_x), world.tile_centre(tile_z)
    corners = [(int(x - BOX_HALF), int(z - BOX_HALF)), (int(x - BOX_HALF), int(z + BOX_HALF)),
               (int(x + BOX_HALF), int(z - BOX_HALF))]
    p = [(cx, project.ground_height(cx, cz), cz) for cx, cz in corners]
    along_z, along_x = project.sub(p[1], p[0]), project.sub(p[2], p[0])
    rows = [project.norm(along_x), project.norm(project.cross(along_z, along_x)), project.norm(along_z),
            (x, project.ground_height(x, z) + LIFT, z)]
    for i, row in enumerate(rows):
        print("row%d %.7f %.7f %.7f" % (i, *row))
    return 0


def main(argv):
    if argv[0] == "tilt":
        return tilt(int(argv[1]), int(argv[2]))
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
    lo = (x - BOX_HALF, base, z - BOX_HALF)
    hi = (x + BOX_HALF, base + BOX_HEIGHT, z + BOX_HALF)
    edge = column
    while project.box_hit(camera.eye, camera.ray(edge, row), lo, hi) is not None:
        edge -= 1
    outside = edge - OUTSIDE
    name, colour = project.surface(camera, outside, row)
    if colour is None or not colour.startswith("ground"):
        raise SystemExit("pile_points.py: the pixel beside the pile does not show the ground")
    print("edge %d %d" % (outside, row))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
