"""Path-line and target-marker packet encoders against hand-computed bytes."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from gamesrv import markers, script  # noqa: E402


def hexbytes(text):
    return bytes.fromhex(text.replace(" ", ""))


class PathTest(unittest.TestCase):
    def test_fields(self):
        cases = [
            # slot 2 removed: 7FFF and nothing more
            (dict(slot=2, model=None), "02 7FFF"),
            # model 5 in two bytes; 2 points: 2 + 64 = 0x42; bases 100, 200; (1, -1), (2, 3)
            (dict(slot=1, model=5, base_x=100, base_z=200, points=[(1, -1), (2, 3)]),
             "01 0005 42 0064 00C8 01FF 0203"),
            # model 0x8000 needs the 4-byte form: 0x80008000
            (dict(slot=7, model=0x8000, base_x=10, base_z=10, points=[(0, 0)]), "07 80008000 41 000A 000A 0000"),
            # count 0 is 0x40; -64 is 0x00; 64 and -65 take two bytes: 0xC040, 0xC000 - 0x41 = 0xBFBF
            (dict(slot=0, model=3, base_x=1, base_z=2), "00 0003 40 0001 0002"),
            (dict(slot=0, model=3, base_x=1, base_z=2, count=-64), "00 0003 00 0001 0002"),
            (dict(slot=0, model=3, base_x=1, base_z=2, count=64), "00 0003 C040 0001 0002"),
            (dict(slot=0, model=3, base_x=1, base_z=2, count=-65), "00 0003 BFBF 0001 0002"),
        ]
        for kwargs, want in cases:
            with self.subTest(**{k: str(v) for k, v in kwargs.items()}):
                self.assertEqual(markers.path(**kwargs), hexbytes(want))

    def test_bad_values(self):
        for kwargs in [dict(slot=0, model=-1), dict(slot=0, model=1 << 31), dict(slot=0, model=1, points=[(128, 0)]),
                       dict(slot=0, model=1, count=0x4000)]:
            with self.subTest(**{k: str(v) for k, v in kwargs.items()}):
                with self.assertRaises(ValueError):
                    markers.path(**kwargs)

    def test_script_command(self):
        markers.install()
        commands = script.parse("path 1 5 100 200 1,-1 2,3\npath 2 none\npath 0 5 10 10 0,0 count=5\n")
        self.assertEqual([c.args for c in commands], [
            [34, hexbytes("01 0005 42 0064 00C8 01FF 0203")],
            [34, hexbytes("02 7FFF")],
            [34, hexbytes("00 0005 45 000A 000A 0000")],
        ])
        with self.assertRaises(script.ScriptError):
            script.parse("path 1 5 100\n")


class MarkerTest(unittest.TestCase):
    def test_kinds(self):
        cases = [
            # slot 3 << 5 | 1 = 0x61; frame 2; NPC 17, second 0x0102, four zero bytes, model -1
            ((3, 1, 2, [17, 0x0102, -1]), "61 02 0011 0102 00000000 FFFFFFFF"),
            # slot 7, kind 10: 0xEA
            ((7, 10, 0, [5, 6, 300]), "EA 00 0005 0006 00000000 0000012C"),
            # slot 0 kind 4: level 1, tile (3200, 3201), height 9, tile value 0xABCD, model 42
            ((0, 4, 1, [1, 3200, 3201, 9, 0xABCD, 42]), "04 01 01 0C80 0C81 09 ABCD 0000002A"),
            # kind 0 clears: zero bytes after the first
            ((5, 0, 0, []), "A0 00 00000000 00000000 00000000"),
            # kind 7: model only
            ((1, 7, 3, [0x01020304]), "27 03 01020304 00000000 00000000"),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                out = markers.marker(*args)
                self.assertEqual(len(out), 14)
                self.assertEqual(out, hexbytes(want))

    def test_bad(self):
        for args in [(8, 1, 0, [1, 2, 3]), (0, 32, 0, []), (0, 1, 0, [1, 2]), (0, 2, 0, [1])]:
            with self.subTest(args=args):
                with self.assertRaises(ValueError):
                    markers.marker(*args)

    def test_script_command(self):
        markers.install()
        commands = script.parse("marker 3 1 2 17 0x0102 -1\n")
        self.assertEqual(commands[0].args, [54, hexbytes("61 02 0011 0102 00000000 FFFFFFFF")])


if __name__ == "__main__":
    unittest.main()
