"""The login side against openssl: raw RSA both ways, the key text, and the XTEA vector."""

import os
import random
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from gamesrv import login  # noqa: E402


class RsaTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.pem = os.path.join(cls.dir.name, "login.pem")
        subprocess.run(["openssl", "genrsa", "-out", cls.pem, "1024"], check=True, capture_output=True)
        text = subprocess.run(["openssl", "rsa", "-in", cls.pem, "-text", "-noout"], check=True,
                              capture_output=True, text=True).stdout
        cls.key = login.read_private_key(text)
        out = subprocess.run(["openssl", "rsa", "-in", cls.pem, "-noout", "-modulus"], check=True,
                             capture_output=True, text=True).stdout
        cls.modulus = int(out.strip().split("=", 1)[1], 16)
        cls.pub = os.path.join(cls.dir.name, "pub.pem")
        subprocess.run(["openssl", "rsa", "-in", cls.pem, "-pubout", "-out", cls.pub], check=True,
                       capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_key_text_gives_openssl_modulus(self):
        self.assertEqual(self.key[0], self.modulus)

    def test_opens_openssl_unpadded_encryption(self):
        r = random.Random(5)
        for size in (25, 46, 100, 128):
            plain = bytes([10]) + bytes(r.randrange(256) for _ in range(size - 1))
            path = os.path.join(self.dir.name, "in")
            with open(path, "wb") as f:
                f.write(bytes(128 - size) + plain)
            cipher = subprocess.run(["openssl", "pkeyutl", "-encrypt", "-pubin", "-inkey", self.pub,
                                     "-pkeyopt", "rsa_padding_mode:none", "-in", path],
                                    check=True, capture_output=True)
            c = cipher.stdout.lstrip(b"\0")
            block = len(c) + 1
            framed = b"\xAA" + block.to_bytes(2, "big") + b"\0" + c + b"\xBB"
            opened, pos = login.read_rsa_block(framed, 1, self.key)
            self.assertEqual(opened, plain)
            self.assertEqual(framed[pos:], b"\xBB")

    def test_refuses_broken_frames(self):
        for framed in (b"\x00", b"\x00\x05\x00\x01", b"\x00\x02\x01\x01",
                       b"\x00\x81\x00" + b"\xFF" * 128):
            with self.assertRaises(login.LoginError):
                login.read_rsa_block(framed, 0, self.key)


class XteaTest(unittest.TestCase):
    KEY = [0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F]

    def test_vector_and_plain_tail(self):
        plain = bytes(range(0x41, 0x49))
        for tail in range(0, 8):
            data = b"\x01\x02" + plain + bytes(range(tail))
            sealed = login.xtea_encipher(data, self.KEY, 2, len(data))
            self.assertEqual(sealed[2:10].hex(), "497df3d072612cb5")
            self.assertEqual(sealed[:2] + sealed[10:], data[:2] + data[10:])
            self.assertEqual(login.xtea_decipher(sealed, self.KEY, 2, len(data)), data)


class BlockTest(unittest.TestCase):
    def test_fields_and_refusals(self):
        key = bytes.fromhex("11223344556677889900aabbccddeeff")
        head = b"\x0a" + key + bytes(range(8))
        block = head + bytes.fromhex("0100303900") + b"\x00pw\x00" + bytes(16)
        fields = login.parse_login_block(block)
        self.assertEqual(fields["session_key"], [0x11223344, 0x55667788, 0x9900AABB, 0xCCDDEEFF])
        self.assertEqual(fields["password"], b"pw")
        self.assertEqual(fields["authenticator"].hex(), "0100303900")
        reconnect = head + key + bytes.fromhex("0200000000")
        self.assertEqual(len(login.parse_login_block(reconnect, reconnect=True)["authenticator"]), 5)
        for bad in (block[:-1], block + b"\x00", b"\x0b" + block[1:], head + b"\x02\x00"):
            with self.assertRaises(login.LoginError):
                login.parse_login_block(bad)


if __name__ == "__main__":
    unittest.main()
