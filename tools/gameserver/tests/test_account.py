"""The account side: an opening packet and sealed requests built here from their tables (RSA
with pow under a made-up key, XTEA by login.xtea_encipher) are read back field by field; bad
packets are refused."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from gamesrv import account, login  # noqa: E402

# An RSA pair from two Mersenne primes: the modulus is far above any 59-byte block.
P = (1 << 521) - 1
Q = (1 << 607) - 1
N = P * Q
E = 65537
D = pow(E, -1, (P - 1) * (Q - 1))
KEY = [0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10]


def rsa_block(plain):
    c = pow(int.from_bytes(plain, "big"), E, N)
    body = b"\0" + c.to_bytes((c.bit_length() + 7) // 8, "big")
    return len(body).to_bytes(2, "big") + body


def opening(sealed_fields):
    block = bytes([10]) + b"".join(w.to_bytes(4, "big") for w in KEY)
    block += b"".join(((2 * i + 1) << 16 | (2 * i + 2)).to_bytes(4, "big") for i in range(10))
    block += (21).to_bytes(2, "big")
    sealed = sealed_fields + bytes(7)
    enciphered = login.xtea_encipher(sealed, KEY, 0, len(sealed))
    return (921).to_bytes(2, "big") + (1).to_bytes(2, "big") + rsa_block(block) + enciphered


def fields(p29=b"tok", p19=b""):
    out = p29 + b"\0" + (0x1234).to_bytes(2, "big") + (5).to_bytes(4, "big") + (0xFFFFFFFF).to_bytes(4, "big")
    out += b"p32\0" + bytes([2, 3]) + bytes(range(24)) + (bytes([1]) + p19 + b"\0" if p19 else bytes([0]))
    return out + bytes([0x11, 0x22, 0x33])


class OpeningTest(unittest.TestCase):
    def test_fields_come_back(self):
        for p29, p19 in ((b"tok", b""), (b"toke", b""), (b"t", b"x\xe9")):
            with self.subTest(p29=p29, p19=p19):
                sealed = fields(p29, p19)
                f = account.parse_opening(opening(sealed), (N, D))
                self.assertEqual((f["build"], f["version"], f["lead"]), (921, 1, 10))
                self.assertEqual(f["key"], KEY)
                self.assertEqual(f["generator"], list(range(1, 22)))
                self.assertEqual(f["sealed"], len(sealed))
                self.assertEqual((f["p29"], f["p7"], f["p18"], f["p34"], f["p32"]),
                                 (p29.decode("cp1252"), 0x1234, 5, 0xFFFFFFFF, "p32"))
                self.assertEqual((f["language"], f["game"], f["uid"]), (2, 3, bytes(range(24)).hex().upper()))
                self.assertEqual((f["flag19"], f["p19"]), (1 if p19 else 0, p19.decode("cp1252")))
                self.assertEqual(f["machine"], "112233")
                self.assertEqual(f["tail"], "00" * 7)

    def test_bad_packets_are_refused(self):
        good = opening(fields())
        for name, body in (("cut", good[:5]), ("no tail", good[:-8]), ("bad block count", good[:4] + b"\xff\xff" + good[6:])):
            with self.subTest(name):
                with self.assertRaises(login.LoginError):
                    account.parse_opening(body, (N, D))


class TextRequestTest(unittest.TestCase):
    def test_requests_come_back(self):
        for op, plain, want in ((12, b"\0", [""]), (71, b"abcdefg\0", ["abcdefg"]),
                                (31, b"n\0p\0\x0c\x01m\0", ["n", "p", "12", "1", "m"])):
            with self.subTest(op=op):
                body = plain + bytes(7)
                payload = login.xtea_encipher(body, KEY, 0, len(body))
                got, parsed = account.parse_text_request(op, payload, KEY)
                self.assertEqual(got[:len(plain)], plain)
                self.assertEqual(parsed, want)

    def test_bytes_after_the_fields_are_refused(self):
        body = b"a\0b" + bytes(7)
        with self.assertRaises(login.LoginError):
            account.parse_text_request(12, login.xtea_encipher(body, KEY, 0, len(body)), KEY)


if __name__ == "__main__":
    unittest.main()
