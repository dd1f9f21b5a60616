"""Group record table and world list encoders against hand-computed bytes."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from gamesrv import grouptables as g, script  # noqa: E402


def hexbytes(text):
    return bytes.fromhex(text.replace(" ", ""))


class TablePacketTest(unittest.TestCase):
    def test_fixed_packets(self):
        cases = [
            # CDAB: bits 8-15, 0-7, 24-31, 16-23; i8+128: -1 -> 7F, 0 -> 80.
            (g.encode_table_insert(0x11223344, -1), "3344 1122 7F"),
            (g.encode_table_insert(-2, 0), "FFFE FFFF 80"),
            (g.encode_table_remove(1), "7F"),
            # u8+128 table 2; 128-i8 position -1 -> 81; BADC: bits 16-23, 24-31, 0-7, 8-15.
            (g.encode_row_insert(2, -1, 0x11223344), "82 81 2211 4433"),
            (g.encode_row_insert(0, 3, 5), "80 7D 0000 0500"),
            (g.encode_row_remove(1, 3), "FF FD"),
            (g.encode_row_pin(0x81, 0, 3), "81 80 03"),
            (g.encode_row_move(1, 2, 0), "81 82 00"),
            (g.encode_column_insert(0x01020304, -1, 4), "01020304 81 04"),
            (g.encode_column_remove(0, 2), "80 FE"),
            (g.encode_column_move(0, 1, 2), "80 FF 82"),
            (g.encode_cell_clear(2, 1, 0), "FE FF 80"),
        ]
        for got, want in cases:
            with self.subTest(want=want):
                self.assertEqual(got, hexbytes(want))

    def test_replace_and_cells(self):
        self.assertEqual(g.encode_tables([]), hexbytes("00"))
        self.assertEqual(
            g.encode_tables([(7, [1, 2], [9], [(-1, [5]), (1, [None])]), (8, [3], [], [(0, [])])]),
            hexbytes("02 00000007 02 00000001 00000002 01 00000009 FF 01 00000005 01 00"
                     " 00000008 01 00000003 00 00"))
        self.assertEqual(g.encode_cells([]), hexbytes("FF"))
        self.assertEqual(g.encode_cells([(0, [(1, [(2, 0x0A0B0C0D)])])]), hexbytes("00 01 02 0A0B0C0D FF FF FF"))
        self.assertEqual(g.encode_cells([(0, [(1, [])]), (3, [(0, [(0, -1), (1, 2)])])]),
                         hexbytes("00 01 FF FF 03 00 00 FFFFFFFF 01 00000002 FF FF FF"))

    def test_commands(self):
        g.install()
        commands = script.parse("\n".join([
            "group-tables 7|1,1|9|-1;-/2;4",
            "group-cells 0/1:2=10",
            "group-cells",
            "group-row-pin 129 0 3",
        ]))
        self.assertEqual([c.args for c in commands], [
            [169, hexbytes("01 00000007 02 00000001 00000001 01 00000009 FF 00 02 01 00000004")],
            [182, hexbytes("00 01 02 0000000A FF FF FF")],
            [182, hexbytes("FF")],
            [155, hexbytes("81 80 03")],
        ])
        with self.assertRaises(script.ScriptError):
            script.parse("group-row-move 1 2")


class WorldListTest(unittest.TestCase):
    def test_smart_and_texts(self):
        self.assertEqual(g.smart(0x7F), hexbytes("7F"))
        self.assertEqual(g.smart(0x80), hexbytes("8080"))
        self.assertEqual(g.smart(300), hexbytes("812C"))
        self.assertEqual(g.optional_text(None), hexbytes("01"))
        self.assertEqual(g.optional_text(""), hexbytes("00 00"))
        self.assertEqual(g.optional_text("é"), hexbytes("00 E9 00"))

    def test_snapshot_delta_and_fragments(self):
        snapshot = g.encode_world_snapshot([(5, "Ab"), (200, None)], 100, 105,
                                           [(0, 1, -1, 0, "x", "B", None), (2, 0, 7, 3, "O", None, "")], 0x01020304)
        self.assertEqual(snapshot, hexbytes(
            "02 05 00416200 80C8 01 64 69 02"
            " 00 01 FFFFFFFF 00 00 4200 01"
            " 02 00 00000007 03 004F00 01 0000"
            " 01020304"))
        self.assertEqual(g.encode_world_delta([(0, -1), (300, 65534)]), hexbytes("00 FFFF 812C FFFE"))
        message = g.encode_world_message(None, hexbytes("00 0005"))
        self.assertEqual(message, hexbytes("02 00 00 0005"))
        self.assertEqual(g.encode_world_message(hexbytes("AA"), b"", 3), hexbytes("03 01 AA"))
        self.assertEqual(g.world_fragments(message), [hexbytes("01 02 00 00 0005")])
        self.assertEqual(g.world_fragments(message, [1, 2]), [hexbytes("02 02"), hexbytes("02 00 00"), hexbytes("01 0005")])
        self.assertEqual(g.world_fragments(message, [5]), [hexbytes("01 02 00 00 0005")])


if __name__ == "__main__":
    unittest.main()
