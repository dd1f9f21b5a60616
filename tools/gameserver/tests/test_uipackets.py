"""Keyed value, interface, script event and small state packet encoders against hand-computed
bytes (id 0x00050003 is component 3 of interface 5)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from gamesrv import script, tables, uipackets  # noqa: E402

ID = 0x00050003


def hexbytes(text):
    return bytes.fromhex(text.replace(" ", ""))


class UiPacketTest(unittest.TestCase):
    def test_keyed_value_packets(self):
        cases = [
            (89, [ID, "Hi"], "03000500 486900"),
            (82, [ID, 0x1234], "00030005 12340000"),
            (111, [0x1234, ID], "12340000 05000300"),
            (63, [ID], "05000300"),
            (93, [0x0102, 7, ID], "0182 00070000 00050003"),
            (101, [ID], "03000500"),
            (125, [ID, 0x0102, -1], "03000500 0102 FFFFFFFF"),
            (165, [ID, 0x7F], "03000500 7F"),
            (66, [0x0102, 0x0304, 0x0506, ID], "0201 8403 0586 03000500"),
            (115, [ID, 0x01020304], "00050003 01020304"),
            (9, [ID, 0x7FFF], "00030005 7F7F"),
            (96, [ID, 0x81], "00050003 81"),
            (23, [1, 2, ID, 0x0100], "0100 0200 00050003 0180"),
            (88, [5, 0xFFFF, ID], "05000000 FFFF 05000300"),
            (39, [ID, -2, 3], "05000300 FFFE 0003"),
            (91, [ID, 0x10], "05000300 9000"),
            (78, [9, ID], "00000009 03000500"),
            (12, [ID, -1], "00050003 FFFFFFFF"),
            (129, [3, 0x1234, ID, 0x5678], "83 12B4 00030005 56F8"),
            (138, [0x5678, ID, 0x1234, 3], "7856 00030005 3412 FD"),
            (167, [ID, 1], "05000300 01"),
            (55, [0xFF, ID], "FF 00050003"),
            # z1 2 as -2, high, z2 3 + 128, x2 4 as -4, tag2, x1 5 as 128 - 5, mode -1 as 1.
            (16, [2, 7, 3, 4, 9, 5, -1], "FE 00000007 83 FC 09 7B 01"),
        ]
        self.check(cases)

    def test_interface_packets(self):
        cases = [
            (87, [0x0102], "000000000000000000 8201 0000000000000000"),
            (62, [], ""),
            (44, [0x0102, 1, ID], "8201 00000000 81 000000000000000000000000 00030005"),
            (25, [ID, 0x0102, 1, 0x0203], "00000000 00050003 8201 0000000000000000 FF 8302 00000000"),
            (20, [ID, 1, 0x0102, 0x0203], "0000000000000000 03000500 FF 8201 00000000 0302 00000000"),
            (126, [0x0102, ID, 1, 0x8B, -1, 0x01020304],
             "0182 00000000 00050003 7F 8B FFFFFFFF 04030201 000000000000000000000000"),
            (19, [2, 0x0102, 0x1000C002, ID, 0x0304],
             "000000000000000000000000 02 8201 1000C002 00030005 00000000 8403"),
            (81, [ID], "00050003"),
            (42, [ID, 0x00060004], "00050003 00040006"),
            (15, [0xFFFF, ID, 0x11223344, 0xFFFF], "FF7F 00050003 22114433 FFFF"),
            (114, [0x0102, 0, 2, ID], "8201 0000 0082 03000500"),
            (11, [7, ID], "00070000 00050003"),
        ]
        self.check(cases)

    def test_script_and_state_packets(self):
        cases = [
            (1, ["is", 7, "abc", 50], "697300 61626300 00000007 00000032"),
            (1, ["", 50], "00 00000032"),
            (152, [0x01000302], "00010203"),
            (159, [-1], "FFFFFFFF"),
            (60, [10], "000A"),
            (0, [5, 1, 3, 0xFF, 0x80, 0, 1, 2, 3], "0005 0001 0003 FF8000 010203"),
            (4, [], ""),
            (4, [0xFFFF], "FFFF"),
            (4, ["", 5], "00 0005"),
            (4, ["Go \xe9", 5], "476F20E900 0005"),
            (140, ["x", "abcd", 12, 2, "e", "f"], "7800 6162636400 0000000C 0002 6500 6600"),
        ]
        self.check(cases)
        self.assertRaises(ValueError, uipackets.encode, 1, ["is", 7, 50])
        self.assertRaises(ValueError, uipackets.encode, 0, [5, 1, 3, 0xFF])
        self.assertRaises(ValueError, uipackets.encode, 96, [ID])

    def test_fixed_sizes_match_the_server_table(self):
        for op, codes in uipackets.TABLES.items():
            if "str" in codes:
                self.assertEqual(tables.size_of("server", op), tables.VAR_SHORT, op)
                continue
            with self.subTest(op=op):
                values = [0] * len([c for c in codes if not c.startswith("pad")])
                self.assertEqual(len(uipackets.encode(op, values)), tables.size_of("server", op))

    def test_script_command(self):
        uipackets.install()
        commands = script.parse("ui 1 is 7 'a b' 50\nui 89 0x00050003 ''\nui 4\nui 140 '' ab 12 1 c\n")
        self.assertEqual([c.name for c in commands], ["packet"] * 4)
        self.assertEqual(commands[0].args, [1, hexbytes("697300 61206200 00000007 00000032")])
        self.assertEqual(commands[1].args, [89, hexbytes("03000500 00")])
        self.assertEqual(commands[2].args, [4, b""])
        self.assertEqual(commands[3].args, [140, hexbytes("00 616200 0000000C 0001 6300")])
        self.assertRaises(script.ScriptError, script.parse, "ui 999 1\n")
        self.assertRaises(script.ScriptError, script.parse, "ui 96 1\n")

    def check(self, cases):
        for op, values, want in cases:
            with self.subTest(op=op, values=values):
                self.assertEqual(uipackets.encode(op, values), hexbytes(want))


if __name__ == "__main__":
    unittest.main()
