"""The entity update packets, written from their bit tables with a bit writer of our own (most
significant bit first within each byte; a field may straddle bytes), and the world-entry block.

Script commands (each sends one server packet, framed and ciphered as `packet` is):

    npc-update FILE     packet 31 from a JSON description:
        {"deltaBits": 5,             the NPC delta width the last region packet gave
         "count": K,                 optional: the kept-count byte (default: len(kept))
         "kept": [RECORD, ...],      in list order
         "new": [ENTRY, ...],
         "end": true,                optional (default true): the 0xFFFF index after the entries
         "blocks": "HEX" or [NPC, ...]}   optional: raw bytes after the padding (two skipped
                                     bytes and the update blocks of every pending NPC), or one
                                     description per pending NPC (see gamesrv/blocks.py)
        RECORD: {"changed": 0} | {"move": 0} | {"move": 1, "dir": D, "update": U}
              | {"move": 2, "run": 0|1, "dir": D, "dir2": D2, "update": U} | {"move": 3}
        ENTRY: {"index", "dx", "type", "dz", "force", "update", "facing", "level"} (all but
               index and type 0 when left out)
    player-update FILE  packet 36 from a JSON description:
        {"passes": [[ITEM, ...] x 4], "blocks": "HEX" or [GROUP, ...]}
        GROUP: one listed player's update blocks, in list order (see gamesrv/blocks.py)
        ITEM: {"skip": N[, "selector": S]}  hasRecord 0 and a skip count (the smallest
              selector that holds N unless given)
            | {"view": {...}}      hasRecord 1 and an in-view record:
                  {"blocks": B, "move": 0[, "leave": L[, "outside": OUTSIDE]]}
                  {"blocks": B, "move": 1, "dir": D, "first": F[, "firstCode": C]}
                  {"blocks": B, "move": 2, "dir": D16}
                  {"blocks": B, "move": 3, "far": 0, "speed": S, "dl": L, "dx": X, "dz": Z}
                  {"blocks": B, "move": 3, "far": 1, "speed": S, "dl": L, "dx": X, "dz": Z}
            | {"outside": OUTSIDE} hasRecord 1 and an outside record:
                  {"kind": 0, "nested": OUTSIDE or null, "x": TX, "z": TZ, "blocks": B}
                  {"kind": 1, "dl": L}
                  {"kind": 2, "dl": L, "dir": D}
                  {"kind": 3, "speed": S, "dl": L, "dx": X, "dz": Z}
    Every count and field is written as given (masked to its width), so bad packets are made
    by giving the wrong ones.

    world-entry START   the world login's reply 15: the code byte, the block's 16-bit length and
                        the world-entry block (sent raw, as `send` is)
    START (also `start=START` on `region` and `dynamic-region`): L,X,Z[,local=N][,others=FILE]
        the local player's level and tiles; local= the local index the client has (left out:
        no index is skipped); others= a JSON file {"INDEX": [SPEED, LEVEL, SQUARE_X, SQUARE_Z]}
        for the other players (unlisted ones are zeros).

World-entry block (`world_entry_block`): the local player's level, tile x and tile z (30
bits), then 20 bits (speed code, level, square x, square z) for every index 1 to 2047 but the
local one, padded to a whole byte."""

import json

from . import blocks, script

NPC_UPDATE = 31
PLAYER_UPDATE = 36
PLAYER_SLOTS = 2048
NO_MORE_NPCS = 0xFFFF
WORLD_ENTRY_REPLY = 15


class BitWriter:
    def __init__(self):
        self._bits = []

    def put(self, width, value):
        """value's low `width` bits, most significant first (negative values in two's
        complement of that width)."""
        if width < 0:
            raise ValueError(f"negative field width {width}")
        value &= (1 << width) - 1 if width else 0
        for shift in range(width - 1, -1, -1):
            self._bits.append((value >> shift) & 1)

    def bit_length(self):
        return len(self._bits)

    def to_bytes(self):
        """The bits so far, the last byte padded with zeros."""
        out = bytearray()
        for start in range(0, len(self._bits), 8):
            chunk = self._bits[start:start + 8]
            chunk += [0] * (8 - len(chunk))
            byte = 0
            for bit in chunk:
                byte = (byte << 1) | bit
            out.append(byte)
        return bytes(out)


def _get(record, key, default=None):
    if key in record:
        return record[key]
    if default is None:
        raise ValueError(f"record {record!r} lacks {key!r}")
    return default


def encode_npc_update(description):
    delta_bits = int(_get(description, "deltaBits"))
    kept = description.get("kept", [])
    count = int(description.get("count", len(kept)))
    if not 0 <= count <= 0xFF:
        raise ValueError(f"kept count {count} is not a byte")
    bits = BitWriter()
    for record in kept:
        if record.get("changed", 1) == 0:
            bits.put(1, 0)
            continue
        move = int(_get(record, "move"))
        bits.put(1, 1)
        bits.put(2, move)
        if move == 1:
            bits.put(3, int(_get(record, "dir")))
            bits.put(1, int(record.get("update", 0)))
        elif move == 2:
            run = int(record.get("run", 0))
            bits.put(1, run)
            bits.put(3, int(_get(record, "dir")))
            if run:
                bits.put(3, int(_get(record, "dir2")))
            bits.put(1, int(record.get("update", 0)))
    for entry in description.get("new", []):
        bits.put(16, int(_get(entry, "index")))
        bits.put(delta_bits, int(entry.get("dx", 0)))
        bits.put(15, int(_get(entry, "type")))
        bits.put(delta_bits, int(entry.get("dz", 0)))
        bits.put(1, int(entry.get("force", 0)))
        bits.put(1, int(entry.get("update", 0)))
        bits.put(3, int(entry.get("facing", 0)))
        bits.put(2, int(entry.get("level", 0)))
    if description.get("end", True):
        bits.put(16, NO_MORE_NPCS)
    npc_blocks = description.get("blocks", "")
    if isinstance(npc_blocks, list):
        npc_blocks = blocks.encode_npc_groups(npc_blocks).hex()
    return bytes([count]) + bits.to_bytes() + bytes.fromhex(npc_blocks)


def skip_selector(count):
    """The smallest width selector of a skip count: 0 none, 1 five bits, 2 eight, 3 eleven."""
    for selector, width in ((0, 0), (1, 5), (2, 8), (3, 11)):
        if count < 1 << width:
            return selector
    raise ValueError(f"skip count {count} needs more than 11 bits")


SKIP_WIDTHS = (0, 5, 8, 11)


def _put_outside(bits, record):
    kind = int(_get(record, "kind"))
    bits.put(2, kind)
    if kind == 0:
        nested = record.get("nested")
        bits.put(1, 1 if nested else 0)
        if nested:
            _put_outside(bits, nested)
        bits.put(6, int(_get(record, "x")))
        bits.put(6, int(_get(record, "z")))
        bits.put(1, int(record.get("blocks", 0)))
    elif kind == 1:
        bits.put(2, int(_get(record, "dl")))
    elif kind == 2:
        bits.put(2, int(_get(record, "dl")))
        bits.put(3, int(_get(record, "dir")))
    else:
        bits.put(2, int(_get(record, "speed")))
        bits.put(2, int(_get(record, "dl")))
        bits.put(8, int(_get(record, "dx")))
        bits.put(8, int(_get(record, "dz")))


def _put_in_view(bits, record):
    bits.put(1, int(record.get("blocks", 0)))
    move = int(_get(record, "move"))
    bits.put(2, move)
    if move == 0:
        if "leave" in record:
            bits.put(1, int(record["leave"]))
            if record["leave"]:
                _put_outside(bits, _get(record, "outside"))
    elif move == 1:
        bits.put(3, int(_get(record, "dir")))
        first = int(record.get("first", 0))
        bits.put(1, first)
        if first:
            bits.put(2, int(_get(record, "firstCode")))
    elif move == 2:
        bits.put(4, int(_get(record, "dir")))
    else:
        far = int(_get(record, "far"))
        bits.put(1, far)
        bits.put(3, int(_get(record, "speed")))
        if far:
            bits.put(2, int(_get(record, "dl")))
            bits.put(14, int(_get(record, "dx")))
            bits.put(14, int(_get(record, "dz")))
        else:
            bits.put(2, int(_get(record, "dl")))
            bits.put(5, int(_get(record, "dx")))
            bits.put(5, int(_get(record, "dz")))


def encode_player_update(description):
    passes = description.get("passes", [[], [], [], []])
    out = bytearray()
    for items in passes:
        bits = BitWriter()
        for item in items:
            if "skip" in item:
                count = int(item["skip"])
                selector = int(item.get("selector", skip_selector(count)))
                bits.put(1, 0)
                bits.put(2, selector)
                bits.put(SKIP_WIDTHS[selector & 3], count)
            elif "view" in item:
                bits.put(1, 1)
                _put_in_view(bits, item["view"])
            else:
                bits.put(1, 1)
                _put_outside(bits, _get(item, "outside"))
        out += bits.to_bytes()
    return bytes(out) + _player_blocks(description.get("blocks", ""))


def _player_blocks(value):
    """The bytes after the passes: raw HEX, or a list of one group description per listed
    player (gamesrv/blocks.py)."""
    if isinstance(value, list):
        return blocks.encode_groups(value)
    return bytes.fromhex(value)


def world_entry_block(level, x, z, local=None, others=None):
    """others: {index: (speed code, level, square x, square z)}; unlisted indexes are zeros."""
    if not (0 <= level < 4 and 0 <= x < 1 << 14 and 0 <= z < 1 << 14):
        raise ValueError(f"player start ({level}, {x}, {z}) out of range")
    others = others or {}
    bits = BitWriter()
    bits.put(2, level)
    bits.put(14, x)
    bits.put(14, z)
    for index in range(1, PLAYER_SLOTS):
        if index == local:
            continue
        speed, other_level, square_x, square_z = others.get(index, (0, 0, 0, 0))
        bits.put(2, speed)
        bits.put(2, other_level)
        bits.put(8, square_x)
        bits.put(8, square_z)
    return bits.to_bytes()


def read_others(path):
    """The others= file: {"INDEX": [speed, level, square x, square z]}."""
    with open(path, encoding="utf-8") as f:
        listed = json.load(f)
    others = {}
    for key, fields in listed.items():
        if len(fields) != 4:
            raise ValueError(f"player {key}: four fields, not {fields!r}")
        others[int(key)] = tuple(int(v) for v in fields)
    return others


def parse_start(text):
    """START text to world_entry_block's arguments (level, x, z, local, others)."""
    parts = text.split(",")
    if len(parts) < 3:
        raise ValueError(f"start {text!r}: takes L,X,Z[,local=N][,others=FILE]")
    level, x, z = (int(p, 0) for p in parts[:3])
    local, others = None, None
    for part in parts[3:]:
        key, sep, value = part.partition("=")
        if not sep or key not in ("local", "others"):
            raise ValueError(f"start {text!r}: unknown field {part!r}")
        if key == "local":
            local = int(value, 0)
        else:
            others = read_others(value)
    return level, x, z, local, others


def encode_world_entry_reply(start):
    block = world_entry_block(*start)
    return bytes([WORLD_ENTRY_REPLY]) + len(block).to_bytes(2, "big") + block


# Script commands ---------------------------------------------------------------------------

def _world_entry(tokens, line):
    if len(tokens) != 1:
        raise script.ScriptError(f"line {line}: world-entry takes L,X,Z[,local=N][,others=FILE]")
    try:
        return encode_world_entry_reply(parse_start(tokens[0]))
    except (OSError, ValueError, TypeError, AttributeError) as error:
        raise script.ScriptError(f"line {line}: world-entry: {error}") from None


def _from_file(name, opcode, encode):
    def parse(tokens, line):
        if len(tokens) != 1:
            raise script.ScriptError(f"line {line}: {name} takes one JSON file")
        try:
            with open(tokens[0], encoding="utf-8") as f:
                description = json.load(f)
            return [opcode, encode(description)]
        except (OSError, ValueError, TypeError, KeyError, IndexError) as error:
            raise script.ScriptError(f"line {line}: {name}: {error}") from None
    return parse


COMMANDS = {
    "npc-update": _from_file("npc-update", NPC_UPDATE, encode_npc_update),
    "player-update": _from_file("player-update", PLAYER_UPDATE, encode_player_update),
}


def install():
    """Makes the script parser accept the entity update commands as packets."""
    script.PACKET_ENCODERS.update(COMMANDS)
    script.SEND_ENCODERS["world-entry"] = _world_entry
