#!/usr/bin/env python3
"""Expected values of the in-world chat case:
  chat TEXT -> "HEX": the payload of client packet 73 for TEXT (colour byte, effect byte, the count
               prefix and bit stream of the standard code table), by the game server's own encoder.
  constant NAME -> the standard interfaces' script constant NAME.
  phrase ID HEX [plain] -> the text of phrase ID (first data set) rebuilt from the slot values HEX,
               as the standard content's records give it: enumeration slots show the entry's text
               (else the enumeration's text default), object slots the object's name, and an empty
               text, like every other slot, the number; with "plain" every slot is the number.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "..", "tools")
sys.path.insert(0, os.path.join(TOOLS, "gameserver"))
sys.path.insert(0, os.path.join(TOOLS, "contentpack", "standard"))

COLOURS = ["yellow:", "red:", "green:", "cyan:", "purple:", "white:"]
EFFECTS = [None, "wave:", "wave2:", "shake:", "scroll:", "slide:"]


def chat(text):
    from gamesrv import chat as codec
    colour = effect = 0
    rest = text
    # One colour prefix, then one effect prefix, as the instruction takes them.
    for i, name in enumerate(COLOURS):
        if rest.lower().startswith(name):
            colour, rest = i, rest[len(name):]
            break
    for i, name in enumerate(EFFECTS):
        if name and rest.lower().startswith(name):
            effect, rest = i, rest[len(name):]
            break
    return bytes([colour, effect]) + codec.huffman(rest.encode("cp1252"))


# Bytes read per slot value, by slot kind (0 to 16).
RECEIVED_WIDTHS = [2, 2, 4, 0, 1, 0, 4, 1, 4, 4, 2, 1, 1, 1, 4, 1, 4]
ENUM_KINDS = (0, 6, 7, 11, 16)
OBJECT_KINDS = (1, 10)


def _records(groups, key_of):
    """Record id -> {opcode: fields} of a list of groups."""
    import content
    out = {}
    for g in groups:
        for i, f in content.files_of(g):
            out[key_of(g["id"], i)] = {op[0]: op[1:] for op in f["value"]}
    return out


def _pieces(text):
    parts = [p for p in re.split("<+", text) if p]
    if text.startswith("<"):
        parts.insert(0, "")
    if text.endswith("<"):
        parts.append("")
    return parts


def _enum_text(enum, key):
    if enum is None:
        return ""
    for op in (5, 7):  # string entries, sparse and dense
        if op in enum:
            entries = dict((k, v) for k, v in enum[op][-1])
            if key in entries:
                return entries[key]
    return enum.get(3, [""])[0]


def phrase(pid, values, plain):
    import content
    phrases = _records([g for g in content.PHRASES_FIRST_SET if g["id"] == 1], lambda g, i: i)
    enums = _records(content.ENUMS, lambda g, i: g << 8 | i)
    objs = _records(content.OBJS, lambda g, i: g << 8 | i)
    ops = phrases[pid]
    pieces = _pieces(ops[1][0])
    slots = ops.get(3, [[]])[0]
    out, at = "", 0
    for n, (kind, params) in enumerate(slots):
        out += pieces[n]
        width = RECEIVED_WIDTHS[kind]
        raw = int.from_bytes(values[at:at + width], "big")
        at += width
        value = raw - (1 << 32) if raw >= 1 << 31 else raw
        text = ""
        if not plain and kind in ENUM_KINDS:
            text = _enum_text(enums.get(params[0]), value)
        elif not plain and kind in OBJECT_KINDS:
            text = objs.get(value, {}).get(2, [""])[0]
        out += text or str(value)
    return out + "".join(pieces[len(slots):len(slots) + 1])


def main(argv):
    if argv[0] == "chat":
        print(chat(argv[1]).hex().upper())
        return 0
    if argv[0] == "constant":
        import interfaces
        print(interfaces.SCRIPT_CONSTANTS[argv[1]])
        return 0
    if argv[0] == "phrase":
        print(phrase(int(argv[1]), bytes.fromhex(argv[2]), argv[3:] == ["plain"]))
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
