"""The session and control packet encoders against hand-computed payloads, the ciphered link
payload, and the per-connection script sections."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from gamesrv import controlpackets, framing, script  # noqa: E402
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


script.PARSERS.update(controlpackets.PARSERS)
script.PACKET_ENCODERS.update(controlpackets.PACKET_ENCODERS)

if __name__ == "__main__":
    unittest.main()
