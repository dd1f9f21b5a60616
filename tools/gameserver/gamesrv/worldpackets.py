"""The world object, sound and camera packets, encoded from their byte tables, and the script
command that sends one:

    encode OP V1 V2 ...
        server packet OP with its fields in table order (decimal or 0x numbers; negative
        values are taken modulo the field's width).

Byte marks: A sends v + 128, N sends -v, S sends 128 - v (all mod 256). Field codes:
u8 a n s (one byte), u16 (big-endian), u16le, u16le_a (low byte A, low byte first), u16be_a
(high byte first, low byte A), u32, u32le, o8_0_24_16 and o16_24_0_8 (the bits each wire
byte carries, in wire order), e24 and e24le (24-bit entity references)."""

from . import script


def _byte(v):
    return bytes([v & 0xFF])


CODECS = {
    "u8": _byte,
    "a": lambda v: _byte(v + 128),
    "n": lambda v: _byte(-v),
    "s": lambda v: _byte(128 - v),
    "u16": lambda v: (v & 0xFFFF).to_bytes(2, "big"),
    "u16le": lambda v: (v & 0xFFFF).to_bytes(2, "little"),
    "u16le_a": lambda v: bytes([(v + 128) & 0xFF, (v >> 8) & 0xFF]),
    "u16be_a": lambda v: bytes([(v >> 8) & 0xFF, (v + 128) & 0xFF]),
    "u32": lambda v: (v & 0xFFFFFFFF).to_bytes(4, "big"),
    "u32le": lambda v: (v & 0xFFFFFFFF).to_bytes(4, "little"),
    "o8_0_24_16": lambda v: bytes([(v >> 8) & 0xFF, v & 0xFF, (v >> 24) & 0xFF, (v >> 16) & 0xFF]),
    "o16_24_0_8": lambda v: bytes([(v >> 16) & 0xFF, (v >> 24) & 0xFF, v & 0xFF, (v >> 8) & 0xFF]),
    "e24": lambda v: (v & 0xFFFFFF).to_bytes(3, "big"),
    "e24le": lambda v: (v & 0xFFFFFF).to_bytes(3, "little"),
}

# Packet -> its fields' codes in wire order.
TABLES = {
    48: ["s", "u32", "u8", "o8_0_24_16"],  # parameter, placement, shape byte, sequence
    # end cycle, dx, graphic, flags, source, source x, level, start height, dz, target,
    # slope, end height, start offset, start cycle, source z
    53: ["u16be_a", "n", "u16le_a", "s", "e24", "u16le", "n", "n", "n", "e24le", "a", "a", "u16", "u16le", "u16le"],
    109: ["o8_0_24_16", "u8", "s", "u16le", "u16", "u16"],  # target, orientation, slot, graphic, height, delay
    35: ["u16", "u32", "u32", "u32", "u32", "n"],  # NPC, four sequences, delay
    118: [],
    171: ["u16le_a", "u16be_a", "u32"],  # light id, duration, colour
    158: ["u8", "u16", "u16"],  # intensity, light id, duration
    18: ["u32", "u8", "u16", "u8", "u16"],  # id, loops, delay, volume, rate
    75: ["u32", "u8", "u16", "u8", "u16"],
    5: ["u32", "u8", "u16", "u8"],
    178: ["u32", "u8", "u16", "u8", "u16", "u16"],  # ... tag
    193: ["u16"],
    135: ["u16"],
    76: [],
    148: ["u32"],
    154: ["u32"],
    161: ["u16", "u16", "u16"],  # bus, parent, volume
    162: ["u16", "u16"],
    70: ["u32le", "u8"],  # music id, volume
    157: [],
    94: ["u32le", "o16_24_0_8", "a", "u8", "u8"],  # tile, music id, outer, inner, volume
    27: ["o16_24_0_8", "a"],  # jingle id, volume
    69: ["u8"],
    38: [],
    29: ["u16", "u16le"],  # pitch, yaw
    116: ["u8", "s", "n", "a", "u16le_a"],  # z offset, speed, acceleration, x offset, height / 4
    22: ["s", "u16be_a", "s", "s", "u8"],  # acceleration, height / 4, x offset, speed, z offset
    17: [],
    104: ["a", "u8", "u16le_a", "u8", "s"],  # amplitude, speed, phase, type, jitter
    119: ["u32le"],
    80: ["s", "s", "n"],  # zone base: x and z in steps of 8 tiles from the region base, level
    56: ["n", "u8", "s"],  # zone clear: the same fields
    8: ["u8", "s", "u32"],  # scenery add: zone tile offset, shape << 2 | rotation, loc id
    # Ground items; the zone tile byte is (x & 7) << 4 | (z & 7).
    117: ["u16", "u16le", "s"],  # item add: item id, quantity, tile
    105: ["u16", "n", "u16be_a", "u16le_a"],  # item add for others: excluded player, tile, item id, quantity
    98: ["u16", "s"],  # item remove: item id, tile
    68: ["u8", "u16", "u16", "u16"],  # item quantity: tile, item id, old quantity, new quantity
}


def encode(op, values):
    codes = TABLES[op]
    if len(values) != len(codes):
        raise ValueError(f"packet {op} takes {len(codes)} fields, got {len(values)}")
    return b"".join(CODECS[c](v) for c, v in zip(codes, values))


def packed_tile(level, x, z):
    """Level bits 28-29, x bits 14-27, z bits 0-13."""
    return (level & 3) << 28 | (x & 0x3FFF) << 14 | (z & 0x3FFF)


def _encode(tokens, line):
    if not tokens:
        raise script.ScriptError(f"line {line}: encode takes an opcode")
    try:
        op = int(tokens[0], 0)
        values = [int(t, 0) for t in tokens[1:]]
        return [op, encode(op, values)]
    except KeyError:
        raise script.ScriptError(f"line {line}: no table for packet {tokens[0]}") from None
    except ValueError as e:
        raise script.ScriptError(f"line {line}: {e}") from None


def install():
    script.PACKET_ENCODERS["encode"] = _encode
