"""The session and control packet encoders against hand-computed payloads, the ciphered link
payload, and the per-connection script sections."""

import os
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from gamesrv import controlpackets, framing, script  # noqa: E402
from gamesrv.isaac import Isaac  # noqa: E402

PROGRAM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gameserver.py")
from gamesrv.script import ScriptError  # noqa: E402


class FixedCipher:
    """Outputs 0x101, 0x102, ... so that each low byte is easy to add by hand."""

    def __init__(self):
        self.value = 0x100

    def next(self):
        self.value += 1
        return self.value


class EncoderTest(unittest.TestCase):
    def test_payloads_match_hand_computed_bytes(self):
        cases = [
            ("reply-a", ["21"], 175, "15"),
            ("reply-create", ["38"], 173, "26"),
            ("reply-text", ["-"], 142, "00"),
            ("lobby-server", ["-", "7", "43594", "443"], 177, "00" "0007" "AA4A" "01BB"),
            ("address", ["0x0A000001"], 99, "0A000001"),
            ("entity", ["0x123456"], 144, "123456"),
            ("value-a", ["255"], 166, "01"),
            ("value-b", ["0"], 170, "80"),
            ("signed-value", ["-2", "1"], 184, "FFFFFE01"),
            ("status-2", ["-1"], 10, "FFFF"),
            ("slot", ["1", "2", "0x15", "0x1234", "1", "2", "3", "4"], 47,
             "010215" "1234" "00000001" "00000002" "00000003" "00000004"),
            ("player-option", ["129", "null", "65535", "0"], 102, "81" "6E756C6C00" "FFFF" "00"),
            ("console-line", ["cls"], 143, "636C7300"),
            ("list-fragment", ["1", "0A0B"], 150, "010A0B"),
        ]
        for name, tokens, op, hex_payload in cases:
            with self.subTest(name=name):
                self.assertEqual(controlpackets.encode(name, tokens), [op, bytes.fromhex(hex_payload)])

    def test_bad_fields_are_refused(self):
        for name, tokens in [("reply-a", ["256"]), ("reply-a", []), ("nothing", []), ("address", ["x"])]:
            with self.subTest(name=name, tokens=tokens):
                with self.assertRaises(ScriptError):
                    controlpackets.encode(name, tokens)

    def test_ciphered_text_adds_one_output_per_byte_after_the_plain_bytes(self):
        cipher = FixedCipher()
        # 'h' 68 + 01, 't' 74 + 02, 0 + 03; the plain mode byte is kept.
        self.assertEqual(controlpackets.ciphered_payload(b"\x01", b"ht\x00", cipher), bytes.fromhex("01" "69" "76" "03"))

    def test_script_lines_parse(self):
        commands = script.parse("connection 2\nciphered-packet 180 - 6800\ncontrol reply-b 8\n"
                                "ciphered-packet 106 01 00 FF\n")
        self.assertEqual([c.name for c in commands], ["connection", "ciphered-packet", "packet", "ciphered-packet"])
        self.assertEqual(commands[1].args, [180, b"", b"\x68\x00", b""])
        self.assertEqual(commands[3].args, [106, b"\x01", b"\x00", b"\xff"])
        self.assertEqual(commands[2].args, [172, b"\x08"])

    def test_framing_of_the_ciphered_packet_keeps_the_length_after_the_opcode(self):
        # Opcode 180 takes two bytes (128 + 0, 180); a var-short length of 3 follows.
        framed = framing.frame_server_packet(180, b"\x01\x02\x03")
        self.assertEqual(framed.hex().upper(), "80B4" "0003" "010203")


class ProgramTest(unittest.TestCase):
    """The server program: per-connection sections and a ciphered link packet on the wire."""

    def test_sections_run_on_their_connection_and_link_text_follows_the_opcode_cipher(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "world")
            with open(path, "w") as f:
                f.write("send 01\nconnection 2\nsend 02\nconnection 1\nseed 1 2 3 4\n"
                        "ciphered-packet 180 - 6800 FF\nclose\n")
            proc = subprocess.Popen([sys.executable, PROGRAM, "--lobby-port", "0", "--world-port", "0",
                                     "--script", path, "--log", os.path.join(folder, "log")],
                                    stdout=subprocess.PIPE, text=True)
            try:
                ports = dict(proc.stdout.readline().split() for _ in range(2))
                first = socket.create_connection(("127.0.0.1", int(ports["world"])), timeout=10)
                data = b""
                while True:
                    chunk = first.recv(64)
                    if not chunk:
                        break
                    data += chunk
                cipher = Isaac([51, 52, 53, 54])
                o1, o2, t1, t2 = (cipher.next() & 0xFF for _ in range(4))
                # Both lines before the first section, then connection 1's packet: the two opcode
                # bytes (128, 180) ciphered, the length 3, the text bytes each with the next
                # output, the tail as it is.
                want = bytes([1, (128 + o1) & 0xFF, (180 + o2) & 0xFF, 0, 3, (0x68 + t1) & 0xFF, t2, 0xFF])
                self.assertEqual(data, want)
                first.close()
                second = socket.create_connection(("127.0.0.1", int(ports["world"])), timeout=10)
                got = b""
                while len(got) < 2:
                    chunk = second.recv(2 - len(got))
                    if not chunk:
                        break
                    got += chunk
                # Both common lines and connection 2's; connection 1's section is skipped.
                self.assertEqual(got, b"\x01\x02")
                second.close()
            finally:
                proc.kill()
                proc.wait(10)
                proc.stdout.close()


script.PARSERS.update(controlpackets.PARSERS)
script.PACKET_ENCODERS.update(controlpackets.PACKET_ENCODERS)

if __name__ == "__main__":
    unittest.main()
