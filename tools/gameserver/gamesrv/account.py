"""The account-creation side of the lobby: the opening packet 28 (RSA block with the session key
and 21 generator values, XTEA-sealed launch fields) and the sealed request texts 12, 71 and 31,
read from their tables with this server's own RSA (pow) and XTEA."""

from . import framing
from .isaac import Isaac
from .login import (CONFIG, RECEIVE_SEED_OFFSET, LoginError, _take_packet, read_rsa_block,
                    xtea_decipher)
from .script import ScriptError

OPENING = 28
TEXT_REQUESTS = (12, 71, 31)
BLOCK_BYTES = 59
BLOCK_LEAD = 10
TAIL = 7


class _Reader:
    def __init__(self, data, end):
        self.data = data
        self.pos = 0
        self.end = end

    def take(self, n):
        if self.pos + n > self.end:
            raise LoginError("sealed fields cut short")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u(self, n):
        return int.from_bytes(self.take(n), "big")

    def text(self):
        end = self.data.find(b"\0", self.pos, self.end)
        if end < 0:
            raise LoginError("text without terminator")
        out = self.data[self.pos:end]
        self.pos = end + 1
        return out.decode("cp1252", "replace")


def parse_opening(body, key):
    """The fields of packet 28's body (after its length field)."""
    if len(body) < 6:
        raise LoginError("opening packet cut short")
    out = {"build": int.from_bytes(body[0:2], "big"), "version": int.from_bytes(body[2:4], "big")}
    plain, sealed_at = read_rsa_block(body, 4, key)
    if len(plain) != BLOCK_BYTES:
        raise LoginError(f"RSA block of {len(plain)} bytes")
    out["lead"] = plain[0]
    out["key"] = [int.from_bytes(plain[1 + 4 * i:5 + 4 * i], "big") for i in range(4)]
    values = []
    for i in range(10):
        word = int.from_bytes(plain[17 + 4 * i:21 + 4 * i], "big")
        values += [word >> 16, word & 0xFFFF]
    values.append(int.from_bytes(plain[57:59], "big"))
    out["generator"] = values
    length = len(body) - sealed_at - TAIL
    if length < 0:
        raise LoginError("sealed section shorter than its tail")
    out["sealed"] = length
    data = xtea_decipher(body, out["key"], sealed_at, len(body))[sealed_at:]
    r = _Reader(data, length)
    out["p29"] = r.text()
    out["p7"] = r.u(2)
    out["p18"] = r.u(4)
    out["p34"] = r.u(4)
    out["p32"] = r.text()
    out["language"] = r.u(1)
    out["game"] = r.u(1)
    out["uid"] = r.take(24).hex().upper()
    out["flag19"] = r.u(1)
    out["p19"] = r.text() if out["flag19"] == 1 else ""
    out["machine"] = data[r.pos:length].hex().upper()
    out["tail"] = data[length:length + TAIL].hex().upper()
    return out


def parse_text_request(op, payload, key):
    """(L, plain bytes, fields) of a sealed request's body after its length field."""
    plain = xtea_decipher(payload, key, 0, len(payload))
    n = len(payload) - TAIL
    r = _Reader(plain, max(n, 0))
    if op == 31:
        fields = [r.text(), r.text(), str(r.u(1)), str(r.u(1)), r.text()]
    else:
        fields = [r.text()]
    if r.pos != n:
        raise LoginError(f"{n - r.pos} bytes after the fields")
    return plain, fields


class AccountSession:
    """The account commands of one scripted session."""

    def __init__(self, session):
        self.s = session
        self.key = None
        self._cursor = 0

    def do_open_read(self):
        found = {}

        def ready():
            got = _take_packet(self.s.raw)
            if got is None:
                return False
            found["packet"] = got
            del self.s.raw[:got[2]]
            return True
        if not self.s._wait_for(ready, "account opening packet"):
            return False
        op, body, _ = found["packet"]
        if op != OPENING:
            self.s.note(f"account-open unexpected packet {op}")
            return self.s.do_close()
        try:
            f = parse_opening(body, CONFIG["key"])
        except LoginError as error:
            self.s.note(f"account-open unreadable: {error}")
            return self.s.do_close()
        ok = f["build"] == 921 and f["version"] == 1 and f["lead"] == BLOCK_LEAD
        self.s.note(f"account-open {'ok' if ok else 'bad'} build {f['build']} version {f['version']} "
                    f"lead {f['lead']} sealed {f['sealed']} length {len(body)}")
        self.s.note("account-open key " + " ".join(str(w) for w in f["key"]))
        self.s.note("account-open generator " + " ".join(str(v) for v in f["generator"]))
        self.s.note(f"account-open fields p29={f['p29']!r} p7={f['p7']} p18={f['p18']} p34={f['p34']} "
                    f"p32={f['p32']!r} language={f['language']} game={f['game']} uid={f['uid']} "
                    f"flag19={f['flag19']} p19={f['p19']!r}")
        self.s.note(f"account-open machine {f['machine']}")
        self.s.note(f"account-open tail {f['tail']}")
        self.key = f["key"]
        # The client ciphers its packets from the accepted reply on: read with ISAAC(k) now
        # (nothing comes before the reply), write with ISAAC(k + 50).
        with self.s.changed:
            self.s.reader = framing.ClientPacketReader(Isaac(self.key))
        self.s.out_cipher = Isaac([(w + RECEIVE_SEED_OFFSET) & 0xFFFFFFFF for w in self.key])
        return True

    def do_text_read(self):
        if self.key is None:
            self.s.note("account-text without a session key")
            return self.s.do_close()
        found = {}

        def ready():
            for i in range(self._cursor, len(self.s.received)):
                if self.s.received[i][0] in TEXT_REQUESTS:
                    self._cursor = i + 1
                    found["packet"] = self.s.received[i]
                    return True
            return False
        if not self.s._wait_for(ready, "account text request"):
            return False
        op, payload = found["packet"]
        try:
            plain, fields = parse_text_request(op, payload, self.key)
        except LoginError as error:
            self.s.note(f"account-text {op} unreadable: {error}")
            return True
        self.s.note(f"account-text {op} {len(payload)} {plain.hex().upper()} "
                    + " ".join(repr(x) for x in fields))
        return True


def handlers(session):
    a = AccountSession(session)
    return {"account-open-read": a.do_open_read, "account-text-read": a.do_text_read}


def _no_args(tokens, line):
    if tokens:
        raise ScriptError(f"line {line}: takes no arguments")
    return []


PARSERS = {"account-open-read": _no_args, "account-text-read": _no_args}
