"""Region and world-switch packets, encoded from their field tables, and the script commands
that send them; and the account table the login replies consult.

Script commands (each sends one server packet, framed and ciphered as `packet` is):

    region ZC XC NPCBITS ENV CORNER1 CORNER2 [start=L,X,Z[,local=N][,others=FILE]]
        packet 64: centre chunk z and x, NPC coordinate bit width, zone environment id, the two
        packed corner tiles (-1 for none); start= puts the world-entry block first (see
        entities.py).
    dynamic-region ZC XC NPCBITS MODE OX OZ ROWS COLS [CELL ...] [start=...]
        packet 84: mode byte 252-255, region origin chunks, rows and columns, then 4 x ROWS x
        COLS cells, level by level, row by row ("-" for an empty cell, else a 26-bit number);
        cells left out are empty.
    world-switch NODE HOST PORT SECURE FALLBACK
        packet 141; HOST "-" is the empty host name.
    account-reply lobby|world
        after login-read: looks the login's user name and password up in the account table
        (--accounts FILE); a refusal sends its code (a world refusal also its message, as a
        local world's login reads it), waits for the client to close and ends the session,
        else the script goes on.

Account table file: one account a line, "user password state", state ok, banned or full
('#' starts a comment)."""

import time

from . import entities, script, server

REGION = 64
DYNAMIC_REGION = 84
WORLD_SWITCH = 141
CHECK_BYTE = 123
EMPTY_CELL = -1
CHUNK_REFERENCE_BITS = 26

# Login reply codes and messages of the refusals the account table gives.
WRONG_CREDENTIALS = (3, "Wrong user name or password.")
BANNED = (4, "This account is banned.")
WORLD_FULL = (7, "This world is full.")
STATES = ("ok", "banned", "full")


def a(value):
    """A byte sent as value + 128 (mod 256)."""
    return (value + 128) & 0xFF


def u16_le_a(value):
    return bytes([a(value & 0xFF), (value >> 8) & 0xFF])


def u16_be_a(value):
    return bytes([(value >> 8) & 0xFF, a(value & 0xFF)])


def player_start(level, x, z):
    """The local player's start: 2 bits level, 14 bits tile x, 14 bits tile z, 2 spare bits."""
    if not (0 <= level < 4 and 0 <= x < 1 << 14 and 0 <= z < 1 << 14):
        raise ValueError(f"player start ({level}, {x}, {z}) out of range")
    return ((level << 30) | (x << 16) | (z << 2)).to_bytes(4, "big")


def packed_tile(level, x, z):
    """A packed tile position: level in bits 28-29, x in 14-27, z in 0-13."""
    return (level << 28) | (x << 14) | z


def encode_region(zc, xc, npc_bits, environment, corner1, corner2, start=None):
    out = bytearray(entities.world_entry_block(*start) if start else b"")
    out += u16_le_a(zc) + b"\0" + u16_be_a(xc) + bytes([a(npc_bits), 0, CHECK_BYTE])
    out += environment.to_bytes(2, "big")
    for corner in (corner1, corner2):
        out += (corner & 0xFFFFFFFF).to_bytes(4, "big")
    return bytes(out)


def encode_dynamic_region(zc, xc, npc_bits, mode, origin_x, origin_z, rows, columns, cells, start=None):
    """cells: up to 4 x rows x columns references, EMPTY_CELL for none; the rest are empty."""
    count = 4 * rows * columns
    if len(cells) > count:
        raise ValueError(f"{len(cells)} cells for a grid of {count}")
    out = bytearray(entities.world_entry_block(*start) if start else b"")
    out += bytes([CHECK_BYTE]) + u16_le_a(zc) + u16_be_a(xc) + bytes([npc_bits & 0xFF, 0, mode & 0xFF])
    out += origin_x.to_bytes(2, "big") + origin_z.to_bytes(2, "big") + bytes([rows, columns])
    bits = []
    for cell in list(cells) + [EMPTY_CELL] * (count - len(cells)):
        if cell == EMPTY_CELL:
            bits.append("0")
        else:
            if not 0 <= cell < 1 << CHUNK_REFERENCE_BITS:
                raise ValueError(f"chunk reference {cell} is not 26 bits")
            bits.append("1" + format(cell, "026b"))
    stream = "".join(bits)
    stream += "0" * (-len(stream) % 8)
    out += bytes(int(stream[i:i + 8], 2) for i in range(0, len(stream), 8))
    return bytes(out)


def encode_world_switch(node, host, port, secure_port, fallback):
    return (node.to_bytes(2, "big") + host.encode("cp1252") + b"\0" + port.to_bytes(2, "big")
            + secure_port.to_bytes(2, "big") + bytes([fallback & 0xFF]))


# Script commands ---------------------------------------------------------------------------

def _number(text, line):
    try:
        return int(text, 0)
    except ValueError:
        raise script.ScriptError(f"line {line}: not a number: {text!r}") from None


def _split_start(tokens, line):
    start, rest = None, []
    for token in tokens:
        if token.startswith("start="):
            try:
                start = entities.parse_start(token[len("start="):])
            except (OSError, ValueError, TypeError, AttributeError) as error:
                raise script.ScriptError(f"line {line}: start=: {error}") from None
        else:
            rest.append(token)
    return start, rest


def _encoded(line, encode):
    try:
        return encode()
    except (ValueError, OverflowError, UnicodeEncodeError) as error:
        raise script.ScriptError(f"line {line}: {error}") from None


def _region(tokens, line):
    start, rest = _split_start(tokens, line)
    if len(rest) != 6:
        raise script.ScriptError(f"line {line}: region takes ZC XC NPCBITS ENV CORNER1 CORNER2")
    values = [_number(t, line) for t in rest]
    return [REGION, _encoded(line, lambda: encode_region(*values, start=start))]


def _dynamic_region(tokens, line):
    start, rest = _split_start(tokens, line)
    if len(rest) < 8:
        raise script.ScriptError(f"line {line}: dynamic-region takes ZC XC NPCBITS MODE OX OZ ROWS COLS [CELL ...]")
    values = [_number(t, line) for t in rest[:8]]
    cells = [EMPTY_CELL if t == "-" else _number(t, line) for t in rest[8:]]
    return [DYNAMIC_REGION, _encoded(line, lambda: encode_dynamic_region(*values, cells, start=start))]


def _world_switch(tokens, line):
    if len(tokens) != 5:
        raise script.ScriptError(f"line {line}: world-switch takes NODE HOST PORT SECURE FALLBACK")
    node, port, secure, fallback = (_number(t, line) for t in (tokens[0], tokens[2], tokens[3], tokens[4]))
    host = "" if tokens[1] == "-" else tokens[1]
    return [WORLD_SWITCH, _encoded(line, lambda: encode_world_switch(node, host, port, secure, fallback))]


COMMANDS = {"region": _region, "dynamic-region": _dynamic_region, "world-switch": _world_switch}


def _account_reply(tokens, line):
    if tokens not in (["lobby"], ["world"]):
        raise script.ScriptError(f"line {line}: account-reply takes lobby or world")
    return [tokens[0] == "world"]


def _session_handlers(session):
    def account_reply(world):
        fields = getattr(session, "login_fields", None)
        if fields is None or "user" not in fields:
            session.note("account-reply without a login read")
            return session.do_close()
        user = fields["user"].decode("cp1252")
        password = fields.get("password", b"").decode("cp1252")
        refusal = TABLE.refusal(user, password, world)
        if refusal is None:
            session.note(f"account {user} accepted")
            return True
        code, message = refusal
        data = bytes([code])
        if world:
            text = message.encode("cp1252")
            data += bytes([len(text)]) + text
        session.do_send(data)
        session.note(f"account {user} refused {code}")
        # The client reads the refusal and closes; a bounded wait for that, then close.
        deadline = time.monotonic() + server.WAIT_LIMIT_S
        with session.changed:
            while not session.closed and time.monotonic() < deadline:
                session.changed.wait(0.2)
        return session.do_close()
    return {"account-reply": account_reply}


def install():
    """Makes the script parser accept the region commands as packets and the account reply."""
    script.PACKET_ENCODERS.update(COMMANDS)
    script.PARSERS["account-reply"] = _account_reply
    if _session_handlers not in server.HANDLER_FACTORIES:
        server.HANDLER_FACTORIES.append(_session_handlers)



# Accounts ----------------------------------------------------------------------------------

class AccountTable:
    def __init__(self, accounts=None):
        self._accounts = dict(accounts or {})

    @classmethod
    def parse(cls, text):
        accounts = {}
        for number, raw in enumerate(text.splitlines(), 1):
            body = raw.split("#", 1)[0].strip()
            if not body:
                continue
            parts = body.split()
            if len(parts) != 3 or parts[2] not in STATES:
                raise ValueError(f"account line {number}: want 'user password ok|banned|full'")
            accounts[parts[0]] = (parts[1], parts[2])
        return cls(accounts)

    @classmethod
    def load(cls, path):
        with open(path, encoding="utf-8") as f:
            return cls.parse(f.read())

    def refusal(self, user, password, world):
        """None when the login may go on, else (code, message): a wrong user name or password,
        a banned account, or (world logins only) a full world."""
        entry = self._accounts.get(user)
        if entry is None or entry[0] != password:
            return WRONG_CREDENTIALS
        if entry[1] == "banned":
            return BANNED
        if world and entry[1] == "full":
            return WORLD_FULL
        return None


OPTIONS = {"--accounts": "accounts"}
# The account table account-reply consults; empty until configure() loads one.
TABLE = AccountTable()


def configure(accounts_path=None):
    global TABLE
    TABLE = AccountTable.load(accounts_path) if accounts_path else AccountTable()
