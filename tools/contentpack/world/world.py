"""The standard world: the nine map squares around the start tile, their ground, scenery and
environment, the camera the game server places, and the local player. The content description
(tools/contentpack/standard/content.py), the game server's world-entry script
(tools/gameserver/world_entry.py) and the checks (project.py) all read this table.

Positions: a tile is 512 world units; tile t spans [512 t, 512 t + 512). Heights grow upward.
A square is 64 x 64 tiles; square (sx, sz) holds tiles 64 sx .. 64 sx + 63.
"""

TILE = 512
SQUARE_TILES = 64
SQUARES = [(sx, sz) for sz in (49, 50, 51) for sx in (49, 50, 51)]
FIRST_TILE = 49 * SQUARE_TILES  # 3136
END_TILE = 52 * SQUARE_TILES  # 3328, one past the last

# The local player: index 291 (the world reply's local index), level 0, at the start tile.
START_TILE = (3200, 3200)
LOCAL_INDEX = 291
PLAYER_NAME = "Ada"

# Ground: 8 x 8-tile blocks, block (bx, bz) = (tile x >> 3, tile z >> 3) coloured
# BLOCK_COLOURS[(bx + 2 bz) % 4], so no two blocks that touch (also diagonally) share a colour.
# Colours are 16-bit HSL (hue << 10 | saturation << 7 | lightness): red, green, blue, magenta (none
# of them near the dark of an empty frame).
BLOCK = 8
BLOCK_COLOURS = [0 << 10 | 7 << 7 | 64, 21 << 10 | 7 << 7 | 64, 42 << 10 | 7 << 7 | 64, 53 << 10 | 7 << 7 | 64]
# The underlay the ground tiles name: ground texture definition 4 (a record with no fields).
UNDERLAY = 4

# Height bytes: 1 is height 0, 64 is 64 x 32 = 2048. The raised block's tiles carry RAISED_BYTE,
# every other tile PLAIN_BYTE. A tile's height byte is the height of its low corner, so the flat
# top of the raised block spans corners RAISED_BLOCK * 8 .. RAISED_BLOCK * 8 + 7.
PLAIN_BYTE = 1
RAISED_BYTE = 64
RAISE = 2048
RAISED_BLOCK = (399, 401)  # tiles 3192..3199 in x, 3208..3215 in z


def height_byte(tile_x, tile_z):
    return RAISED_BYTE if (tile_x >> 3, tile_z >> 3) == RAISED_BLOCK else PLAIN_BYTE


def corner_height(corner_x, corner_z):
    """The ground height at a tile corner, from the tile whose low corner it is."""
    return RAISE if (corner_x >> 3, corner_z >> 3) == RAISED_BLOCK else 0


def block_colour(tile_x, tile_z):
    return BLOCK_COLOURS[((tile_x >> 3) + 2 * (tile_z >> 3)) % 4]


# Scenery: two loc types (ids 256 and 257, group 1 of archive 16), each drawn as one box model
# (archive 47 groups 110 and 111) standing on its tile's centre: half-width BOX_HALF, height
# BOX_HEIGHT. Colours: cyan and yellow.
BOX_HALF = 224
BOX_HEIGHT = 448
BOX_MODELS = {110: 32 << 10 | 7 << 7 | 64, 111: 11 << 10 | 7 << 7 | 64}
LOCS = {256: ("Pale crate", 110), 257: ("Gold crate", 111)}
# [loc id, tile x, tile z]: shape 10 (a centrepiece), rotation 0, level 0.
SCENERY = [[256, 3196, 3205], [256, 3205, 3204], [257, 3203, 3211]]
SCENERY_SHAPE = 10
# Scenery the game server adds once the client reports its world entry and takes away with a
# zone clear when the report comes again (tools/gameserver/world_entry.py --scenery zone-clear):
# [loc id, tile x, tile z], shape 10, rotation 0, level 0, all in the 8 x 8-tile zone whose first
# tile is ZONE_CLEAR_TILE. SCENERY's second box stands in that zone too and stays: a clear takes
# only what the server added.
ZONE_CLEAR_TILE = (3200, 3200)
ADDED_SCENERY = [[257, 3202, 3203], [256, 3203, 3206]]

# Environment: the placement record (environment placement id 3, ordinal 83) carries zone key
# ZONE_KEY, which every zone of the nine squares' zone tables gives; the square environment
# file (file 6) of each square is NEUTRAL_ENVIRONMENT. The defaults' environment id pair (group
# 1 of archive 28): the default environment map 4, the environment record 1 (the standard
# content's, which every square's ground takes).
PLACEMENT_ID = 3
ZONE_KEY = 0x000108
ENVIRONMENT_PAIR = (4, 1)


# The post-processing look of the standard environment: tone mapping on with the filmic curve
# (operator 3); the exposure values (minimum black and maximum white luminance, exposure key,
# minimum and maximum auto exposure; the fourth blended value has no field in the file); the
# bloom's brightness threshold, second value and bloom scale (vector B, the first candidate, the
# second left 0); no colour lookup table. These are the values the renderer's own default look
# holds, so the frames are those of the default look.
TONE_MAPPING = 1
TONE_MAPPING_OPERATOR = 3
EXPOSURE = [0.01, 1.5, 0.55, 3.0, 0.5]
BLOOM = [1.35, 5.25, 1.0]


def neutral_environment():
    """The square environment file's values (199 bytes): white light, ambient scale 1 and sun
    scale 0 (every face lit alike), a white sky (the colour the square lighting sees all round),
    fog and scattering off, the post-processing look above, no sky box."""
    return ([0x00FFFFFF, 0, 256, 0, 256, 0, 256, 1.0, 0x00FFFFFF, 0, 0, 0.0, 32.0, 8.0, 0.0, 0,
             0.0, 17500.0, 8.0, 1.5] + [0.0] * 9 + [0.0, 1.0, 1.0, 1.0, 1.0, 0.8, 0.8, 40.0] +
            [0, 255, 255, 255, 0, 6, 6, 6] + [TONE_MAPPING, TONE_MAPPING_OPERATOR] + EXPOSURE + BLOOM + [0.0] * 3 +
            [-1, -1, 0] + [0] * 6 + [-1, 0.0])


# Region (server packet 64): centre chunk (400, 400) (a chunk is 8 tiles), the placement record,
# corners in squares (49, 49) and (51, 51). The region base is (400 - 16) * 8 = 3072 in x and z.
REGION_CHUNK = (400, 400)
REGION_BASE = (3072, 3072)
CORNERS = [(0, 49 * SQUARE_TILES, 49 * SQUARE_TILES), (0, 51 * SQUARE_TILES, 51 * SQUARE_TILES)]

# Camera (server packets 116, move to, and 22, turn to): tile offsets from the region base,
# heights above the ground in units of 4, speed and acceleration 100 (at the target at once).
# The eye stands over tile (3197, 3190), 3840 above the ground; the look-at over tile
# (3201, 3203) at the ground. Both move to tile centres: 512 t + 256.
EYE_TILE = (3200, 3193)
EYE_HEIGHT = 3072
LOOK_TILE = (3201, 3207)
LOOK_HEIGHT = 0
CAMERA_SPEED = 100
CAMERA_ACCELERATION = 100

# The camera of the bad-square check whose square draws no ground (tools/contentpack/world/
# bad_squares.py's cut-ground, square (51, 50), beyond the right edge of the scripted view): the
# game server turns to it once the loading is over. Eye and look-at over tiles of (50, 50), whose
# ground stays, looking east across (51, 50); heights as above. The look-at stays within 64 tiles
# of the scripted one (a farther jump of the view position starts the loading again).
CUT_GROUND_EYE_TILE = (3240, 3232)
CUT_GROUND_LOOK_TILE = (3250, 3232)

# The window and the world view's projection: the orbit camera's vertical field-of-view setting
# 90 is halved twice, f = 1 / tan(pi / 8); aspect = width / height.
WIDTH = 1280
HEIGHT = 720
FOV_SETTING = 90

# The local player: the standard look (a body kit in each sent body slot) with these ten
# appearance colour bytes. The kits of the slots after slot 0 show the player box (model
# PLAYER_MODEL): untextured, PLAYER_HALF wide each way and PLAYER_HEIGHT high, so that it encloses
# the standard box (model 100) that kit 0 shows. Its faces have the standard box's colours
# (PLAYER_FACE_COLOURS, which the appearance palettes take as colour sources), so the colour bytes
# recolour them (project.py works the drawn face colours out from the content description). The
# face toward the camera is face 4 (-z).
PLAYER_MODEL = 112
PLAYER_FACE_COLOURS = [(k * 10) << 10 | 4 << 7 | 64 for k in range(6)]
PLAYER_HALF = 72
PLAYER_HEIGHT = 144
PLAYER_COLOUR_BYTES = [0, 1, 0, 0, 0, 0, 0, 0, 0, 0]
PLAYER_FRONT_FACE = 4
# The lightness factors the models are built with (128 leaves a colour's lightness as it is):
# a loc type without a lightness field gives 64, and a player's body parts are built with 64.
LOC_LIGHTNESS = 64
KIT_LIGHTNESS = 64


def tile_centre(t):
    return t * TILE + TILE // 2


def ground_tiles(sx, sz):
    """The 66 x 66 tile records of a square's level-0 block, as (height byte, colour) by record
    index (x, z): record i is tile 64 s + i - 1 (the one-tile border)."""
    return [[(height_byte(64 * sx + x - 1, 64 * sz + z - 1), block_colour(64 * sx + x - 1, 64 * sz + z - 1))
             for z in range(66)] for x in range(66)]


def square_scenery(sx, sz):
    """The square's placements: [loc id, level, local x, local z, shape, rotation, None, []],
    sorted by loc id and packed position."""
    out = [[loc, 0, x - 64 * sx, z - 64 * sz, SCENERY_SHAPE, 0, None, []]
           for loc, x, z in SCENERY if x >> 6 == sx and z >> 6 == sz]
    return sorted(out, key=lambda e: (e[0], e[2] << 6 | e[3]))


def box_model(face_colours, half, height):
    """A box in the model packer's form, its faces (-x, +x, -y, +y, -z, +z) in face_colours:
    standing on y = 0, untextured. Its normals point up, so every face takes the
    light the ground takes (under the neutral environment, the white sky the square lighting
    sees): the drawn faces show the box's own colours."""
    corners = [[x, y, z] for x in (-half, half) for y in (0, height) for z in (-half, half)]
    faces = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    triangles, colours = [], []
    for (a, b, c, d), colour in zip(faces, face_colours):
        triangles += [a, b, c, a, c, d]
        colours += [colour] * 2
    return {"parts": [{
        "priority": 2, "material": 0xFFFF, "lists": [triangles], "colours": colours,
        "vertices": corners, "normals": [[0, 127, 0]] * len(corners),
    }]}


WORLD_MODELS = {m: box_model([colour] * 6, BOX_HALF, BOX_HEIGHT) for m, colour in BOX_MODELS.items()}
WORLD_MODELS[PLAYER_MODEL] = box_model(PLAYER_FACE_COLOURS, PLAYER_HALF, PLAYER_HEIGHT)

# The world interface: group 20 of archive 3, file 0 a container (type 0) of kind 1337 (the
# world view) filling its parent: position 0, 0 and size modes 1 with values 0.
WORLD_INTERFACE_GROUP = 20
WORLD_VIEW_KIND = 1337

# --- Particle effects: the ember stand (loc EMITTER_LOC, model EMITTER_MODEL, loc flag 98 on), a
# small grey pedestal on tile EMITTER_TILE with one emitter point, a triangle EMITTER_HEIGHT above
# the ground, corners (-h, H, -h), (h, H, -h) and (0, H, h) for h = EMITTER_HALF, unskinned, naming
# emitter definition EMITTER_DEFINITION of archive 27. Its particles (EMBER in
# standard/content.py) stay where they are spawned: every quad covers the triangle's centroid.
# The stand is not one of the boxes: project.py keeps its check points clear of it. ---
EMITTER_LOC = 258
EMITTER_MODEL = 113
EMITTER_TILE = (3200, 3208)
EMITTER_DEFINITION = 0
EMITTER_HEIGHT = 256
EMITTER_HALF = 32
PEDESTAL_HALF = 48
PEDESTAL_HEIGHT = 96
PEDESTAL_COLOUR = 0 << 10 | 0 << 7 | 40
EMITTER_SCENERY = [[EMITTER_LOC, EMITTER_TILE[0], EMITTER_TILE[1]]]
LOCS[EMITTER_LOC] = ("Ember stand", EMITTER_MODEL)
WORLD_MODELS[EMITTER_MODEL] = box_model([PEDESTAL_COLOUR] * 6, PEDESTAL_HALF, PEDESTAL_HEIGHT)
WORLD_MODELS[EMITTER_MODEL]["emitters"] = [{"id": EMITTER_DEFINITION, "corners": [
    [float(-EMITTER_HALF), float(EMITTER_HEIGHT), float(-EMITTER_HALF), 0xFFFF],
    [float(EMITTER_HALF), float(EMITTER_HEIGHT), float(-EMITTER_HALF), 0xFFFF],
    [0.0, float(EMITTER_HEIGHT), float(EMITTER_HALF), 0xFFFF]]}]


def emitter_centroid():
    """The emitter triangle's centroid in world units, on flat ground."""
    x, z = (tile_centre(t) for t in EMITTER_TILE)
    return (float(x), float(EMITTER_HEIGHT), z + (-EMITTER_HALF - EMITTER_HALF + EMITTER_HALF) / 3.0)


def _square_scenery_with_emitter(plain):
    def square_scenery(sx, sz):
        out = plain(sx, sz) + [[loc, 0, x - 64 * sx, z - 64 * sz, SCENERY_SHAPE, 0, None, []]
                               for loc, x, z in EMITTER_SCENERY if x >> 6 == sx and z >> 6 == sz]
        return sorted(out, key=lambda e: (e[0], e[2] << 6 | e[3]))
    square_scenery.__doc__ = plain.__doc__
    return square_scenery


square_scenery = _square_scenery_with_emitter(square_scenery)
# --- end of particle effects ---
