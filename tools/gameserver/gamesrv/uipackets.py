"""The keyed value, interface, script event and small client-state packets, encoded from their
byte tables, and the script command that sends one:

    ui OP V1 V2 ...
        server packet OP with its fields in table order. Numbers are decimal or 0x (negative
        values taken modulo the field's width); a text field is one token, quoted when it holds
        spaces ('' for an empty text), written as Windows-1252 with a 0 byte after it.

Field codes beyond the world packets' (worldpackets.CODECS): mid is o16_24_0_8 (wire bytes carry
bits 16-23, 24-31, 0-7, 8-15), mid2 is o8_0_24_16 (bits 8-15, 0-7, 24-31, 16-23), str a text,
padN N ignored bytes (sent as 0, no value). Packets 1, 0, 4 and 140 have their own encoders:

    1    DESCRIPTOR ARG0 ARG1 ... SCRIPT    (the arguments go out last first: 's' a text,
                                             anything else a 32-bit integer)
    0    INTERFACE FIRST END R G B R G B ...
    4    [VERB] [CURSOR]                   (none, the cursor only, or both)
    140  REQUEST PREFIX TOTAL COUNT MATCH ... (COUNT is sent as given, the matches that follow)
"""

import shlex

from . import script, worldpackets


def _text(v):
    return str(v).encode("cp1252") + b"\0"


CODECS = dict(worldpackets.CODECS)
CODECS.update({
    "mid": worldpackets.CODECS["o16_24_0_8"],
    "mid2": worldpackets.CODECS["o8_0_24_16"],
    "str": _text,
})

# Packet -> its fields' codes in wire order.
TABLES = {
    # Keyed values.
    89: ["u32le", "str"],  # id, text
    82: ["mid2", "mid2"],  # id, model
    111: ["mid2", "mid"],  # model, id
    63: ["mid"],  # id
    93: ["u16be_a", "mid2", "u32"],  # a, c, id
    101: ["u32le"],  # id
    125: ["u32le", "u16", "u32"],  # id, a, c
    165: ["u32le", "u8"],  # id, b
    66: ["u16le", "u16le_a", "u16be_a", "u32le"],  # c, lo, hi, id
    115: ["u32", "u32"],  # id, animation
    9: ["mid2", "u16le_a"],  # id, 15-bit colour
    96: ["u32", "u8"],  # id, flag
    23: ["u16le", "u16le", "u32", "u16be_a"],  # a, b, id, zoom
    88: ["u32le", "u16le", "mid"],  # count, object, id
    39: ["mid", "u16", "u16"],  # id, x, y
    91: ["mid", "u16le_a"],  # id, scroll
    78: ["u32", "u32le"],  # sprite, id
    12: ["u32", "u32"],  # id, value
    129: ["a", "u16be_a", "mid2", "u16be_a"],  # n, find, id, replace
    138: ["u16le", "mid2", "u16le", "n"],  # replace, id, find, n
    167: ["mid", "u8"],  # id, flag
    55: ["u8", "u32"],  # flag, id
    16: ["n", "u32", "a", "n", "u8", "s", "n"],  # z1, high, z2, x2, tag2, x1, mode
    # Interfaces.
    87: ["pad9", "u16le_a", "pad8"],  # interface
    62: [],
    44: ["u16le_a", "pad4", "a", "pad12", "mid2"],  # interface, mode, parent
    25: ["pad4", "u32", "u16le_a", "pad8", "n", "u16le_a", "pad4"],  # parent, interface, mode, player
    20: ["pad8", "u32le", "n", "u16le_a", "pad4", "u16le", "pad4"],  # parent, mode, interface, npc
    # interface, parent, mode, shape byte, packed tile, loc id
    126: ["u16be_a", "pad4", "u32", "s", "u8", "u32", "u32le", "pad12"],
    19: ["pad12", "u8", "u16le_a", "u32", "mid2", "pad4", "u16le_a"],  # mode, object, tile, parent, interface
    81: ["u32"],  # parent
    42: ["u32", "mid2"],  # source, target
    15: ["u16be_a", "u32", "mid", "u16"],  # last child, component, settings, first child
    114: ["u16le_a", "u16", "u16be_a", "u32le"],  # value, first child, last child, component
    11: ["mid2", "u32"],  # image id, component
    # Tracked values and the countdown.
    152: ["mid"],
    159: ["u32"],
    60: ["u16"],
}


def _pad(code):
    return int(code[3:]) if code.startswith("pad") else None


def _fields(op, codes, values):
    wanted = [c for c in codes if _pad(c) is None]
    if len(values) != len(wanted):
        raise ValueError(f"packet {op} takes {len(wanted)} fields, got {len(values)}")
    out = b""
    it = iter(values)
    for code in codes:
        pad = _pad(code)
        out += bytes(pad) if pad is not None else CODECS[code](next(it))
    return out


def encode_script_event(descriptor, args, script_id):
    """Packet 1: the descriptor, the arguments last first, the script id."""
    if len(args) != len(descriptor):
        raise ValueError(f"descriptor {descriptor!r} takes {len(descriptor)} arguments, got {len(args)}")
    out = _text(descriptor)
    for kind, value in reversed(list(zip(descriptor, args))):
        out += _text(value) if kind == "s" else CODECS["u32"](int(value))
    return out + CODECS["u32"](script_id)


def encode(op, values):
    """The payload of packet op from its field values (texts as str, the rest as int)."""
    if op == 1:
        return encode_script_event(values[0], values[1:-1], values[-1])
    if op == 0:
        colours = values[3:]
        if len(colours) % 3:
            raise ValueError("packet 0 takes whole red, green, blue triples")
        return b"".join(CODECS["u16"](v) for v in values[:3]) + bytes(v & 0xFF for v in colours)
    if op == 4:
        if len(values) > 2:
            raise ValueError("packet 4 takes a verb and a cursor at most")
        if len(values) == 2:
            return _text(values[0]) + CODECS["u16"](values[1])
        return CODECS["u16"](values[0]) if values else b""
    if op == 140:
        request, prefix, total, count, *matches = values
        return (_text(request) + _text(prefix) + CODECS["u32"](total) + CODECS["u16"](count) +
                b"".join(_text(m) for m in matches))
    return _fields(op, TABLES[op], values)


def _value(token, code):
    return token if code == "str" else int(token, 0)


def _parse_values(op, tokens):
    """Script tokens to field values: texts where the packet's layout has them."""
    if op == 1:
        descriptor = tokens[0]
        args = [t if k == "s" else int(t, 0) for k, t in zip(descriptor, tokens[1:-1])]
        if len(tokens) < 2:
            raise ValueError("packet 1 takes a descriptor and a script id")
        return [descriptor] + args + [int(tokens[-1], 0)]
    if op == 4:
        if len(tokens) == 2:
            return [tokens[0], int(tokens[1], 0)]
        return [int(t, 0) for t in tokens]
    if op == 140:
        return tokens[:2] + [int(tokens[2], 0), int(tokens[3], 0)] + tokens[4:]
    if op == 0:
        return [int(t, 0) for t in tokens]
    codes = [c for c in TABLES[op] if _pad(c) is None]
    if len(tokens) != len(codes):
        raise ValueError(f"packet {op} takes {len(codes)} fields, got {len(tokens)}")
    return [_value(t, c) for t, c in zip(tokens, codes)]


def _ui(tokens, line):
    try:
        tokens = shlex.split(" ".join(tokens))
        if not tokens:
            raise ValueError("takes an opcode")
        op = int(tokens[0], 0)
        if op not in TABLES and op not in (0, 1, 4, 140):
            raise KeyError(op)
        return [op, encode(op, _parse_values(op, tokens[1:]))]
    except KeyError:
        raise script.ScriptError(f"line {line}: no table for packet {tokens[0]}") from None
    except (ValueError, IndexError) as e:
        raise script.ScriptError(f"line {line}: ui: {e}") from None


def install():
    script.PACKET_ENCODERS["ui"] = _ui
