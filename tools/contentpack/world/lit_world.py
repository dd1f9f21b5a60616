#!/usr/bin/env python3
"""The lit set: the standard world with a sun in every square's environment file, a content
manifest for `mrv_contentpack --manifest`:

    lit_world.py STANDARD_DIR OUT_DIR

STANDARD_DIR is a standard set written by `mrv_contentpack --standard`. OUT_DIR/lit.json is its
manifest (every relative path made absolute) with file 6 of archive 5 of each of the nine squares
replaced by LIT_ENVIRONMENT: the neutral environment (world.py) with the sun vector SUN_VECTOR,
ambient scale AMBIENT_SCALE, sun scale SUN_SCALE and the scattering density VOLUMETRIC_DENSITY as
the first of its eight volumetric curve values (the air stays clear while volumetric lighting is
off). The standard file is checked first against
this script's own encoding of the neutral environment. Square WATER_SQUARE also gets a water file
(file 8, which the standard set leaves out): one level body of WATER_TILES x WATER_TILES tiles at
height WATER_HEIGHT centred on tile WATER_TILE beyond the boxes, so that water lies in the
scripted camera's view and the frame renders its reflection (project.py --case lit writes where
the crate shows in the reflection map and keeps its ground check points off the water, which
covers the ground it lies on).

The water file is big-endian too: a count (u8), then per body the tile x and z within the square
(s8; the body's centre is that tile's centre), the sizes in tiles (two s8), the height (s16), a
turn axis and angle / pi (four f32; axis 0 and angle 0 for a level body), the flow value (u16),
the flow x and z (two s8) and the water definition id (u16).

Square LIGHT_SQUARE also gets a light file (file 7, none in the standard set), written by the
packer's "light_file" record: one steady point light (type 0, so its intensity is constant)
LIGHT_HEIGHT above the ground at the centre of tile LIGHT_TILE, footprint radius LIGHT_RADIUS
(range 512 radius + 256), colour LIGHT_HSL, intensity LIGHT_INTENSITY, falloff exponent
LIGHT_FALLOFF, wrap factor 0 and the shadow flag set (project.py --case lit lights the ground
under it, see light_position).

The environment file's values are big-endian, in the order of records.SQUARE_ENVIRONMENT: the
light colour (u32), the sun vector (three s16; the client turns y over and lets sunlight travel
against the vector, see sun_direction), the ambient and sun scales (u16, 256 = 1.0), ...
"""
import json
import math
import os
import struct
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "standard"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "recordpack"))

import bad_squares  # noqa: E402
import materials  # noqa: E402
import records  # noqa: E402
import recordpack  # noqa: E402
import world  # noqa: E402

# Sunlight falls from the north-west, towards the camera: it travels along (30, -50, -80)
# normalised, so a box's shadow lies on the ground in front of it.
SUN_VECTOR = (-30, -50, 80)
AMBIENT_SCALE = 128  # 0.5
SUN_SCALE = 256      # 1.0
# The first of the eight volumetric curve values (value 29 of the file): the air's density, x 1e-6
# per world unit; the other seven keep the neutral environment's.
VOLUMETRIC_DENSITY = 20.0
CURVE_VALUES = 29
SQUARES = [(sx, sz) for sz in (49, 50, 51) for sx in (49, 50, 51)]

# The water body: beyond the gold crate (tile 3203, 3211 of square (50, 50)) and the other boxes,
# at ground height.
WATER_SQUARE = (50, 50)
WATER_TILE = (3, 24)
WATER_TILES = 16
WATER_HEIGHT = 0
WATER_DEFINITION = 0

# The point light: on sunlit ground right of the player, clear of the boxes, their shadows, the
# water and every other check point. Its range (1280) reaches the player, whose box is the one
# caster its shadow faces draw; the player's checked face turns away from it.
LIGHT_SQUARE = (50, 50)
LIGHT_TILE = (2, 1)
LIGHT_HEIGHT = 256
LIGHT_RADIUS = 2
LIGHT_HSL = 0x007F  # lightness 127 of hue 0 at the lowest saturation: near white
LIGHT_INTENSITY = 1.0
LIGHT_FALLOFF = 1.0
LIGHT_SHADOW = 1

# --- Opaque boxes: the standard boxes name no material, so the client draws them blended and
# leaves them out of the ambient-occlusion pre-pass, which draws opaque geometry only. The lit set
# adds BOX_MATERIAL to group 0 of archive 26, a one-level material without textures, alpha mode
# opaque (0), that casts shadows (F2 bit 2, as the client's parts without a material do) and does
# not take them, and the box models BOX_MODELS name it, so the crates stand in the pre-pass's
# normals and depth and the frame shows them as before. ---
MATERIAL_ARCHIVE = 26
BOX_MATERIAL = 13
BOX_MATERIAL_FIELDS = {"version": 0, "size": 0, "F1": 0, "wrap": 0, "F2": 1 << 2, "flag29": 0, "shading": 1, "alpha": 0,
                       "marker": 0}
MODEL_ARCHIVE = 47
BOX_MODELS = sorted(world.BOX_MODELS)
# --- end of the opaque boxes ---

_FORMATS = {"u8": "B", "u16": "H", "s16": "h", "u32": "I", "f32": "f"}


def encode_environment(values):
    """The environment file's bytes: each value in its SQUARE_ENVIRONMENT type, big-endian."""
    types = records.SQUARE_ENVIRONMENT
    if len(types) != len(values):
        raise SystemExit("lit_world.py: %d environment values for %d fields" % (len(values), len(types)))
    out = bytearray()
    for kind, value in zip(types, values):
        if kind == "u8" and value == -1:
            value = 255
        out += struct.pack(">" + _FORMATS[kind], value)
    return bytes(out)


def lit_environment():
    values = world.neutral_environment()
    values[1:4] = list(SUN_VECTOR)
    values[4] = AMBIENT_SCALE
    values[5] = SUN_SCALE
    values[CURVE_VALUES] = VOLUMETRIC_DENSITY
    return values


def sun_direction():
    """The unit vector along which sunlight travels, as the client takes it from the file: the
    stored vector with y turned over, negated."""
    v = (-SUN_VECTOR[0], SUN_VECTOR[1], -SUN_VECTOR[2])
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def ambient():
    return AMBIENT_SCALE / 256


def sun_scale():
    return SUN_SCALE / 256


def encode_water():
    """File 8 of WATER_SQUARE: one level body."""
    body = struct.pack(">bbbbhffffHbbH", WATER_TILE[0], WATER_TILE[1], WATER_TILES, WATER_TILES, WATER_HEIGHT,
                       0.0, 0.0, 0.0, 0.0, 0, 0, 0, WATER_DEFINITION)
    return bytes([1]) + body


def water_box():
    """The water body's world box (min corner, max corner): tile centre plus and minus half its
    size in x and z, and the client's fixed half height of 75 about its height."""
    half = WATER_TILES * world.TILE / 2
    x = (WATER_SQUARE[0] * world.SQUARE_TILES + WATER_TILE[0]) * world.TILE + world.TILE / 2
    z = (WATER_SQUARE[1] * world.SQUARE_TILES + WATER_TILE[1]) * world.TILE + world.TILE / 2
    return (x - half, WATER_HEIGHT - 75, z - half), (x + half, WATER_HEIGHT + 75, z + half)


def light_record():
    """The light file's one light in the "light_file" record's layout (records.py): flags (level
    0), x and z within the square, height above the ground, radius, 2 radius + 1 full spans,
    colour, type byte, signed parameter, animation id (none), intensity, falloff, wrap, shadow
    byte, factor."""
    x = LIGHT_TILE[0] * world.TILE + world.TILE // 2
    z = LIGHT_TILE[1] * world.TILE + world.TILE // 2
    spans = [[0, 2 * LIGHT_RADIUS + 1]] * (2 * LIGHT_RADIUS + 1)
    return [0, x, z, LIGHT_HEIGHT, LIGHT_RADIUS, spans, LIGHT_HSL, 0, 0, None, LIGHT_INTENSITY, LIGHT_FALLOFF, 0.0,
            LIGHT_SHADOW, 1.0]


def encode_lights():
    """File 7 of LIGHT_SQUARE: the "light_file" record's bytes as tools/recordpack writes them."""
    (_, data), = recordpack.parse(["record lights"] + records.table_lines("light_file", [[light_record()]]))
    return bytes(data)


def light_range():
    return LIGHT_RADIUS * world.TILE + world.TILE // 2


def light_position(ground_height):
    """The light's world position: the tile centre, LIGHT_HEIGHT above the ground height the
    client reads at the tile's south-west corner (ground_height(x, z))."""
    tx = LIGHT_SQUARE[0] * world.SQUARE_TILES + LIGHT_TILE[0]
    tz = LIGHT_SQUARE[1] * world.SQUARE_TILES + LIGHT_TILE[1]
    x, z = world.tile_centre(tx), world.tile_centre(tz)
    return (x, ground_height(tx * world.TILE, tz * world.TILE) + LIGHT_HEIGHT, z)


def lit_manifest(standard_dir):
    with open(os.path.join(standard_dir, "manifest.json"), encoding="utf-8") as fh:
        manifest = bad_squares.absolute(json.load(fh), os.path.abspath(standard_dir))
    archive = next(a for a in manifest["archives"] if a["id"] == bad_squares.ARCHIVE)
    neutral = encode_environment(world.neutral_environment())
    lit = encode_environment(lit_environment())
    for square in SQUARES:
        group = next(g for g in archive["groups"] if g["id"] == bad_squares.group_of(square))
        entry = next(f for f in group["files"] if f["id"] == 6)
        bad_squares.expect(set(entry) == {"id", "path"}, "file 6 of %s is not a record file" % (square,))
        with open(entry["path"], "rb") as fh:
            bad_squares.expect(fh.read() == neutral, "file 6 of %s is not the neutral environment" % (square,))
        entry.pop("path")
        entry["hex"] = lit.hex()
    group = next(g for g in archive["groups"] if g["id"] == bad_squares.group_of(WATER_SQUARE))
    bad_squares.expect(all(f["id"] != 8 for f in group["files"]), "%s already has a water file" % (WATER_SQUARE,))
    group["files"].append({"id": 8, "hex": encode_water().hex()})
    group["files"].sort(key=lambda f: f["id"])
    group = next(g for g in archive["groups"] if g["id"] == bad_squares.group_of(LIGHT_SQUARE))
    bad_squares.expect(all(f["id"] != 7 for f in group["files"]), "%s already has a light file" % (LIGHT_SQUARE,))
    group["files"].append({"id": 7, "hex": encode_lights().hex()})
    group["files"].sort(key=lambda f: f["id"])
    # --- Opaque boxes (see BOX_MATERIAL) ---
    archive = next(a for a in manifest["archives"] if a["id"] == MATERIAL_ARCHIVE)
    group = next(g for g in archive["groups"] if g["id"] == 0)
    bad_squares.expect(all(f["id"] != BOX_MATERIAL for f in group["files"]),
                       "material %d is already there" % BOX_MATERIAL)
    group["files"].append({"id": BOX_MATERIAL, "hex": materials.encode(BOX_MATERIAL_FIELDS).hex()})
    group["files"].sort(key=lambda f: f["id"])
    archive = next(a for a in manifest["archives"] if a["id"] == MODEL_ARCHIVE)
    for model in BOX_MODELS:
        group = next(g for g in archive["groups"] if g["id"] == model)
        entry = next(f for f in group["files"] if f["id"] == 0)
        bad_squares.expect(entry.get("model") == world.WORLD_MODELS[model], "model %d is not the box" % model)
        for part in entry["model"]["parts"]:
            bad_squares.expect(part["material"] == 0xFFFF, "model %d names a material" % model)
            part["material"] = BOX_MATERIAL + 1  # the model file stores material id + 1
    # --- end of the opaque boxes ---
    return manifest


def main(argv):
    return bad_squares.write_manifests(argv, __doc__, lambda standard_dir: [("lit", lit_manifest(standard_dir))])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
