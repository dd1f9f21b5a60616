"""The path-line and target-marker packets, encoded from their byte layouts, and the script
commands that send them:

    path SLOT MODEL BASEX BASEZ [DX,DZ ...] [count=N]
        packet 34: slot byte; model id in 2 bytes (below 0x8000) or 4 bytes with the top bit
        set; MODEL "none" sends 0x7FFF and nothing more. Then the point count as a signed
        smart (one byte n + 64 for -64 <= n < 64, else two bytes n + 0xC000), the two bases
        (u16) and a signed byte pair per point. count=N sends N whatever the points are.
    marker SLOT KIND FRAME V ...
        packet 54 (14 bytes): byte 0 = slot << 5 | kind, byte 1 = frame, then by kind:
        1 and 10: TARGET SECOND MODEL (u16, u16, 4 zero bytes, u32);
        2 to 6: LEVEL TILEX TILEZ HEIGHT TILEVALUE MODEL (u8, u16, u16, u8, u16, u32);
        0: nothing (zero bytes); any other kind: MODEL (u32, 8 zero bytes)."""

from . import script

PATH_OPCODE = 34
MARKER_OPCODE = 54
MARKER_SIZE = 14
NO_MODEL = 0x7FFF


def model_id(value):
    if value < 0:
        raise ValueError(f"model id {value} is negative")
    if value < 0x8000:
        return value.to_bytes(2, "big")
    if value > 0x7FFFFFFF:
        raise ValueError(f"model id {value} does not fit 31 bits")
    return (value | 0x80000000).to_bytes(4, "big")


def signed_smart(value):
    if -64 <= value < 64:
        return bytes([value + 64])
    if not -0x4000 <= value < 0x4000:
        raise ValueError(f"count {value} does not fit a signed smart")
    return (value + 0xC000).to_bytes(2, "big")


def path(slot, model, base_x=0, base_z=0, points=(), count=None):
    """model None removes the slot's path."""
    out = bytes([slot & 0xFF])
    if model is None:
        return out + NO_MODEL.to_bytes(2, "big")
    out += model_id(model)
    out += signed_smart(len(points) if count is None else count)
    out += (base_x & 0xFFFF).to_bytes(2, "big") + (base_z & 0xFFFF).to_bytes(2, "big")
    for dx, dz in points:
        if not (-128 <= dx < 128 and -128 <= dz < 128):
            raise ValueError(f"point offset ({dx}, {dz}) does not fit a signed byte")
        out += bytes([dx & 0xFF, dz & 0xFF])
    return out


def marker(slot, kind, frame=0, values=()):
    if not (0 <= slot < 8 and 0 <= kind < 32):
        raise ValueError(f"slot {slot} or kind {kind} out of range")
    out = bytes([slot << 5 | kind, frame & 0xFF])
    values = list(values)
    if kind == 0:
        fields = []
    elif kind in (1, 10):
        fields = [(2, values[0]), (2, values[1]), (4, 0), (4, values[2])] if len(values) == 3 else None
    elif 2 <= kind <= 6:
        fields = ([(1, values[0]), (2, values[1]), (2, values[2]), (1, values[3]), (2, values[4]),
                   (4, values[5])] if len(values) == 6 else None)
    else:
        fields = [(4, values[0]), (4, 0), (4, 0)] if len(values) == 1 else None
    if fields is None:
        raise ValueError(f"marker kind {kind} takes other fields than {values}")
    for width, v in fields:
        out += (v & ((1 << (8 * width)) - 1)).to_bytes(width, "big")
    return out + bytes(MARKER_SIZE - len(out))


def _path(tokens, line):
    try:
        if len(tokens) < 2:
            raise ValueError("path takes a slot and a model")
        slot = int(tokens[0], 0)
        if tokens[1] == "none":
            return [PATH_OPCODE, path(slot, None)]
        rest = tokens[4:]
        count = None
        if rest and rest[-1].startswith("count="):
            count = int(rest.pop()[6:], 0)
        points = [tuple(int(v, 0) for v in p.split(",")) for p in rest]
        if len(tokens) < 4 or any(len(p) != 2 for p in points):
            raise ValueError("path takes BASEX BASEZ and DX,DZ pairs")
        return [PATH_OPCODE, path(slot, int(tokens[1], 0), int(tokens[2], 0), int(tokens[3], 0), points, count)]
    except ValueError as e:
        raise script.ScriptError(f"line {line}: {e}") from None


def _marker(tokens, line):
    try:
        if len(tokens) < 3:
            raise ValueError("marker takes a slot, a kind and a frame")
        slot, kind, frame, *values = (int(t, 0) for t in tokens)
        return [MARKER_OPCODE, marker(slot, kind, frame, values)]
    except ValueError as e:
        raise script.ScriptError(f"line {line}: {e}") from None


def install():
    script.PACKET_ENCODERS["path"] = _path
    script.PACKET_ENCODERS["marker"] = _marker
