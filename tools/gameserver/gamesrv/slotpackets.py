"""The slot-table packet (47): one slot of the 3 x 8 table, from its fields.

Script commands:

    slot ROW N empty                        empties slot N of row ROW: the row, the slot and a
                                            code byte of 0, then zeros to the packet's fixed
                                            size (21 bytes), which the client skips
    slot ROW N STATUS SMALL ID V1 V2 V3 V4  fills it: the code byte SMALL << 3 | STATUS (STATUS
                                            1 to 7, SMALL 0 to 31), the 16-bit ID and the four
                                            32-bit values (negative ones as two's complement),
                                            all big-endian

ROW and N are bytes, sent as given (a row above 2 or a slot above 7 is the client's to refuse).
"""

from . import script

OPCODE = 47
SIZE = 21


def _field(token, low, high, what):
    try:
        value = int(token, 0)
    except ValueError:
        raise ValueError(f"{what} is not a number: {token!r}") from None
    if not low <= value <= high:
        raise ValueError(f"{what} {value} is outside {low}..{high}")
    return value


def encode_empty(row, slot):
    return bytes([row, slot, 0]) + bytes(SIZE - 3)


def encode_filled(row, slot, status, small, ident, values):
    out = bytearray([row, slot, (small << 3) | status])
    out += ident.to_bytes(2, "big")
    for v in values:
        out += (v & 0xFFFFFFFF).to_bytes(4, "big")
    return bytes(out)


def parse_slot(tokens):
    """The payload of one `slot` line's tokens."""
    if len(tokens) < 3:
        raise ValueError("takes ROW N empty or ROW N STATUS SMALL ID V1 V2 V3 V4")
    row = _field(tokens[0], 0, 255, "row")
    slot = _field(tokens[1], 0, 255, "slot")
    if tokens[2] == "empty":
        if len(tokens) != 3:
            raise ValueError("an empty slot takes nothing after 'empty'")
        return encode_empty(row, slot)
    if len(tokens) != 9:
        raise ValueError("a filled slot takes STATUS SMALL ID and four values")
    status = _field(tokens[2], 1, 7, "status")
    small = _field(tokens[3], 0, 31, "small value")
    ident = _field(tokens[4], 0, 0xFFFF, "id")
    values = [_field(t, -(1 << 31), (1 << 32) - 1, "value") for t in tokens[5:]]
    return encode_filled(row, slot, status, small, ident, values)


def _slot(tokens, line):
    try:
        return [OPCODE, parse_slot(tokens)]
    except ValueError as e:
        raise script.ScriptError(f"line {line}: slot: {e}") from None


def install():
    script.PACKET_ENCODERS["slot"] = _slot
