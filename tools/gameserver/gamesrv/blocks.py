"""The player update blocks, written from their layout: the field variant table, the value kinds
under each of their four codes, the mask and the 21 blocks of one listed player's group.

A group is described as a dict (the "blocks" list of a `player-update` description holds one per
listed player, in list order):

    {"skipped": "HEX",          optional: the two bytes before the mask (default 0000)
     "mask": M,                 optional: the mask as given instead of the one the blocks make
     "tail": "HEX",             optional: raw bytes after the blocks
     "effect2": EFFECT,         effect slot blocks 0 to 4: "effect0" ... "effect4"
     "appearance": "HEX",       the appearance bytes ("" an empty block)
     "appearanceLength": N,     optional: the length byte as given
     "stateA": B, "stateB": B,
     "ignored7": "HEX", "ignored4": "HEX",   optional content of the two skipped blocks
     "forcedMove": {"startDx", "startDz", "endDx", "endDz", "startLevel", "endLevel",
                    "startDelay", "endDelay", "angle"},
     "chat": {"text": T, "flags": F},
     "headIcons": "HEX",        the head-icon bytes ("" a block of length 0)
     "action": {"ids": [A, B, C, D], "delay": D},
     "timed": {"hits": [HIT, ...], "bars": [BAR, ...]},
     "variablesMerge": [VAR, ...], "variablesReplace": [VAR, ...],
     "ownChat": T,
     "faceTarget": {"kind": K, "index": I},
     "tint": {"hue", "saturation", "lightness", "strength", "startDelay", "endDelay"},
     "facing": V}
    EFFECT: {"id": I (-1 none), "height": H (world units, a multiple of 4), "delay": D,
             "rotation": R (eighths of a turn), "flag": 0|1}
    HIT: {"type": T, "value": V, "delay": D}             one smart value
       | {"oneByte": V, "delay": D}                      type 0x7FFE and a byte value
       | {"type": T, "value": V, "type2": T2, "value2": V2, "delay": D}   type 0x7FFF
    BAR: {"id": I, "remove": true} | {"id": I, "duration": N, "start": S, "first": A[, "second": B]}
    VAR: {"type": 0-3 (or any byte, to make bad packets), "key": K, "value": V}
         type 3 values are [TAG, X, Y, Z]

Values are written as given (masked to their width), so bad packets are made by giving wrong
ones."""

# Entry n of the field variant table holds the encoding code of the n-th variable field of the
# NPC (0-72) and player (73-128) blocks.
FIELD_VARIANTS = [
    0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3,
    0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3,
    0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3,
    0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3,
    0,
]

# Mask bits.
ACTION = 0x1
FACE_TARGET = 0x2
SECOND_MASK_BYTE = 0x4
APPEARANCE = 0x8
FORCED_MOVE = 0x10
TIMED = 0x20
FACING = 0x40
EFFECT0 = 0x80
EFFECT1 = 0x200
IGNORED4 = 0x400
HEAD_ICONS = 0x800
THIRD_MASK_BYTE = 0x1000
STATE_A = 0x2000
EFFECT2 = 0x4000
OWN_CHAT = 0x8000
EFFECT3 = 0x10000
IGNORED7 = 0x20000
VARIABLES_MERGE = 0x40000
TINT = 0x80000
CHAT = 0x100000
EFFECT4 = 0x200000
STATE_B = 0x400000
VARIABLES_REPLACE = 0x800000

EFFECT_BITS = {0: EFFECT0, 1: EFFECT1, 2: EFFECT2, 3: EFFECT3, 4: EFFECT4}
# The first variant entry of each effect slot's block.
EFFECT_ENTRIES = {2: 73, 4: 92, 1: 99, 0: 103, 3: 121}


# Value kinds under a code ---------------------------------------------------------------------

def byte(value, code):
    """One byte that decodes to value (mod 256) under code."""
    v = value & 0xFF
    wire = {0: v, 1: v + 128, 2: -v, 3: 128 - v}[code]
    return bytes([wire & 0xFF])


def int16(value, code):
    hi, lo = (value >> 8) & 0xFF, value & 0xFF
    wire = {0: (hi, lo), 1: (lo, hi), 2: (hi, lo + 128), 3: (lo + 128, hi)}[code]
    return bytes(b & 0xFF for b in wire)


def int24(value, code):
    h, m, l = (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF
    return bytes({0: (h, m, l), 1: (l, m, h), 2: (h, l, m), 3: (m, h, l)}[code])


def int32(value, code):
    a, b, c, d = ((value >> shift) & 0xFF for shift in (24, 16, 8, 0))
    return bytes({0: (a, b, c, d), 1: (d, c, b, a), 2: (c, d, a, b), 3: (b, a, d, c)}[code])


def byte_array(data, code):
    """len(data) bytes that decode, as one field, to data."""
    out = list(data)
    if code in (2, 3):
        out = [(b + 128) & 0xFF for b in out]
    if code in (1, 3):
        out.reverse()
    return bytes(out)


KINDS = {"byte": byte, "int16": int16, "int24": int24, "int32": int32, "array": byte_array}


class Cursor:
    """The variant cursor: each field takes the code of the next entry."""

    def __init__(self, entry):
        self.entry = entry

    def take(self, kind, value):
        code = FIELD_VARIANTS[self.entry]
        self.entry += 1
        return KINDS[kind](value, code)


# Fixed encodings ------------------------------------------------------------------------------

def smart(value):
    if not 0 <= value < 0x8000:
        raise ValueError(f"smart {value} out of range")
    return bytes([value]) if value < 128 else (value | 0x8000).to_bytes(2, "big")


def big_smart(value):
    if value == -1:
        return b"\x7f\xff"
    if not 0 <= value < 0x80000000:
        raise ValueError(f"big smart {value} out of range")
    if value < 0x7FFF:
        return value.to_bytes(2, "big")
    return (value | 0x80000000).to_bytes(4, "big")


def text(value):
    return value.encode("cp1252") + b"\x00"


def _plain16(value):
    return (value & 0xFFFF).to_bytes(2, "big")


def _value(kind, value):
    if kind == 0:
        return (value & 0xFFFFFFFF).to_bytes(4, "big")
    if kind == 1:
        return (value & 0xFFFFFFFFFFFFFFFF).to_bytes(8, "big")
    if kind == 2:
        return text(value)
    if kind == 3:
        tag, x, y, z = value
        return bytes([tag & 0xFF]) + b"".join((v & 0xFFFFFFFF).to_bytes(4, "big") for v in (x, y, z))
    return b""  # a type without a reader: its value is left out


# Blocks ---------------------------------------------------------------------------------------

def effect_block(slot, record):
    cursor = Cursor(EFFECT_ENTRIES[slot])
    height = int(record.get("height", 0))
    if height % 4:
        raise ValueError(f"effect height {height} is not a multiple of 4")
    placement = ((height // 4) & 0xFFFF) << 16 | (int(record.get("delay", 0)) & 0xFFFF)
    rotation = (int(record.get("rotation", 0)) & 7) | (0x80 if record.get("flag", 0) else 0)
    return (cursor.take("int16", int(record.get("id", -1))) + cursor.take("int32", placement) +
            cursor.take("byte", rotation))


def appearance_block(data, length=None):
    cursor = Cursor(76)
    return cursor.take("byte", len(data) if length is None else length) + cursor.take("array", data)


def forced_move_block(m):
    cursor = Cursor(83)
    out = b"".join(cursor.take("byte", int(m.get(k, 0)))
                   for k in ("startDx", "startDz", "endDx", "endDz", "startLevel", "endLevel"))
    for k in ("startDelay", "endDelay", "angle"):
        out += cursor.take("int16", int(m.get(k, 0)))
    return out


def chat_block(chat):
    return text(chat.get("text", "")) + Cursor(95).take("byte", int(chat.get("flags", 0)))


def head_icons_block(data):
    cursor = Cursor(97)
    out = cursor.take("byte", len(data))
    return out + cursor.take("array", data) if data else out


def action_block(action):
    ids = list(action.get("ids", [-1, -1, -1, -1]))
    return b"".join(big_smart(int(i)) for i in ids) + Cursor(106).take("byte", int(action.get("delay", 0)))


def timed_block(timed):
    hits = timed.get("hits", [])
    bars = timed.get("bars", [])
    out = Cursor(107).take("byte", len(hits))
    for hit in hits:
        if "oneByte" in hit:
            out += smart(0x7FFE) + Cursor(108).take("byte", int(hit["oneByte"]))
        elif "type2" in hit:
            out += smart(0x7FFF) + b"".join(smart(int(hit[k])) for k in ("type", "value", "type2", "value2"))
        else:
            out += smart(int(hit["type"])) + smart(int(hit["value"]))
        out += smart(int(hit.get("delay", 0)))
    out += Cursor(109).take("byte", len(bars))
    for bar in bars:
        out += smart(int(bar["id"]))
        if bar.get("remove"):
            out += smart(0x7FFF)
            continue
        duration = int(bar.get("duration", 0))
        out += smart(duration) + smart(int(bar.get("start", 0)))
        cursor = Cursor(110)
        out += cursor.take("byte", int(bar.get("first", 0)))
        if duration != 0:
            out += cursor.take("byte", int(bar.get("second", 0)))
    return out


def variables_block(entry, variables):
    out = b"\x00\x00" + bytes([len(variables) & 0xFF])
    for var in variables:
        kind = int(var["type"])
        out += Cursor(entry).take("byte", kind) + _plain16(int(var["key"])) + _value(kind, var.get("value"))
    return out


def face_target_block(face):
    value = (int(face.get("kind", 0)) & 0xFF) << 16 | (int(face.get("index", 0)) & 0xFFFF)
    return Cursor(114).take("int24", value)


def tint_block(tint):
    cursor = Cursor(115)
    out = b"".join(cursor.take("byte", int(tint.get(k, 0))) for k in ("hue", "saturation", "lightness", "strength"))
    return out + cursor.take("int16", int(tint.get("startDelay", 0))) + cursor.take("int16", int(tint.get("endDelay", 0)))


def facing_block(value):
    return Cursor(128).take("int16", int(value))


def _hex(group, key, size):
    data = bytes.fromhex(group.get(key, "00" * size))
    if len(data) != size:
        raise ValueError(f"{key} takes {size} bytes")
    return data


# (mask bit, description key, writer) in the order the blocks are read.
BLOCKS = [
    (EFFECT2, "effect2", lambda g: effect_block(2, g["effect2"])),
    (APPEARANCE, "appearance", lambda g: appearance_block(bytes.fromhex(g["appearance"]), g.get("appearanceLength"))),
    (STATE_A, "stateA", lambda g: Cursor(78).take("byte", int(g["stateA"]))),
    (IGNORED7, "ignored7", lambda g: _hex(g, "ignored7", 7)),
    (FORCED_MOVE, "forcedMove", lambda g: forced_move_block(g["forcedMove"])),
    (EFFECT4, "effect4", lambda g: effect_block(4, g["effect4"])),
    (CHAT, "chat", lambda g: chat_block(g["chat"])),
    (HEAD_ICONS, "headIcons", lambda g: head_icons_block(bytes.fromhex(g["headIcons"]))),
    (EFFECT1, "effect1", lambda g: effect_block(1, g["effect1"])),
    (STATE_B, "stateB", lambda g: Cursor(102).take("byte", int(g["stateB"]))),
    (EFFECT0, "effect0", lambda g: effect_block(0, g["effect0"])),
    (ACTION, "action", lambda g: action_block(g["action"])),
    (TIMED, "timed", lambda g: timed_block(g["timed"])),
    (VARIABLES_MERGE, "variablesMerge", lambda g: variables_block(112, g["variablesMerge"])),
    (OWN_CHAT, "ownChat", lambda g: text(g["ownChat"])),
    (FACE_TARGET, "faceTarget", lambda g: face_target_block(g["faceTarget"])),
    (TINT, "tint", lambda g: tint_block(g["tint"])),
    (EFFECT3, "effect3", lambda g: effect_block(3, g["effect3"])),
    (VARIABLES_REPLACE, "variablesReplace", lambda g: variables_block(124, g["variablesReplace"])),
    (IGNORED4, "ignored4", lambda g: _hex(g, "ignored4", 4)),
    (FACING, "facing", lambda g: facing_block(g["facing"])),
]


def mask_bytes(mask):
    """The mask as 1 to 3 bytes; the continuation bits are set where a later byte is needed."""
    if mask & 0xFF0000:
        mask |= THIRD_MASK_BYTE
    if mask & 0xFFFF00:
        mask |= SECOND_MASK_BYTE
    out = bytes([mask & 0xFF])
    if mask & SECOND_MASK_BYTE:
        out += bytes([(mask >> 8) & 0xFF])
        if mask & THIRD_MASK_BYTE:
            out += bytes([(mask >> 16) & 0xFF])
    return out


def encode_group(group):
    mask = 0
    body = b""
    for bit, key, write in BLOCKS:
        if key in group:
            mask |= bit
            body += write(group)
    if "mask" in group:
        # Written as given: its continuation bits decide how many mask bytes follow.
        mask = int(group["mask"])
        head = bytes([mask & 0xFF])
        if mask & SECOND_MASK_BYTE:
            head += bytes([(mask >> 8) & 0xFF])
            if mask & THIRD_MASK_BYTE:
                head += bytes([(mask >> 16) & 0xFF])
    else:
        head = mask_bytes(mask)
    skipped = bytes.fromhex(group.get("skipped", "0000"))
    return skipped + head + body + bytes.fromhex(group.get("tail", ""))


def encode_groups(groups):
    return b"".join(encode_group(group) for group in groups)


# NPC update blocks ----------------------------------------------------------------------------
#
# One pending NPC's blocks are described as a dict (the "blocks" list of an `npc-update`
# description holds one per pending NPC, in pending order):
#
#    {"skipped": "HEX",          optional: the two bytes before the mask (default 0000)
#     "mask": M,                 optional: the mask as given (its continuation bits decide the
#                                number of mask bytes) instead of the one the blocks make
#     "tail": "HEX",             optional: raw bytes after the blocks
#     "excludedStyles": B,
#     "forcedMove": {"startDx", "startDz", "endDx", "endDz", "startLevel", "endLevel",
#                    "startDelay", "endDelay", "angle"},
#     "overheadText": T,
#     "facePoint": {"x": X, "z": Z},
#     "timed": {"hits": [HIT, ...], "bars": [BAR, ...]},    as for the players
#     "variablesReplace": [VAR, ...], "variablesMerge": [VAR, ...],
#     "typeId": ID,
#     "customSlots": [{"slot": S, "value32": A, "value24": B}, ...],
#     "headOverride": {"clear": true} | {"models": [ID, ...], "recolours": [V, ...],
#                                        "retextures": [V, ...]}   (a list left out: its flag clear)
#     "effect0" ... "effect4": EFFECT,
#     "stacked": B, "ignored4": "HEX", "moveAnimSet": ID (-1 none), "name": T,
#     "faceTarget": {"kind": K, "key": KEY},
#     "action": {"ids": [A, B, C, D], "delay": D},
#     "combatLevel": V,
#     "tint": {"hue", "saturation", "lightness", "amount", "startDelay", "endDelay"},
#     "headIcons": [[SPRITE, FRAME] or null, ...]   up to eight slots, null a clear slot
#     "bodyOverride": {"clear": true} | {"parts": [PART, ...], "recolours": [V, ...],
#                                        "retextures": [V, ...], "palette": "HEX" (ten bytes)}
#         PART: {"model": ID, "value": V, "first": [X, Y, Z], "second": [X, Y, Z],
#                "recolours": [V, ...], "retextures": [V, ...]}; "second" is given as stored
#                (y negated on the wire); the flags 0x10, 0x20 and 0x40 are set when any part
#                carries the key
#     "ignored7": "HEX"}
#
# The recolour and retexture lists of the two overrides must have one value per entry of the
# NPC's active definition; they are written as given.

NPC_FACE_POINT = 0x1
NPC_EFFECT0 = 0x2
NPC_FACE_TARGET = 0x4
NPC_ACTION = 0x8
NPC_TIMED = 0x10
NPC_TYPE = 0x20
NPC_SECOND_MASK_BYTE = 0x40
NPC_OVERHEAD_TEXT = 0x80
NPC_FORCED_MOVE = 0x100
NPC_BODY_OVERRIDE = 0x200
NPC_THIRD_MASK_BYTE = 0x400
NPC_IGNORED7 = 0x800
NPC_IGNORED4 = 0x1000
NPC_EFFECT1 = 0x4000
NPC_MOVE_ANIM_SET = 0x8000
NPC_FOURTH_MASK_BYTE = 0x10000
NPC_NAME = 0x20000
NPC_VARIABLES_MERGE = 0x40000
NPC_VARIABLES_REPLACE = 0x80000
NPC_COMBAT_LEVEL = 0x100000
NPC_CUSTOM_SLOTS = 0x200000
NPC_HEAD_OVERRIDE = 0x400000
NPC_HEAD_ICONS = 0x800000
NPC_EFFECT4 = 0x1000000
NPC_EXCLUDED_STYLES = 0x2000000
NPC_TINT = 0x4000000
NPC_STACKED = 0x8000000
NPC_EFFECT2 = 0x10000000
NPC_EFFECT3 = 0x20000000

# The first variant entry of each NPC effect slot's block.
NPC_EFFECT_ENTRIES = {1: 25, 4: 29, 2: 32, 0: 35, 3: 46}


def npc_effect_block(slot, record):
    cursor = Cursor(NPC_EFFECT_ENTRIES[slot])
    height = int(record.get("height", 0))
    if height % 4:
        raise ValueError(f"effect height {height} is not a multiple of 4")
    placement = ((height // 4) & 0xFFFF) << 16 | (int(record.get("delay", 0)) & 0xFFFF)
    rotation = (int(record.get("rotation", 0)) & 7) | (0x80 if record.get("flag", 0) else 0)
    return (cursor.take("int16", int(record.get("id", -1))) + cursor.take("int32", placement) +
            cursor.take("byte", rotation))


def npc_forced_move_block(m):
    cursor = Cursor(0)
    out = b"".join(cursor.take("byte", int(m.get(k, 0)))
                   for k in ("startDx", "startDz", "endDx", "endDz", "startLevel", "endLevel"))
    for k in ("startDelay", "endDelay", "angle"):
        out += cursor.take("int16", int(m.get(k, 0)))
    return out


def npc_face_point_block(point):
    cursor = Cursor(10)
    return cursor.take("int16", int(point.get("x", 0))) + cursor.take("int16", int(point.get("z", 0)))


def npc_timed_block(timed):
    hits = timed.get("hits", [])
    bars = timed.get("bars", [])
    out = Cursor(12).take("byte", len(hits))
    for hit in hits:
        if "oneByte" in hit:
            out += smart(0x7FFE) + Cursor(13).take("byte", int(hit["oneByte"]))
        elif "type2" in hit:
            out += smart(0x7FFF) + b"".join(smart(int(hit[k])) for k in ("type", "value", "type2", "value2"))
        else:
            out += smart(int(hit["type"])) + smart(int(hit["value"]))
        out += smart(int(hit.get("delay", 0)))
    out += Cursor(14).take("byte", len(bars))
    for bar in bars:
        out += smart(int(bar["id"]))
        if bar.get("remove"):
            out += smart(0x7FFF)
            continue
        duration = int(bar.get("duration", 0))
        out += smart(duration) + smart(int(bar.get("start", 0))) + Cursor(15).take("byte", int(bar.get("first", 0)))
        if duration != 0:
            out += Cursor(16).take("byte", int(bar.get("second", 0)))
    return out


def npc_custom_slots_block(slots):
    out = bytes([len(slots) & 0xFF])
    for s in slots:
        cursor = Cursor(18)
        out += (cursor.take("byte", int(s["slot"])) + cursor.take("int32", int(s.get("value32", 0))) +
                cursor.take("int24", int(s.get("value24", 0))))
    return out


def _words(entry, values):
    return b"".join(Cursor(entry).take("int16", int(v)) for v in values)


def npc_head_override_block(head):
    if head.get("clear"):
        return Cursor(21).take("byte", 1)
    flags = (2 if "models" in head else 0) | (4 if "recolours" in head else 0) | (8 if "retextures" in head else 0)
    out = Cursor(21).take("byte", flags)
    if "models" in head:
        out += Cursor(22).take("byte", len(head["models"])) + b"".join(big_smart(int(m)) for m in head["models"])
    return out + _words(23, head.get("recolours", [])) + _words(24, head.get("retextures", []))


def npc_body_override_block(body):
    if body.get("clear"):
        return Cursor(58).take("byte", 1)
    parts = body.get("parts")
    flags = 2 if parts is not None else 0
    parts = parts or []
    for key, bit in (("value", 0x10), ("recolours", 0x20), ("retextures", 0x40)):
        if any(key in p for p in parts):
            flags |= bit
    flags |= (4 if "recolours" in body else 0) | (8 if "retextures" in body else 0)
    flags |= 0x80 if "palette" in body else 0
    out = Cursor(58).take("byte", flags)
    if flags & 2:
        out += Cursor(59).take("byte", len(parts))
    for part in parts:
        model = int(part.get("model", -1))
        out += big_smart(model)
        if model == -1:
            continue
        if flags & 0x10:
            out += (int(part.get("value", 0)) & 0xFFFFFFFF).to_bytes(4, "big")
            x, y, z = part.get("first", [0, 0, 0])
            out += b"".join(Cursor(60).take("int16", int(v)) for v in (x, y, z))
            x, y, z = part.get("second", [0, 0, 0])
            out += b"".join(Cursor(61).take("int16", int(v)) for v in (x, -y, z))
        for key, bit, count_entry, value_entry in (("recolours", 0x20, 62, 63), ("retextures", 0x40, 64, 65)):
            if flags & bit:
                values = part.get(key, [])
                out += Cursor(count_entry).take("byte", len(values)) + _words(value_entry, values)
    out += _words(66, body.get("recolours", [])) + _words(67, body.get("retextures", []))
    if "palette" in body:
        palette = bytes.fromhex(body["palette"])
        if len(palette) != 10:
            raise ValueError("the palette takes ten bytes")
        out += b"".join(Cursor(68).take("byte", b) for b in palette)
    return out


def npc_face_target_block(face):
    value = (int(face.get("kind", 0)) & 0xFF) << 16 | (int(face.get("key", 0)) & 0xFFFF)
    return Cursor(45).take("int24", value)


def npc_action_block(action):
    ids = list(action.get("ids", [-1, -1, -1, -1]))
    return b"".join(big_smart(int(i)) for i in ids) + Cursor(49).take("byte", int(action.get("delay", 0)))


def npc_tint_block(tint):
    out = b"".join(Cursor(entry).take("byte", int(tint.get(k, 0)))
                   for entry, k in ((51, "hue"), (52, "saturation"), (53, "lightness"), (54, "amount")))
    return out + Cursor(55).take("int16", int(tint.get("startDelay", 0))) + \
        Cursor(56).take("int16", int(tint.get("endDelay", 0)))


def npc_head_icons_block(slots):
    slots = list(slots) + [None] * (8 - len(slots))
    if len(slots) > 8:
        raise ValueError("at most eight head icons")
    flags = sum(1 << i for i, s in enumerate(slots) if s is not None)
    out = Cursor(57).take("byte", flags)
    for s in slots:
        if s is not None:
            sprite, frame = s
            out += big_smart(int(sprite)) + smart(int(frame) + 1)
    return out


# (mask bit, description key, writer) in the order the blocks are read.
NPC_BLOCKS = [
    (NPC_EXCLUDED_STYLES, "excludedStyles", lambda g: Cursor(44).take("byte", int(g["excludedStyles"]))),
    (NPC_FORCED_MOVE, "forcedMove", lambda g: npc_forced_move_block(g["forcedMove"])),
    (NPC_OVERHEAD_TEXT, "overheadText", lambda g: text(g["overheadText"])),
    (NPC_FACE_POINT, "facePoint", lambda g: npc_face_point_block(g["facePoint"])),
    (NPC_TIMED, "timed", lambda g: npc_timed_block(g["timed"])),
    (NPC_VARIABLES_REPLACE, "variablesReplace", lambda g: variables_block(17, g["variablesReplace"])),
    (NPC_TYPE, "typeId", lambda g: big_smart(int(g["typeId"]))),
    (NPC_CUSTOM_SLOTS, "customSlots", lambda g: npc_custom_slots_block(g["customSlots"])),
    (NPC_HEAD_OVERRIDE, "headOverride", lambda g: npc_head_override_block(g["headOverride"])),
    (NPC_EFFECT1, "effect1", lambda g: npc_effect_block(1, g["effect1"])),
    (NPC_VARIABLES_MERGE, "variablesMerge", lambda g: variables_block(28, g["variablesMerge"])),
    (NPC_EFFECT4, "effect4", lambda g: npc_effect_block(4, g["effect4"])),
    (NPC_EFFECT2, "effect2", lambda g: npc_effect_block(2, g["effect2"])),
    (NPC_EFFECT0, "effect0", lambda g: npc_effect_block(0, g["effect0"])),
    (NPC_STACKED, "stacked", lambda g: Cursor(38).take("byte", int(g["stacked"]))),
    (NPC_IGNORED4, "ignored4", lambda g: _hex(g, "ignored4", 4)),
    (NPC_MOVE_ANIM_SET, "moveAnimSet", lambda g: Cursor(42).take("int16", int(g["moveAnimSet"]))),
    (NPC_NAME, "name", lambda g: text(g["name"])),
    (NPC_FACE_TARGET, "faceTarget", lambda g: npc_face_target_block(g["faceTarget"])),
    (NPC_EFFECT3, "effect3", lambda g: npc_effect_block(3, g["effect3"])),
    (NPC_ACTION, "action", lambda g: npc_action_block(g["action"])),
    (NPC_COMBAT_LEVEL, "combatLevel", lambda g: Cursor(50).take("int16", int(g["combatLevel"]))),
    (NPC_TINT, "tint", lambda g: npc_tint_block(g["tint"])),
    (NPC_HEAD_ICONS, "headIcons", lambda g: npc_head_icons_block(g["headIcons"])),
    (NPC_BODY_OVERRIDE, "bodyOverride", lambda g: npc_body_override_block(g["bodyOverride"])),
    (NPC_IGNORED7, "ignored7", lambda g: _hex(g, "ignored7", 7)),
]


def _npc_mask_head(mask):
    out = bytes([mask & 0xFF])
    if mask & NPC_SECOND_MASK_BYTE:
        out += bytes([(mask >> 8) & 0xFF])
        if mask & NPC_THIRD_MASK_BYTE:
            out += bytes([(mask >> 16) & 0xFF])
            if mask & NPC_FOURTH_MASK_BYTE:
                out += bytes([(mask >> 24) & 0xFF])
    return out


def npc_mask_bytes(mask):
    """The NPC mask as 1 to 4 bytes; the continuation bits are set where a later byte is needed."""
    if mask & 0xFF000000:
        mask |= NPC_FOURTH_MASK_BYTE
    if mask & 0xFFFF0000:
        mask |= NPC_THIRD_MASK_BYTE
    if mask & 0xFFFFFF00:
        mask |= NPC_SECOND_MASK_BYTE
    return _npc_mask_head(mask)


def encode_npc_group(group):
    mask = 0
    body = b""
    for bit, key, write in NPC_BLOCKS:
        if key in group:
            mask |= bit
            body += write(group)
    head = _npc_mask_head(int(group["mask"])) if "mask" in group else npc_mask_bytes(mask)
    skipped = bytes.fromhex(group.get("skipped", "0000"))
    return skipped + head + body + bytes.fromhex(group.get("tail", ""))


def encode_npc_groups(groups):
    return b"".join(encode_npc_group(group) for group in groups)
