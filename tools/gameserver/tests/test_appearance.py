"""Appearance string and customisation record encoders against hand-computed bytes."""

import os
import random
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from gamesrv import appearance as ap  # noqa: E402


def hexbytes(text):
    return bytes.fromhex(text.replace(" ", ""))


ZEROS10 = "00" * 10


class AppearanceTest(unittest.TestCase):
    def test_strings(self):
        kinds = [0, 1, 0]
        cases = [
            # flags 0x38: size 8; object 5 = 0x0805, slot 1 unsent, kit 3 = 0x0103; no mask bits;
            # move set -1; "Bob"; levels 7, 3, 255; no sound group
            (dict(body_bytes=ap.body(kinds, [("obj", 5), None, ("kit", 3)]), name="Bob", size=8, levels=(7, 3, -1)),
             "38 00 0805 0103 0000" + ZEROS10 + ZEROS10 + "FFFF 426F6200 07 03 FF 00"),
            # bit 2: the 16-bit level form 0x002A; size 1, body type 1, hidden -1
            (dict(body_bytes=ap.body(kinds, [None, None, None], move_set=42), name="", body_type=1, hidden=-1,
                  levels=(7, 0, 0), short_levels=42),
             "05 FF 00 00 0000" + ZEROS10 + ZEROS10 + "002A 00 07 002A 00"),
            # title 200 of set 1: flags 0x40 | 0x80, two-byte smart 0x80C8; title 5: one byte
            (dict(body_bytes=ap.body([2], [("kit", 0)]), name="A", title=(200, 1)),
             "C0 80C8 00 0100 0000" + ZEROS10 + ZEROS10 + "FFFF 4100 00 FF FF 00"),
            (dict(body_bytes=ap.body([2], [None]), name="\u00e9", title=(5, 0), size=2),
             "48 05 00 00 0000" + ZEROS10 + ZEROS10 + "FFFF E900 00 FF FF 00"),
            # sound group: range 5, ids 1, -1, 3, 4, volume 200
            (dict(body_bytes=ap.body([2], [None]), name="", sounds=(5, 1, -1, 3, 4, 200)),
             "00 00 00 0000" + ZEROS10 + ZEROS10 + "FFFF 00 00 FF FF 05 0001 FFFF 0003 0004 C8"),
        ]
        for kwargs, want in cases:
            with self.subTest(want=want):
                self.assertEqual(ap.appearance(**kwargs).hex(), hexbytes(want).hex())

    def test_bodies(self):
        worn = [[10, -1, 11, 20, -1], [-1, -1, -1, -1, -1]]
        record = ap.customisation(worn, body=[(1, 2), (3, -1)], head=[(0x7FFF, 5)], recolours=[(2, 0x1234)],
                                  retextures=[(0, 0xABCD), (14, 1)])
        # flags 0x0F; body pairs for models 0 and 2 (model 1 has no default); head model 0 only;
        # 0x7FFF needs the four-byte form; nibbles 2, 15, 15, 15 = 0xFFF2; 0 | 14 << 4 = 0xE0
        self.assertEqual(record.hex(), hexbytes("0F 0001 0002 0003 7FFF 80007FFF 0005 FFF2 1234 E0 ABCD 0001").hex())
        self.assertEqual(ap.customisation(worn).hex(), "00")
        cases = [
            # kinds 0, 1, 0: the record of slot 2 is mask bit 1 (slot 1 is not of kind 0)
            (dict(kinds=[0, 1, 0], slots=[("obj", 1), None, ("obj", 0)], records={2: record}),
             "0801 0800 0002" + record.hex() + ZEROS10 + ZEROS10 + "FFFF"),
            # an NPC entry in slot 0 ends the slots; colours follow without a mask
            (dict(kinds=[0, 0, 2], slots=[("npc", 0x8000, 9), None, None], colours=list(range(1, 11)),
                  secondary=[255] * 10, move_set=3),
             "FFFF 80008000 09 0102030405060708090A" + "FF" * 10 + "0003"),
            (dict(kinds=[0], slots=[("npc", -1, 0)]), "FFFF 7FFF 00" + ZEROS10 + ZEROS10 + "FFFF"),
            # kinds 2 carry no mask bit; kit 1791 is the highest, 0x07FF
            (dict(kinds=[2, 0], slots=[("kit", 1791), ("obj", 0xF7FE)]),
             "07FF FFFE 0000" + ZEROS10 + ZEROS10 + "FFFF"),
        ]
        for kwargs, want in cases:
            with self.subTest(want=want):
                self.assertEqual(ap.body(**kwargs).hex(), hexbytes(want).hex())

    def test_bad_values(self):
        worn = [[-1] * 5, [-1] * 5]
        bad = [
            lambda: ap.body([1], [("kit", 0)]),
            lambda: ap.body([0, 0], [None, ("npc", 1, 0)]),
            lambda: ap.body([0], [("kit", 1792)]),
            lambda: ap.body([0], [("kit", 1)], records={0: b"\x00"}),
            lambda: ap.body([2], [("obj", 1)], records={0: b"\x00"}),
            lambda: ap.customisation(worn, body=[(1, 1), (2, 2)]),
            lambda: ap.customisation(worn, recolours=[(15, 1)]),
            lambda: ap.appearance(b"", "x", size=9),
            lambda: ap.appearance(b"", "\u4e00"),
            lambda: ap.appearance(b"", "x", title=(0x8000, 0)),
        ]
        for i, f in enumerate(bad):
            with self.subTest(case=i):
                with self.assertRaises((ValueError, UnicodeEncodeError)):
                    f()

    def test_random_strings_are_deterministic(self):
        objects = {0: [[1, 2, 3, 4, 5], [-1] * 5], 7: [[-1] * 5, [-1] * 5]}
        a = ap.random_strings(5, 50, [0, 1, 0, 2], objects)
        self.assertEqual(a, ap.random_strings(5, 50, [0, 1, 0, 2], objects))
        self.assertEqual(len(set(a)), 50)
        self.assertTrue(any(s[0] & 4 for s in a) and any(not s[0] & 4 for s in a))
        rng = random.Random(1)
        self.assertIsInstance(ap.random_string(rng, [2], {3: [[-1] * 5, [-1] * 5]}), bytes)


if __name__ == "__main__":
    unittest.main()
