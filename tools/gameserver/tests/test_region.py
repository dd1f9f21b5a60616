"""Region and world-switch encoders against hand-computed bytes, their script commands, and the
account table's refusals."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from gamesrv import region, script  # noqa: E402

region.install()


def hexbytes(text):
    return bytes.fromhex(text.replace(" ", ""))


class EncoderTest(unittest.TestCase):
    def test_region_fields(self):
        cases = [
            # Zc = Xc = 16, NPC width 5, environment 1, no corners.
            (dict(zc=16, xc=16, npc_bits=5, environment=1, corner1=-1, corner2=-1),
             "9000 00 0090 85 00 7B 0001 FFFFFFFF FFFFFFFF"),
            (dict(zc=0x1A2, xc=0x191, npc_bits=7, environment=2, corner1=-1, corner2=-1),
             "2201 00 0111 87 00 7B 0002 FFFFFFFF FFFFFFFF"),
            # Level 2 tile (3200, 3264); level 1 tile (3200, 3264) as the local player's start,
            # local index 1: 30 + 2046 x 20 bits of the world-entry block, 5,119 bytes, the others
            # all zeros.
            (dict(zc=16, xc=16, npc_bits=5, environment=1, corner1=region.packed_tile(2, 3200, 3264),
                  corner2=region.packed_tile(0, 64, 128), start=(1, 3200, 3264, 1, None)),
             "4C803300" + "00" * 5115 + " 9000 00 0090 85 00 7B 0001 23200CC0 00100080"),
        ]
        for fields, expected in cases:
            with self.subTest(expected=expected):
                self.assertEqual(region.encode_region(**fields), hexbytes(expected))

    def test_dynamic_region_grid_bits(self):
        head = "7B 9000 0090 05 00 FF 0010 0020 "
        cases = [
            ((0, 0, []), head + "00 00"),
            ((1, 1, []), head + "01 01 00"),
            ((1, 1, [0x2ABCDEF]), head + "01 01 D579BDE0"),
            ((1, 1, [-1, -1, -1, 1]), head + "01 01 10000004"),
        ]
        for (rows, columns, cells), expected in cases:
            with self.subTest(expected=expected):
                self.assertEqual(region.encode_dynamic_region(16, 16, 5, 0xFF, 0x10, 0x20, rows, columns, cells),
                                 hexbytes(expected))
        with self.assertRaises(ValueError):
            region.encode_dynamic_region(16, 16, 5, 0xFF, 0, 0, 1, 1, [1 << 26])
        with self.assertRaises(ValueError):
            region.encode_dynamic_region(16, 16, 5, 0xFF, 0, 0, 1, 1, [1] * 5)

    def test_world_switch_fields(self):
        self.assertEqual(region.encode_world_switch(0x102, "", 0xA1B2, 0xC3D4, 1), hexbytes("0102 00 A1B2 C3D4 01"))
        self.assertEqual(region.encode_world_switch(7, "\u00e9\u20ac", 0x1234, 0x5678, 0),
                         hexbytes("0007 E980 00 1234 5678 00"))


class ScriptCommandTest(unittest.TestCase):
    def test_commands_become_packets(self):
        commands = script.parse("region 16 16 5 1 -1 -1 start=1,3200,3264,local=7\n"
                                "dynamic-region 16 16 5 0xFF 0x10 0x20 1 1 - - - 1\n"
                                "world-switch 3 - 40001 50001 1\n"
                                "world-switch 4 127.0.0.1 40002 50002 0\n")
        self.assertEqual([c.name for c in commands], ["packet"] * 4)
        self.assertEqual(commands[0].args,
                         [64, hexbytes("4C803300" + "00" * 5115 + "9000 00 0090 85 00 7B 0001 FFFFFFFF FFFFFFFF")])
        self.assertEqual(commands[1].args, [84, hexbytes("7B 9000 0090 05 00 FF 0010 0020 01 01 10000004")])
        self.assertEqual(commands[2].args, [141, hexbytes("0003 00 9C41 C351 01")])
        self.assertEqual(commands[3].args[1][2:12], b"127.0.0.1\0")
        self.assertEqual(commands[3].line, 4)

    def test_bad_lines_name_their_line(self):
        bad = ["region 16 16 5 1 -1", "region 16 16 5 1 -1 -1 start=1,2", "region x 16 5 1 -1 -1",
               "region 16 16 5 1 -1 -1 start=4,0,0", "region 16 16 5 1 -1 -1 start=0,0,0,near=1",
               "region 16 16 5 1 -1 -1 start=0,0,0,others=/nonexistent.json", "dynamic-region 16 16 5 255 0 0 1",
               "dynamic-region 16 16 5 255 0 0 0 0 1", "world-switch 3 - 40001 50001",
               "world-switch 3 \u4e00 1 2 0"]
        for text in bad:
            with self.subTest(text=text):
                with self.assertRaisesRegex(script.ScriptError, "line 2"):
                    script.parse("wait 1\n" + text)


class AccountTableTest(unittest.TestCase):
    def test_refusals(self):
        table = region.AccountTable.parse("# accounts\nada secret ok\nbob pw banned\ncy pw full  # world full\n")
        cases = [
            ("ada", "secret", False, None), ("ada", "secret", True, None),
            ("ada", "wrong", False, (3, "Wrong user name or password.")),
            ("nobody", "secret", True, (3, "Wrong user name or password.")),
            ("bob", "pw", False, (4, "This account is banned.")),
            ("cy", "pw", False, None),
            ("cy", "pw", True, (7, "This world is full.")),
        ]
        for user, password, world, expected in cases:
            with self.subTest(user=user, password=password, world=world):
                self.assertEqual(table.refusal(user, password, world), expected)
        for text in ("ada secret", "ada secret maybe"):
            with self.subTest(text=text), self.assertRaises(ValueError):
                region.AccountTable.parse(text)


if __name__ == "__main__":
    unittest.main()
