"""World, sound and camera packet encoders against hand-computed bytes."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from gamesrv import script, worldpackets  # noqa: E402


def hexbytes(text):
    return bytes.fromhex(text.replace(" ", ""))


class EncoderTest(unittest.TestCase):
    def test_marks_and_orders(self):
        cases = [
            ("a", 0, "80"), ("a", 1, "81"), ("a", 255, "7F"),
            ("n", 1, "FF"), ("n", -1, "01"), ("n", 0, "00"),
            ("s", 0, "80"), ("s", 1, "7F"), ("s", 128, "00"),
            ("u16le_a", 0x1234, "B4 12"), ("u16be_a", 0x1234, "12 B4"),
            ("o8_0_24_16", 0x11223344, "33 44 11 22"),
            ("o16_24_0_8", 0x11223344, "22 11 44 33"),
            ("e24le", 0x020005, "05 00 02"), ("u32le", -1, "FF FF FF FF"),
        ]
        for code, value, want in cases:
            with self.subTest(code=code, value=value):
                self.assertEqual(worldpackets.CODECS[code](value), hexbytes(want))

    def test_packets(self):
        cases = [
            (48, [0, -1, 0x5F, 7], "80 FFFFFFFF 5F 0007 0000"),
            (53, [10, 1, 100, 2, 0x020003, 40, 0, 3, -1, 0x010004, 64, 2, 5, 6, 50],
             "00 8A FF E4 00 7E 020003 2800 00 FD 01 040001 C0 82 0005 0600 3200"),
            (109, [1 << 29 | 7, 2, 3, 0xFFFF, 100, 5], "00 07 20 00 02 7D FFFF 0064 0005"),
            (171, [-2, 21, -1], "7E FF 00 95 FFFFFFFF"),
            (70, [5, 200], "05000000 C8"),
            (94, [-1, 5, 10, 2, 255], "FFFFFFFF 00 00 05 00 8A 02 FF"),
            (116, [0, 1, 2, 0, 10], "00 7F FE 80 8A 00"),
            (22, [0, 10, 1, 0, 0], "80 00 8A 7F 80 00"),
            (104, [3, 4, 0x0102, 1, 5], "83 04 82 01 01 7B"),
            # Zone base 16 steps east and north on level 0: 128 - 16 = 0x70 twice, -0 = 0x00;
            # zone clear of the same zone: -16 = 0xF0, 16 as is, 128 - 0 = 0x80.
            (80, [16, 16, 0], "70 70 00"),
            (56, [16, 16, 0], "F0 10 80"),
            (56, [-1, -2, 3], "01 FE 7D"),
            # Scenery add: tile byte as is, shape 10 rotation 2 (42) as 128 - 42 = 0x56, loc 257.
            (8, [0x23, 42, 257], "23 56 00000101"),
            # Ground items on tile byte 0x23: 128 - 0x23 = 0x5D, -0x12 = 0xEE; item 0x0304 as
            # 03, 04 + 128; quantity 0x0506 as 06 + 128, 05.
            (117, [0x0102, 3, 0x23], "0102 0300 5D"),
            (105, [7, 0x12, 0x0304, 0x0506], "0007 EE 03 84 86 05"),
            (98, [0x0102, 0x23], "0102 5D"),
            (68, [0x23, 5, 1, 2], "23 0005 0001 0002"),
        ]
        for op, values, want in cases:
            with self.subTest(op=op):
                self.assertEqual(worldpackets.encode(op, values), hexbytes(want))
        self.assertRaises(ValueError, worldpackets.encode, 29, [1])
        self.assertEqual(worldpackets.packed_tile(1, 3, 2), 0x1000C002)

    def test_script_command(self):
        worldpackets.install()
        commands = script.parse("encode 193 0x0102\n")
        self.assertEqual(commands[0].name, "packet")
        self.assertEqual(commands[0].args, [193, hexbytes("0102")])
        self.assertRaises(script.ScriptError, script.parse, "encode 999 1\n")
        self.assertRaises(script.ScriptError, script.parse, "encode 193\n")


if __name__ == "__main__":
    unittest.main()
