"""The social list and chat packets, encoded from their byte layouts, with the chat text codec's
own Huffman encoder, and the script commands that send them. Texts are tokens: "-" is the empty
text, %XX escapes a byte (%20 a space, %23 a "#"); the bytes are code page 1252.

    friends REC [/ REC ...]       packet 13; REC = CHANGE NAME PREV WORLD RANK FLAGS
                                  [WTEXT WBYTE WVALUE when WORLD is not 0] NOTE
    ignores REC [/ REC ...]       packet 77; REC = FLAGS NAME PREV NOTE
    channel OWNER HASPREV [PREV] NAME SETTING COUNT [MEMBER ...]
                                  packet 85; MEMBER = NAME HASPREV [PREV] WORLD RANK WTEXT
    channel-member NAME HASPREV [PREV] WORLD RANK [WTEXT unless RANK is -128]
                                  packet 24
    chat OP FIELD ...             a chat packet by its field table (CHAT_FIELDS) in wire order:
                                  a display flag of 1 takes the display name, a game message's
                                  flags take the names their bits ask; TEXT of a typed message is
                                  Huffman-coded, a phrase is its id then its values as hex ("-"
                                  none)
    overhead INDEX EFFECTS RANK TEXT | INDEX EFFECTS RANK PHRASE VALUES
                                  packet 74: a phrase when bit 15 of EFFECTS is set

The code table is STANDARD_CODE_LENGTHS, which the standard content set packs as the "huffman"
group of archive 10. Codes go to symbols in symbol order, each the leftmost free code of its
length in the code tree; the stream is written from each code's first bit, eight to a byte, the
first bit the byte's bit 7."""

import heapq
import urllib.parse

from . import script


def _huffman_lengths(weights):
    """Code lengths of a Huffman code over the weights (every symbol gets a code)."""
    heap = [(w, i, [i]) for i, w in enumerate(weights)]
    heapq.heapify(heap)
    lengths = [0] * len(weights)
    order = len(weights)
    while len(heap) > 1:
        w1, _, s1 = heapq.heappop(heap)
        w2, _, s2 = heapq.heappop(heap)
        for s in s1 + s2:
            lengths[s] += 1
        heapq.heappush(heap, (w1 + w2, order, s1 + s2))
        order += 1
    return lengths


def _standard_weights():
    weights = [1] * 256
    for c in b"etaoinshrdlu":
        weights[c] = 400
    for c in b"cmfwypvbgkjqxz":
        weights[c] = 60
    weights[ord(" ")] = 800
    for c in b"ETAOINSHRDLUCMFWYPVBGKJQXZ0123456789.,!?'<>=":
        weights[c] = 20
    return weights


STANDARD_CODE_LENGTHS = _huffman_lengths(_standard_weights())


def assign_codes(lengths):
    """Per symbol (code, length) as an int of length bits, or None without a code."""
    taken = {}  # assigned codes as (length, value)
    codes = [None] * len(lengths)

    for symbol, n in enumerate(lengths):
        if n == 0:
            continue
        value = 0
        while value < (1 << n):
            # the first taken prefix (if any) moves the search past its whole subtree
            hit = None
            for m, v in sorted(taken.items()):
                if m <= n and (value >> (n - m)) in v:
                    hit = m
                    break
            if hit is None:
                if any(m > n and any((t >> (m - n)) == value for t in v) for m, v in taken.items()):
                    value += 1
                    continue
                break
            value = ((value >> (n - hit)) + 1) << (n - hit)
        if value >= (1 << n):
            raise ValueError(f"no free code of length {n} for symbol {symbol}")
        taken.setdefault(n, set()).add(value)
        codes[symbol] = (value, n)
    return codes


_STANDARD_CODES = None


def _standard_codes():
    global _STANDARD_CODES
    if _STANDARD_CODES is None:
        _STANDARD_CODES = assign_codes(STANDARD_CODE_LENGTHS)
    return _STANDARD_CODES


def count_prefix(n):
    if n < 128:
        return bytes([n])
    if n > 0x7FFF:
        raise ValueError(f"a count of {n} has no prefix")
    return (n + 0x8000).to_bytes(2, "big")


def huffman(data, codes=None):
    """The count prefix and bit stream of the code page 1252 bytes."""
    codes = _standard_codes() if codes is None else codes
    bits = []
    for b in data:
        code = codes[b] if b < len(codes) else None
        if code is None:
            continue
        value, n = code
        bits.extend((value >> (n - 1 - k)) & 1 for k in range(n))
    out = bytearray((len(bits) + 7) // 8)
    for i, bit in enumerate(bits):
        if bit:
            out[i >> 3] |= 0x80 >> (i & 7)
    return count_prefix(len(data)) + bytes(out)


def text(token):
    return b"" if token == "-" else urllib.parse.unquote_to_bytes(token)


def string(token):
    return text(token) + b"\0"


def message_id(value):
    """16-bit value then 24-bit value: the id's top byte in the low byte of the first."""
    return ((value >> 24) & 0xFF).to_bytes(2, "big") + (value & 0xFFFFFF).to_bytes(3, "big")


def smart(value):
    if value < 128:
        return bytes([value])
    return (value + 0x8000).to_bytes(2, "big")


def _int(token):
    return int(token, 0)


def _phrase(tokens):
    pid = _int(tokens.pop(0))
    values = tokens.pop(0)
    return pid.to_bytes(2, "big") + (b"" if values == "-" else bytes.fromhex(values))


# Field kinds in wire order per chat packet: flag (display flag, then name and, for 1, the
# display name), slot, name, group, id, rank, variant, text (Huffman), phrase.
CHAT_FIELDS = {
    14: ["flag", "group", "id", "rank", "text"],
    21: ["flag", "id", "rank", "text"],
    86: ["flag", "id", "rank", "phrase"],
    72: ["flag", "group", "id", "rank", "phrase"],
    51: ["slot", "name", "id", "rank", "text"],
    46: ["slot", "name", "id", "rank", "phrase"],
    92: ["slot", "id", "text"],
    186: ["name", "id", "rank", "variant", "text"],
    134: ["name", "id", "rank", "variant", "phrase"],
    113: ["name", "text"],
    61: ["name", "phrase"],
}


def chat(opcode, tokens):
    tokens = list(tokens)
    if opcode == 2:
        kind, value, flags = (_int(t) for t in tokens[:3])
        rest = tokens[3:]
        out = smart(kind) + (value & 0xFFFFFFFF).to_bytes(4, "big") + bytes([flags])
        if flags & 1:
            out += string(rest.pop(0))
            if flags & 2:
                out += string(rest.pop(0))
        return out + string(rest.pop(0))
    out = b""
    for field in CHAT_FIELDS[opcode]:
        if field == "flag":
            flag = _int(tokens.pop(0))
            out += bytes([flag]) + string(tokens.pop(0))
            if flag == 1:
                out += string(tokens.pop(0))
        elif field in ("slot", "rank", "variant"):
            out += bytes([_int(tokens.pop(0)) & 0xFF])
        elif field in ("name", "group"):
            out += string(tokens.pop(0))
        elif field == "id":
            out += message_id(_int(tokens.pop(0)))
        elif field == "text":
            out += huffman(text(tokens.pop(0)))
        else:
            out += _phrase(tokens)
    if tokens:
        raise ValueError(f"chat {opcode}: tokens left over: {tokens}")
    return out


def overhead(tokens):
    tokens = list(tokens)
    index, effects, rank = (_int(t) for t in tokens[:3])
    rest = tokens[3:]
    out = index.to_bytes(2, "big") + effects.to_bytes(2, "big") + bytes([rank & 0xFF])
    return out + (_phrase(rest) if effects & 0x8000 else huffman(text(rest[0])))


def _records(tokens):
    out, current = [], []
    for t in tokens:
        if t == "/":
            out.append(current)
            current = []
        else:
            current.append(t)
    if current:
        out.append(current)
    return out


def friend(rec):
    change, name, prev, world, rank, flags, *rest = rec
    world = _int(world)
    out = bytes([_int(change)]) + string(name) + string(prev) + world.to_bytes(2, "big")
    out += bytes([_int(rank), _int(flags)])
    if world != 0:
        wtext, wbyte, wvalue, *rest = rest
        out += string(wtext) + bytes([_int(wbyte)]) + (_int(wvalue) & 0xFFFFFFFF).to_bytes(4, "big")
    (note,) = rest
    return out + string(note)


def ignore(rec):
    flags, name, prev, note = rec
    return bytes([_int(flags)]) + string(name) + string(prev) + string(note)


def member(tokens, removal):
    """One member from the front of tokens (consumed)."""
    out = string(tokens.pop(0))
    has_prev = _int(tokens.pop(0))
    out += bytes([has_prev])
    if has_prev == 1:
        out += string(tokens.pop(0))
    out += _int(tokens.pop(0)).to_bytes(2, "big")
    rank = _int(tokens.pop(0))
    out += bytes([rank & 0xFF])
    if not (removal and rank == -128):
        out += string(tokens.pop(0))
    return out


def channel(tokens):
    tokens = list(tokens)
    out = string(tokens.pop(0))
    has_prev = _int(tokens.pop(0))
    out += bytes([has_prev])
    if has_prev == 1:
        out += string(tokens.pop(0))
    out += string(tokens.pop(0))
    out += bytes([_int(tokens.pop(0)) & 0xFF])
    count = _int(tokens.pop(0))
    out += bytes([count])
    while tokens:
        out += member(tokens, False)
    return out


def _wrap(build):
    def parse(tokens, line):
        try:
            return build(tokens)
        except (ValueError, IndexError, KeyError) as e:
            raise script.ScriptError(f"line {line}: {e!r}") from None
    return parse


def install():
    script.PACKET_ENCODERS["friends"] = _wrap(lambda t: [13, b"".join(friend(r) for r in _records(t))])
    script.PACKET_ENCODERS["ignores"] = _wrap(lambda t: [77, b"".join(ignore(r) for r in _records(t))])
    script.PACKET_ENCODERS["channel"] = _wrap(lambda t: [85, channel(t)])
    script.PACKET_ENCODERS["channel-member"] = _wrap(lambda t: [24, member(list(t), True)])
    script.PACKET_ENCODERS["chat"] = _wrap(lambda t: [_int(t[0]), chat(_int(t[0]), t[1:])])
    script.PACKET_ENCODERS["overhead"] = _wrap(lambda t: [74, overhead(t)])
