#!/usr/bin/env python3
"""The roofed set: the standard world with a storey over the local player, a content manifest for
`mrv_contentpack --manifest`:

    roof_world.py STANDARD_DIR OUT_DIR

STANDARD_DIR is a standard set written by `mrv_contentpack --standard`. OUT_DIR/roof.json is its
manifest (every relative path made absolute) with two files of square ROOF_SQUARE replaced, each
checked first against this script's encoding of the world table (world.py):

- the ground (file 5): level 0 as the world table lays it, its tiles in ROOF_TILES covered (bit
  0x08 of the tile's F byte, which the client keeps as tile flag 0x4), then a level-1 block: the
  roof over ROOF_TILES, every level-1 record with height byte ROOF_HEIGHT_BYTE (ROOF_HEIGHT above
  level 0, so that the roof lies flat up to its far edges), the other level-1 tiles empty (F = 0).
  A roof tile is split along its diagonal (overlay shape ROOF_SHAPE): the grey ground colour
  ROOF_OVERLAY (an overlay of the standard set) on one half, the underlay in ROOF_COLOUR, a grey
  near it, on the other. A shaped tile is no plain full tile, so the roof's tiles make one
  raised-surface region of the level: the ground group that roof removal hides by its tiles'
  hide group;
- the placements (file 0): the square's own, and ROOF_BOX, a gold crate on level 1 standing on
  the roof.

The start tile (the local player's, level 0) and the scripted camera's look-at tile lie under the
roof, the eye's tile outside it. project.py --case roof-drawn / roof-removed works out the frame
with the roof and its crate drawn and with both taken away.
"""
import json
import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import bad_squares  # noqa: E402
import world  # noqa: E402

ROOF_SQUARE = (50, 50)
# World tiles x0..x1, z0..z1 (ends included) inside the square: from the start tile to the
# look-at tile, clear of the world's boxes, of the ember stand and of the raised block.
ROOF_TILES = (3200, 3200, 3204, 3207)
ROOF_HEIGHT_BYTE = 16
ROOF_HEIGHT = ROOF_HEIGHT_BYTE * 32
# The standard set's ground colour 3 (0x808080), and an underlay colour (hue 0, saturation 0,
# lightness 86) that the ground builder lays within a few steps of that grey: both far from every
# colour of the world.
ROOF_OVERLAY = 3
ROOF_COLOUR = 0 << 10 | 0 << 7 | 86
ROOF_SHAPE = 1
# [loc id, tile x, tile z] on level 1, shape 10, rotation 0: the gold crate.
ROOF_BOX = [257, 3202, 3202]
ROOF_LEVEL = 1
# The ground file's F byte: 1 = the tile has ground; 0x08 = covered (tile flag 0x4).
F_UNDERLAY = 0x01
F_COVERED = 0x08

FILE_GROUND = 5
FILE_PLACEMENTS = 0


def roofed(tile_x, tile_z):
    x0, z0, x1, z1 = ROOF_TILES
    return x0 <= tile_x <= x1 and z0 <= tile_z <= z1


def _tiles():
    """(tile x, tile z, height byte, colour) of the square's 66 x 66 records, x outer, z inner."""
    sx, sz = ROOF_SQUARE
    for x, row in enumerate(world.ground_tiles(sx, sz)):
        for z, (height, colour) in enumerate(row):
            yield 64 * sx + x - 1, 64 * sz + z - 1, height, colour


def _underlaid(f, height, colour, overlay=-1, shape=0):
    out = bytes([f, height]) + bad_squares.smart(world.UNDERLAY + 1) + colour.to_bytes(2, "big")
    return out + bad_squares.smart(overlay + 1) + (bytes([shape << 2]) if overlay >= 0 else b"")


def ground_bytes():
    """The roofed square's file 5: level 0 with the roof's tiles covered, then the level-1 roof."""
    out = bytearray([0])
    for tx, tz, height, colour in _tiles():
        out += _underlaid(F_UNDERLAY | (F_COVERED if roofed(tx, tz) else 0), height, colour)
    out.append(ROOF_LEVEL)
    for tx, tz, _, _ in _tiles():
        out += (_underlaid(F_UNDERLAY, ROOF_HEIGHT_BYTE, ROOF_COLOUR, ROOF_OVERLAY, ROOF_SHAPE) if roofed(tx, tz)
                else bytes([0, ROOF_HEIGHT_BYTE]))
    return bytes(out)


def placement_bytes(placements):
    """A placement file of [loc id, level, local x, local z, shape, rotation] entries: per loc the
    id delta, per placement the packed position's delta + 1 and the attribute byte, each list
    ended by 0, the file by a loc delta of 0."""
    out = bytearray()
    last_loc = -1
    entries = sorted(placements, key=lambda e: (e[0], e[1] << 12 | e[2] << 6 | e[3]))
    for i, (loc, level, x, z, shape, rotation) in enumerate(entries):
        packed = level << 12 | x << 6 | z
        if loc != last_loc:
            if last_loc != -1:
                out.append(0)
            out += bad_squares.smart(loc - last_loc)
            last_loc, last_packed = loc, 0
        out += bad_squares.smart(packed - last_packed + 1) + bytes([shape << 2 | rotation])
        last_packed = packed
    if entries:
        out.append(0)
    return bytes(out + b"\0")


def square_placements():
    """The square's own placements as placement_bytes takes them."""
    return [[loc, level, x, z, shape, rotation] for loc, level, x, z, shape, rotation, _, _ in
            world.square_scenery(*ROOF_SQUARE)]


def roofed_placements():
    loc, tx, tz = ROOF_BOX
    sx, sz = ROOF_SQUARE
    return square_placements() + [[loc, ROOF_LEVEL, tx - 64 * sx, tz - 64 * sz, world.SCENERY_SHAPE, 0]]


def roof_manifest(standard_dir):
    with open(os.path.join(standard_dir, "manifest.json"), encoding="utf-8") as fh:
        manifest = bad_squares.absolute(json.load(fh), os.path.abspath(standard_dir))
    archive = next(a for a in manifest["archives"] if a["id"] == bad_squares.ARCHIVE)
    group = next(g for g in archive["groups"] if g["id"] == bad_squares.group_of(ROOF_SQUARE))
    replaced = {FILE_GROUND: (bad_squares.ground_bytes(ROOF_SQUARE), ground_bytes()),
                FILE_PLACEMENTS: (placement_bytes(square_placements()), placement_bytes(roofed_placements()))}
    for file_id, (standard, roof) in replaced.items():
        entry = next(f for f in group["files"] if f["id"] == file_id)
        bad_squares.expect(set(entry) == {"id", "path"}, "file %d of %s is not a record file" % (file_id, ROOF_SQUARE))
        with open(entry["path"], "rb") as fh:
            bad_squares.expect(fh.read() == standard, "file %d of %s differs from the world table" % (file_id, ROOF_SQUARE))
        entry.pop("path")
        entry["hex"] = roof.hex()
    return manifest


def main(argv):
    return bad_squares.write_manifests(argv, __doc__, lambda standard_dir: [("roof", roof_manifest(standard_dir))])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
