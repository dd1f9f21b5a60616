#!/usr/bin/env python3
"""Camera, projected centre and colours of the scenery replacement drawing test.

    loc_replacement_pixels_reference.py HSL WIDTH HEIGHT NODE_X NODE_Y NODE_Z

HSL is the 65536 little-endian uint32 HSL table (0x00RRGGBB per 16-bit colour) the test wrote.
NODE is the world position of the objects' node. Both objects show the standard box model
(models.py); the old one unturned, the new one turned half round, so that the camera, south of
the box and above it, looks at the old box's -z face and at the new box's +z face. The ground is
the flat grid model's opaque part, which has no face colours: a part without them reads 0xFFFF
for every face.

Row-vector matrices (p' = p x M), view space looking along +z, clip z from -w to +w; a point's
window pixel is ((x / w + 1) / 2 x W, (y / w + 1) / 2 x H), y counted from the bottom row.

Prints the 16 view values, the 16 projection values, the eye, then the pixel (x y) of the box's
centre, then the old box's, the new box's and the ground's colours (r g b each).
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "tools", "contentpack", "standard"))
import models  # noqa: E402

BOX = models.MODELS[models.FIRST_MODEL]
GRID = models.MODELS[models.FIRST_MODEL + 1]
NO_COLOUR = 0xFFFF
EYE_OFFSET = (0.0, 300.0, -900.0)


def look_at(eye, target, up):
    f = [t - e for t, e in zip(target, eye)]
    n = math.sqrt(sum(c * c for c in f))
    f = [c / n for c in f]
    r = [up[1] * f[2] - up[2] * f[1], up[2] * f[0] - up[0] * f[2], up[0] * f[1] - up[1] * f[0]]
    n = math.sqrt(sum(c * c for c in r))
    r = [c / n for c in r]
    u = [f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]]

    def dot(a, b):
        return sum(x * y for x, y in zip(a, b))
    return [r[0], u[0], f[0], 0, r[1], u[1], f[1], 0, r[2], u[2], f[2], 0, -dot(r, eye), -dot(u, eye), -dot(f, eye), 1]


def perspective(fov, aspect, near, far):
    sy = 1.0 / math.tan(fov / 2)
    sx = sy / aspect
    return [sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, (far + near) / (far - near), 1, 0, 0, -2 * far * near / (far - near), 0]


def transform(p, m):
    return [sum(p[k] * m[k * 4 + c] for k in range(4)) for c in range(4)]


def face_colour(part, axis, value):
    """The packer's colour of the face (two triangles) whose corners all have the coordinate."""
    vertices, triangles = part["vertices"], part["lists"][0]
    found = set()
    for t in range(len(triangles) // 3):
        corners = [vertices[i] for i in triangles[t * 3:t * 3 + 3]]
        if all(c[axis] == value for c in corners):
            found.add(part["colours"][t])
    assert len(found) == 1, (axis, value, found)
    return found.pop()


def main(argv):
    if len(argv) != 6:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[0], "rb") as fh:
        raw = fh.read()
    hsl = struct.unpack("<%dI" % (len(raw) // 4), raw)
    width, height = int(argv[1]), int(argv[2])
    node = [float(a) for a in argv[3:6]]
    part = BOX["parts"][0]
    xs, ys, zs = zip(*part["vertices"])
    centre = [node[0] + (min(xs) + max(xs)) / 2, node[1] + (min(ys) + max(ys)) / 2, node[2] + (min(zs) + max(zs)) / 2]
    eye = [c + o for c, o in zip(centre, EYE_OFFSET)]
    view = look_at(eye, centre, (0.0, 1.0, 0.0))
    proj = perspective(1.0, width / height, 10.0, 10000.0)
    clip = transform(transform(centre + [1.0], view), proj)
    px = int((clip[0] / clip[3] + 1) / 2 * width)
    py = int((clip[1] / clip[3] + 1) / 2 * height)

    def rgb(colour):
        v = hsl[colour & 0xFFFF]
        return "%d %d %d" % (v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF)
    print(" ".join(repr(v) for v in view + proj))
    print(" ".join(repr(v) for v in eye))
    print(px, py)
    print(rgb(face_colour(part, 2, min(zs))))
    print(rgb(face_colour(part, 2, max(zs))))
    ground = GRID["parts"][0]
    assert "colours" not in ground and all(v[1] == 0 for v in ground["vertices"])
    print(rgb(NO_COLOUR))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
