"""The world map of the standard set: its areas (archive 23 groups 0 and 1), their overview and
detail images (groups 2 and 4), the default map's tile data (archive 41) and element groups
(archive 42, groups named by the areas' name hashes), the map element and map sprite records
(archive 2 groups 36 and 34) and the locs the tile data names. content.py packs these; tests
import this module for their expected values (the functions below follow the client's rules).

Every file is written here with struct and zlib, never through client code.
"""
import struct
import zlib

import world  # noqa: E402

FIRST, LAST = world.FIRST_TILE, world.END_TILE - 1  # tiles 3136 .. 3327


def name_hash(name_bytes):
    """h = h * 31 + b over the bytes, each a signed byte, 32-bit wrap-around; signed result."""
    h = 0
    for b in name_bytes:
        h = (h * 31 + (b - 256 if b >= 128 else b)) & 0xFFFFFFFF
    return h - (1 << 32) if h >= 1 << 31 else h


def area_hash(a):
    """The name hash of an area's internal name as the client keeps it (UTF-8)."""
    return name_hash(a["internal"].decode("cp1252").encode("utf-8"))


def pack_position(level, x, z):
    return (level << 28) | (x << 14) | z


# Areas in file order. A rectangle: (level, source x1, z1, x2, z2, destination x1, z1, x2, z2).
# Names are code page 1252 bytes; "utf8" is what the client makes of the display name.
AREAS = [
    # The default map (word 0 of the world-map defaults): the nine squares one to one.
    {"id": 0, "internal": b"thornvale", "display": b"Thornvale", "centre": pack_position(0, 3200, 3200),
     "colour": 0x203040, "shown": 1, "zoom": 50, "rects": [(0, FIRST, FIRST, LAST, LAST, FIRST, FIRST, LAST, LAST)],
     "squares": [(0, 1, sx, sz, 2, sx, sz) for sx, sz in world.SQUARES],
     "zones": [(3, 4, 3200, 3200, 1, 2, 5, 50, 50, 3, 4)], "trailing": (7, 9)},
    # Two rectangles on two levels side by side on the map plane; colour 0xFFFFFFFF keeps black.
    {"id": 1, "internal": b"stonebridge", "display": b"Stonebridge Keep", "centre": pack_position(1, 3210, 3240),
     "colour": 0xFFFFFFFF, "shown": 1, "zoom": 100,
     "rects": [(0, 3200, 3200, 3263, 3231, 100, 40, 163, 71), (1, 3200, 3232, 3231, 3263, 164, 40, 195, 71)],
     "squares": [], "zones": [(0, 0, 0, 0, 0, 0, 0, 50, 50, 1, 1), (0, 0, 0, 0, 0, 0, 0, 50, 50, 6, 2)],
     "trailing": (1, 1)},
    # Not shown (flag 2): found by id only. No centre.
    {"id": 2, "internal": b"undercroft", "display": b"Undercroft", "centre": 0xFFFFFFFF, "colour": 0x12FF8000,
     "shown": 2, "zoom": 250, "rects": [(0, 3140, 3140, 3150, 3150, 0, 0, 10, 10)], "squares": [], "zones": [],
     "trailing": (0, 255)},
    # No rectangles; an internal name with bytes of 128 and above (e-acute, the euro sign).
    {"id": 5, "internal": b"caf\xe9\x80", "display": b"Caf\xe9 \x80", "centre": pack_position(0, 0, 0),
     "colour": 0x000000, "shown": 1, "zoom": 10, "rects": [], "squares": [], "zones": [], "trailing": (1, 1)},
    # A detail file without its composition file: the client keeps an empty slot for it.
    {"id": 6, "internal": b"unpaired", "display": b"Unpaired", "centre": pack_position(0, 3200, 3200),
     "colour": 0x101010, "shown": 1, "zoom": 50, "rects": [(0, FIRST, FIRST, LAST, LAST, 0, 0, 191, 191)],
     "squares": [], "zones": [], "trailing": (1, 1), "unpaired": True},
]
DEFAULT_MAP = 0
# The world-map defaults' fog colour (word 1) and fog edge colour (word 2), stored as 0xAARRGGBB.
FOG_ARGB, FOG_EDGE_ARGB = 0x40302820, 0xFFE0C090


def argb_to_rgba(c):
    return ((c << 8) | (c >> 24)) & 0xFFFFFFFF
PAIRED = [a for a in AREAS if not a.get("unpaired")]


def detail_file(a):
    out = a["internal"] + b"\0" + a["display"] + b"\0"
    out += struct.pack(">IIBBBB", a["centre"], a["colour"], a["shown"], a["zoom"], 0, len(a["rects"]))
    for r in a["rects"]:
        out += struct.pack(">B8H", *r)
    return out


def composition_file(a):
    out = struct.pack(">H", len(a["squares"]))
    for m in a["squares"]:
        out += struct.pack(">BBHHBHH", *m)
    out += struct.pack(">H", len(a["zones"]))
    for m in a["zones"]:
        out += struct.pack(">BBHHBBBHHBB", *m)
    return out + struct.pack(">BB", *a["trailing"])


# What the client reads from an area.
def _grow(box, v, e):
    mn, ext = box
    if v < mn:
        ext += mn - v
        mn = v
    if mn + ext < e:
        ext = e - mn
    return [mn, ext]


def _div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def area_values(a):
    rects = [{"level": r[0], "sx": r[1], "sz": r[2], "sw": r[3] - r[1], "sh": r[4] - r[2],
              "dx": r[5], "dz": r[6], "dw": r[7] - r[5], "dh": r[8] - r[6]} for r in a["rects"]]
    sx, sz, dx, dz = [12800, -12800], [12800, -12800], [12800, -12800], [12800, -12800]
    for r in rects:
        sx = _grow(sx, r["sx"], r["sx"] + r["sw"])
        sz = _grow(sz, r["sz"], r["sz"] + r["sh"])
        dx = _grow(dx, r["dx"], r["dx"] + r["dw"])
        dz = _grow(dz, r["dz"], r["dz"] + r["dh"])
    zx, zz = [1600, -1600], [1600, -1600]
    for m in a["squares"]:
        zx = _grow(zx, m[5] * 8, m[5] * 8 + 7)
        zz = _grow(zz, m[6] * 8, m[6] * 8 + 7)
    for m in a["zones"]:
        zx = _grow(zx, m[7] * 8 + m[9], m[7] * 8 + m[9])
        zz = _grow(zz, m[8] * 8 + m[10], m[8] * 8 + m[10])
    c = a["centre"]
    centre = (-1, 0, 0) if c == 0xFFFFFFFF else ((c >> 28) & 3, (c >> 14) & 0x3FFF, c & 0x3FFF)
    return {
        "id": a["id"], "internal": a["internal"].decode("cp1252"), "display": a["display"].decode("cp1252"),
        "centre": centre, "colour": 0x000000FF if a["colour"] == 0xFFFFFFFF else ((a["colour"] << 8) | 0xFF) & 0xFFFFFFFF,
        "shown": 1 if a["shown"] == 1 else 0, "zoom": a["zoom"], "rects": rects,
        "source": (sx[0], sz[0], sx[1], sz[1]), "dest": (dx[0], dz[0], dx[1], dz[1]),
        "zone": (zx[0], zz[0], zx[1], zz[1]), "tile": (zx[0] * 8, zz[0] * 8, zx[1] * 8 + 7, zz[1] * 8 + 7),
        "sourceCentre": (_div(sx[1] + 2 * sx[0], 2), _div(sz[1] + 2 * sz[0], 2)),
        "trailing": a["trailing"], "squares": len(a["squares"]), "zones": len(a["zones"]),
    }


def world_to_map(av, level, x, z):
    for r in av["rects"]:
        if level >= r["level"] and r["sx"] <= x <= r["sx"] + r["sw"] and r["sz"] <= z <= r["sz"] + r["sh"]:
            return (x - r["sx"] + r["dx"], z - r["sz"] + r["dz"])
    return None


def map_to_world(av, mx, mz):
    for r in av["rects"]:
        if r["dx"] <= mx <= r["dx"] + r["dw"] and r["dz"] <= mz <= r["dz"] + r["dh"]:
            return (r["level"], mx - r["dx"] + r["sx"], mz - r["dz"] + r["sz"])
    return None


def _holds(r, x, z):
    return r["sx"] <= x <= r["sx"] + r["sw"] and r["sz"] <= z <= r["sz"] + r["sh"]


def find_area_at(x, z):
    """(area id, rectangle index) of the first shown area holding (x, z), or None."""
    for av in map(area_values, PAIRED):
        if not av["shown"]:
            continue
        for i, r in enumerate(av["rects"]):
            if _holds(r, x, z):
                return (av["id"], i)
    return None


def find_areas_at(x, z):
    return [av["id"] for av in map(area_values, PAIRED) if av["shown"] and any(_holds(r, x, z) for r in av["rects"])]


# Points the lookup tests take: (level, x, z).
LOOKUP_POINTS = [(0, 3200, 3200), (0, 3136, 3136), (0, 3327, 3327), (0, 3328, 3200), (0, 3135, 3200),
                 (1, 3210, 3240), (0, 3210, 3240), (0, 3263, 3231), (0, 3264, 3231), (2, 3231, 3263),
                 (0, 3145, 3145), (3, 3100, 3100)]
MAP_POINTS = [(3200, 3200), (3327, 3327), (100, 40), (163, 71), (164, 40), (195, 71), (196, 71), (5, 5), (11, 0)]


# Map elements (archive 2 group 36) and map sprites (group 34). Element 3 is not shown on the
# world map (opcode 7 with bit 0 clear). Category 5 is the wells', 6 the keeps'.
def signed32(v):
    return v - (1 << 32) if v >= 1 << 31 else v


# The drawing's colours, 0xAARRGGBB as stored (the label box and border, the shape's fill and
# edges) and 0xRRGGBB (text).
WELL_TEXT, WELL_HOVER_TEXT = 0xFFE080, 0x40FFFF
WELL_LABEL_BACKGROUND, WELL_LABEL_BORDER = 0xFF183050, 0xFFF0F0F0
SHAPE_FILL, SHAPE_EDGES = 0xFF6A2A8A, [0xFF00FF00, 0xFFFFFF00]
# The square of element 2 in tiles round its point, with one edge index (5) outside the table.
SHAPE_POINTS, SHAPE_EDGE_INDICES = [(-2, -2), (3, -2), (3, 3), (-2, 3)], [0, 1, 5, 0]
MAP_ELEMENTS = [
    # Centred both ways (the decoder's default); a label box with a border; a hover colour.
    [[1, 30], [3, "Well"], [4, WELL_TEXT], [5, WELL_HOVER_TEXT], [6, 0], [19, 5],
     [22, signed32(WELL_LABEL_BACKGROUND)], [21, signed32(WELL_LABEL_BORDER)]],
    # Left of the point and below it.
    [[1, 31], [3, "Keep"], [6, 1], [19, 6], [29, 2], [30, 0]],
    # A filled, outlined shape and a secondary sprite shown while flashing.
    [[1, 32], [15, [SHAPE_POINTS, signed32(SHAPE_FILL), [signed32(c) for c in SHAPE_EDGES], SHAPE_EDGE_INDICES]],
     [19, 5], [25, 33]],
    [[1, 33], [3, "Hidden"], [7, 0]],
    # No sprite; left out of the element walk (op 16); an int parameter (0) and a text one (1).
    [[3, "Mill"], [6, 2], [16], [19, 7], [249, [[0, 42], [1, "Millrace"]]]],
]
# The second is sized to its loc (op 3).
MAP_SPRITES = [[[1, 30]], [[1, 31], [2, 0x80FF40], [3]]]

# Locs of the tile data (archive 16 group 0, ids 5 to 9): walls (interactive 1 draws red), a map
# sprite that turns with the loc (offset 2), one that does not, and a loc carrying element 2.
LOC_WALL, LOC_DOOR, LOC_SIGN, LOC_STATUE, LOC_WELL = range(5, 10)
MAP_LOCS = {
    LOC_WALL: [[2, "Stone wall"]],
    LOC_DOOR: [[2, "Gate"], [19, 1]],
    LOC_SIGN: [[2, "Signpost"], [102, 0], [97], [101, 2], [105]],
    LOC_STATUE: [[2, "Statue"], [102, 1], [101, 2], [14, 2]],
    LOC_WELL: [[2, "Old well"], [107, 2]],
}
INTERACTIVE = {LOC_DOOR}
SPRITE_ROTATES = {LOC_SIGN: 2}
SPRITE_OFFSET = {LOC_SIGN: 2, LOC_STATUE: 2}
SPRITE_OF = {LOC_SIGN: 0, LOC_STATUE: 1}
SPRITE_FLAG = {LOC_SIGN: 1}
ELEMENT_OF = {LOC_WELL: 2}


def shape_byte(shape, rotation):
    return (rotation << 6) | shape


# Element group of the default map: (packed position, element id, flag byte). The third lies
# outside every rectangle, the fourth has no position; flag 1 places only with restricted areas.
ELEMENT_PLACEMENTS = [(pack_position(0, 3200, 3210), 0, 0), (pack_position(1, 3250, 3180), 1, 1),
                      (pack_position(0, 3100, 3100), 0, 0), (0xFFFFFFFF, 2, 2), (pack_position(2, 3300, 3140), 1, 0),
                      (pack_position(0, 3180, 3230), 4, 0)]


def element_group_file(placements):
    return struct.pack(">H", len(placements)) + b"".join(struct.pack(">IHB", *p) for p in placements)


def _smart(v):
    return struct.pack(">B", v) if v < 128 else struct.pack(">H", v | 0x8000)


def _loc(loc_id, shape):
    head = struct.pack(">H", 0x7FFF) if loc_id < 0 else (
        struct.pack(">H", loc_id) if loc_id < 0x8000 else struct.pack(">I", loc_id | 0x80000000))
    return head + struct.pack(">b", shape - 256 if shape >= 128 else shape)


# Tiles with locs: plane tile (x, z) -> [(loc id, shape byte)], one level.
TILE_LOCS = {
    (3205, 3205): [(LOC_WALL, shape_byte(0, 1)), (LOC_DOOR, shape_byte(2, 2))],
    (3201, 3202): [(LOC_WALL, shape_byte(9, 1)), (LOC_DOOR, shape_byte(9, 0)), (LOC_WALL, shape_byte(3, 0))],
    (3203, 3206): [(LOC_SIGN, shape_byte(10, 3)), (LOC_STATUE, shape_byte(10, 3))],
    (3207, 3200): [(LOC_WELL, shape_byte(10, 0)), (-1, 0)],
    # A loc past the map: still an element, no lines.
    (3140, 3141): [(LOC_WELL, shape_byte(22, 0))],
}
# Tiles that carry smarts but no locs: first byte -> bytes after it.
SKIP_TILES = {0xF8: b"", 0xFE: _smart(3) + _smart(300), 0x02: _smart(4), 0x07: _smart(1) * 4,
              0x09: _smart(1) + _smart(2) + b"\x05"}


def _tile(x, z, extra=b""):
    locs = TILE_LOCS.get((x, z))
    if locs is None:
        return extra or b"\x00"
    # Bit 0 (levels), bit 4 (locs), one level.
    return b"\x11" + _smart(9) + struct.pack(">B", len(locs)) + b"".join(_loc(i, s) for i, s in locs)


# Zones of the tile data: (square x, square z, zone x, zone z, revealed byte). One zone lies
# outside the map.
# Zones (8, 8) and (9, 9) of the map revealed diagonally: zone (9, 8) between them has its top
# left fog corner cut.
ZONE_RECORDS = [(50, 50, 0, 0, 1), (50, 50, 1, 0, 0), (50, 50, 0, 2, 3), (50, 50, 1, 1, 1), (60, 60, 0, 0, 1)]
# Whole squares: (square x, square z, 8 flag bytes).
SQUARE_RECORDS = [(49, 49, [0, 0, 0x81, 0, 0, 0, 0, 0])]
SKIP_AT = {(3140, 3136): 0xF8, (3140, 3137): 0xFE, (3140, 3138): 0x02, (3140, 3139): 0x07, (3141, 3136): 0x09}


def tile_data_file():
    out = struct.pack(">B", 2) + _smart(5) + _smart(200) + struct.pack(">B", 1) + _smart(7)
    for sx, sz, zx, zz, revealed in ZONE_RECORDS:
        out += struct.pack(">6B", 1, sx, sz, zx, zz, revealed)
        for x in range(8):
            for z in range(8):
                out += _tile(sx * 64 + zx * 8 + x, sz * 64 + zz * 8 + z)
    for sx, sz, flags in SQUARE_RECORDS:
        out += struct.pack(">3B", 0, sx, sz) + bytes(flags)
        for x in range(64):
            for z in range(64):
                tx, tz = sx * 64 + x, sz * 64 + z
                skip = SKIP_AT.get((tx, tz))
                out += _tile(tx, tz, bytes([skip]) + SKIP_TILES[skip] if skip is not None else b"")
    return out


# PNG files, written with zlib and struct.
def png(width, height, pixel):
    """pixel(x, row) -> (r, g, b, a); row 0 is the top row of the file."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# The ground blocks' colours as RGB, by block colour index (red, green, blue, magenta).
BLOCK_RGB = [(200, 48, 40), (40, 184, 64), (48, 72, 208), (192, 56, 200)]
MAP_EXTENT = 192  # the default map's extent in tiles


def detail_pixel(x, z):
    """The detail image's pixel of map-local tile (x, z) (pixel row n = map row z)."""
    tx, tz = FIRST + x, FIRST + z
    return BLOCK_RGB[((tx >> 3) + 2 * (tz >> 3)) % 4] + (255,)


# Shaped tiles: (map-local x, z, colour A 0xAARRGGBB, colour B, blend, shape byte). Shape 0 and
# shape 9 have no mask; the last lies past the square grid.
SHAPED_TILES = [(2, 1, 0xFF112233, 0x80445566, 0, shape_byte(1, 0)), (70, 65, 0xFFAA0000, 0xFF00AA00, 1, shape_byte(6, 2)),
                (130, 5, 0x80102030, 0xFFF0E0D0, 1, shape_byte(8, 3)), (10, 10, 0xFF000000, 0xFFFFFFFF, 0, 0),
                (11, 10, 0xFF000000, 0xFFFFFFFF, 0, shape_byte(9, 0)), (5, 191, 0xFF123456, 0xFF654321, 0, shape_byte(2, 1))]
SHAPED_PAST_GRID = 192 * 192 + 3


def detail_file_bytes():
    image = png(MAP_EXTENT, MAP_EXTENT, lambda x, row: detail_pixel(x, row))
    out = struct.pack(">I", len(image)) + image
    for x, z, a, b, blend, shape in SHAPED_TILES:
        out += struct.pack(">IIIBB", z * MAP_EXTENT + x, a, b, blend, shape)
    return out + struct.pack(">IIIBB", SHAPED_PAST_GRID, 0xFF000000, 0xFF000000, 0, shape_byte(1, 0)) + b"\x01\x02"


OVERVIEW_SIZE = {0: (48, 48), 1: (24, 16)}


def overview_pixel(area, x, row):
    return ((x * 5) & 255, (row * 7) & 255, 40 * area + 60, 255)


def overview_file(area):
    w, h = OVERVIEW_SIZE[area]
    return png(w, h, lambda x, row: overview_pixel(area, x, row))
