#!/usr/bin/python3
"""Expected values of the lit set's shadow faces and ambient occlusion, from the set's own
geometry (tools/contentpack/world/lit_world.py, world.py and project.py's camera and boxes):

    lit_world_expected.py faces SIZE
        light X Y Z RANGE   the point light's position and range
        texel F I J D       per cube face F that sees the player's box (the set's one caster in
                            the light's range), the face texel (I, J) of a face of SIZE texels at
                            the middle of the texels whose neighbours within MARGIN see the box
                            too, and D = |d|^2 / RANGE^2 of the box's first hit along its centre
                            direction. The faces follow the shadow lookup's mapping: a direction
                            s from the light goes to v = (sx, sy, -sz), whose largest axis picks
                            the face and whose other two, over it, give the face coordinates.
    lit_world_expected.py occlusion
        foot X Y            the frame pixel (1280 x 720, first row at the top) of the ground
                            FOOT world units in front of the gold crate's face towards the camera
        open X Y            the frame pixel of open ground on the way from the foot to the camera:
                            the first tile centre CLEAR world units from every box and from the
                            raised block, on flat ground
        crate X Y           the pixel of the crate's face centre
"""
import math
import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "contentpack", "world"))

import lit_world  # noqa: E402
import project  # noqa: E402
import world  # noqa: E402

MARGIN = 2
FOOT = 24.0
CLEAR = 1024.0

# Per face: right, up and forward in v-space, from the lookup's face coordinates.
FACES_V = [
    ((0, 0, -1), (0, -1, 0), (1, 0, 0)),
    ((0, 0, 1), (0, -1, 0), (-1, 0, 0)),
    ((1, 0, 0), (0, 0, 1), (0, 1, 0)),
    ((1, 0, 0), (0, 0, -1), (0, -1, 0)),
    ((1, 0, 0), (0, -1, 0), (0, 0, 1)),
    ((-1, 0, 0), (0, -1, 0), (0, 0, -1)),
]


def direction(face, i, j, size):
    """The world direction through the centre of texel (i, j) of a face."""
    a, b = 2.0 * (i + 0.5) / size - 1.0, 2.0 * (j + 0.5) / size - 1.0
    r, u, f = FACES_V[face]
    v = tuple(a * r[k] + b * u[k] + f[k] for k in range(3))
    return (v[0], v[1], -v[2])


def faces(size):
    light = lit_world.light_position(project.ground_height)
    reach = lit_world.light_range()
    _, _, lo, hi = next(b for b in project.boxes() if b[0] == "player")
    print("light", *light, reach)

    def hit(face, i, j):
        d = direction(face, i, j, size)
        t = project.box_hit(light, d, lo, hi)
        if t is None or t <= 0:
            return None
        p = tuple(t * c for c in d)
        d2 = project.dot(p, p)
        return d2 / (reach * reach) if d2 < reach * reach else None

    for face in range(6):
        inner = []
        for j in range(MARGIN, size - MARGIN):
            for i in range(MARGIN, size - MARGIN):
                if hit(face, i, j) is None:
                    continue
                if all(hit(face, i + dx, j + dy) is not None
                       for dy in range(-MARGIN, MARGIN + 1) for dx in range(-MARGIN, MARGIN + 1)):
                    inner.append((i, j))
        if not inner:
            continue
        ci = sum(i for i, _ in inner) / len(inner)
        cj = sum(j for _, j in inner) / len(inner)
        i, j = min(inner, key=lambda t: (t[0] - ci) ** 2 + (t[1] - cj) ** 2)
        print("texel", face, i, j, repr(hit(face, i, j)))


def occlusion():
    camera = project.Camera(*project.CASE_CAMERAS["lit"])
    _, _, lo, hi = next(b for b in project.boxes() if b[0] == "scenery2")
    cx = (lo[0] + hi[0]) / 2
    # The camera stands south (lower z) of the crate: its face towards it is the low-z one.
    if not camera.eye[2] < lo[2]:
        raise SystemExit("lit_world_expected.py: the camera is not south of the gold crate")
    foot = project.ground_point(cx, lo[2] - FOOT)
    face = (cx, (lo[1] + hi[1]) / 2, lo[2])

    def clear(q):
        for _, _, blo, bhi in project.boxes():
            dx = max(blo[0] - q[0], 0.0, q[0] - bhi[0])
            dz = max(blo[2] - q[2], 0.0, q[2] - bhi[2])
            if math.hypot(dx, dz) < CLEAR:
                return False
        dx = max(project.RAISED_LO[0] - q[0], 0.0, q[0] - project.RAISED_HI[0])
        dz = max(project.RAISED_LO[1] - q[2], 0.0, q[2] - project.RAISED_HI[1])
        if math.hypot(dx, dz) < CLEAR:
            return False
        tx, tz = math.floor(q[0] / world.TILE), math.floor(q[2] / world.TILE)
        return all(world.corner_height(tx + a, tz + b) == world.corner_height(tx, tz)
                   for a in range(-2, 4) for b in range(-2, 4))

    open_ground = None
    tz = math.floor(foot[2] / world.TILE)
    for step in range(1, 12):
        q = project.ground_point(cx, world.tile_centre(tz - step))
        if clear(q):
            open_ground = q
            break
    if open_ground is None:
        raise SystemExit("lit_world_expected.py: no open ground between the crate and the camera")
    for name, p in (("foot", foot), ("open", open_ground), ("crate", face)):
        pixel = camera.project(p)
        if pixel is None or not (0 <= pixel[0] < world.WIDTH and 0 <= pixel[1] < world.HEIGHT):
            raise SystemExit(f"lit_world_expected.py: the {name} point is out of view")
        print(name, math.floor(pixel[0]), math.floor(pixel[1]))


def main(argv):
    if argv[:1] == ["faces"] and len(argv) == 2:
        faces(int(argv[1]))
    elif argv == ["occlusion"]:
        occlusion()
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
