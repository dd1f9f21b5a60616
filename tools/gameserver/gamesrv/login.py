"""The login side: the private login key from `openssl rsa -text -noout`, raw RSA with pow,
XTEA over whole 8-byte blocks, and the fields of a login block."""

import os
import re

XTEA_DELTA = 0x9E3779B9
XTEA_ROUNDS = 32
MASK = 0xFFFFFFFF


class LoginError(ValueError):
    pass


def read_private_key(text):
    """(modulus, private exponent) from openssl's text form of an RSA private key."""
    def number(label):
        m = re.search(r"^" + label + r":\s*\n((?:\s+[0-9a-fA-F:]+\n?)+)", text, re.M)
        if not m:
            raise LoginError(f"no {label} in the key text")
        return int(re.sub(r"[\s:]", "", m.group(1)), 16)
    return number("modulus"), number("privateExponent")


def rsa_open(cipher, key):
    """The plain block of a raw RSA cipher (big-endian bytes) without its leading zeros."""
    modulus, private = key
    c = int.from_bytes(cipher, "big")
    if c >= modulus:
        raise LoginError("cipher not below the modulus")
    m = pow(c, private, modulus)
    return m.to_bytes((m.bit_length() + 7) // 8, "big")


def read_rsa_block(data, pos, key):
    """Reads count (u16), a 0 byte and the cipher at pos; returns (plain block, next pos)."""
    if pos + 3 > len(data):
        raise LoginError("RSA block cut short")
    count = int.from_bytes(data[pos:pos + 2], "big")
    if count < 1 or pos + 2 + count > len(data):
        raise LoginError(f"RSA block count {count} does not fit")
    if data[pos + 2] != 0:
        raise LoginError("RSA block does not start with 0")
    return rsa_open(data[pos + 3:pos + 2 + count], key), pos + 2 + count


def _blocks(data, start, end):
    at = start
    while at + 8 <= end:
        yield at
        at += 8


def xtea_encipher(data, key, start, end):
    out = bytearray(data)
    for at in _blocks(out, start, end):
        v0 = int.from_bytes(out[at:at + 4], "big")
        v1 = int.from_bytes(out[at + 4:at + 8], "big")
        s = 0
        for _ in range(XTEA_ROUNDS):
            v0 = (v0 + ((((v1 << 4) ^ (v1 >> 5)) + v1) ^ (s + key[s & 3]))) & MASK
            s = (s + XTEA_DELTA) & MASK
            v1 = (v1 + ((((v0 << 4) ^ (v0 >> 5)) + v0) ^ (s + key[(s >> 11) & 3]))) & MASK
        out[at:at + 8] = v0.to_bytes(4, "big") + v1.to_bytes(4, "big")
    return bytes(out)


def xtea_decipher(data, key, start, end):
    out = bytearray(data)
    for at in _blocks(out, start, end):
        v0 = int.from_bytes(out[at:at + 4], "big")
        v1 = int.from_bytes(out[at + 4:at + 8], "big")
        s = (XTEA_DELTA * XTEA_ROUNDS) & MASK
        for _ in range(XTEA_ROUNDS):
            v1 = (v1 - ((((v0 << 4) ^ (v0 >> 5)) + v0) ^ (s + key[(s >> 11) & 3]))) & MASK
            s = (s - XTEA_DELTA) & MASK
            v0 = (v0 - ((((v1 << 4) ^ (v1 >> 5)) + v1) ^ (s + key[s & 3]))) & MASK
        out[at:at + 8] = v0.to_bytes(4, "big") + v1.to_bytes(4, "big")
    return bytes(out)


def _cstring(data, pos):
    end = data.find(b"\0", pos)
    if end < 0:
        raise LoginError("string without terminator")
    return data[pos:end], end + 1


def parse_login_block(plain, reconnect=False):
    """The fields of a plain login block; the credential is left out when reconnecting."""
    if len(plain) < 25 or plain[0] != 10:
        raise LoginError("login block does not start with 10")
    fields = {
        "session_key": [int.from_bytes(plain[1 + 4 * i:5 + 4 * i], "big") for i in range(4)],
        "server_value": plain[17:25],
    }
    pos = 25
    if reconnect:
        fields["previous_key"] = [int.from_bytes(plain[pos + 4 * i:pos + 4 + 4 * i], "big") for i in range(4)]
        pos += 16
    if pos + 5 > len(plain):
        raise LoginError("authenticator cut short")
    fields["authenticator"] = plain[pos:pos + 5]
    pos += 5
    if not reconnect:
        if pos >= len(plain):
            raise LoginError("credential missing")
        fields["use_token"] = plain[pos]
        pos += 1
        if fields["use_token"]:
            fields["token"], pos = _cstring(plain, pos)
        else:
            fields["password"], pos = _cstring(plain, pos)
            if pos + 16 > len(plain):
                raise LoginError("session values cut short")
            fields["second_value"] = plain[pos:pos + 8]
            fields["client_value"] = plain[pos + 8:pos + 16]
            pos += 16
    if pos != len(plain):
        raise LoginError(f"{len(plain) - pos} bytes after the login block")
    return fields


# The login exchange on the wire ----------------------------------------------------------------

import json
import zlib

from . import framing
from .isaac import Isaac
from .script import ScriptError

# The client's receive cipher is seeded with the session key words plus this.
RECEIVE_SEED_OFFSET = 50
CLIENT_BUILD = 921
CLIENT_SUB_BUILD = 1
CLIENT_KIND = 5
# The archive table's 44 slots: an archive number, or 0 for a zero slot.
ARCHIVE_SLOTS = [0, 1, 2, 3, 5, 0, 8, 0, 12, 13, 14, 16, 17, 18, 19, 20, 21, 22, 23, 0, 0,
                 26, 27, 28, 29, 0, 0, 0, 0, 0, 40, 0, 42, 47, 48, 49, 52, 0, 54, 55, 56, 57, 58, 59]
LOGIN_PACKETS = {16: "world", 19: "lobby", 30: "after-auth"}
AUTH_PACKET = 29
HANDSHAKE = 14
CONTINUE = 26

# Set by configure(): the private key and the expectations of the login bodies.
CONFIG = {"key": None, "expect": None}


def configure(key_path=None, expect_path=None):
    if key_path:
        with open(key_path, encoding="utf-8") as f:
            CONFIG["key"] = read_private_key(f.read())
    if expect_path:
        with open(expect_path, encoding="utf-8") as f:
            CONFIG["expect"] = json.load(f)


class Reader:
    """Bounded big-endian reads over a body; a cut read raises LoginError."""

    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def take(self, n):
        if self.pos + n > len(self.data):
            raise LoginError(f"cut short at {self.pos} (+{n})")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u(self, n):
        return int.from_bytes(self.take(n), "big")

    def cstring(self):
        text, self.pos = _cstring(self.data, self.pos)
        return text


def archive_crcs(folder):
    """zlib's crc32 of each index file "<archive>.bin" in folder, by archive number."""
    crcs = {}
    for archive in set(ARCHIVE_SLOTS) - {0}:
        path = os.path.join(folder, f"{archive}.bin")
        if os.path.exists(path):
            with open(path, "rb") as f:
                crcs[archive] = zlib.crc32(f.read()) & 0xFFFFFFFF
    return crcs


def _cp1252(text):
    return text.encode("cp1252")


class BodyCheck:
    """Compares each body item with its expected value; mismatches are collected. With only (a
    list of item names), the other items are read and not compared."""

    def __init__(self, reader, only=None):
        self.r = reader
        self.bad = []
        self.only = set(only) if only is not None else None
        self.seen = set()

    def done(self):
        """True once every item of only was compared: the rest of the body need not be read."""
        return self.only is not None and self.only <= self.seen

    def item(self, name, got, want):
        if self.only is not None:
            if name not in self.only:
                return got
            self.seen.add(name)
        if want is not None and got != want:
            self.bad.append(f"{name}: {got!r} != {want!r}")
        return got

    def u(self, name, n, want=None):
        return self.item(name, self.r.u(n), want)

    def text(self, name, want=None):
        got = self.r.cstring()
        return self.item(name, got, None if want is None else _cp1252(want))


def check_body(op, body, expect, key):
    """Checks a login body (after id and length) against expect; returns (session key,
    list of mismatches, fields)."""
    p = expect.get("params", {})
    # Without a stated kind the packet tells: 19 is the lobby's.
    world = expect.get("kind", "lobby" if op == 19 else "world") == "world"
    type1 = op == 30
    r = Reader(body)
    c = BodyCheck(r, expect.get("only"))
    fields = {}
    session_key = expect.get("session_key")
    if not type1:
        c.u("build", 4, CLIENT_BUILD)
        c.u("sub-build", 4, CLIENT_SUB_BUILD)
        if world:
            c.u("keep-world", 1, expect.get("keep_world", 0))
        plain, r.pos = read_rsa_block(body, r.pos, key)
        block = parse_login_block(plain, expect.get("reconnect", False))
        fields.update(block)
        session_key = block["session_key"]
        c.item("block server value", block["server_value"].hex(), expect.get("server_value"))
        c.item("authenticator", block["authenticator"].hex(), expect.get("authenticator"))
        if not expect.get("reconnect", False):
            if expect.get("token") is not None:
                c.item("token", block.get("token"), _cp1252(expect["token"]))
            else:
                c.item("password", block.get("password"), _cp1252(expect.get("password", "")))
        sealed_from = r.pos
    else:
        sealed_from = 0
    if session_key is None:
        raise LoginError("no session key for the body")
    body = xtea_decipher(body, session_key, sealed_from, len(body))
    r.data = body
    if not type1:
        named = c.u("session marker", 1, 1 if expect.get("session_value") is None else 0)
        if named:
            fields["user"] = c.text("user name", expect.get("user"))
        else:
            c.u("session value", 8, expect.get("session_value"))
        if c.done():
            return session_key, c.bad, fields
    if not world:
        c.u("game byte", 1, expect.get("game_byte"))
        c.u("language byte", 1, expect.get("language_byte"))
    c.u("window mode", 1, expect.get("window_mode"))
    c.u("render width", 2, expect.get("render", [None, None])[0])
    c.u("render height", 2, expect.get("render", [None, None])[1])
    if c.done():
        return session_key, c.bad, fields
    c.u("antialiasing", 1, expect.get("antialiasing"))
    c.item("uid", r.take(24).hex(), expect.get("uid"))
    c.text("parameter 10", p.get("10", ""))
    if world:
        c.u("parameter 7", 4, p.get("7", 0))
    length = c.u("preference length", 1, 58)
    prefs = r.take(length)
    c.item("preference block start", prefs[:1].hex(), "26")
    if "preferences" in expect:
        c.item("preference block", prefs.hex(), expect["preferences"])
    machine = expect.get("machine", "")
    got_machine = r.take(len(machine) // 2)
    c.item("machine block", got_machine.hex(), machine)
    c.item("machine block version", got_machine[:1].hex(), "09")
    c.u("update counter", 4, expect.get("update_counter", 0))
    if world:
        for n in ("34", "18", "52", "51"):
            c.u(f"parameter {n}", 4, p.get(n, 0) & 0xFFFFFFFF)
        c.text("parameter 32", p.get("32", ""))
        has19 = c.u("parameter 19 marker", 1, 1 if p.get("19") else 0)
        if has19:
            c.text("parameter 19", p.get("19"))
        c.u("fixed 1", 1, 1)
        c.u("parameter 23", 1, 1 if p.get("23") else 0)
        c.u("client kind", 1, CLIENT_KIND)
        c.u("fixed 0", 1, 0)
        c.u("parameter 28", 4, p.get("28", 0) & 0xFFFFFFFF)
        c.text("parameter 29", p.get("29", ""))
        c.u("default world differs", 1, expect.get("default_differs"))
        c.u("lobby node", 2, expect.get("lobby_node"))
    else:
        c.text("parameter 32", p.get("32", ""))
        c.u("parameter 7", 4, p.get("7", 0) & 0xFFFFFFFF)
        c.u("parameter 28", 4, p.get("28", 0) & 0xFFFFFFFF)
        c.text("parameter 29", p.get("29", ""))
        c.u("client kind", 1, CLIENT_KIND)
        c.u("fixed 0", 1, 0)
        c.u("token road", 1, expect.get("token_road", 0))
    crcs = archive_crcs(expect["archives"]) if expect.get("archives") else None
    for slot, archive in enumerate(ARCHIVE_SLOTS, 1):
        want = None
        if crcs is not None:
            want = crcs.get(archive, 0) if archive else 0
        c.u(f"archive slot {slot} ({archive})", 4, want)
    if r.pos != len(body):
        c.bad.append(f"{len(body) - r.pos} bytes after the archive table")
    return session_key, c.bad, fields


def parse_auth_request(body, key, world, reconnect=False):
    """The fields of packet 29's body."""
    r = Reader(body)
    out = {"build": r.u(4), "sub_build": r.u(4)}
    if world:
        out["keep_world"] = r.u(1)
    plain, r.pos = read_rsa_block(body, r.pos, key)
    if r.pos != len(body):
        raise LoginError("bytes after the authentication block")
    b = Reader(plain)
    if b.u(1) != 10:
        raise LoginError("authentication block does not start with 10")
    out["session_key"] = [b.u(4) for _ in range(4)]
    out["server_value"] = b.take(8).hex()
    if reconnect:
        out["previous_key"] = [b.u(4) for _ in range(4)]
    out["authenticator"] = b.take(5).hex()
    out["provider"] = b.u(1)
    out["language"] = b.u(1)
    out["parameter7"] = b.u(4)
    out["words"] = [b.u(4) for _ in range(5)]
    out["client_value"] = b.take(8).hex()
    out["game"] = b.u(1)
    out["lcg"] = b.u(1)
    if b.pos != len(plain):
        raise LoginError("bytes after the authentication fields")
    return out


def _take_packet(raw):
    """(op, body, rest) of the first framed login packet in raw after handshake and continue
    bytes, or None while it is incomplete."""
    at = 0
    while at < len(raw) and raw[at] in (HANDSHAKE, CONTINUE):
        at += 1
    if at + 3 > len(raw):
        return None
    op = raw[at]
    length = int.from_bytes(raw[at + 1:at + 3], "big")
    if at + 3 + length > len(raw):
        return None
    return op, bytes(raw[at + 3:at + 3 + length]), at + 3 + length


class LoginSession:
    """The login commands of one scripted session."""

    def __init__(self, session):
        self.s = session
        self.key = None

    def _wait_packet(self, ops, what):
        found = {}

        def ready():
            got = _take_packet(self.s.raw)
            if got is None:
                return False
            op, body, used = got
            del self.s.raw[:used]
            found["packet"] = (op, body)
            return True
        if not self.s._wait_for(ready, what):
            return None
        op, body = found["packet"]
        if op not in ops:
            self.s.note(f"login unexpected packet {op}")
            self.s.do_close()
            return None
        return op, body

    def _seed(self, key):
        self.key = key
        self.s.out_cipher = Isaac([(w + RECEIVE_SEED_OFFSET) & 0xFFFFFFFF for w in key])

    def do_login_read(self):
        got = self._wait_packet(LOGIN_PACKETS, "login packet")
        if got is None:
            return False
        op, body = got
        expect = CONFIG["expect"] or {}
        if op == 30:
            expect = dict(expect, session_key=self.key)
        try:
            key, bad, fields = check_body(op, body, expect, CONFIG["key"])
        except LoginError as error:
            self.s.note(f"login {op} unreadable: {error}")
            self.s.do_close()
            return False
        for line in bad:
            self.s.note(f"login {op} bad {line}")
        self.s.note(f"login {op} {'ok' if not bad else 'mismatch'} {len(body)}")
        self.s.login_fields = fields
        self._seed(key)
        self.s.note("login key " + " ".join(str(w) for w in key))
        return True

    def do_auth_read(self):
        got = self._wait_packet({AUTH_PACKET}, "authentication request")
        if got is None:
            return False
        _, body = got
        expect = CONFIG["expect"] or {}
        try:
            f = parse_auth_request(body, CONFIG["key"], expect.get("kind", "world") == "world")
        except LoginError as error:
            self.s.note(f"auth unreadable: {error}")
            self.s.do_close()
            return False
        self.key = f["session_key"]
        self.s.note(f"auth build {f['build']} {f['sub_build']} authenticator {f['authenticator']} "
                    f"provider {f['provider']} language {f['language']} parameter7 {f['parameter7']} "
                    f"client {f['client_value']} game {f['game']} lcg {f['lcg']}")
        return True

    def do_xtea(self, data):
        if self.key is None:
            self.s.note("xtea without a session key")
            return self.s.do_close()
        self.s._write(xtea_encipher(data, self.key, 0, len(data)))
        return True

    def do_ciphered(self, data):
        if self.s.out_cipher is None:
            self.s.note("ciphered without a session key")
            return self.s.do_close()
        self.s._write(bytes((b + self.s.out_cipher.next()) & 0xFF for b in data))
        return True

    def do_wait_raw(self, data):
        def ready():
            if self.s.raw[:len(data)] == data:
                del self.s.raw[:len(data)]
                return True
            return False
        return self.s._wait_for(ready, "raw " + data.hex().upper())

    def do_login_done(self):
        if self.key is None:
            self.s.note("login-done without a session key")
            return self.s.do_close()
        with self.s.changed:
            self.s.reader = framing.ClientPacketReader(Isaac(self.key))
            rest = bytes(self.s.raw)
            self.s.raw.clear()
            if rest:
                self.s._take(rest)
        self.s.note("seed " + " ".join(str(w) for w in self.key))
        return True


def handlers(session):
    ls = LoginSession(session)
    return {
        "login-read": ls.do_login_read,
        "auth-read": ls.do_auth_read,
        "xtea": ls.do_xtea,
        "ciphered": ls.do_ciphered,
        "wait-raw": ls.do_wait_raw,
        "login-done": ls.do_login_done,
    }


def _hex_arg(tokens, line):
    try:
        return [bytes.fromhex("".join(tokens))]
    except ValueError:
        raise ScriptError(f"line {line}: not hex bytes") from None


def _no_args(tokens, line):
    if tokens:
        raise ScriptError(f"line {line}: takes no arguments")
    return []


PARSERS = {
    "login-read": _no_args,
    "auth-read": _no_args,
    "xtea": _hex_arg,
    "ciphered": _hex_arg,
    "wait-raw": _hex_arg,
    "login-done": _no_args,
}

OPTIONS = {"--login-key": "login_key", "--login-expect": "login_expect"}
