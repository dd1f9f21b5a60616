"""The login side: the private login key from `openssl rsa -text -noout`, raw RSA with pow,
XTEA over whole 8-byte blocks, and the fields of a login block."""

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
