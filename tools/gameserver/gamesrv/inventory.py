"""The inventory packets, encoded from their byte tables, and the script commands that send
them:

    inventory-full ID FLAGS ENTRY...       packet 108: entries for slots 0, 1, ... in order
    inventory-partial ID FLAGS SLOT:ENTRY...  packet 49: the listed slots
    inventory-remove ID FLAGS              packet 67

An ENTRY is OBJECT,COUNT[,KEY=VALUE...]: the object id (-1 for an empty slot), its count and,
when FLAGS has bit 1, the slot's variables (16-bit key, 32-bit value). Header: u16 id, u8
flags; the full update adds a u16 entry count. Object fields carry the object id + 1; the
count is a count byte (below 255 one byte, else FF and the 32-bit value); the slot index of a
partial update is a slot smart (below 128 one byte, else the u16 value + 32768). A partial
entry of an empty slot is its slot index and two zero bytes. The removal sends the id
little-endian, then the flag byte."""

from . import script


def count_byte(v):
    if 0 <= v < 255:
        return bytes([v])
    return b"\xff" + (v & 0xFFFFFFFF).to_bytes(4, "big")


def slot_smart(v):
    if not 0 <= v <= 32767:
        raise ValueError(f"slot {v} out of 0..32767")
    return bytes([v]) if v < 128 else (v + 32768).to_bytes(2, "big")


def entry_body(obj, count, variables, with_variables, partial):
    out = ((obj + 1) & 0xFFFF).to_bytes(2, "big")
    if partial and obj == -1:
        return out
    out += count_byte(count)
    if with_variables:
        out += bytes([len(variables)])
        for key, value in variables:
            out += (key & 0xFFFF).to_bytes(2, "big") + (value & 0xFFFFFFFF).to_bytes(4, "big")
    return out


def header(inventory, flags):
    return (inventory & 0xFFFF).to_bytes(2, "big") + bytes([flags & 0xFF])


def encode_full(inventory, flags, entries):
    """entries: [(object, count, [(key, value)...])] for slots 0, 1, ..."""
    out = header(inventory, flags) + len(entries).to_bytes(2, "big")
    for obj, count, variables in entries:
        out += entry_body(obj, count, variables, flags & 2, False)
    return out


def encode_partial(inventory, flags, entries):
    """entries: [(slot, object, count, [(key, value)...])]"""
    out = header(inventory, flags)
    for slot, obj, count, variables in entries:
        out += slot_smart(slot) + entry_body(obj, count, variables, flags & 2, True)
    return out


def encode_remove(inventory, flags):
    return (inventory & 0xFFFF).to_bytes(2, "little") + bytes([flags & 0xFF])


def _entry(token):
    obj, count, *pairs = token.split(",")
    variables = []
    for pair in pairs:
        key, value = pair.split("=")
        variables.append((int(key, 0), int(value, 0)))
    return int(obj, 0), int(count, 0), variables


def _command(op, build):
    def parse(tokens, line):
        try:
            return [op, build(tokens)]
        except (ValueError, IndexError) as e:
            raise script.ScriptError(f"line {line}: packet {op}: {e}") from None
    return parse


def _full(tokens):
    return encode_full(int(tokens[0], 0), int(tokens[1], 0), [_entry(t) for t in tokens[2:]])


def _partial(tokens):
    entries = []
    for t in tokens[2:]:
        slot, _, rest = t.partition(":")
        entries.append((int(slot, 0),) + _entry(rest))
    return encode_partial(int(tokens[0], 0), int(tokens[1], 0), entries)


def _remove(tokens):
    if len(tokens) != 2:
        raise ValueError("takes an id and a flag byte")
    return encode_remove(int(tokens[0], 0), int(tokens[1], 0))


COMMANDS = {
    "inventory-full": _command(108, _full),
    "inventory-partial": _command(49, _partial),
    "inventory-remove": _command(67, _remove),
}


def install():
    script.PACKET_ENCODERS.update(COMMANDS)
