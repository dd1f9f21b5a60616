"""The standard content set of Thornvale: what every archive the running client reads holds.

ARCHIVES lists archives; each archive lists its groups, each group its files. A file is
    {"id": N, "record": KIND, "value": VALUE}   a record of records.KINDS, packed by tools/recordpack
    {"id": N, "font": PATH}                     a font file copied as it is
    {"id": N, "sprite": S} / {"texture": T}     written by the packer's picture writers (its manifest forms)
    {"id": N, "model": M}                       a model file written by the packer (models.py)
(the id defaults to the previous file's id + 1, the first to 0); a group of the image-list
archive 54 gives "images" (each its "levels") instead of files. A group may name its
"compression" (none, bzip2, gzip, lzma). "keepFiller" lists the packer's filler groups an archive
keeps beside its own (groups that no client code reads). Archives not listed here hold the
packer's filler. Tests import this module for their expected values.
"""

import os
import sys

import atlas_sources  # noqa: E402
import interfaces  # noqa: E402
import materials  # noqa: E402
import models  # noqa: E402
import sounds  # noqa: E402

_TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
for _folder in (os.path.join(_TOOLS, "contentpack", "world"), os.path.join(_TOOLS, "recordpack"),
                os.path.join(_TOOLS, "gameserver")):
    if _folder not in sys.path:
        sys.path.insert(0, _folder)
import component_records  # noqa: E402
from gamesrv import chat  # noqa: E402
import recordpack  # noqa: E402
import world  # noqa: E402
import worldmap  # noqa: E402

DEJAVU = "/usr/share/fonts/truetype/dejavu/"

# Font faces by font id: (font-file group of archive 59, pixel size).
FONT_FILES = {0: DEJAVU + "DejaVuSans.ttf", 1: DEJAVU + "DejaVuSans-Bold.ttf", 2: DEJAVU + "DejaVuSansMono.ttf"}
# Font 31: the debug overlays' font, which the object defaults' sprite slot 1 names (sprite 31).
FONTS = {0: (0, 12), 1: (1, 12), 2: (2, 12), 3: (0, 16), 31: (2, 12), 100: (0, 13)}
# ---- the world texts' font ----
# Font 32: the world texts' font, which the object defaults' sprite slot 2 names (sprite 32);
# DejaVu Sans 13. The records stay in id order.
FONTS[32] = (0, 13)
# ---- end of the world texts' font ----
# Font 30: the first default font, which the object defaults' sprite slot 0 names (sprite 30);
# item icons draw their counts in it. DejaVu Sans 11.
FONTS[30] = (0, 11)
FONTS = dict(sorted(FONTS.items()))


def bitmap_glyph(byte, width, height, top, x, y, left=None, right=None):
    g = {"byte": byte, "width": width, "height": height, "top": top, "x": x, "y": y}
    if left is not None:
        g["left"], g["right"] = left, right
    return g


# Bitmap fonts (types 0 and 1) by font id: their records in the packer's "bitmapFont" form. Their
# glyph textures are the sprites of the same numbers (type 0: the font id; type 1: "texture").
BITMAP_FONTS = {
    # Kerning profiles: the line height is the space's top + height.
    101: {"type": 1, "texture": 101, "profiles": True, "atlas": [64, 32], "reserved": [3, 4], "ascent": 8,
          "descent": 2, "divisor": 1, "glyphs": [
              bitmap_glyph(32, 4, 10, 0, 0, 0, [0] * 10, [0] * 10),
              bitmap_glyph(65, 8, 10, 0, 2, 2, [3, 3, 2, 2, 1, 1, 0, 0, 0, 0], [3, 3, 2, 2, 1, 1, 0, 0, 0, 0]),
              bitmap_glyph(86, 8, 10, 0, 12, 2, [0, 0, 0, 0, 1, 1, 2, 2, 3, 3], [0, 0, 0, 0, 1, 1, 2, 2, 3, 3]),
              bitmap_glyph(105, 2, 7, 3, 22, 2, [0] * 7, [0] * 7),
              bitmap_glyph(46, 2, 2, 8, 26, 2, [0, 0], [1, 0]),
              bitmap_glyph(45, 5, 1, 5, 30, 2, [1], [1]),
              bitmap_glyph(77, 9, 10, 0, 38, 2, [0] * 10, [0] * 10),
              bitmap_glyph(94, 4, 3, -2, 50, 2, [1, 0, 0], [1, 0, 0]),
          ]},
    # No profiles, divisor 2: widths, heights, tops, ascent, descent and line height halved.
    102: {"type": 0, "profiles": False, "atlas": [48, 24], "lineHeight": 21, "reserved": [7, 9], "ascent": 15,
          "descent": 5, "divisor": 2, "glyphs": [
              bitmap_glyph(32, 5, 0, 0, 0, 0),
              bitmap_glyph(65, 9, 13, -11, 2, 2),
              bitmap_glyph(66, 8, 14, -12, 13, 2),
              bitmap_glyph(77, 11, 13, -11, 23, 2),
              bitmap_glyph(103, 7, 15, -7, 36, 2),
          ]},
}


def record(kind, value, id=None):
    f = {"record": kind, "value": value}
    if id is not None:
        f["id"] = id
    return f


def group(id, *files, compression=None):
    g = {"id": id, "files": list(files)}
    if compression:
        g["compression"] = compression
    return g


# The face colours of the standard box (model 100), which the body kits and the worn object
# show: group 1 of the first colour slots of the two appearance tables (the defaults' ops 7
# and 23) takes them as its colour source, so that an appearance recolours those faces.
BOX_FACE_COLOURS = world.PLAYER_FACE_COLOURS
APPEARANCE_SOURCES = {3: [BOX_FACE_COLOURS[i] for i in (3, 4, 0, 1)], 11: [BOX_FACE_COLOURS[i] for i in (5, 2)]}


def palette_table(base):
    """Ten slots of four colour lists (16-bit hue, saturation, lightness colours), each with the
    colour source it replaces."""
    sources = APPEARANCE_SOURCES.get(base, [])
    slots = []
    for s in range(10):
        slot = []
        for g in range(4):
            count = 2 + (s + g) % 4
            source = sources[s] if g == 1 and s < len(sources) else base + s * 4 + g
            # Palette colours start above every source number, so that no choice is a source.
            slot.append([source, [(base * 7 + s * 1031 + g * 257 + (i + 1) * 64) & 0xFFFF for i in range(count)]])
        slots.append(slot)
    return slots


def sprite(value, id=None):
    """A sprite record written by the packer's sprite writer (its manifest form)."""
    f = {"sprite": value}
    if id is not None:
        f["id"] = id
    return f


# Sprites (archive 8): group n holds sprite n as file 0, from group 30 on (the packer's filler
# below stays for the content-delivery tests). Palette layouts place frames of their own size in
# a canvas; direct-colour layouts have frames of the record's size.
SPRITE_FILLER = [0, 1, 2, 3, 5, 6, 9, 10, 12, 20]
SPRITES = [
    group(30, sprite({"layout": "palette", "canvas": [5, 4], "palette": ["c03020", "20a040", "000000"],
                     "frames": [{"left": 1, "top": 1, "width": 3, "height": 2, "indices": "01 02 03 03 02 00"}]})),
    # Three frames, the second 0 x 0: the text markup's images.
    group(31, sprite({"layout": "palette", "canvas": [4, 4], "palette": ["ffd040", "4060ff"],
                     "frames": [{"width": 2, "height": 2, "indices": "01 02 02 01"},
                                {"width": 0, "height": 0, "indices": ""},
                                {"left": 1, "width": 3, "height": 1, "columns": True, "indices": "02 01 02",
                                 "alpha": "ff 80 ff"}]})),
    group(32, sprite({"layout": "direct", "width": 3, "height": 2, "alpha": True,
                     "frames": [{"rgb": "102030 405060 708090 a0b0c0 d0e0f0 ffffff", "alpha": "ff 00 80 ff 40 ff"}]})),
    group(33, sprite({"layout": "direct", "width": 2, "height": 2,
                     "frames": [{"rgb": "ff0000 00ff00 0000ff ffffff"}, {"rgb": "000000 808080 404040 c0c0c0"},
                                {"rgb": "112233 445566 778899 aabbcc"}]})),
]
# The glyph textures of the bitmap fonts 101 and 102: one white frame of the atlas size, its
# alpha a checker of the glyph cells' rows.
for _font in (101, 102):
    _w, _h = BITMAP_FONTS[_font]["atlas"]
    SPRITES.append(group(_font, sprite({"layout": "palette", "canvas": [_w, _h], "palette": ["ffffff"],
                                        "frames": [{"width": _w, "height": _h, "indices": "01" * (_w * _h),
                                                    "alpha": "".join("ff" if (x // 4 + y // 4) % 2 == 0 else "00"
                                                                     for y in range(_h) for x in range(_w))}]})))

def texture(value, id=None):
    """A texture file written by the packer's DDS or KTX writer from one- and two-colour blocks
    (its manifest form)."""
    f = {"texture": value}
    if id is not None:
        f["id"] = id
    return f


def image_group(id, *images):
    """A group of the uncompressed-texture archive: an image list, each image its levels."""
    return {"id": id, "images": [{"levels": list(levels)} for levels in images]}


# Compressed textures: DDS in archive 52, KTX 1.1 in archive 55; uncompressed image lists in
# archive 54. These use groups 20 to 99 (the filler keeps the groups below; the textures the
# materials name by their own ids, atlas sources and cubes, take 100 and up).
TEXTURE_FILLER = [0, 1, 2, 3, 5, 6, 9, 10, 12]
IMAGE_LIST_FILLER = [0, 1, 2, 3, 4, 6]
DDS_TEXTURES = [
    group(20, texture({"container": "dds", "format": "dxt1", "width": 128, "height": 64,
                       "colours": ["c03020ff", "20a040ff", "3050d0ff", "f0f0f0ff"]})),
    group(21, texture({"container": "dds", "format": "dxt5", "width": 16, "height": 8, "levels": 3,
                       "colours": ["ff000080", "00ff00ff", "0000ff00", "ffff0040", "808080ff", "102030c0"]})),
]
KTX_TEXTURES = [
    group(20, texture({"container": "ktx", "format": "etc2", "width": 16, "height": 16, "levels": 2,
                       "colours": ["ff000080", "00ff00ff", "3060a0ff", "f0c030ff"]})),
    # A cube: six images of one level.
    group(21, texture({"container": "ktx", "format": "etc2", "width": 8, "height": 8, "images": 6,
                       "colours": ["c02020ff", "20c020ff", "2020c0ff", "c0c020ff", "20c0c0ff", "c020c0ff"]})),
]
RAW_TEXTURES = [
    image_group(20, [{"width": 8, "height": 8, "seed": 41}, {"width": 4, "height": 4, "seed": 42}]),
    # A cube: six faces of 8 x 8.
    image_group(21, *[[{"width": 8, "height": 8, "seed": 50 + face}] for face in range(6)]),
    # A 3-D strip: 16 slices of 16 x 16 side by side.
    image_group(22, [{"width": 256, "height": 16, "seed": 60}]),
]

# The textures the materials name besides their atlases' sources, in each texture archive (the
# device decides which one the client reads): the viewport-map texture, a 2-D texture in the
# block format the viewport-map cache asks for (DXT5, ETC2) or uncompressed; and the cube of
# each standalone material (the environment maps' DXT1, ETC2 or uncompressed).
STANDALONE_TEXTURES = [m["texture0"] for _, m in materials.MATERIALS if m["version"] == 0 and m["F1"] & 0x10]
DDS_TEXTURES.append(group(materials.VIEWPORT_MAP_TEXTURE, texture(
    {"container": "dds", "format": "dxt5", "width": 16, "height": 16, "levels": 3,
     "colours": ["40c0a0ff", "40c0a0ff", "a040c0ff", "a040c0ff"]})))
KTX_TEXTURES.append(group(materials.VIEWPORT_MAP_TEXTURE, texture(
    {"container": "ktx", "format": "etc2", "width": 16, "height": 16, "levels": 3,
     "colours": ["40c0a0ff", "40c0a0ff", "a040c0ff", "a040c0ff"]})))
RAW_TEXTURES.append(image_group(materials.VIEWPORT_MAP_TEXTURE, [{"width": 16, "height": 16, "seed": 30}]))
for _t in STANDALONE_TEXTURES:
    DDS_TEXTURES.append(group(_t, texture({"container": "dds", "format": "dxt1", "width": 8, "height": 8,
                                           "images": 6, "colours": ["20a0c0ff", "c0a020ff"]})))
    KTX_TEXTURES.append(group(_t, texture({"container": "ktx", "format": "etc2", "width": 8, "height": 8,
                                           "images": 6, "colours": ["20a0c0ff", "c0a020ff"]})))
    RAW_TEXTURES.append(image_group(_t, *[[{"width": 8, "height": 8, "seed": _t * 10 + face}] for face in range(6)]))

# The object defaults' slots that no sprite-set slot or record part claims, and what the standard
# set puts there: (what it is, where in group 3, value).
UNASSIGNED_DEFAULT_SLOTS = [
    ("option menu trailing icon", "opcode 22 id 9", 33),
    ("option menu font", "opcode 24", 0),  # DejaVu Sans 12 (FONTS[0])
]
TRAILING_ICON_SPRITE = UNASSIGNED_DEFAULT_SLOTS[0][2]
MENU_FONT = UNASSIGNED_DEFAULT_SLOTS[1][2]

# The thirteen sprite ids of the object defaults' opcode 22, in reading order (id 9 is the
# option menu's trailing icon, above).
SPRITE_SLOT_IDS = [30, 31, 32, 33, 30, 32, 32, 33, 31, TRAILING_ICON_SPRITE, 30, 33, 32]

# ---- the minimap overlay's sprite sets ----
# The sprite-set cache's slots 3 to 6 (opcode 22 ids 10, 5, 7 and 11) hold the minimap overlay's
# sets: (what it is, opcode 22 id, sprite). Each frame is one flat colour, so that a capture tells
# the frames apart.
MINIMAP_SPRITE_SLOTS = [
    ("minimap map dots", 10, 150),
    ("minimap destination flag", 5, 151),
    ("minimap target-marker icons", 7, 152),
    ("minimap target-marker arrows", 11, 153),
]
# Frame colours: map dots 0 to 8 (items, NPCs, players by relation), the flag's two kinds, the
# markers' two styles, the arrows' two styles.
MINIMAP_DOT_RGB = ["ffff00", "ff8000", "ffffff", "00ffff", "00ff00", "ff00ff", "0080ff", "8000ff", "ff0080"]
MINIMAP_FLAG_RGB = ["ff2020", "20ff20"]
MINIMAP_MARKER_RGB = ["ffc000", "40c0ff"]
MINIMAP_ARROW_RGB = ["e0e000", "00e0e0"]
MINIMAP_SPRITE_SIZES = {150: (4, 4), 151: (6, 8), 152: (6, 6), 153: (8, 12)}


def _minimap_sprite(sprite_id, colours):
    w, h = MINIMAP_SPRITE_SIZES[sprite_id]
    return group(sprite_id, sprite({"layout": "direct", "width": w, "height": h,
                                    "frames": [{"rgb": " ".join([c] * (w * h))} for c in colours]}))


SPRITES += [_minimap_sprite(150, MINIMAP_DOT_RGB), _minimap_sprite(151, MINIMAP_FLAG_RGB),
            _minimap_sprite(152, MINIMAP_MARKER_RGB), _minimap_sprite(153, MINIMAP_ARROW_RGB)]
for _name, _opcode_id, _sprite in MINIMAP_SPRITE_SLOTS:
    SPRITE_SLOT_IDS[_opcode_id] = _sprite
# ---- end of the minimap overlay's sprite sets ----

# ---- The option menu's click cross and framed-style sprites ----
# The click cross (sprite 60, the defaults' opcode 22 id 6, the sprite-set cache's slot 11):
# eight 9 x 9 frames, each a plus of width 3 through the centre on a transparent field; the
# first four frames (a chosen option's cross) are yellow ffff00, the last four (a walk's cross)
# red ff0000.
CROSS_SPRITE = 60
CROSS_SIZE = 9
CROSS_COLOURS = ["ffff00"] * 4 + ["ff0000"] * 4


def _cross_frame(rgb):
    inside = [abs(x - CROSS_SIZE // 2) <= 1 or abs(y - CROSS_SIZE // 2) <= 1
              for y in range(CROSS_SIZE) for x in range(CROSS_SIZE)]
    return {"rgb": " ".join(rgb if i else "000000" for i in inside),
            "alpha": " ".join("ff" if i else "00" for i in inside)}


# The framed style's five frame sprites, each one opaque frame of one colour: title cap 61 (4 x 12,
# 803020), title middle 62 (4 x 12, 405060), side 63 (2 x 4, 20a040), bottom middle 64 (4 x 2,
# 3050d0) and bottom corner 65 (4 x 4, c0c0c0).
FRAME_SPRITES = {61: (4, 12, "803020"), 62: (4, 12, "405060"), 63: (2, 4, "20a040"), 64: (4, 2, "3050d0"),
                 65: (4, 4, "c0c0c0")}
SPRITES += [group(CROSS_SPRITE, sprite({"layout": "direct", "width": CROSS_SIZE, "height": CROSS_SIZE, "alpha": True,
                                        "frames": [_cross_frame(c) for c in CROSS_COLOURS]}))]
SPRITES += [group(s, sprite({"layout": "direct", "width": w, "height": h, "frames": [{"rgb": " ".join([rgb] * (w * h))}]}))
            for s, (w, h, rgb) in sorted(FRAME_SPRITES.items())]
SPRITES.sort(key=lambda g: g["id"])
SPRITE_SLOT_IDS[6] = CROSS_SPRITE
# ---- end of the option menu's sprites ----

# The option menu's click conditions (group 7, opcodes 1 to 4): a mouse event is a subject of
# kind = its button (0 left, 2 right) and level = its click count. Select (1) and choose (4)
# are left presses, open (3) a right press; select-second (2) an entry pair of pending keys.
CONDITION_LEFT_PRESS = [0, 0, 0, []]
CONDITION_RIGHT_PRESS = [0, 2, 0, []]

# The twelve body slots' kinds (1: never sent) and the slots an appearance sends; kit n + 1
# of the body kits is the kit of the sent slot after slot 0.
BODY_SLOT_KINDS = [0, 0, 2, 1, 0, 0, 2, 0, 1, 0, 0, 0]
SENT_BODY_SLOTS = [i for i, kind in enumerate(BODY_SLOT_KINDS) if kind != 1]

DEFAULTS = [
    # The environment id pair: the default environment map and the environment record every
    # square's ground build takes (the standard world's).
    group(1, record("short_pair_defaults", [[1, world.ENVIRONMENT_PAIR[0]], [10, world.ENVIRONMENT_PAIR[1]]])),
    group(3, record("client_defaults", [
        [3, 5], [1, [[0, 0], [0, 20], [0, 40], [-12, 60], [12, 60]]], [14, 4], [13, 6], [15, 7], [2, 31],
        [7, palette_table(3)], [23, palette_table(11)], [9, 3], [11, 4], [16], [17, 0xFFFF00], [18, 0xFFFFFF],
        [19, 0x00FF80], [12, 18, 19], [20, 410, 2], [21, 100],
        [22, *SPRITE_SLOT_IDS[:6], 4, -2, *SPRITE_SLOT_IDS[6:]], [24, MENU_FONT],
        [5, interfaces.LOGIN_INTERFACE]])),  # the login screen's root interface (interfaces.py)
    group(4, record("lobby_music_defaults", [[1, sounds.LOGIN_TRACK]])),  # the login screen's track (archive 40)
    group(6, record("body_slot_defaults", [
        [1, BODY_SLOT_KINDS], [7, [1, 2, 0, 4, 5, 6, 0, 8, 9, 10, 11, 12]],
        # Override 1 takes the worn object's slot (4) and hides slots 7 and 2 (listed out of
        # order); override 2 takes slot 9 and hides slots 10 and 11.
        [3, 4], [4, 9], [5, [7, 2]], [6, [10, 11]]])),
    group(7, record("tagged_value_defaults", [
        [1, CONDITION_LEFT_PRESS], [2, [1, 7, 2]], [3, CONDITION_RIGHT_PRESS], [4, CONDITION_LEFT_PRESS],
        [5, [1, 2]], [6, []],
        # 12 and 13: the name colours of members objects and of the others.
        [7, [8]], [11], [12, 0xE0A040], [13, 0x40C0E0]])),
    group(9, record("level_table_defaults", [
        [2, 2, [[1, [0, 100, 250, 500, 900, 1400, 2000, 2800, 3800, 5000]]]],
        [1, [
            {"index": 0, "maxLevel": 99, "flags": 0, "trailing": 0},
            {"index": 1, "maxLevel": 99, "flags": 0, "trailing": 1},
            {"index": 2, "maxLevel": 120, "flags": 3, "capLevel": 99, "trailing": 0},
            {"index": 3, "maxLevel": 10, "flags": 12, "table": 1, "baseLevel": 0, "trailing": 0},
            {"index": 4, "maxLevel": 99, "flags": 8, "baseLevel": 10, "trailing": 0},
        ]]])),
    # Cells 1, 2 and 6 are colours; ops 100, 108, 116, 124 and 132 set row 0 of the table: the
    # five fonts of the world map; 101 and 109 two more, and the cells no op sets name font 0.
    group(10, record("world_map_defaults", [
        [1, worldmap.DEFAULT_MAP], [2, worldmap.FOG_ARGB], [3, worldmap.FOG_EDGE_ARGB], [4, 2], [5, 3], [6, 7], [7, 0xFFFFFFFF],
        [100, 0], [108, 1], [116, 2], [124, 3], [132, 0], [101, 100], [109, 3]])),
    # The title enums of the two title sets (enumerations 2 and 3).
    group(12, record("id_pair_defaults", [[1, 2, 3]])),
]

# The keys of the style property indexes the tables below use.
PROPERTY_KEYS = {47: 0xCF9066C9, 64: 0x2BFE1F41, 65: 0xC7069048, 66: 0xE208249A, 67: 0x36128F2B,
                 68: 0x5C955DB1, 69: 0x8C95B778, 70: 0xEB2E504F}

# Property tables: parents 0 <- 1 <- 2, 0 <- 5, 3 <- 4, 6 <- 8.
PROPERTY_TABLES = [
    group(0, record("property_table", [-1, [[0, 1, 100], [0, 2, 6], [0, 0x80000000, -1], [0, 40, 1280]]])),
    group(1, record("property_table", [0, [[0, 2, 8], [0, 3, 720]]])),
    group(2, record("property_table", [1, [[0, 4, 255]]])),
    group(3, record("property_table", [-1, [[0, 10, 0x00C08040], [0, 11, 0x00FFFFFF], [0, 12, 2]]])),
    group(4, record("property_table", [3, []])),
    group(5, record("property_table", [0, [[0, 7, -40], [0, 1, 101]]])),
    # List-box styles: the row height (property 47), the list frame sprite (64) and its insets
    # (65 and 66, or 67 to 70 one for each side); 8 inherits from 6; 9's row height has low byte 0.
    group(6, record("property_table", [-1, [[0, PROPERTY_KEYS[47], 18], [0, PROPERTY_KEYS[64], 30],
                                            [0, PROPERTY_KEYS[65], 6], [0, PROPERTY_KEYS[66], 2]]])),
    group(7, record("property_table", [-1, [[0, PROPERTY_KEYS[47], 18], [0, PROPERTY_KEYS[64], 30],
                                            [0, PROPERTY_KEYS[67], 1], [0, PROPERTY_KEYS[68], 2],
                                            [0, PROPERTY_KEYS[69], 3], [0, PROPERTY_KEYS[70], 4]]])),
    group(8, record("property_table", [6, []])),
    group(9, record("property_table", [-1, [[0, PROPERTY_KEYS[47], 0x100]]])),
]

# Variables (archive 2, one group per domain's type ordinal); value type 0 is integers, 36 text.
VAR_ORDINALS = {0: 60, 1: 61, 2: 62, 5: 65, 6: 66, 7: 67, 9: 80}
VARS = {
    0: [[[3, 0], [4, 1], [110, 5]], [[3, 0], [4, 2]], [[3, 0], [7]], [[3, 36], [5, 1]]],
    1: [[[3, 0]], [[3, 0], [110, 6]]],
    2: [[[3, 0], [4, 1]], [[3, 1]], [[3, 0], [4, 2], [5, 2]], [[3, 0], [4, 1]]],
    5: [[[3, 0]]],
    6: [[[3, 0]]],
    7: [[[3, 0]]],
    9: [[[3, 0], [7]]],
}

DEFINITIONS = [
    group(5, record("inventory_type", [[2, 28]]),
          record("inventory_type", [[2, 40], [4, [[0, 1], [1, 5], [2, 12]]]]),
          record("inventory_type", [[2, 8], [4, [[3, 1]]]])),
    group(11, record("param_type", [[1, ord("i")], [2, 0]]),
          record("param_type", [[101, 36], [5, "Thornvale"]]),
          record("param_type", [[1, ord("i")], [2, 10], [4]])),
    group(31, record("light_anim_type", [[1, 1], [2, 1024], [3, 1536], [4, 256]]),
          record("light_anim_type", [[1, 4], [2, 4096], [3, 2048], [4, -512], [5, 12.5], [6, 2.0], [7, 0.25]])),
    group(35, record("quest_type", [
              [1, "The Lantern of Stonebridge"], [3, [[0, 0, 10]]], [6, 1], [9, 1], [12, 0x10004003], [15, 0],
              [249, [[2, 1]]]]),
          record("quest_type", [
              [1, "Thistle and Ember"], [2, "Ember"], [4, [[0, 0, 7]]], [13, [0]], [14, [[0, 5]]], [9, 2],
              [15, 1], [17, 0], [18, [[1, 1, 3, "Ask the miller first"]]]]),
          # No progress lists, no requirements and no points.
          record("quest_type", [[1, "Idle Hands"]]),
          # Complete with variable 0 at its end value while variable 1 is below its own; a
          # capped stat (2) above its level cap.
          record("quest_type", [
              [1, "Two Roads"], [2, "Fork"], [3, [[0, 0, 10], [1, 0, 50]]], [6, 9], [7, 4], [8], [9, 3],
              [13, [0, 1]], [14, [[2, 100], [0, 3]]], [15, 2],
              [18, [[0, 5, 20, "Walk the first road"]]], [19, [[1, 2, 9, "Count the milestones"]]],
              [249, [[0, 44], [1, "fork"]]]]),
          # The Beacon keeper's quest: its linked sprite (30, a 3-pixel frame one pixel in from
          # each side of a 5-pixel canvas) marks the keeper's option rows.
          record("quest_type", [[1, "Beacon Watch"], [17, 30]])),
    *[group(ordinal, *[record("var_type", v) for v in VARS[domain]]) for domain, ordinal in VAR_ORDINALS.items()],
    # Bit-variables over variable 1 of domain 0 and variable 0 of domain 2.
    group(69, record("var_bit_type", [[1, 0, 1], [2, 0, 3]]), record("var_bit_type", [[1, 0, 1], [2, 4, 7]]),
          record("var_bit_type", [[1, 2, 0], [2, 0, 0]])),
]

# Locs (archive 16): id n is file n & 255 of group n >> 8.
LOCS = [
    group(0,
          record("loc_type", [[2, "Oak door"], [14, 1], [15, 1], [19, 1], [30, "Open"], [31, "Knock"],
                              [1, [[0, [0]]]], [62]]),
          record("loc_type", [[2, "Lantern post"], [14, 1], [15, 1], [1, [[10, [1]]]], [29, 8], [78, 3, 4]]),
          record("loc_type", [[2, "Stone well"], [14, 2], [15, 2], [19, 1], [30, "Draw water"],
                              [1, [[10, [2, 3]]]], [40, [[100, 200]]], [65, 128], [66, 160], [67, 128],
                              [249, [[2, 4], [1, "well"]]]]),
          record("loc_type", [[2, "Thistle bush"], [1, [[10, [4]]]], [24, 0], [107, 0]]),
          # The scenery placements' contoured locs: a fence following the ground (mode 3) and,
          # past the long loc id delta, a marker stone on a sloped footing (mode 1).
          record("loc_type", [[2, "Wattle fence"], [1, [[0, [0]]]], [93, 64]])),
    group(128, record("loc_type", [[2, "Marker stone"], [1, [[10, [1]]]], [21]], id=7)),
]

# Objects (archive 19) and NPCs (archive 18): id n is file n & 255 of group n >> 8. Object 3 is
# the note of the lantern (object 0) drawn as the note template (object 2); parameter 0 of an
# NPC names the object it trades in, parameter 1 its greeting.
# Objects 6 to 8 show the box model (100) as their icons: a stone block, its note (drawn over
# the note sheet's own box, object 8) and the sheet; object 9, a crate, shows it too.
OBJ_LANTERN, OBJ_COIN, OBJ_NOTE_TEMPLATE, OBJ_LANTERN_NOTE, OBJ_THISTLE, OBJ_TUNIC = range(6)
OBJ_STONE_BLOCK, OBJ_STONE_BLOCK_NOTE, OBJ_NOTE_SHEET, OBJ_CRATE = range(6, 10)
OBJS = [
    group(0,
          record("obj_type", [[1, 20], [2, "Lantern"], [4, 900], [5, 320], [6, 1600], [12, 40], [35, "Light"],
                              [40, [[0x2A10, 0x0C3C]]], [249, [[1, "A lantern of Stonebridge"]]]]),
          record("obj_type", [[1, 21], [2, "Copper coin"], [4, 1200], [11], [12, 1], [65]]),
          record("obj_type", [[1, 22], [2, "Note"], [4, 1400], [5, 280], [6, 0], [7, 0], [8, 4], [12, 0]]),
          record("obj_type", [[97, OBJ_LANTERN], [98, OBJ_NOTE_TEMPLATE]]),
          record("obj_type", [[1, 23], [2, "Thistle"], [4, 700], [12, 3], [30, "Pick"], [36, "Eat"], [8, -6]]),
          # Worn in body slot 4: the box model (100) as its first body model in both body types.
          record("obj_type", [[1, 20], [2, "Wool tunic"], [12, 12], [13, 4], [23, 100], [25, 100]]),
          record("obj_type", [[1, 100], [2, "Stone block"], [4, 1400], [5, 200], [6, 256], [7, 3], [8, 40],
                              [12, 5]]),
          record("obj_type", [[97, OBJ_STONE_BLOCK], [98, OBJ_NOTE_SHEET]]),
          record("obj_type", [[1, 100], [2, "Note sheet"], [4, 2400], [5, 200], [6, 256], [12, 0]]),
          # The box model (100) seen through all three rotations and both offsets.
          record("obj_type", [[1, 100], [2, "Wooden crate"], [4, 1000], [5, 512], [6, 1024], [95, 40000],
                              [7, -12], [8, 6], [12, 2]]),
          # The attributes the object instructions read: two members objects (one with a second
          # description and a name colour), every option text, the worn slots, the category and
          # count unit, the second stack kind, the five value-array entries, flags 15, 65 and 168.
          record("obj_type", [[2, "Silver ring"], [16], [3, "A plain ring."], [131, "A ring of fine silver."],
                              [43, 0xC0C0C0], [12, 500]]),
          # A members object with an inventory option of its own: a free world shows the list's.
          record("obj_type", [[2, "Iron key"], [16], [3, "Opens the mill gate."], [35, "Turn"]]),
          record("obj_type", [[2, "Fishing net"], [3, "Knotted twine."], [31, "Cast"], [32, "Fold"], [33, "Mend"],
                              [34, "Hang"], [36, "Wear"], [37, "Shake"], [38, "Dry"], [39, "Gift"], [14, 7], [27, 9],
                              [94, 12], [163, 5], [69, 250], [165], [168], [15], [65], [12, 30],
                              *[[op, op - 139] for op in range(150, 155)]]),
          # Only value-array entry 3 (opcode 152), worn slot 3, no category, count unit "none".
          record("obj_type", [[2, "Bucket"], [152, 33], [13, 3], [163, 65535], [11], [12, 6]]),
          record("obj_type", [[2, "Candle stub"], [96, 1], [65]]),
          # Variant pairs C (121, 122), D (139, 140) and B (161, 162) over the note template.
          record("obj_type", [[121, OBJ_LANTERN], [122, OBJ_NOTE_TEMPLATE]]),
          record("obj_type", [[139, OBJ_COIN], [140, OBJ_NOTE_TEMPLATE]]),
          record("obj_type", [[161, 12], [162, OBJ_NOTE_TEMPLATE]]),
          # Links without templates: linked forms A and B are the links.
          record("obj_type", [[2, "Rope"], [97, OBJ_CRATE], [161, OBJ_THISTLE], [65]]),
          record("obj_type", [[2, "apple core"], [65], [94, 3]])),
]
# Parameter sets (archive 22, id n is file n & 127 of group n >> 7): parameters 0 and 1 listed,
# parameter 2 alone, none.
PARAM_SETS = [
    group(0, record("param_set_type", [[249, [[0, 7], [1, "Mill road"]]]]),
          record("param_set_type", [[249, [[2, 99]]]]),
          record("param_set_type", [])),
]
# The Dyer's colour replacements: the box model's face colours (models.py) to others, first those
# of faces 4 and 5, which its vertices show (a vertex takes the colour of the last face naming it).
NPC_DYER_RECOLOURS = [[0xA240, 0x7F40], [0xCA40, 0x1D7F], [0x0240, 0x3C20], [0x2A40, 0x0010]]
NPC_DYER = 4
NPC_BEACON = 5
NPC_BEACON_QUEST = 4
NPC_BEACON_ICON = CROSS_SPRITE  # any loaded sprite: the icon is drawn only among others of its tile
NPCS = [
    group(0,
          record("npc_type", [[1, [30, 31]], [60, [32]], [2, "Miller"], [12, 1], [30, "Talk-to"], [32, "Trade"],
                              [95, 12], [249, [[0, OBJ_COIN], [1, "Well met, traveller."]]]]),
          record("npc_type", [[1, [33]], [2, "Lamplighter"], [12, 1], [30, "Talk-to"], [40, [[0x2A10, 0x1F3C]]],
                              [93], [95, 8], [249, [[0, OBJ_LANTERN]]]]),
          record("npc_type", [[1, [34, 35, 36]], [2, "Stone hound"], [12, 2], [30, "Attack"], [31, "Examine"],
                              [95, 24], [97, 192], [98, 160], [99]]),
          # A player transformed into it shows the box model (100).
          record("npc_type", [[1, [100]], [2, "Scarecrow"], [12, 1]]),
          # The box model (100) as its body and head, four face colours and two materials
          # replaced; the recolour slot map (bits 1, 4 and 7) turns slots 2, 5 and 8 into
          # replacements 0, 1 and 2, the retexture map (bit 1) slot 2 into replacement 0.
          record("npc_type", [[1, [100]], [60, [100]], [2, "Dyer"], [12, 1], [30, "Talk-to"],
                              [40, NPC_DYER_RECOLOURS], [41, [[1, 3], [2, 5]]], [44, 0b10010010], [45, 0b10]]),
          # No model; its overlay icon (sprite NPC_BEACON_ICON) is the hover square of its options.
          record("npc_type", [[2, "Beacon keeper"], [12, 1], [30, "Talk-to"], [138, NPC_BEACON_ICON],
                              [160, [NPC_BEACON_QUEST]]])),
]

# Label masks (archive 2 group 77), sequences (archive 20, id n is file n of group 0) and
# requirement lists (archive 57, the same). A sequence's frames are [duration, frame group,
# frame file] of the frame archive (48); its opcode 24 names its label mask.
LABEL_MASKS = [
    group(77, record("label_mask_type", [[2, [1, 2]]]), record("label_mask_type", [[2, [3, 4, 5]]]),
          record("label_mask_type", [])),
]
SEQUENCE_SOUND_EFFECT = 1
SEQUENCES = [
    group(0,
          record("seq_type", [[1, [[4, 0, 0], [4, 0, 1], [6, 0, 3]]], [2, 65535], [5, 1], [24, 0]]),
          record("seq_type", [[1, [[3, 1, 0], [3, 1, 2]]], [5, 2], [8, 2], [24, 1]]),
          record("seq_type", [[1, [[5, 1, 1]]], [5, 3], [11, 1], [249, [[2, 5]]]]),
          record("seq_type", [[25, 1], [5, 2]]),
          # 4 plays the pennant's 37-tick keyframe set, 5 has nothing to load, 6 shows four of
          # the banner's frames, 7 names a keyframe set of no frames (end tick 0).
          record("seq_type", [[25, 6]]),
          record("seq_type", []),
          record("seq_type", [[1, [[2, 2, 0], [3, 2, 4], [1, 2, 5], [2, 2, 7]]]]),
          record("seq_type", [[25, 2]]),
          # 8 plays once for 100 ticks with its first worn-slot override (opcode 6) set to no
          # item: the first override slot of the body slot defaults (4) shows nothing meanwhile.
          record("seq_type", [[1, [[50, 1, 0], [50, 1, 2]]], [6, 65535], [8, 1]]),
          # 9 plays sequence 0's frames and sounds effect 1 (sounds.py) once on its second frame.
          record("seq_type", [[1, [[4, 0, 0], [4, 0, 1], [6, 0, 3]]], [13, [[], [SEQUENCE_SOUND_EFFECT << 8], []]]])),
]
# List 0 asks for variable 1 of domain 0 at 3 and a step of quest 0; list 1 nests list 0. Lists 3
# to 6 exercise the requirement-list instructions.
REQUIREMENT_LISTS = [
    group(0,
          record("requirement_list_type", [
              [1, "Lantern bearer"], [2, [[0, "Light the lantern"], [1, None]]], [3, 3], [5, 5], [6, 120],
              [7, "Carry a lit lantern to Stonebridge."], [9, [[0, 3, "Lanterns lit", [1]]]], [21, [[0, 0]]],
              [30, [1]], [31, 1]]),
          record("requirement_list_type", [[1, "Thistle picker"], [11, [[0, 0]]], [28, [1]], [29, 1]]),
          record("requirement_list_type", []),
          # 3: every kind in groups and flat; stat 0 listed twice; group 1 needs 0 entries; the
          # progress pointer follows the second stat entry of step 0.
          record("requirement_list_type", [
              [1, "Quarry steps"], [2, [[1, "Cut"], [3, None], [5, "Haul"]]], [3, 7], [4, 70000], [5, 4], [6, 0],
              [16, 2], [18, 6], [26, 300], [27],
              [8, [[0, 8, "Two of one", [0, 0]], [1, 3, None, [1]]]],
              [9, [[0, 10, "Variable zero", [0]], [1, 1, "Both", [0, 1]]]],
              [10, [[0, 3, "Low bits", [0]]]],
              [22, [[0, 1, 0, "Bit two clear", 2]]],
              [24, [[1, 1, 1, "High bit set", 0]]],
              [11, [[0, 0], [1, 4], [1, 5]]],
              [20, [[0, 0]]],
              [28, [2, 0]], [29, 1],
              [12, [[0, 5, "Level five", [0]], [0, 200, "Double stat two", [2, 2]]]],
              [13, [[0, 10, "Ten", [0]]]],
              [14, [[1, 2, "Some high bits", [1]]]],
              [23, [[0, 1, 1, "Bit zero set", 0]]],
              [25, [[1, 0, 0, "Bit three clear", 3]]],
              [15, [[1, 4], [1, 5]]],
              [21, [[1, 2], [0, 0]]],
              [30, [1, 1]], [31, 2], [32, 0, 0, 1]]),
          # 4: not yet released (-3); groups needed 0.
          record("requirement_list_type", [
              [1, "Far festival"], [3, 7], [16, 3], [5, 9], [6, 60000], [19], [13, [[0, 1000, None, [0]]]],
              [28, [1]], [29, 0], [30, [1]], [31, 1], [32, 1, 0, 0]]),
          # 5: switched off (-4) though its only entry is met.
          record("requirement_list_type", [
              [1, "Shut gate"], [3, 7], [16, 2], [5, 11], [6, 60000], [17], [8, [[0, 1, None, [0]]]], [28, [1]],
              [29, 1], [12, [[0, 1, None, [0]]]], [15, [[0, 0]]], [30, [1]], [31, 1]]),
          # 6: names list 0 twice among its nested entries; the pointer's kind is 3.
          record("requirement_list_type", [
              [1, "Twice named"], [3, 8], [16, 2], [5, 2], [6, 60001], [15, [[0, 0], [0, 0], [0, 4]]],
              [30, [1]], [31, 1], [32, 3, 0, 0]])),
]

# Animation: skeletons (archive 1, the group is the skeleton id, file 0), frames (archive 48,
# frame id group << 16 | file) and keyframe sets (archive 56, the group is the set id, file 0).
# Transform types: 0 origin, 1 translate, 2 rotate. Skeleton 11, the hound: a root bone and two
# legs, an origin and a rotation each. Skeleton 16, the lantern: a post and its lamp 5 above it.
ORIGIN, TRANSLATE, ROTATE, SCALE, ALPHA, COLOUR, BTRANSLATE, BROTATE, BSCALE = 0, 1, 2, 3, 5, 7, 8, 9, 10
ONE = 16383  # a rotation's sine or cosine of 1


def bind_pose(x, y, z):
    """An identity matrix moved to (x, y, z), rows in turn."""
    return [[1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, x, y, z, 1.0], [0, 0, 0]]


def chain_skeleton(bones):
    """A chain of bones, each 0.5 above its parent: origin, rotation and translation each, the
    bone's own label on all three."""
    transforms = [[kind, [0, 0, 0], [b]] for b in range(bones) for kind in (ORIGIN, ROTATE, TRANSLATE)]
    return {"transforms": transforms, "poses": 1,
            "bones": [[b - 1, [bind_pose(0.0, 0.0 if b == 0 else 0.5, 0.0)]] for b in range(bones)],
            "indices": list(range(bones))}


SKELETONS = [
    group(11, record("skeleton", {
        "transforms": [[ORIGIN, [0, 0, 0], []], [ROTATE, [0, 0, 0], [1]], [ORIGIN, [0, 0, 0], []],
                       [ROTATE, [0, 0, 0], [2]], [ORIGIN, [0, 0, 0], []], [ROTATE, [0, 0, 0], [3]]],
        "poses": 1, "bones": [[-1, [bind_pose(0.0, 2.0, 0.0)]], [0, [bind_pose(1.0, -2.0, 0.0)]],
                              [0, [bind_pose(-1.0, -2.0, 0.0)]]],
        "indices": [0, 1, 2]})),
    group(16, record("skeleton", {
        "transforms": [[ORIGIN, [0, 0, 0], [1]], [TRANSLATE, [0, 0, 0], [2]]], "poses": 1,
        "bones": [[-1, [bind_pose(0.0, 0.0, 0.0)]], [0, [bind_pose(0.0, 0.0, 5.0)]]], "indices": [0, 1]})),
    # Skeleton 20, the banner: labels in every transform group (transform labels up to 16, so 17
    # transform flags); the frames of group 2 bake it.
    group(20, record("skeleton", {
        "transforms": [[ORIGIN, [0, 0, 0], [0, 1, 2]], [TRANSLATE, [0, 0, 0], [0, 1]], [ROTATE, [0, 0, 0], [1, 2]],
                       [SCALE, [0, 0, 0], [2, 16]], [ORIGIN, [0, 0, 0], [3, 4]], [ROTATE, [0, 0, 0], [3, 4]],
                       [ALPHA, [0, 0, 0], [0, 1]], [COLOUR, [0, 0, 0], [1, 2]], [BTRANSLATE, [0, 0, 0], [0, 1]],
                       [BROTATE, [0, 0, 0], [1]], [BSCALE, [0, 0, 0], [0, 2]]],
        "poses": 1, "bones": [[-1, [bind_pose(0.0, 0.0, 0.0)]], [0, [bind_pose(0.0, 1.5, 0.0)]]],
        "indices": [0, 1]})),
    # Skeletons 21 and 22: chains of 24 and 64 bones, an origin, a rotation and a translation each,
    # for the long keyframe sets.
    group(21, record("skeleton", chain_skeleton(24))),
    group(22, record("skeleton", chain_skeleton(64))),
    # Skeleton 23, the pennant: three tracks (a shift, a turn and a sway), no origin.
    group(23, record("skeleton", {
        "transforms": [[TRANSLATE, [0, 0, 0], [0]], [ROTATE, [0, 0, 0], [0]], [TRANSLATE, [0, 0, 0], [1]]],
        "poses": 1, "bones": [[-1, [bind_pose(0.0, 0.0, 0.0)]]], "indices": []})),
]
# Frame flags: bits 0-2 the x, y and z values present; a rotation's value is a sine and a cosine.
# Group 0 (the hound's idle, sequence 0): the body turned a quarter about x, the legs a sixth
# of a turn apart about y and z, then at rest. Group 1 (the lantern's walk and wave): the lamp
# raised and shifted.
FRAMES = [
    group(0,
          record("frame", {"version": 1, "skeleton": 11, "flags": [0, 1, 0, 0, 0, 0], "values": [ONE, 0]}),
          record("frame", {"version": 1, "skeleton": 11, "flags": [0, 0, 0, 2, 0, 4],
                           "values": [8192, 14189, -8192, 14189]}),
          record("frame", {"version": 1, "skeleton": 11, "flags": [0] * 6, "values": []}, id=3)),
    group(1,
          record("frame", {"version": 1, "skeleton": 16, "flags": [0, 7], "values": [0, 1, 5]}),
          record("frame", {"version": 1, "skeleton": 16, "flags": [0, 2], "values": [3]}),
          record("frame", {"version": 1, "skeleton": 16, "flags": [0, 1], "values": [-2]})),
    # Group 2, the banner's frames for baking (bits 3 and 4 of a flag: the interpolation mode):
    # alpha only (255), colour only (64, 64, 256), alpha and colour, every billboard type, modes
    # 1 to 3 with a scale reaching label 16, an origin with its own entry and one without; file 6
    # is missing.
    group(2,
          record("frame", {"version": 1, "skeleton": 20, "flags": [0] * 6 + [1], "values": [255]}),
          record("frame", {"version": 1, "skeleton": 20, "flags": [0] * 7 + [7], "values": [64, 64, 256]}),
          record("frame", {"version": 1, "skeleton": 20, "flags": [0] * 6 + [1, 3], "values": [128, 32, -64]}),
          record("frame", {"version": 1, "skeleton": 20, "flags": [0] * 8 + [3, 1, 3],
                           "values": [5, -3, 100, 256, 64]}),
          record("frame", {"version": 1, "skeleton": 20, "flags": [0, 0x08 | 1, 0x10 | 1, 0x18 | 7, 0, 0, 0x10 | 1, 0,
                                                                   0x08 | 1],
                           "values": [10, 8192, 14189, 256, 128, 64, 50, 4]}),
          record("frame", {"version": 1, "skeleton": 20, "flags": [7, 2, 1, 0, 0, 4],
                           "values": [1, 2, 3, -4, ONE, 0, 8192, 14189]}),
          record("frame", {"version": 1, "skeleton": 20, "flags": [0, 1, 0, 3, 0, 0, 1],
                           "values": [-6, 192, 96, 64]}, id=7)),
]
# Keyframe curves: [kind (1 translation, 2 rotation), transform, channel (1 x, 2 y, 5 y of a
# rotation), tag, before, after (0 constant, 2 cycle, 4 oscillate), weighted, keys of [time,
# [value, in-tangent x, y, out-tangent x, y]]]. Set 0 sways the hound's legs over 20 ticks,
# set 1 bobs the lantern's lamp over 10 (sequence 3).
def chain_curves(bones, end):
    """Per bone of a chain skeleton: its rotation about x and z and its translation along y,
    keyed at 0, a third of the way and the end; the values differ from bone to bone (sixty-fourths,
    so single precision holds them exactly)."""
    curves = []
    for b in range(bones):
        a = (6 + b) / 64
        curves.append([2, 3 * b + 1, 4, 0, 0, 0, 0, [[0, [-a, 1.0, 0.0, 1.0, 0.0]], [end // 3, [a, 1.0, 0.5, 1.0, 0.5]],
                                                    [end, [-a / 2, 1.0, 0.0, 1.0, 0.0]]]])
        curves.append([2, 3 * b + 1, 6, 0, 0, 0, 0, [[0, [a / 2, 1.0, 0.0, 1.0, 0.0]], [end, [-a, 1.0, 0.0, 1.0, 0.0]]]])
        curves.append([1, 3 * b + 2, 2, 0, 0, 0, 0, [[0, [0.5, 1.0, 0.0, 1.0, 0.0]], [end // 2, [0.5 + a, 1.0, 0.0, 1.0, 0.0]],
                                                    [end, [0.5, 1.0, 0.0, 1.0, 0.0]]]])
    return curves


KEYFRAME_SETS = [
    group(0, record("keyframe_set", [0, 11, 0, 20, 0, [
        [2, 3, 5, 0, 2, 2, 0, [[0, [0.5, 1.0, 0.0, 1.0, 0.25]], [20, [-0.5, 1.0, 0.25, 1.0, 0.0]]]],
        [2, 5, 5, 0, 2, 2, 0, [[0, [-0.5, 1.0, 0.0, 1.0, -0.25]], [20, [0.5, 1.0, -0.25, 1.0, 0.0]]]]]])),
    group(1, record("keyframe_set", [0, 16, 0, 10, 0, [
        [1, 1, 2, 0, 0, 4, 0, [[0, [0.0, 1.0, 1.0, 1.0, 1.0]], [10, [1.5, 1.0, 0.0, 1.0, 0.0]]]]]])),
    # Sets 2 and 3 turn the hound's first leg over ends 0 and 2; sets 4 and 5 (ends 249 and 1,999)
    # swing and stretch the 24- and 64-bone chains, every bone on its own curve.
    group(2, record("keyframe_set", [0, 11, 0, 0, 0, [
        [2, 3, 5, 0, 0, 0, 0, [[0, [0.25, 1.0, 0.0, 1.0, 0.0]]]]]])),
    group(3, record("keyframe_set", [0, 11, 0, 2, 0, [
        [2, 3, 4, 0, 0, 0, 0, [[0, [0.0, 1.0, 0.5, 1.0, 0.5]], [2, [0.75, 1.0, 0.0, 1.0, 0.0]]]]]])),
    group(4, record("keyframe_set", [0, 21, 0, 249, 0, chain_curves(24, 249)])),
    group(5, record("keyframe_set", [0, 22, 0, 1999, 0, chain_curves(64, 1999)])),
    # Set 6 (end 37) moves the pennant's first and third tracks; the second has no curves.
    group(6, record("keyframe_set", [0, 23, 0, 37, 0, [
        [1, 0, 1, 0, 0, 0, 0, [[0, [0.0, 1.0, 0.0, 1.0, 0.0]], [20, [2.0, 1.0, 0.5, 1.0, 0.5]], [37, [1.0, 1.0, 0.0, 1.0, 0.0]]]],
        [1, 0, 3, 0, 0, 0, 0, [[5, [-1.0, 1.0, 0.0, 1.0, 0.0]], [30, [1.5, 1.0, 0.0, 1.0, 0.0]]]],
        [1, 2, 2, 0, 0, 0, 0, [[0, [0.25, 1.0, 0.0, 1.0, 0.0]], [37, [-0.75, 1.0, -0.5, 1.0, -0.5]]]]]])),
]

# Movement animation sets (archive 2 group 32) pick among the sequences above: set 0 idles
# (sequence 0, now and then the wave, 2) and set 1 walks (sequence 1).
MOVE_ANIM_SETS = [
    group(32, record("move_anim_set_type", [[52, [[0, 3, [1]], [2, 1, [0]]]]]),
          record("move_anim_set_type", [[52, [[1, 1, []]]]]),
          # Weights 3, 7, 7: the first of the two heaviest; no weighted variants: the opcode 1 one.
          record("move_anim_set_type", [[52, [[0, 3, []], [2, 7, []], [1, 7, []]]]]),
          record("move_anim_set_type", [[1, 6, 2]])),
]
# Ground textures (archive 2 group 1) and colours (group 4): grass, path, stone, water and a
# bare texture; colours 1 and 2 are drawn with textures 0 and 1.
GROUNDS = [
    group(1, record("ground_texture_type", [[2, 0], [3, 256]]), record("ground_texture_type", [[2, 1]]),
          record("ground_texture_type", [[2, 2], [3, 128]]), record("ground_texture_type", [[2, 3], [4]]),
          record("ground_texture_type", [])),
    group(4, record("ground_colour_type", [[1, 0x4A7A2C]]), record("ground_colour_type", [[1, 0x5E8C34], [3, 0]]),
          record("ground_colour_type", [[1, 0x9C8058], [3, 1], [7, 0x7A6444]]),
          record("ground_colour_type", [[1, 0x808080]]), record("ground_colour_type", [[1, 0x2C5C8C]])),
]
# Map squares' ground files (archive 5, file 5 of group z << 7 | x) for squares (20..22, 20..22),
# over the ground textures (underlays) and colours (overlays) above.
def gtile(f, h, second=0, under=-1, colour=0, over=-1, over2=-1, shape=0, under2=-1):
    """A tile in the ground file kind's canonical form: fields F does not announce at 0 or -1."""
    if f == 0:
        return [0, h, 0, -1, 0, -1, -1, 0, -1]
    water = f & 0x10
    return [f, h, second if water else 0, under, colour if under >= 0 else 0, over, over2 if water else -1,
            shape if over >= 0 else 0, under2 if water and over >= 0 else -1]


def ground_block(level, tile_at):
    """tile_at(x, z) for the 66 x 66 tiles, run-length coded."""
    runs = []
    for x in range(66):
        for z in range(66):
            t = tile_at(x, z)
            if runs and runs[-1][1] == t:
                runs[-1][0] += 1
            else:
                runs.append([1, t])
    return [level, runs]


GRASS = gtile(1, 0, under=0, colour=0x2A5C)


def _water(x, z):
    if x < 33:
        return GRASS
    if z % 8 == 0:  # reeds: an overlay on the surface and a second-layer underlay
        return gtile(0x11, 4, second=12, under=1, colour=0x1A40, over=2, over2=4, shape=(z % 12) << 2 | x & 3,
                     under2=3)
    return gtile(0x11, 4 + z % 3, second=12, under=1, colour=0x1A40, over2=4)


def _bridge(x, z):
    return gtile(7, 20, under=-1, over=1, shape=0) if 30 <= z <= 34 and 10 <= x <= 55 else gtile(0, 20)


def _shapes(x, z):
    if 1 <= z <= 64:
        s = z - 1
        return gtile(5, x, under=s % 5, colour=s * 0x101, over=s % 5, shape=s << 2 | x & 3)
    return gtile(0, x)


# Block colours of square (23, 20) as 16-bit HSL (hue << 10 | saturation << 7 | lightness): red,
# green, blue and near black; block (5, 5) is water.
BLOCK_COLOURS = [0 << 10 | 7 << 7 | 64, 21 << 10 | 7 << 7 | 64, 42 << 10 | 7 << 7 | 64, 0 << 10 | 0 << 7 | 8]
WATER_BLOCK = (5, 5)


def _blocks(x, z):
    bx, bz = max(x - 1, 0) // 8, max(z - 1, 0) // 8
    colour = BLOCK_COLOURS[(min(bx, 7) + 2 * min(bz, 7)) % 4]
    if (bx, bz) == WATER_BLOCK:
        return gtile(0x11, 5, second=10, under=4, colour=colour, over2=4)
    return gtile(1, 0, under=4, colour=colour)


GROUND_FILES = {
    (20, 20): [ground_block(0, lambda x, z: GRASS)],
    (21, 20): [ground_block(0, _water)],
    (22, 20): [ground_block(0, lambda x, z: _water(x, z) if 28 <= z <= 36 else GRASS), ground_block(1, _bridge)],
    (20, 21): [ground_block(0, _shapes)],
    # Level 0 given twice: the second block overwrites the first.
    (21, 21): [ground_block(0, lambda x, z: gtile(1, 7, under=2, colour=0x0303, over=3, shape=x & 3)),
               ground_block(2, lambda x, z: gtile(0, 9)),
               ground_block(0, lambda x, z: gtile(0x21, 8, under=-1, over=-1) if x % 2 else gtile(0, 6))],
    # Ends inside its 101st tile.
    (22, 21): [[0, [[100, gtile(1, 1, under=4, colour=0x0505)]], "020581"]],
    (20, 22): [ground_block(level, lambda x, z, level=level: gtile(1 + 2 * level, 10 * level + z % 4, under=level,
                                                                    colour=0x1000 * level, over=(x + level) % 5,
                                                                    shape=(x + z) % 64 << 2 | z & 3))
               for level in range(4)],
    (21, 22): [ground_block(0, lambda x, z: gtile(1, (x + z) % 32, under=3, colour=0x7F7F))],
    (22, 22): [ground_block(0, lambda x, z: gtile(0, x % 16))],
    # Flat level 0 in 8 x 8-tile blocks of four untextured underlay colours far apart in RGB, and
    # one block of water tiles (depth 5 under surface 10, the water colour as second-layer overlay).
    (23, 20): [ground_block(0, _blocks)],
}
# Environments (archive 2 group 76) and environment placements (group 83): zone key 1 at ids 0
# and 2, key 2 at id 1 with a zone reference at (level 0, tile 1288, 1280). Environment 1 is the
# one the defaults' pair names (world.ENVIRONMENT_PAIR), which every square's ground takes.
ENVIRONMENTS = [
    group(76, record("environment_type", [[6, 0x123456], [28, -2], [1, 65535], [26, 256, 512, 128]]),
          record("environment_type", [[29, 12], [2, 384], [30, 40000], [21, 5], [23, 3], [24, 75], [10, 64],
                                      [18, 8], [20, 1024], [6, 0x445566], [7, 9, 11], [17, 300], [12, 0x01020304],
                                      [15, 0x80A0C0E0], [28, -300], [26, 128, 64, 2048], [27, 1200]])),
    group(83, record("environment_placement_type", [[2, 1]]),
          record("environment_placement_type", [[2, 2], [4, 1288 << 14 | 1280, 0x01000000 | 161 << 14 | 160 << 3]]),
          record("environment_placement_type", [[2, 1], [3, 1280 << 14 | 1280, 1344 << 14 | 1280]]),
          # The standard world's placement record: its zone key.
          record("environment_placement_type", [[2, world.ZONE_KEY]], id=world.PLACEMENT_ID)),
    # The sky boxes squares (20, 20) and (22, 20) name: the box model with material 5 (a standalone
    # texture), and a model the archive lacks without a material.
    group(29, record("sky_box_type", [[5, 100], [6, 5]], id=5), record("sky_box_type", [[5, 999], [6, -1]], id=6)),
]


def square_environment(colour, sky_box, weight):
    """A square's environment file: colour A, sky box id, weight 0; the rest fixed."""
    return ([colour, 10, -20, 30, 256, 128, 64, 1.5, 0x00C8C0A8, 7, 1, 100.0, 32.0, 8.0, 0.0, 1,
             0.5, 17500.0, 8.0, 1.5, 0.625, 0.625, 0.625, 0.25, 0.25, 0.25, 0.25, 0.25, 0.5,
             0.0, 1.0, 1.0, 1.0, 1.0, 0.75, 0.75, 40.0, 0, 255, 128, 64, 0, 8, 8, 8, 1, 3,
             0.125, 1.5, 0.5, 3.0, 0.5, 1.0, 2.0, 3.0, 0.0, 5.0, 0.0, sky_box, -1, 0] + [0] * 6 + [4, weight])


# Map squares' environment files (file 6; square (21, 20)'s is cut short) and water records
# (file 8: tile x, z, size x, z, height, axis x, y, z, angle / pi, flow value, flow x, z, id).
SQUARE_FILES = {
    (20, 20): [record("square_environment", square_environment(0x11223344, 5, 0.25), id=6),
               record("water_records", [[[1, 2, 4, 4, -50, 0.0, 1.0, 0.0, 0.25, 0, 0, 0, 1],
                                         [40, 41, 1, 1, 0, 0.0, 0.0, 0.0, 0.5, 3, 50, 50, 2]]], id=8)],
    (21, 20): [record("short_square_environment", [[0] * 120], id=6)],
    (22, 20): [record("square_environment", square_environment(0x55667788, 6, 0.5), id=6),
               record("water_records", [[[9, 17, 2, 3, 100, 0.0, 1.0, 0.0, 0.5, 7, 10, -5, 3]]], id=8)],
    # (21, 21): an unrotated body, a quarter turn about y and one about an arbitrary axis; only
    # the first lies in the chunk the template squares take.
    (21, 21): [record("water_records", [[[20, 20, 1, 1, 5, 0.0, 0.0, 0.0, 0.0, 1, 0, 0, 1],
                                         [2, 3, 4, 6, 20, 0.0, 1.0, 0.0, 0.25, 0, 0, 0, 2],
                                         [44, 9, 3, 2, -10, 0.3, 0.8, 0.5, 0.37, 2, 10, -5, 2]]], id=8)],
}
# Zone tables (archive 23 group 3, file sx | sz << 7): square (20, 20) all key 1, (21, 20) half
# key 1, half key 2.
ZONE_TABLES = [group(3, record("zone_table", [[[1]]], id=20 | 20 << 7),
                     record("zone_table", [[[1, 32], [2, 32]]], id=21 | 20 << 7))]

# Scenery placements (file 0, and file 1 for (21, 20)): [loc id, level, tile x, tile z, shape,
# rotation, transform flags or None, the transform's s16 values], sorted by loc id and position.
# Square (20, 20) holds every shape at tiles (shape, 3) with rotation shape & 3, a placement per
# transform flag (and 0x10 | 0x20, which carries one uniform scale, and all flags), two at one
# tile and one at packed position 257 (level 0, tile (4, 1)); (22, 20) stands on its bridge
# (level 1 tiles x 10..55, z 30..34); (21, 22) holds the contoured fence (loc 4); (22, 22)
# names the marker stone, loc id 0x8004 past the first. Locs 0-3 follow the ground (mode 0).
def _every_shape():
    return [[0, 0, shape, 3, shape, shape & 3, None, []] for shape in range(32)]


def _each_transform():
    flags = [(0x01, [100, -200, 300, 16000]), (0x02, [-512]), (0x04, [256]), (0x08, [1024]), (0x10, [192]),
             (0x10 | 0x20, [64]), (0x20, [96]), (0x40, [160]), (0x80, [320]), (0x20 | 0x40 | 0x80, [64, 128, 256]),
             (0xFF, [-16384, 8192, 0, 24000, 33, -44, 55, 256])]
    return [[1, 0, 10 + i, 10, 10, i & 3, f, v] for i, (f, v) in enumerate(flags)]


SCENERY_FILES = {
    (20, 20): {0: _every_shape() + _each_transform() +
               [[2, 1, 20, 20, 10, 0, None, []], [2, 1, 20, 20, 22, 1, None, []], [3, 0, 4, 1, 22, 2, None, []]]},
    (21, 20): {0: [[0, 0, 8, 8, 2, 3, None, []], [0, 0, 9, 8, 8, 1, None, []], [1, 3, 63, 63, 5, 0, None, []]],
               1: [[2, 0, 30, 30, 10, 0, None, []], [3, 2, 1, 1, 22, 3, None, []]]},
    (22, 20): {0: [[1, 0, 20, 32, 10, 0, None, []], [2, 0, 40, 31, 0, 1, None, []]]},
    (20, 21): {0: [[0, 0, 0, 0, 0, 0, None, []]]},
    (21, 21): {0: [[3, 0, 12, 40, 22, 0, 0x0E, [-100, 50, 100]]]},
    (22, 21): {0: [[2, 1, 5, 6, 9, 2, None, []]]},
    (20, 22): {0: [[1, 0, 63, 0, 4, 1, None, []], [1, 0, 63, 1, 6, 2, None, []]]},
    (21, 22): {0: [[0, 0, 32, 32, 1, 0, None, []], [3, 0, 33, 32, 23, 0, None, []], [4, 0, 34, 32, 0, 2, None, []]]},
    (22, 22): {0: [[3, 0, 7, 7, 11, 0, None, []], [0x8003 + 3 + 1, 0, 8, 8, 12, 1, None, []]]},
}

# Point lights of (21, 21) (file 7): [flags (level, 8 extends up, 16 extends down), x, z,
# height, radius, 2 radius + 1 spans [first, count], HSL colour, type byte (type, phase << 5),
# signed parameter, animation id (type 31 only), intensity, falloff exponent, wrap factor,
# shadow byte, factor]. The radius-11 light and the repeat of the first are left out by the
# loader.
SQUARE_LIGHTS = {
    (21, 21): [
        [0x00, 5120, 6144, 300, 2, [[0, 5], [1, 3], [4, 3], [7, 2], [0, 9]], 0x2A10, 2 | 1 << 5, -5, None,
         15.0, 3.5, 0.0, 0, 1.0],
        [0x09, 100, 200, 50, 0, [[0, 1]], 0x0C3C, 6 | 7 << 5, 1000, None, 2.0, 1.5, 0.25, 1, 0.5],
        [0x12, 32767, 0, 0, 1, [[0, 3], [0, 3], [2, 5]], 0xFFFF, 0xFF, -32768, 7, 1.0, 10.0, 1.0, 5, 0.0],
        [0x00, 1000, 1000, 10, 11, [[0, 23]] * 23, 0x1234, 2, 0, None, 15.0, 3.5, 0.0, 0, 1.0],
        [0x00, 5120, 6144, 300, 2, [[0, 5], [1, 3], [4, 3], [7, 2], [0, 9]], 0x2A10, 2 | 1 << 5, -5, None,
         15.0, 3.5, 0.0, 0, 1.0],
    ],
}


# The standard world (tools/contentpack/world/world.py): squares (49..51, 49..51) around the
# start tile, level 0 of each in 8 x 8-tile blocks of four colours with one block raised, the
# neutral environment file, the scenery placements, and zone tables giving every zone the world
# placement record's key.
def _world_tile(tile):
    height, colour = tile
    return gtile(1, height, under=world.UNDERLAY, colour=colour)


for _sx, _sz in world.SQUARES:
    _tiles = world.ground_tiles(_sx, _sz)
    GROUND_FILES[(_sx, _sz)] = [ground_block(0, lambda x, z, t=_tiles: _world_tile(t[x][z]))]
    SQUARE_FILES[(_sx, _sz)] = [record("square_environment", world.neutral_environment(), id=6)]
    if world.square_scenery(_sx, _sz):
        SCENERY_FILES[(_sx, _sz)] = {0: world.square_scenery(_sx, _sz)}
    ZONE_TABLES[0]["files"].append(record("zone_table", [[[world.ZONE_KEY]]], id=_sx | _sz << 7))
ZONE_TABLES[0]["files"].sort(key=lambda f: f["id"])

# The world's scenery locs (archive 16 group 1): each drawn as its box model. The Pale crate
# offers an option in the menu over the world.
WORLD_LOC_OPTIONS = {256: [[30, "Search"]]}
WORLD_LOCS = [group(1, *[record("loc_type", [[2, name], [1, [[world.SCENERY_SHAPE, [model]]]]]
                                + WORLD_LOC_OPTIONS.get(loc, []), id=loc & 255)
                         for loc, (name, model) in sorted(world.LOCS.items())])]
LOCS += WORLD_LOCS


def _records_hex(lines):
    """A record's bytes as tools/recordpack writes them from its table lines, in hex."""
    (_, data), = recordpack.parse(["record r"] + lines)
    return data.hex()


# The interfaces of archive 3 (the login screen and the main interface with its world view) are
# interfaces.py's.


def _square_files(x, z):
    files = list(SQUARE_FILES.get((x, z), []))
    files += [record("placement_file", [entries], id=f) for f, entries in SCENERY_FILES.get((x, z), {}).items()]
    if (x, z) in SQUARE_LIGHTS:
        files.append(record("light_file", [SQUARE_LIGHTS[(x, z)]], id=7))
    return sorted(files, key=lambda f: f["id"])


GROUND_SQUARES = [group(z << 7 | x, *sorted([record("ground_file", value, id=5)] + _square_files(x, z),
                                            key=lambda f: f["id"]))
                  for (x, z), value in sorted(GROUND_FILES.items())]

# Enumerations (archive 17, id n is file n & 255 of group n >> 8): NPC ids by their names'
# initials, the names of the ground colours, the title templates of the two title sets ("<name>"
# marks where the player's name goes) and sprites for some of the ground colours.
ENUMS = [
    group(0, record("enum_type", [[1, ord("i")], [2, ord("i")], [4, -1],
                                  [6, [[ord("M"), 0], [ord("L"), 1], [ord("S"), 2]]]]),
          record("enum_type", [[1, ord("i")], [2, ord("s")], [3, "Bare"],
                               [5, [[0, "Grass"], [1, "Meadow"], [2, "Path"], [3, "Stone"], [4, "Water"]]]]),
          record("enum_type", [[1, ord("i")], [2, ord("s")], [3, ""],
                               [5, [[0, "<name> the Brave"], [1, "Sir <name>"], [2, "The"]]]]),
          record("enum_type", [[1, ord("i")], [2, ord("s")], [3, ""],
                               [5, [[0, "<name> of the Hills"], [1, "Lady <name>"]]]]),
          record("enum_type", [[1, ord("i")], [2, ord("d")], [4, -1], [6, [[1, 31], [3, 32], [4, 33]]]]),
          # Values that repeat: a dense integer table of capacity 10, a keyed one, a dense text
          # table of capacity 6 and a keyed one.
          record("enum_type", [[1, ord("i")], [2, ord("i")], [4, -5],
                               [8, 10, [[6, 7], [0, 7], [2, 9], [3, 7], [9, 9]]]]),
          record("enum_type", [[1, ord("i")], [2, ord("i")], [6, [[100, 4], [-20, 4], [7, 5]]]]),
          record("enum_type", [[1, ord("i")], [2, ord("s")], [3, "None"],
                               [7, 6, [[4, "Blue"], [1, "Red"], [5, "Red"]]]]),
          record("enum_type", [[1, ord("i")], [2, ord("s")], [5, [[10, "Oak"], [11, "Ash"], [12, "Oak"]]]]),
          # Typed but without entries.
          record("enum_type", [[1, ord("i")], [2, ord("i")], [4, 3]])),
]

# Game data tables (archive 2 group 40) and rows (group 41), value types 0 integers, 36 text,
# 49 64-bit values, 50 vectors. Table 0, the traders: column 0 the NPC, column 1 (object,
# price) pairs, column 2 a remark (default "Fine wares."). Table 1, the wells: column 0 the
# loc, column 1 its place (a vector), column 2 a 64-bit depth (default -7). Rows 0, 1 and 4
# belong to table 0, rows 2 and 3 to table 1.
INT, TEXT, LONG, VECTOR = 0, 36, 49, 50
DB_TABLES = [
    group(40, record("db_table_type", [[1, [3, [[0, [INT], None], [1, [INT, INT], None],
                                                [2, [TEXT], [["Fine wares."]]]]]]]),
          record("db_table_type", [[1, [3, [[0, [INT], None], [1, [VECTOR], None], [2, [LONG], [[-7]]]]]]])),
    group(41, record("db_row_type", [[3, [3, [[0, [INT], [[0]]], [1, [INT, INT], [[OBJ_THISTLE, 3], [OBJ_LANTERN, 40]]],
                                              [2, [TEXT], [["Thistles, fresh from the meadow."]]]]]], [4, 0]]),
          record("db_row_type", [[3, [2, [[0, [INT], [[1]]],
                                          [1, [INT, INT], [[OBJ_LANTERN, 40], [OBJ_LANTERN_NOTE, 40]]]]]], [4, 0]]),
          record("db_row_type", [[3, [3, [[0, [INT], [[2]]], [1, [VECTOR], [[[0, 3200, 0, 4160]]]],
                                          [2, [LONG], [[12 << 32]]]]]], [4, 1]]),
          # Rows with columns left out: row 3 (table 1) has only its place, so its loc reads the
          # field type's default and its depth the table's; row 4 (table 0) only its NPC.
          record("db_row_type", [[3, [3, [[1, [VECTOR], [[[0, 3328, 0, 4096]]]]]]], [4, 1]]),
          record("db_row_type", [[3, [3, [[0, [INT], [[5]]]]]], [4, 0]])),
]
# Column indexes (archive 49, group = table id): file 0 lists the table's rows under the key
# 0, file c + 1 indexes column c (one sub-index per tuple element); an empty file is none.
TABLE_INDEXES = [
    # Table 0's rows are listed out of order.
    group(0, record("column_index", [[[0, [[0, [1, 4, 0]]]]]]),
          record("column_index", [[[0, [[0, [0]], [1, [1]], [5, [4]]]]]]),
          record("column_index", [[[0, [[OBJ_LANTERN, [0, 1]], [OBJ_LANTERN_NOTE, [1]], [OBJ_THISTLE, [0]]]],
                                   [0, [[3, [0]], [40, [0, 1]]]]]]),
          record("no_index", [])),
    group(1, record("column_index", [[[0, [[0, [2, 3]]]]]]), record("column_index", [[[0, [[2, [2]]]]]]),
          record("no_index", []), record("column_index", [[[1, [[12 << 32, [2]]]]]])),
]

# The two phrase data sets, archive 24 (ids below 32768) and archive 25 (ids 32768 + file):
# group 0 the menu files, group 1 the phrase files, file number = record number. A menu of the
# second set from 32769 on names phrases of the second set.
PHRASES_FIRST_SET = [
    group(0, record("phrase_menu", [[1, "Greetings"], [2, [[0, ord("1")], [1, ord("2")]]], [3, [[1, ord("s")]]]]),
          record("phrase_menu", [[1, "Trade"], [2, [[2, ord("1")]]], [4]])),
    group(1, record("phrase", [[1, "Hello!"]]),
          record("phrase", [[1, "Well met, traveller."], [2, [0]]]),
          record("phrase", [[1, "I will give <for <."], [3, [[1, []], [2, []]]], [4]]),
          # One dynamic piece of every type, 0 to 16, with the parameters each type takes.
          record("phrase", [[1, "Tally<" + "<".join(f"v{k}" for k in range(1, 17)) + "<done"], [2, [3, 65535, 0, 40000]],
                            [3, [[k, [k * 10 + n for n in range(count)]]
                                 for k, count in enumerate([1, 0, 0, 0, 1, 0, 2, 1, 1, 1, 0, 2, 0, 0, 1, 0, 2])]],
                            [4]]),
          # A ground colour's name (enumeration 1) and an object's name.
          record("phrase", [[1, "Standing on <, I hold <."], [3, [[0, [1]], [10, []]]], [4]])),
]
PHRASES_SECOND_SET = [
    group(0, record("phrase_menu", [[1, "Farewells"], [2, [[0, ord("b")]]]]),
          record("phrase_menu", [[1, "Market"], [2, [[1, ord("m")], [0, 200]]]])),
    group(1, record("phrase", [[1, "Farewell!"]]),
          record("phrase", [[1, "You have < coins."], [3, [[2, []]]]]),
          record("phrase", [[1, "I have < coins"], [3, [[2, []]]]])),
]

# Client scripts (archive 12): one script a group, file 0, written by the script assembler from
# its text; names, constants, counts and switch tables vary with the id.
SCRIPT_WORDS = ["stone", "river", "lantern", "ember", "harbour", "meadow", "copper", "thistle", "beacon"]


def script_text(id, word):
    lines = [f'script "{word}_{id}"' if id % 3 else 'script ""',
             f"locals int {id % 3} string 1 long 0", f"args int {id % 2} string 0 long 0",
             f'push_string "{word.capitalize()}"', f"push_int {id * 100 - 7}"]
    lines += [f"push_int {i}" for i in range(id % 4)]
    if id % 2:
        lines.append("switch " + " ".join(f"{k}={k * 2 + 1}" for k in range(id % 3 + 1)))
    lines.append("return")
    return "\n".join(lines) + "\n"


def script(id, word):
    return record("script", script_text(id, word))


# Overhead bars (archive 2 group 72) and markers (46) over sprites 30 to 33, cursors (33) and a
# body kit (3) over the standard models.
OVERHEAD_AND_CURSORS = [
    group(72, record("overhead_bar_type", [[2, 3], [7, 30], [8, 31], [11, 20], [5, 60]]),
          record("overhead_bar_type", [[4], [9, 32], [10, 33]])),
    group(46, record("overhead_marker_type", [[3, 30], [4, 32], [5, 31], [6, 33], [8, "%1"], [2, 0xFFC020],
                                              [9, 100], [12, 0], [19, 3], [20, 2]]),
          record("overhead_marker_type", [[8, None], [1, 0]])),
    group(33, record("cursor_type", [[1, 30], [2, 1, 1]]), record("cursor_type", [[1, 33], [2, 0, 0]])),
    group(3, record("body_kit_type", [[1, 0], [2, [100, -1, 101]], [44, 0x000D], [60, 102]]),
          *[record("body_kit_type", [[1, slot], [2, [world.PLAYER_MODEL]]]) for slot in SENT_BODY_SLOTS[1:]]),
]

# The world map (worldmap.py): areas in archive 23 (detail files in group 0, compositions in
# group 1, overview PNGs in 2, detail images in 4), the default map's tile data and element
# groups in archives 41 and 42 under groups named by the areas' name hashes, its map element and
# map sprite records, and the locs its tile data names (group 0 of archive 16, ids 5 to 9).
WORLD_MAP_AREAS = [
    group(0, *[{"id": a["id"], "hex": worldmap.detail_file(a).hex()} for a in worldmap.AREAS]),
    group(1, *[{"id": a["id"], "hex": worldmap.composition_file(a).hex()} for a in worldmap.AREAS if not a.get("unpaired")]),
    group(2, *[{"id": a, "hex": worldmap.overview_file(a).hex()} for a in sorted(worldmap.OVERVIEW_SIZE)]),
    group(4, {"id": worldmap.DEFAULT_MAP, "hex": worldmap.detail_file_bytes().hex()}),
]
WORLD_MAP_TILE_DATA = [dict(group(7, {"hex": worldmap.tile_data_file().hex()}),
                            nameHash=worldmap.area_hash(worldmap.AREAS[0]))]
WORLD_MAP_ELEMENT_GROUPS = [
    dict(group(3, {"hex": worldmap.element_group_file(worldmap.ELEMENT_PLACEMENTS).hex()}),
         nameHash=worldmap.area_hash(worldmap.AREAS[0])),
    # The area with no rectangles has an empty element group.
    dict(group(8, {"hex": worldmap.element_group_file([]).hex()}), nameHash=worldmap.area_hash(worldmap.AREAS[3])),
]
WORLD_MAP_RECORDS = [group(36, *[record("map_element_type", e) for e in worldmap.MAP_ELEMENTS]),
                     group(34, *[record("map_sprite_type", s) for s in worldmap.MAP_SPRITES])]
LOCS[0]["files"] += [record("loc_type", worldmap.MAP_LOCS[i], id=i) for i in sorted(worldmap.MAP_LOCS)]

# The chat text codec's code lengths, one byte per symbol, in the group named "huffman" of
# archive 10; the loopback game server codes its chat texts with the same table.
CHAT_CODES = [dict(group(4, {"hex": bytes(chat.STANDARD_CODE_LENGTHS).hex()}), nameHash=worldmap.name_hash(b"huffman"))]

SCRIPTS = [group(g, script(g, word)) for g, word in zip([0, 1, 2, 3, 5, 6, 9, 10, 12], SCRIPT_WORDS)]

ARCHIVES = [
    # Archive 2 keeps the filler groups of ordinals that live in other archives or are unused.
    {"id": 2, "groups": DEFINITIONS + LABEL_MASKS + MOVE_ANIM_SETS + GROUNDS + DB_TABLES + OVERHEAD_AND_CURSORS + ENVIRONMENTS
               + WORLD_MAP_RECORDS,
     "keepFiller": [0, 2, 6, 9, 10, 12, 40002]},
    # The interfaces, beside filler groups of ids no interface takes, for the content-delivery
    # tests.
    {"id": 3, "groups": interfaces.GROUPS, "keepFiller": [0, 1, 2, 3, 5, 10]},
    # Archive 1 keeps its filler beside the skeletons (groups no frame names): the content
    # packer's own test reads the size rows of group 10 and the group named "main" there.
    {"id": 1, "groups": SKELETONS, "keepFiller": [0, 1, 2, 3, 5, 6, 9, 10, 12]},
    {"id": 12, "groups": SCRIPTS + interfaces.SCRIPT_GROUPS},
    # Archive 10 keeps its filler groups beside the code table.
    {"id": 10, "groups": CHAT_CODES, "keepFiller": [0, 1, 2, 3, 5, 6, 9, 10, 12]},
    # Archive 5 keeps its filler groups beside the ground files of the map squares.
    {"id": 5, "groups": GROUND_SQUARES, "keepFiller": [0, 1, 2, 3, 5, 6, 9, 10, 12]},
    {"id": 16, "groups": LOCS},
    # Archive 23 keeps its filler groups beside the zone tables.
    {"id": 23, "groups": ZONE_TABLES + WORLD_MAP_AREAS, "keepFiller": [5, 6, 9, 10, 12]},
    {"id": 41, "groups": WORLD_MAP_TILE_DATA},
    {"id": 42, "groups": WORLD_MAP_ELEMENT_GROUPS},
    {"id": 17, "groups": ENUMS},
    {"id": 22, "groups": PARAM_SETS},
    {"id": 18, "groups": NPCS},
    {"id": 19, "groups": OBJS},
    {"id": 20, "groups": SEQUENCES},
    {"id": 24, "groups": PHRASES_FIRST_SET},
    {"id": 25, "groups": PHRASES_SECOND_SET},
    {"id": 8, "groups": SPRITES + interfaces.SPRITE_GROUPS, "keepFiller": SPRITE_FILLER},
    # The texture archives: the texture kinds' own files below group 100, the materials' atlas
    # sources from 100 on.
    {"id": 52, "groups": DDS_TEXTURES + atlas_sources.DDS_SOURCES, "keepFiller": TEXTURE_FILLER},
    {"id": 54, "groups": RAW_TEXTURES + atlas_sources.RAW_SOURCES, "keepFiller": IMAGE_LIST_FILLER},
    {"id": 55, "groups": KTX_TEXTURES + atlas_sources.KTX_SOURCES, "keepFiller": TEXTURE_FILLER},
    {"id": 28, "groups": DEFAULTS},
    {"id": 49, "groups": TABLE_INDEXES},
    {"id": 48, "groups": FRAMES},
    {"id": 56, "groups": KEYFRAME_SETS},
    {"id": 57, "groups": REQUIREMENT_LISTS},
    {"id": 58, "groups": [group(f, record("font_face", [2, src, size])) for f, (src, size) in FONTS.items()]
                         + [group(f, {"bitmapFont": font}) for f, font in BITMAP_FONTS.items()]},
    {"id": 59, "groups": [group(g, {"font": path}, compression="gzip") for g, path in FONT_FILES.items()]},
    {"id": 60, "groups": PROPERTY_TABLES},
    {"id": 26, "groups": [group(0, *materials.files())]},
    # Renderer definitions: files 0 and 2 of group 0 (id bound 3, record 1 absent).
    {"id": 29, "groups": [group(0, record("renderer_definition", [[1, 0xFFFF], [2, 0, 7], [4, 5], [6]]),
                                record("renderer_definition", [[1, 12], [3, 9], [5, 3], [7]], id=2))],
     "keepFiller": [1, 2, 3, 5, 6, 9, 10, 12]},
    # Model files from group 100 on (group = model id); the filler keeps the groups below.
    {"id": 47, "groups": [group(m, {"model": models.MODELS[m]}) for m in sorted(models.MODELS)] +
                         [group(m, {"model": world.WORLD_MODELS[m]}) for m in sorted(world.WORLD_MODELS)],
     "keepFiller": [0, 1, 2, 3, 5, 6, 9, 10, 12, 21]},
    # Sounds (sounds.py encodes them with oggenc while the set is built): effects in archive 14
    # (group = id), tracks in archive 40 (part 0 in group = id, the later parts in the groups its
    # part table names).
    {"id": 14, "groups": [group(g, {"sound": [14, g]}) for g in sounds.groups(14)]},
    {"id": 40, "groups": [group(g, {"sound": [40, g]}) for g in sounds.groups(40)]},
]


# --- Particle effects: archive 27, the emitter kinds in group 0 and the effector kinds in group 1
# (records.py's particle_emitter and particle_effector), and the ember stand of the world
# (world.EMITTER_LOC), whose loc record sets flag 98 so that its emitter point emits. EMBER: size
# 32 (128 world units), one opaque colour, lifetime 50 ticks (1 s), rate 64 (50 a second), no
# speed, spread, spin or material: its particles stay where they are spawned, each an upright
# square of half side 128 in the definition's colour. UPDRAFT is loaded but named by no emitter.
EMBER_COLOUR = 0xFFF07818  # 0xAARRGGBB
EMBER = [[5, 32], [6, EMBER_COLOUR, EMBER_COLOUR], [7, 50, 50], [8, 64, 64]]
UPDRAFT = [[3, 0, 100, 0], [4, 1, 2]]
PARTICLE_GROUPS = [group(0, record("particle_emitter", EMBER, id=world.EMITTER_DEFINITION)),
                   group(1, record("particle_effector", UPDRAFT, id=0))]
ARCHIVES.append({"id": 27, "groups": PARTICLE_GROUPS})
for _loc in WORLD_LOCS[0]["files"]:
    if _loc["id"] == world.EMITTER_LOC & 255:
        _loc["value"].append([98])
# --- end of particle effects ---

# ---- The served NPC's models (the menu-over-the-world tests) ----
# The Miller (NPC 0) names body models 30 and 31 and head model 32: a broad box with a narrow
# one standing out of its top, each untextured in one colour, and the narrow one as its head.
MILLER_BODY_COLOUR = 8 << 10 | 6 << 7 | 70
MILLER_TOP_COLOUR = 40 << 10 | 5 << 7 | 90
MILLER_MODELS = {30: world.box_model([MILLER_BODY_COLOUR] * 6, 160, 320),
                 31: world.box_model([MILLER_TOP_COLOUR] * 6, 64, 448),
                 32: world.box_model([MILLER_TOP_COLOUR] * 6, 64, 448)}
_MODEL_ARCHIVE = next(a for a in ARCHIVES if a["id"] == 47)
_MODEL_ARCHIVE["groups"] = sorted(_MODEL_ARCHIVE["groups"] +
                                  [group(m, {"model": MILLER_MODELS[m]}) for m in sorted(MILLER_MODELS)],
                                  key=lambda g: g["id"])
# ---- end of the served NPC's models ----


def files_of(group_entry):
    """(file id, file) pairs of a group, ids filled in."""
    out, next_id = [], 0
    for f in group_entry.get("files", []):
        next_id = f.get("id", next_id)
        out.append((next_id, f))
        next_id += 1
    return out
