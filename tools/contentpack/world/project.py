#!/usr/bin/env python3
"""The check points of the drawn standard world: where the world table (world.py) puts block
centres, points of the raised block, the scenery boxes and the local player in the window, and
the colour each should show.

    project.py [OUT]     writes the points and the world's colours (standard output without OUT)
    project.py --case NAME [OUT]
                         the same for a case of bad_squares.py (see case_points), or for the
                         server's added scenery before and after its zone clear (zone-placed,
                         zone-cleared; see zone_points)
    project.py --case lit [OUT]
                         the lit set of lit_world.py: a point in the gold crate's shadow and one
                         beside it with their ambient-only and sunlit colours (see lit_points),
                         then every box and block centre as drawn
                         and, for the water body lit_world.py lays around the gold crate, the
                         crate's and the player's rectangles in the reflection map (see
                         mirror_rect)
    project.py --case roof-drawn [OUT]
    project.py --case roof-removed [OUT]
                         the roofed set of roof_world.py: the roof's tile centres and the face of
                         the crate on it, with the roof and the crate drawn (their colours) and
                         with both taken away (what shows beneath them); see roof_points
    project.py --size WIDTHxHEIGHT [OUT]
                         the points for a window of that size (1280x720 without it)
    project.py --adapted LUMINANCE [OUT]
                         every colour as the standard environment's tone mapping shows it at
                         that adapted luminance (see tone_mapped); goes before the other options
    project.py --adapted LUMINANCE --exposure-key KEY [OUT]
                         the same under another exposure key (the server's environment override
                         of world_entry.py --post-look sends one); right after --adapted

Output lines:
    colour NAME R G B                 every colour of the world (ground blocks, boxes, player)
    point NAME X Y COLOUR_NAME        a check point: pixel column X, row Y from the top left
    mirror NAME W H X0 Y0 X1 Y1       the lit case's reflection map (W x H texels) and the texel
                                      rectangle (columns X0..X1, rows Y0..Y1 from its first row,
                                      ends included) the named box shows in

The camera is the scripted one: eye and look-at at the centres of their tiles, at the ground
height plus the given height. View space: x right, y up, z forward along look-at - eye (world y
up, roll 0). Projection: f = 1 / tan(v / 2) with v = pi / 4 (the orbit camera's setting of 90
degrees halved twice), clip x = f / aspect * x / z, clip y = f * y / z, aspect = width / height;
pixel column (x + 1) / 2 * width, row (1 - y) / 2 * height.

Colours: the 16-bit HSL values through the HSL table's formula with the brightness exponent's
middle value 0.7 (the table draws it from [0.685, 0.715)); the player's faces as the standard
look's colour bytes recolour them (player_faces); the boxes' and the player's colours at the
lightness factor their models are built with (world.LOC_LIGHTNESS, world.KIT_LIGHTNESS).

A point is kept when every pixel within 8 pixels of it (a 17 x 17 square) shows the same surface
as the point itself, found by casting that pixel's ray into the world: the ground (corner heights
interpolated across each tile), the scenery boxes and the player's box. Points of the raised
block are kept only where the ray, were the ground flat at height 0, would land on another
colour.
"""
import math
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import bad_squares  # noqa: E402
import lit_world  # noqa: E402
import roof_world  # noqa: E402
import world  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standard"))
import content  # noqa: E402

GAMMA = 0.7
# The standard environment's exposure values (minimum black, maximum white, key, minimum and
# maximum auto exposure; the file holds no minimum, which stays at the client's 0) and its
# tone-mapping curve (the filmic curve of operator 3).
MIN_BLACK, MAX_WHITE, EXPOSURE_KEY, MAX_AUTO = world.EXPOSURE[:4]
MIN_AUTO = 0.0
assert world.TONE_MAPPING == 1 and world.TONE_MAPPING_OPERATOR == 3
FILMIC = (0.22, 0.3, 0.1, 0.2, 0.01, 0.3)
MARGIN = 8
POINTS = 24


def hsl_to_rgb(hsl, gamma=GAMMA):
    """One entry of the HSL table: (red, green, blue) bytes."""
    h = (hsl >> 10 & 63) / 64 + 1 / 128
    s = (hsl >> 7 & 7) / 8 + 1 / 16
    lightness = (hsl & 127) / 128
    q = lightness * (1 + s) if lightness < 0.5 else lightness + s - lightness * s
    p = 2 * lightness - q

    def channel(t):
        if t < 0:
            t += 1
        if t > 1:
            t -= 1
        if 6 * t < 1:
            c = p + (q - p) * 6 * t
        elif 2 * t < 1:
            c = q
        elif 3 * t < 2:
            c = p + (q - p) * (2 / 3 - t) * 6
        else:
            c = p
        return min(255, math.floor(256 * c ** gamma)) if c > 0 else 0

    return channel(h + 1 / 3), channel(h), channel(h - 1 / 3)


def player_faces():
    """The player's box faces as drawn: the box's face colours, each colour source of the body
    palettes (the defaults' first appearance table) replaced by the entry its slot's colour byte
    picks."""
    faces = list(content.BOX_FACE_COLOURS)
    for slot, groups in enumerate(content.palette_table(3)):
        pick = world.PLAYER_COLOUR_BYTES[slot]
        for source, choices in groups:
            if pick < len(choices):
                faces = [choices[pick] if f == source else f for f in faces]
    return faces


def scale_lightness(hsl, factor):
    """A model colour as its build leaves it under a lightness factor: L' = (factor x L) >> 7,
    at most 127; hue and saturation kept."""
    return (hsl & 0xFF80) | min((factor * (hsl & 0x7F)) >> 7, 127)


def underlay_hsl(hsl):
    """A ground block's colour as the ground builder lays it: the underlay's lightness scaled
    by 74 / 127."""
    return (hsl & ~0x7F) | ((hsl & 0x7F) * 74 // 127)


def colours():
    """Every colour of the world by name: (name, HSL)."""
    out = [(f"ground{i}", underlay_hsl(c)) for i, c in enumerate(world.BLOCK_COLOURS)]
    out += [(f"box{m}", scale_lightness(c, world.LOC_LIGHTNESS)) for m, c in sorted(world.BOX_MODELS.items())]
    out += [(f"player{k}", scale_lightness(c, world.KIT_LIGHTNESS)) for k, c in enumerate(player_faces())]
    return out


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def norm(a):
    n = math.sqrt(dot(a, a))
    return (a[0] / n, a[1] / n, a[2] / n)


def ground_height(x, z):
    """The ground at world (x, z): the tile's corner heights interpolated bilinearly."""
    tx, tz = math.floor(x / world.TILE), math.floor(z / world.TILE)
    fx, fz = x / world.TILE - tx, z / world.TILE - tz
    h00, h10 = world.corner_height(tx, tz), world.corner_height(tx + 1, tz)
    h01, h11 = world.corner_height(tx, tz + 1), world.corner_height(tx + 1, tz + 1)
    return (h00 * (1 - fx) + h10 * fx) * (1 - fz) + (h01 * (1 - fx) + h11 * fx) * fz


class Camera:
    def __init__(self, eye_tile=None, look_tile=None):
        ex, ez = (world.tile_centre(t) for t in eye_tile or world.EYE_TILE)
        lx, lz = (world.tile_centre(t) for t in look_tile or world.LOOK_TILE)
        self.eye = (ex, ground_height(ex, ez) + world.EYE_HEIGHT, ez)
        self.look = (lx, ground_height(lx, lz) + world.LOOK_HEIGHT, lz)
        self.forward = norm(sub(self.look, self.eye))
        self.right = norm(cross((0.0, 1.0, 0.0), self.forward))
        self.up = cross(self.forward, self.right)
        self.f = 1 / math.tan(math.radians(world.FOV_SETTING) / 4)
        self.aspect = world.WIDTH / world.HEIGHT

    def project(self, p):
        """(column, row) of a world point, or None behind the eye."""
        v = sub(p, self.eye)
        x, y, z = dot(v, self.right), dot(v, self.up), dot(v, self.forward)
        if z <= 0:
            return None
        return ((self.f / self.aspect * x / z + 1) / 2 * world.WIDTH, (1 - self.f * y / z) / 2 * world.HEIGHT)

    def ray(self, column, row):
        """The unit direction through the centre of a pixel."""
        cx = (column + 0.5) / world.WIDTH * 2 - 1
        cy = 1 - (row + 0.5) / world.HEIGHT * 2
        a, b = cx * self.aspect / self.f, cy / self.f
        return norm(tuple(self.forward[i] + a * self.right[i] + b * self.up[i] for i in range(3)))


# A damaged world as drawn (case_points): the square that draws no ground, the square whose
# placements are left out. Whether the server's added scenery stands (zone_points).
NO_GROUND = None
NO_SCENERY = None
ADDED = False


def square_of(tile_x, tile_z):
    return (tile_x // world.SQUARE_TILES, tile_z // world.SQUARE_TILES)


def boxes():
    """(name, colour name, min corner, max corner) of every box standing in the world."""
    out = []
    for i, (loc, tx, tz) in enumerate(world.SCENERY):
        if square_of(tx, tz) == NO_SCENERY:
            continue
        x, z = world.tile_centre(tx), world.tile_centre(tz)
        g = ground_height(x, z)
        h = world.BOX_HALF
        out.append((f"scenery{i}", f"box{world.LOCS[loc][1]}", (x - h, g, z - h), (x + h, g + world.BOX_HEIGHT, z + h)))
    for i, (loc, tx, tz) in enumerate(world.ADDED_SCENERY if ADDED else []):
        x, z = world.tile_centre(tx), world.tile_centre(tz)
        g = ground_height(x, z)
        h = world.BOX_HALF
        out.append((f"added{i}", f"box{world.LOCS[loc][1]}", (x - h, g, z - h), (x + h, g + world.BOX_HEIGHT, z + h)))
    x, z = (world.tile_centre(t) for t in world.START_TILE)
    g = ground_height(x, z)
    h = world.PLAYER_HALF
    out.append(("player", "player%d" % world.PLAYER_FRONT_FACE, (x - h, g, z - h),
                (x + h, g + world.PLAYER_HEIGHT, z + h)))
    return out


def box_hit(origin, d, lo, hi):
    """The ray's entry distance into an axis-aligned box, or None."""
    near, far = -math.inf, math.inf
    for i in range(3):
        if abs(d[i]) < 1e-12:
            if not lo[i] <= origin[i] <= hi[i]:
                return None
            continue
        t1, t2 = (lo[i] - origin[i]) / d[i], (hi[i] - origin[i]) / d[i]
        near, far = max(near, min(t1, t2)), min(far, max(t1, t2))
    return near if near <= far and far > 0 else None


RAISED_LO = ((world.RAISED_BLOCK[0] * 8 - 1) * world.TILE, (world.RAISED_BLOCK[1] * 8 - 1) * world.TILE)
RAISED_HI = ((world.RAISED_BLOCK[0] * 8 + 8) * world.TILE, (world.RAISED_BLOCK[1] * 8 + 8) * world.TILE)


def ground_hit(origin, d, flat=False):
    """The distance to the ground along the ray, or None."""
    plane = -origin[1] / d[1] if d[1] < 0 else None
    if flat:
        return plane
    entry = box_hit(origin, d, (RAISED_LO[0], 0.0, RAISED_LO[1]), (RAISED_HI[0], world.RAISE, RAISED_HI[1]))
    if entry is None:
        return plane
    t, step = max(entry, 0.0), 8.0
    end = plane if plane is not None else entry + 40 * world.TILE
    previous = t
    while t <= end + step:
        p = tuple(origin[i] + t * d[i] for i in range(3))
        if p[1] <= ground_height(p[0], p[2]):
            lo, hi = previous, t
            for _ in range(30):
                mid = (lo + hi) / 2
                q = tuple(origin[i] + mid * d[i] for i in range(3))
                if q[1] <= ground_height(q[0], q[2]):
                    hi = mid
                else:
                    lo = mid
            return hi
        previous, t = t, t + step
    return plane


def surface(camera, column, row, flat=False):
    """What a pixel shows: a box's name and colour name, a ground block's name and colour
    name, or ("none", None)."""
    d = camera.ray(column, row)
    best, what = math.inf, ("none", None)
    if not flat:
        for name, colour, lo, hi in boxes():
            t = box_hit(camera.eye, d, lo, hi)
            if t is not None and t < best:
                best, what = t, (name, colour)
    t = ground_hit(camera.eye, d, flat)
    if t is not None and t < best:
        x, z = camera.eye[0] + t * d[0], camera.eye[2] + t * d[2]
        tx, tz = math.floor(x / world.TILE), math.floor(z / world.TILE)
        if square_of(tx, tz) == NO_GROUND:
            what = ("none", None)
        elif world.FIRST_TILE <= tx < world.END_TILE and world.FIRST_TILE <= tz < world.END_TILE:
            colour = world.BLOCK_COLOURS.index(world.block_colour(tx, tz))
            what = (f"block{tx >> 3}_{tz >> 3}", f"ground{colour}")
        else:
            what = ("none", None)
    return what


def inside(camera, pixel):
    """The surface at a pixel when every pixel within MARGIN of it shows that surface too."""
    column, row = round(pixel[0]), round(pixel[1])
    if not (MARGIN <= column < world.WIDTH - MARGIN and MARGIN <= row < world.HEIGHT - MARGIN):
        return None
    what = surface(camera, column, row)
    if what[1] is None:
        return None
    for dy in range(-MARGIN, MARGIN + 1):
        for dx in range(-MARGIN, MARGIN + 1):
            if surface(camera, column + dx, row + dy) != what:
                return None
    return what


def candidates(camera):
    """(kind, name, world point) in the order the checks take them."""
    out = []
    for name, colour, lo, hi in boxes():
        # The face toward the eye (the eye is south, at lower z, of every box).
        out.append(("box", name, ((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, lo[2])))
    rx, rz = world.RAISED_BLOCK
    for tz in [8 * rz + 1.5 + 0.5 * i for i in range(9)]:
        for tx in [8 * rx + 1.5 + 0.5 * i for i in range(9)]:
            out.append(("raised", f"raised{tx:g}_{tz:g}", (tx * world.TILE, float(world.RAISE), tz * world.TILE)))
    blocks = []
    for bz in range(world.FIRST_TILE // 8, world.END_TILE // 8):
        for bx in range(world.FIRST_TILE // 8, world.END_TILE // 8):
            x, z = (8 * bx + 4) * world.TILE, (8 * bz + 4) * world.TILE
            blocks.append(("block", f"block{bx}_{bz}", (float(x), ground_height(x, z), float(z))))
    return out, blocks


def check_points():
    """The POINTS check points: (name, column, row, colour name)."""
    camera = Camera()
    fixed, blocks = candidates(camera)
    points = []
    raised_colour = "ground%d" % world.BLOCK_COLOURS.index(world.block_colour(*(8 * b for b in world.RAISED_BLOCK)))
    raised = []
    for kind, name, p in fixed:
        pixel = camera.project(p)
        what = inside(camera, pixel) if pixel else None
        if kind == "box":
            if what is None or what[0] != name:
                raise SystemExit(f"project.py: {name} is not {MARGIN} pixels inside its region")
            points.append((name, round(pixel[0]), round(pixel[1]), what[1]))
        elif what is not None and what[1] == raised_colour:
            flat = surface(camera, round(pixel[0]), round(pixel[1]), flat=True)
            if flat[1] is not None and flat[1] != raised_colour:
                raised.append((name, round(pixel[0]), round(pixel[1]), what[1]))
    # Raised points spread over the kept ones: every other one, at most six.
    raised = raised[::max(1, len(raised) // 6)][:6]
    if len(raised) < 2:
        raise SystemExit("project.py: fewer than two points of the raised block")
    points += raised
    shown = []
    for kind, name, p in blocks:
        pixel = camera.project(p)
        what = inside(camera, pixel) if pixel else None
        if what is not None and what[0] == name:
            shown.append((name, round(pixel[0]), round(pixel[1]), what[1]))
    need = POINTS - len(points)
    if len(shown) < need:
        raise SystemExit(f"project.py: {len(shown)} block centres inside their blocks, {need} wanted")
    # The nearest block centres to the window's middle.
    shown.sort(key=lambda s: (s[1] - world.WIDTH / 2) ** 2 + (s[2] - world.HEIGHT / 2) ** 2)
    return points + sorted(shown[:need])


# The cases with pixels to check, and their cameras (eye tile, look-at tile).
CASE_CAMERAS = {
    "cut-ground": (world.CUT_GROUND_EYE_TILE, world.CUT_GROUND_LOOK_TILE),
    "long-placement": (world.EYE_TILE, world.LOOK_TILE),
    "zone-placed": (world.EYE_TILE, world.LOOK_TILE),
    "zone-cleared": (world.EYE_TILE, world.LOOK_TILE),
    "lit": (world.EYE_TILE, world.LOOK_TILE),
    "roof-drawn": (world.EYE_TILE, world.LOOK_TILE),
    "roof-removed": (world.EYE_TILE, world.LOOK_TILE),
}


def case_points(name):
    """The check points of a bad-square case: (name, column, row, colour name).

    cut-ground: the block centres of the damaged square that lie MARGIN pixels inside their
    block were its ground drawn, colour "none" (no ground colour may show there). long-placement:
    where the damaged square's boxes stood (their faces' centres), the ground colour behind them.
    Then, in the damaged world, every box and block centre of the other squares MARGIN pixels
    inside its region, with its colour."""
    global NO_GROUND, NO_SCENERY
    square, file_id, _ = bad_squares.CASES[name]
    camera = Camera(*CASE_CAMERAS[name])
    fixed, blocks = candidates(camera)
    points = []
    NO_GROUND = NO_SCENERY = None
    try:
        if file_id == 5:
            for _, block, p in blocks:
                pixel = camera.project(p)
                what = inside(camera, pixel) if pixel else None
                if what is not None and what[0] == block and square_of(*(int(c // world.TILE) for c in p[::2])) == square:
                    points.append((block, round(pixel[0]), round(pixel[1]), "none"))
            NO_GROUND = square
        else:
            gone = [f for f in fixed if f[0] == "box" and f[1].startswith("scenery") and
                    square_of(*world.SCENERY[int(f[1][7:])][1:]) == square]
            NO_SCENERY = square
            for _, box, p in gone:
                pixel = camera.project(p)
                what = inside(camera, pixel) if pixel else None
                if what is None or not what[1].startswith("ground"):
                    raise SystemExit(f"project.py: the ground behind {box} is not {MARGIN} pixels inside its block")
                points.append((f"without_{box}", round(pixel[0]), round(pixel[1]), what[1]))
        points += shown_points(camera, fixed, blocks)
    finally:
        NO_GROUND = NO_SCENERY = None
    return points


def shown_points(camera, fixed, blocks):
    """Every box and block centre MARGIN pixels inside its region, with its colour."""
    points = []
    for kind, thing, p in fixed + blocks:
        if kind not in ("box", "block"):
            continue
        pixel = camera.project(p)
        what = inside(camera, pixel) if pixel else None
        if what is not None and what[0] == thing:
            points.append((thing, round(pixel[0]), round(pixel[1]), what[1]))
    return points


def zone_points(cleared):
    """The check points of the server's added scenery (world.ADDED_SCENERY) from the scripted
    camera: (name, column, row, colour name).

    zone-placed: the added boxes' faces toward the eye, in their colours. zone-cleared: where
    those faces were, the ground colour behind them. Then, in the world as it is drawn then, every
    box and block centre MARGIN pixels inside its region, with its colour."""
    global ADDED
    camera = Camera()
    try:
        ADDED = True
        added = [f for f in candidates(camera)[0] if f[1].startswith("added")]
        ADDED = not cleared
        fixed, blocks = candidates(camera)
        points = []
        for _, box, p in added:
            pixel = camera.project(p)
            what = inside(camera, pixel) if pixel else None
            if cleared:
                if what is None or not what[1].startswith("ground"):
                    raise SystemExit(f"project.py: the ground behind {box} is not {MARGIN} pixels inside its block")
                points.append((f"without_{box}", round(pixel[0]), round(pixel[1]), what[1]))
            elif what is None or what[0] != box:
                raise SystemExit(f"project.py: {box} is not {MARGIN} pixels inside its region")
        points += shown_points(camera, fixed, blocks)
    finally:
        ADDED = False
    return points


def under_raised_ground(origin, d):
    """Whether the rising ray passes below the raised block's ground on its way up."""
    entry = box_hit(origin, d, (RAISED_LO[0], 0.0, RAISED_LO[1]), (RAISED_HI[0], world.RAISE, RAISED_HI[1]))
    if entry is None or d[1] <= 0:
        return False
    t, step = max(entry, 0.0), 8.0
    while True:
        p = tuple(origin[i] + t * d[i] for i in range(3))
        if p[1] > world.RAISE:
            return False
        if p[1] < ground_height(p[0], p[2]):
            return True
        t += step


def in_shadow(q):
    """Whether the ground point q does not see the sun: the ray from q against the sunlight
    meets a box or passes below the raised block's ground (the ground casts shadows too)."""
    towards_sun = tuple(-c for c in lit_world.sun_direction())
    lifted = (q[0], q[1] + 1e-3, q[2])
    return (any(box_hit(lifted, towards_sun, lo, hi) is not None for _, _, lo, hi in boxes()) or
            under_raised_ground(lifted, towards_sun))


def ground_point(x, z):
    return (x, ground_height(x, z), z)


def sun_specular(q, eye):
    """The sun's specular weight at ground point q seen from eye, per unit of sun scale times
    the cosine: the ground's standard (Blinn-Phong) lobe with specular power 0 (untextured
    ground has no specular settings), (0 + 2) / 8 * dot(N, H)^0 = 0.25, times Schlick's Fresnel
    term 0.65 + 0.35 (1 - dot(L, H))^5 with L the way to the sun and H = normalize(toEye + L).
    Like the diffuse part it is multiplied by the ground colour."""
    to_sun = tuple(-c for c in lit_world.sun_direction())
    to_eye = norm(sub(eye, q))
    h = norm(tuple(to_eye[i] + to_sun[i] for i in range(3)))
    fresnel = 0.65 + 0.35 * (1 - min(1.0, max(0.0, dot(to_sun, h)))) ** 5
    return 0.25 * fresnel


def lit_colours(sunlit_point=None, adapted=None):
    """Every ground colour of the lit set, ambient-only ("shade") and sunlit ("sun"): the ground
    colour times the ambient scale, or times the ambient scale plus the sun scale times the
    cosine between the ground's normal (up) and the way to the sun times (1 + the specular
    weight of sun_specular); bytes clamped to 255. The specular weight is taken at sunlit_point
    (the gold_sunlit check point's ground point by default); across the view it changes by less
    than a tenth of a step. With an adapted luminance the light falls on the linear colour
    and the result goes through the tone mapping (tone_mapped)."""
    d = lit_world.sun_direction()
    if sunlit_point is None:
        sunlit_point = point_on_ground(Camera(*CASE_CAMERAS["lit"]), next(p for p in lit_points() if p[0] == "gold_sunlit"))
    specular = sun_specular(sunlit_point, Camera(*CASE_CAMERAS["lit"]).eye)
    sunlit = lit_world.ambient() + lit_world.sun_scale() * max(0.0, -d[1]) * (1 + specular)
    out = []
    for i, c in enumerate(world.BLOCK_COLOURS):
        rgb = hsl_to_rgb(underlay_hsl(c))
        for kind, factor in (("shade", lit_world.ambient()), ("sun", sunlit)):
            if adapted is None:
                out.append((f"{kind}_ground{i}", tuple(min(255, round(v * factor)) for v in rgb)))
            else:
                out.append((f"{kind}_ground{i}", tone_mapped(rgb, adapted, factor)))
    return out


def light_colour():
    """The lit set's light colour as its grid record holds it: the HSL table's bytes over 255."""
    return tuple(c / 255 for c in hsl_to_rgb(lit_world.LIGHT_HSL))


def point_diffuse(q):
    """The point light's diffuse term at ground point q (normal up), as the lit programs add it
    to the sun's: colour x intensity x pow(1 - min(1, |L / range|^2), falloff) x max(0, N.L/|L|)
    (wrap 0), with L from q to the light. The position, range and falloff are those the grid
    record holds: the position truncated, the range through its 16-bit code (range x 11.636187
    truncated, x 5632 / 65535) and the falloff through its code (x 6553.5 truncated, x 10 / 65535)."""
    light = tuple(math.trunc(c) for c in lit_world.light_position(ground_height))
    r = math.trunc(lit_world.light_range() * 11.636187) * 5632 / 65535
    falloff = math.trunc(min(max(lit_world.LIGHT_FALLOFF, 0.1), 10.0) * 6553.5) * 10 / 65535
    to_light = sub(light, q)
    d2 = dot(to_light, to_light)
    attenuation = (1 - min(1.0, d2 / (r * r))) ** falloff
    lambert = max(0.0, to_light[1] / math.sqrt(d2))
    return tuple(c * lit_world.LIGHT_INTENSITY * attenuation * lambert for c in light_colour())


def near_light(q):
    """Whether the light may reach ground point q or the pixels around it: within a tile more
    than its range."""
    light = lit_world.light_position(ground_height)
    to_light = sub(light, q)
    return dot(to_light, to_light) < (lit_world.light_range() + world.TILE) ** 2


def lamp_point():
    """The check point of the ground under the point light: its pixel, the ground block there
    and whether that ground lies in a box's shadow."""
    camera = Camera(*CASE_CAMERAS["lit"])
    light = lit_world.light_position(ground_height)
    q = ground_point(light[0], light[2])
    pixel = camera.project(q)
    what = inside(camera, pixel) if pixel else None
    if what is None or not what[1].startswith("ground"):
        raise SystemExit("project.py: the ground under the lit set's light is not in view")
    return round(pixel[0]), round(pixel[1]), what[1], in_shadow(q), q


def lamp_colours(sunlit_point=None, adapted=None):
    """The ground under the light, unlit ("unlit_ground") and lit ("lamp_ground"): the block's
    colour in the light it lies in (lit_colours' factor, the ambient scale alone in a shadow)
    plus, for the lit one, point_diffuse per channel, on the linear colour as in lit_colours."""
    d = lit_world.sun_direction()
    if sunlit_point is None:
        sunlit_point = point_on_ground(Camera(*CASE_CAMERAS["lit"]), next(p for p in lit_points() if p[0] == "gold_sunlit"))
    specular = sun_specular(sunlit_point, Camera(*CASE_CAMERAS["lit"]).eye)
    sunlit = lit_world.ambient() + lit_world.sun_scale() * max(0.0, -d[1]) * (1 + specular)
    _, _, block, shaded, q = lamp_point()
    base = lit_world.ambient() if shaded else sunlit
    rgb = hsl_to_rgb(underlay_hsl(world.BLOCK_COLOURS[int(block[len("ground"):])]))
    diffuse = point_diffuse(q)
    out = []
    for kind, factors in (("unlit", (base,) * 3), ("lamp", tuple(base + c for c in diffuse))):
        if adapted is None:
            colour = tuple(min(255, round(v * f)) for v, f in zip(rgb, factors))
        else:
            colour = tuple(tone_mapped((v,), adapted, f)[0] for v, f in zip(rgb, factors))
        out.append((f"{kind}_{block}", colour))
    return out


def face_turned_from_light(camera, point):
    """Whether a box check point's pixel shows a face the point light lies behind (the light
    adds nothing there): the face the ray enters by, its outward normal against the light."""
    d = camera.ray(point[1], point[2])
    box = next((b for b in boxes() if b[0] == point[0]), None)
    if box is None:
        return False
    _, _, lo, hi = box
    t = box_hit(camera.eye, d, lo, hi)
    if t is None:
        return False
    hit = tuple(camera.eye[i] + t * d[i] for i in range(3))
    axis = min(range(3), key=lambda i: min(abs(hit[i] - lo[i]), abs(hit[i] - hi[i])))
    outward = -1.0 if abs(hit[axis] - lo[axis]) <= abs(hit[axis] - hi[axis]) else 1.0
    light = lit_world.light_position(ground_height)
    return (light[axis] - hit[axis]) * outward <= 0.0


def point_on_ground(camera, point):
    """The ground point a check point's pixel shows."""
    ray = camera.ray(point[1], point[2])
    t = ground_hit(camera.eye, ray)
    return tuple(camera.eye[i] + t * ray[i] for i in range(3))


def lit_points():
    """The lit set's check points from the scripted camera: (name, column, row, colour name).

    gold_shadow: a point of the gold crate's shadow on the ground (its box cast along the
    sunlight: the first point of its axis, from the top down, whose cast lands where every pixel
    within MARGIN shows the same ground block in shadow), with that block's ambient-only colour;
    gold_sunlit: the first such point east of it in the sun, with its block's sunlit colour. Then
    every box and block centre MARGIN pixels inside its region: the boxes in their colours of
    the standard world, the ground blocks in their sunlit (or, within a shadow, ambient-only)
    colour where every pixel within MARGIN lies in the same light, off the water. The sun stands 30.3 degrees
    above the horizon (59.7 from the zenith)."""
    camera = Camera(*CASE_CAMERAS["lit"])
    d = lit_world.sun_direction()
    gold = next(i for i, (loc, _, _) in enumerate(world.SCENERY) if world.LOCS[loc][0] == "Gold crate")
    _, tx, tz = world.SCENERY[gold]
    cx, cz = world.tile_centre(tx), world.tile_centre(tz)

    lo, hi = lit_world.water_box()

    def on_water(q):
        """Whether ground point q lies under the water body (or within a tile of its edge)."""
        return all(lo[i] - world.TILE <= q[i] <= hi[i] + world.TILE for i in (0, 2))

    def steady(p, shaded):
        """The ground surface at p when every pixel within MARGIN shows it in the same light,
        none of them on the water."""
        pixel = camera.project(p)
        what = inside(camera, pixel) if pixel else None
        if what is None or not what[1].startswith("ground"):
            return None
        column, row = round(pixel[0]), round(pixel[1])
        for dy in range(-MARGIN, MARGIN + 1):
            for dx in range(-MARGIN, MARGIN + 1):
                ray = camera.ray(column + dx, row + dy)
                hit = ground_hit(camera.eye, ray)
                q = tuple(camera.eye[i] + hit * ray[i] for i in range(3))
                if in_shadow(q) != shaded or on_water(q):
                    return None
        return column, row, what[1]

    # Points of the crate's axis cast along the sunlight, from its top down: the first whose
    # surroundings lie wholly in the shadow.
    found = None
    for k in range(19, 0, -1):
        h = world.BOX_HEIGHT * k / 20
        shadow = ground_point(cx + h / -d[1] * d[0], cz + h / -d[1] * d[2])
        if in_shadow(shadow):
            found = steady(shadow, True)
            if found:
                break
    if not found:
        raise SystemExit(f"project.py: no point {MARGIN} pixels inside the gold crate's shadow")
    points = [("gold_shadow", found[0], found[1], "shade_" + found[2])]
    # The same ground beside the shadow, in the sun: the first steady point stepping east.
    for step in range(1, 20):
        sunlit = ground_point(shadow[0] + step * world.BOX_HALF / 2, shadow[2])
        beside = steady(sunlit, False) if not in_shadow(sunlit) else None
        if beside:
            points.append(("gold_sunlit", beside[0], beside[1], "sun_" + beside[2]))
            break
    else:
        raise SystemExit("project.py: no sunlit point beside the gold crate's shadow")
    fixed, blocks = candidates(camera)
    for name, column, row, colour in shown_points(camera, fixed, blocks):
        if near_light(point_on_ground(camera, (name, column, row))):
            # A box the light reaches keeps its point where the face shown turns from the light.
            if colour.startswith("ground") or not face_turned_from_light(camera, (name, column, row)):
                continue
        if not colour.startswith("ground"):
            points.append((name, column, row, colour))
            continue
        shaded = in_shadow(point_on_ground(camera, (name, column, row)))
        if steady(point_on_ground(camera, (name, column, row)), shaded):
            points.append((name, column, row, ("shade_" if shaded else "sun_") + colour))
    return points


def filmic(x):
    a, b, c, d, e, f = FILMIC
    return (x * (a * x + c * b) + d * e) / (x * (a * x + b) + d * f) - e / f


def tone_mapped(rgb, adapted, light=1.0):
    """A colour's bytes as the frame's composite shows them at an adapted luminance: each byte
    read as linear by squaring (the gamma-corrected inputs), lit by `light` (a factor on the
    linear value), scaled by the exposure clamp(key / adapted, minimum, maximum), through the
    curve as U(e) / U(white) - U(black), clamped to [0, 1] and back to display gamma by the
    square root."""
    return tone_mapped_linear([(byte / 255) ** 2 * light for byte in rgb], adapted)


def tone_mapped_linear(linear, adapted, rounded=True):
    """Linear colour values as the frame's composite shows them at an adapted luminance (see
    tone_mapped): bytes, or unrounded byte values."""
    scale = min(max(EXPOSURE_KEY / adapted, MIN_AUTO), MAX_AUTO)
    out = []
    for value in linear:
        e = value * scale
        f = min(max(filmic(e) / filmic(MAX_WHITE) - filmic(MIN_BLACK), 0.0), 1.0)
        out.append(int(math.floor(255 * math.sqrt(f) + 0.5)) if rounded else 255 * math.sqrt(f))
    return tuple(out)


# The reflection map's size at the Reflections option's level 1.
MIRROR_MAP = (1024, 512)


def mirror_rect(name="scenery2"):
    """The texel rectangle (x0, y0, x1, y1) of the reflection map in which the water of
    lit_world.py shows a box (the gold crate by default). The frame mirrors in the plane
    y = h + 25 (h the water height): eye' = mirrored eye, target' = mirrored (eye + 1000 forward),
    up' = the camera's up with y negated; the look-at basis is f = norm(target' - eye'),
    s = norm(up' x f), u = f x s, and the projection is the main view's (window aspect). Columns
    run with the map's x, rows from its first row up ((ndc + 1) / 2 of the map's size); the
    rectangle holds every corner of the box (none lies below the water's clip plane)."""
    camera = Camera(*CASE_CAMERAS["lit"])
    h = lit_world.WATER_HEIGHT

    def mirror(p):
        return (p[0], 2 * (h + 25) - p[1], p[2])

    eye = mirror(camera.eye)
    target = mirror(tuple(camera.eye[i] + 1000 * camera.forward[i] for i in range(3)))
    up = (camera.up[0], -camera.up[1], camera.up[2])
    f = norm(sub(target, eye))
    s = norm(cross(up, f))
    u = norm(cross(f, s))
    lo, hi = next((b[2], b[3]) for b in boxes() if b[0] == name)
    if lo[1] < h:
        raise SystemExit("project.py: the box reaches below the water")
    columns, rows = [], []
    for corner in [(x, y, z) for x in (lo[0], hi[0]) for y in (lo[1], hi[1]) for z in (lo[2], hi[2])]:
        v = sub(corner, eye)
        x, y, z = dot(v, s), dot(v, u), dot(v, f)
        if z <= 0:
            raise SystemExit("project.py: the box lies behind the mirrored eye")
        columns.append((camera.f / camera.aspect * x / z + 1) / 2 * MIRROR_MAP[0])
        rows.append((camera.f * y / z + 1) / 2 * MIRROR_MAP[1])
    rect = (math.floor(min(columns)), math.floor(min(rows)), math.ceil(max(columns)), math.ceil(max(rows)))
    if rect[0] < 0 or rect[1] < 0 or rect[2] >= MIRROR_MAP[0] or rect[3] >= MIRROR_MAP[1]:
        raise SystemExit("project.py: the box's reflection leaves the map: %s" % (rect,))
    return rect


# --- Particle effects: the ember stand (world.EMITTER_*). Its particles are no surface the rays
# know, so every pixel whose ray meets the stand's particle box shows ("emitter", None) and no
# check point keeps it within MARGIN. The box holds the pedestal and every quad: the triangle
# plus the quad's half diagonal (size 128 x 1.4142135) each way. ---
EMITTER_REACH = world.EMITTER_HALF + 182


def emitter_box():
    x, z = (world.tile_centre(t) for t in world.EMITTER_TILE)
    g = ground_height(x, z)
    r = EMITTER_REACH
    return (x - r, g, z - r), (x + r, g + world.EMITTER_HEIGHT + r, z + r)


_EMITTER_BOX = emitter_box()


def _surface_with_emitter(plain):
    def surface(camera, column, row, flat=False):
        if not flat and box_hit(camera.eye, camera.ray(column, row), *_EMITTER_BOX) is not None:
            return ("emitter", None)
        return plain(camera, column, row, flat)
    surface.__doc__ = plain.__doc__
    return surface


surface_without_emitter = surface
surface = _surface_with_emitter(surface)
# --- end of particle effects ---


# --- The roofed set (roof_world.py): while ROOF is set, the roof, a level surface at
# roof_world.ROOF_HEIGHT over roof_world.ROOF_TILES, and the crate standing on it are drawn. Rays
# reach the roof before anything of the world beneath it (the world's boxes, the player and the
# ember stand's particles stand lower than the roof), so only the crate on it can come first. ---
ROOF = False


def roof_box():
    loc, tx, tz = roof_world.ROOF_BOX
    x, z, g, h = world.tile_centre(tx), world.tile_centre(tz), roof_world.ROOF_HEIGHT, world.BOX_HALF
    return ("roof_box", f"box{world.LOCS[loc][1]}", (x - h, g, z - h), (x + h, g + world.BOX_HEIGHT, z + h))


def roof_colour():
    """The roof's grey: its overlay's colour (RGB bytes); the underlay half lies within a few
    steps of it (roof_world.ROOF_COLOUR)."""
    colour = next(f for f in content.GROUNDS if f["id"] == 4)["files"][roof_world.ROOF_OVERLAY]
    (value,), = [v[1:] for v in colour["value"] if v[0] == 1]
    return (value >> 16 & 255, value >> 8 & 255, value & 255)


def roof_hit(origin, d):
    """The distance along the ray to the roof, or None."""
    if d[1] >= 0:
        return None
    t = (roof_world.ROOF_HEIGHT - origin[1]) / d[1]
    x, z = math.floor((origin[0] + t * d[0]) / world.TILE), math.floor((origin[2] + t * d[2]) / world.TILE)
    return t if t > 0 and roof_world.roofed(x, z) else None


def _surface_with_roof(plain):
    def surface(camera, column, row, flat=False):
        if ROOF and not flat:
            d = camera.ray(column, row)
            name, colour, lo, hi = roof_box()
            on_box, on_roof = box_hit(camera.eye, d, lo, hi), roof_hit(camera.eye, d)
            if on_box is not None and (on_roof is None or on_box <= on_roof):
                return (name, colour)
            if on_roof is not None:
                return ("roof", "roof")
        return plain(camera, column, row, flat)
    surface.__doc__ = plain.__doc__
    return surface


surface = _surface_with_roof(surface)


def roof_points(drawn):
    """The check points of the roofed set from the scripted camera: (name, column, row, colour
    name). Every roof tile's centre on the roof and the crate's face toward the eye, where each
    lies MARGIN pixels inside its surface with the roof drawn and what shows there with the roof
    and the crate taken away lies MARGIN pixels inside its own region too: with drawn, the roof's
    and the crate's colours; else the colours beneath them."""
    global ROOF
    camera = Camera(*CASE_CAMERAS["roof-drawn"])
    x0, z0, x1, z1 = roof_world.ROOF_TILES
    wanted = [("roof", f"roof{tx}_{tz}", (float(world.tile_centre(tx)), float(roof_world.ROOF_HEIGHT),
                                          float(world.tile_centre(tz))))
              for tz in range(z0, z1 + 1) for tx in range(x0, x1 + 1)]
    _, _, lo, hi = roof_box()
    wanted.append(("roof_box", "roof_box", ((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, lo[2])))
    points = []
    try:
        for surface_name, name, p in wanted:
            pixel = camera.project(p)
            if pixel is None:
                continue
            ROOF = True
            shown = inside(camera, pixel)
            ROOF = False
            beneath = inside(camera, pixel)
            if shown is None or shown[0] != surface_name or beneath is None:
                continue
            points.append((name, round(pixel[0]), round(pixel[1]), (shown if drawn else beneath)[1]))
    finally:
        ROOF = False
    if not any(p[0] == "roof_box" for p in points):
        raise SystemExit(f"project.py: the crate on the roof is not {MARGIN} pixels inside its region")
    if len(points) < 8:
        raise SystemExit(f"project.py: {len(points)} roof points, 8 wanted")
    return points
# --- end of the roofed set ---


def main(argv):
    case = None
    adapted = None
    if argv[:1] == ["--adapted"] and len(argv) >= 2:
        try:
            adapted = float(argv[1])
        except ValueError:
            adapted = -1.0
        if not adapted > 0:
            raise SystemExit(f"project.py: bad adapted luminance {argv[1]}; a positive number wanted")
        argv = argv[2:]
    if argv[:1] == ["--exposure-key"] and len(argv) >= 2:
        global EXPOSURE_KEY
        try:
            EXPOSURE_KEY = float(argv[1])
        except ValueError:
            EXPOSURE_KEY = -1.0
        if not EXPOSURE_KEY > 0:
            raise SystemExit(f"project.py: bad exposure key {argv[1]}; a positive number wanted")
        argv = argv[2:]
    if argv[:1] == ["--size"] and len(argv) >= 2:
        try:
            world.WIDTH, world.HEIGHT = (int(v) for v in argv[1].split("x"))
        except ValueError:
            raise SystemExit(f"project.py: bad size {argv[1]}; WIDTHxHEIGHT wanted")
        argv = argv[2:]
    if argv[:1] == ["--case"] and len(argv) >= 2:
        case, argv = argv[1], argv[2:]
        if case not in CASE_CAMERAS:
            raise SystemExit(f"project.py: no case {case}; cases: {', '.join(CASE_CAMERAS)}")
    def shown(rgb):
        return rgb if adapted is None else tone_mapped(rgb, adapted)

    lines = ["colour %s %d %d %d" % (name, *shown(hsl_to_rgb(c))) for name, c in colours()]
    if case == "cut-ground":
        lines.append("colour none 0 0 0")  # the empty frame where no ground is drawn
    if case in ("zone-placed", "zone-cleared"):
        points = zone_points(case == "zone-cleared")
    elif case in ("roof-drawn", "roof-removed"):
        lines.append("colour roof %d %d %d" % shown(roof_colour()))
        points = roof_points(case == "roof-drawn")
    elif case == "lit":
        points = lit_points()
        sunlit = point_on_ground(Camera(*CASE_CAMERAS["lit"]), next(p for p in points if p[0] == "gold_sunlit"))
        lines += ["colour %s %d %d %d" % (name, *rgb) for name, rgb in lit_colours(sunlit, adapted)]
        lines += ["colour %s %d %d %d" % (name, *rgb) for name, rgb in lamp_colours(sunlit, adapted)]
        column, row, block, _, _ = lamp_point()
        points.append(("lamp_ground", column, row, "lamp_" + block))
        for label, box in (("gold_crate", "scenery2"), ("player", "player")):
            lines.append("mirror %s %d %d %d %d %d %d" % (label, *MIRROR_MAP, *mirror_rect(box)))
    else:
        points = case_points(case) if case else check_points()
    lines += ["point %s %d %d %s" % p for p in points]
    text = "\n".join(lines) + "\n"
    if argv:
        with open(argv[0], "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
