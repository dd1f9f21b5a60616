"""Where a square's level water body shows in an orthographic view straight above, and in what
colour.

    water_body_pixels_reference.py SIDE BX BZ HEIGHT SIZEX SIZEZ TURN CX CZ HALF R G B CR CG CB

The body's centre (BX, BZ) in world units, its sizes and a turn of TURN radians about y (the
quaternion (0, sin(TURN/2), 0, cos(TURN/2)) turning (x, 0, z) by the usual rotation matrix); its
four corners are laid at whole units. The view: SIDE x SIDE pixels over the square
(CX - HALF .. CX + HALF) x (CZ - HALF .. CZ + HALF), x to the right, z up, row 0 at the bottom.

Colour: the water stages with none of their optional features (no sunlight term, fog,
reflection or refraction): Water.fs writes vColour.rgb * 2 with alpha 1 and, the alpha being 1,
its depth mix leaves it; the 8-bit surface colour (R, G, B) / 255 through that, clamped to 1 by
the 8-bit target, rounded to 8 bits. Elsewhere the clear colour (CR, CG, CB) in 8 bits.

Prints "x y inside r g b" for every eighth pixel (x and y from 4) whose centre lies at least
1.5 pixels inside or outside the rectangle's edges."""
import math
import sys


def main(argv):
    side = int(argv[1])
    bx, bz, _height = (float(v) for v in argv[2:5])
    size_x, size_z = int(argv[5]), int(argv[6])
    turn = float(argv[7])
    cx, cz, half = (float(v) for v in argv[8:11])
    colour = [int(v) for v in argv[11:14]]
    clear = [float(v) for v in argv[14:17]]

    qy, qw = math.sin(turn / 2), math.cos(turn / 2)
    # The rotation matrix of (0, qy, 0, qw): x' = R00 x + R02 z, z' = R20 x + R22 z.
    r00, r02 = 1 - 2 * qy * qy, 2 * qy * qw
    r20, r22 = -2 * qy * qw, 1 - 2 * qy * qy
    hx, hz = size_x / 2, size_z / 2
    corners = []
    for sx, sz in ((-1, -1), (1, -1), (1, 1), (-1, 1)):  # around the rectangle
        lx, lz = sx * hx, sz * hz
        corners.append((bx + round(r00 * lx + r02 * lz), bz + round(r20 * lx + r22 * lz)))

    unit = 2 * half / side
    margin = 1.5 * unit

    def signed_inside(px, pz):
        """The least distance to an edge, positive inside (the corners go one way round)."""
        area = 0.0
        for i in range(4):
            (x0, z0), (x1, z1) = corners[i], corners[(i + 1) % 4]
            area += x0 * z1 - x1 * z0
        sign = 1.0 if area > 0 else -1.0
        least = math.inf
        for i in range(4):
            (x0, z0), (x1, z1) = corners[i], corners[(i + 1) % 4]
            ex, ez = x1 - x0, z1 - z0
            d = sign * (ex * (pz - z0) - ez * (px - x0)) / math.hypot(ex, ez)
            least = min(least, d)
        return least

    water = [round(min(1.0, 2.0 * c / 255.0) * 255.0) for c in colour]
    background = [round(c * 255.0) for c in clear]
    lines = []
    for y in range(4, side, 8):
        for x in range(4, side, 8):
            wx = cx - half + (x + 0.5) * unit
            wz = cz - half + (y + 0.5) * unit
            d = signed_inside(wx, wz)
            if abs(d) < margin:
                continue
            inside = d > 0
            rgb = water if inside else background
            lines.append("%d %d %d %d %d %d" % (x, y, 1 if inside else 0, *rgb))
    print("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv)
