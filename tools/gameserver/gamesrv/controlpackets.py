"""The session and control packets: the ciphered link packets and encoders from their byte
tables, and listener sections that run only on one of its connections.

Script commands:

    ciphered-packet OP PLAIN-HEX TEXT-HEX [TAIL-HEX]
                                            server packet OP whose payload is the plain bytes,
                                            then each text byte plus the next write-cipher
                                            output after the opcode's (the link packets), then
                                            the tail bytes as they are (`-` for none)
    connection N                            the lines up to the next `connection` line run
                                            only on the listener's Nth connection (from 1)
    control NAME V1 V2 ...                  one packet of CONTROL by name: its fields in order
                                            (texts as one token, `-` for an empty one)
"""

import threading

from . import framing
from .script import ScriptError

# name -> (opcode, field kinds). Kinds: u8, u16, u24, u32, i24, neg8 (0 - v), half8 (128 - v),
# text (code page 1252 with its 0), hex (raw bytes).
CONTROL = {
    "reply-a": (175, ["u8"]),
    "reply-create": (173, ["u8"]),
    "reply-b": (172, ["u8"]),
    "reply-text-code": (183, ["u8"]),
    "reply-text": (142, ["text"]),
    "lobby-server": (177, ["text", "u16", "u16", "u16"]),
    "list-fragment": (150, ["u8", "hex"]),
    "session-restart": (174, []),
    "address": (99, ["u32"]),
    "entity": (144, ["u24"]),
    "value-a": (166, ["neg8"]),
    "value-b": (170, ["half8"]),
    "signed-value": (184, ["i24", "u8"]),
    "status-1": (59, ["u8"]),
    "status-2": (10, ["i16"]),
    "slot": (47, ["u8", "u8", "u8", "u16", "u32", "u32", "u32", "u32"]),
    "echo": (145, ["hex"]),
    "minimap-mode": (28, ["u8"]),
    "view-setting": (131, ["u8"]),
    "face-here": (132, ["u8"]),
    "console-action": (176, ["u16"]),
    "console-line": (143, ["text"]),
    "player-option": (102, ["u8", "text", "u16", "u8"]),
}


def _int(text, line):
    try:
        return int(text, 0)
    except ValueError:
        raise ScriptError(f"line {line}: not a number: {text!r}") from None


def encode_field(kind, token, line=0):
    if kind == "text":
        text = "" if token == "-" else token
        return text.encode("cp1252") + b"\0"
    if kind == "hex":
        try:
            return bytes.fromhex(token)
        except ValueError:
            raise ScriptError(f"line {line}: not hex bytes: {token!r}") from None
    value = _int(token, line)
    widths = {"u8": 1, "neg8": 1, "half8": 1, "u16": 2, "i16": 2, "u24": 3, "i24": 3, "u32": 4}
    width = widths[kind]
    if kind == "neg8":
        value = (0 - value) & 0xFF
    elif kind == "half8":
        value = (128 - value) & 0xFF
    elif kind in ("i16", "i24"):
        value &= (1 << (8 * width)) - 1
    if value < 0 or value >= 1 << (8 * width):
        raise ScriptError(f"line {line}: {token} does not fit {kind}")
    return value.to_bytes(width, "big")


def encode(name, tokens, line=0):
    """[opcode, payload] of one CONTROL packet from its field tokens."""
    if name not in CONTROL:
        raise ScriptError(f"line {line}: unknown control packet {name!r}")
    op, kinds = CONTROL[name]
    if len(tokens) != len(kinds):
        raise ScriptError(f"line {line}: {name} takes {len(kinds)} fields")
    return [op, b"".join(encode_field(k, t, line) for k, t in zip(kinds, tokens))]


def ciphered_payload(plain, text, cipher):
    """The plain bytes, then each text byte plus the next cipher output."""
    return bytes(plain) + bytes((b + cipher.next()) & 0xFF for b in text)


def _control(tokens, line):
    if not tokens:
        raise ScriptError(f"line {line}: control takes a packet name")
    return encode(tokens[0], tokens[1:], line)


def _ciphered_packet(tokens, line):
    if len(tokens) not in (2, 3, 4):
        raise ScriptError(f"line {line}: ciphered-packet takes OP PLAIN-HEX TEXT-HEX [TAIL-HEX]")
    op = _int(tokens[0], line)
    fields = [t if t != "-" else "" for t in tokens[1:]] + [""] * (4 - len(tokens))
    try:
        plain, text, tail = (bytes.fromhex(f) for f in fields)
    except ValueError:
        raise ScriptError(f"line {line}: not hex bytes") from None
    return [op, plain, text, tail]


def _connection(tokens, line):
    if len(tokens) != 1 or _int(tokens[0], line) < 1:
        raise ScriptError(f"line {line}: connection takes a number from 1")
    return [_int(tokens[0], line)]


# Connections accepted so far, by listener name.
_accepted = {}
_accepted_lock = threading.Lock()


class ControlSession:
    def __init__(self, session):
        self.s = session
        with _accepted_lock:
            _accepted[session.listener] = _accepted.get(session.listener, 0) + 1
            self.number = _accepted[session.listener]

    def do_ciphered_packet(self, op, plain, text, tail):
        if self.s.out_cipher is None:
            self.s.note("ciphered-packet without a session key")
            return self.s.do_close()
        head = framing.frame_server_packet(op, b"", self.s.out_cipher)
        payload = ciphered_payload(plain, text, self.s.out_cipher) + tail
        # The length field follows the opcode: frame again with the whole payload, keeping the
        # ciphered opcode bytes already drawn.
        opcode_bytes = 2 if op >= 128 else 1
        framed = framing.frame_server_packet(op, payload)
        self.s._write(head[:opcode_bytes] + framed[opcode_bytes:])
        self.s.note(f"sent {op} {len(payload)}")
        return True

    def do_connection(self, number):
        self.s.skipping = number != self.number
        return True


def handlers(session):
    cs = ControlSession(session)
    return {"ciphered-packet": cs.do_ciphered_packet, "connection": cs.do_connection}


PARSERS = {"ciphered-packet": _ciphered_packet, "connection": _connection}
PACKET_ENCODERS = {"control": _control}
