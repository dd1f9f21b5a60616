"""Session scripts: one command a line, '#' starts a comment.

    seed K0 K1 K2 K3     read with ISAAC(k), write with ISAAC(k + 50)
    send HEX             raw bytes
    packet OP [HEX]      a server packet framed by its size kind (two opcode bytes from 128)
    split MS B1 B2 ...   send the next send/packet in pieces of B1, B2, ... bytes, the rest
                         last, MS milliseconds apart
    expect N             wait until N client packets have come in this session
    wait-packet OP       wait for the next client packet with opcode OP
    wait MS              pause
    close                close the connection and end the script
"""

from dataclasses import dataclass, field


class ScriptError(ValueError):
    pass


@dataclass
class Command:
    name: str
    args: list = field(default_factory=list)
    line: int = 0


def _int(text, line):
    try:
        return int(text, 0)
    except ValueError:
        raise ScriptError(f"line {line}: not a number: {text!r}") from None


def _hex(tokens, line):
    text = "".join(tokens)
    try:
        return bytes.fromhex(text)
    except ValueError:
        raise ScriptError(f"line {line}: not hex bytes: {text!r}") from None


def _seed(tokens, line):
    if len(tokens) != 4:
        raise ScriptError(f"line {line}: seed takes four words")
    words = [_int(t, line) for t in tokens]
    if any(w < 0 or w > 0xFFFFFFFF for w in words):
        raise ScriptError(f"line {line}: seed words are 32-bit")
    return words


def _packet(tokens, line):
    if not tokens:
        raise ScriptError(f"line {line}: packet takes an opcode")
    op = _int(tokens[0], line)
    if op < 0 or op > 0x7FFF:
        raise ScriptError(f"line {line}: opcode out of range: {op}")
    return [op, _hex(tokens[1:], line)]


def _split(tokens, line):
    if len(tokens) < 2:
        raise ScriptError(f"line {line}: split takes a delay and at least one piece")
    values = [_int(t, line) for t in tokens]
    if values[0] < 0 or any(v <= 0 for v in values[1:]):
        raise ScriptError(f"line {line}: split pieces must be positive")
    return values


def _one_number(tokens, line):
    if len(tokens) != 1:
        raise ScriptError(f"line {line}: takes one number")
    value = _int(tokens[0], line)
    if value < 0:
        raise ScriptError(f"line {line}: negative value")
    return [value]


def _none(tokens, line):
    if tokens:
        raise ScriptError(f"line {line}: takes no arguments")
    return []


PARSERS = {
    "seed": _seed,
    "send": lambda tokens, line: [_hex(tokens, line)],
    "packet": _packet,
    "split": _split,
    "expect": _one_number,
    "wait-packet": _one_number,
    "wait": _one_number,
    "close": _none,
    "reset": _none,
}


# Commands of other modules that each send one server packet: name -> parser of the line's
# tokens giving [opcode, payload]; they run as `packet` commands.
PACKET_ENCODERS = {}
# Commands of other modules that each send raw bytes: name -> parser giving the bytes; they run
# as `send` commands.
SEND_ENCODERS = {}


def parse(text):
    commands = []
    for number, raw in enumerate(text.splitlines(), 1):
        body = raw.split("#", 1)[0].strip()
        if not body:
            continue
        name, *tokens = body.split()
        if name in PACKET_ENCODERS:
            commands.append(Command("packet", PACKET_ENCODERS[name](tokens, number), number))
            continue
        if name in SEND_ENCODERS:
            commands.append(Command("send", [SEND_ENCODERS[name](tokens, number)], number))
            continue
        parser = PARSERS.get(name)
        if parser is None:
            raise ScriptError(f"line {number}: unknown command {name!r}")
        commands.append(Command(name, parser(tokens, number), number))
    return commands


def load(path):
    with open(path, encoding="utf-8") as f:
        return parse(f.read())
