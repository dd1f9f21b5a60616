"""The slot-table packet's payloads against hand-computed bytes, its refusals, and the line run
as a framed server packet."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from gamesrv import script, slotpackets, tables  # noqa: E402
from gamesrv.script import ScriptError  # noqa: E402


class SlotPacketTest(unittest.TestCase):
    def test_payloads_match_hand_computed_bytes(self):
        cases = [
            ("1 6 empty", "010600" + "00" * 18),
            # code 5 << 3 | 5 = 0x2D; -2 as two's complement.
            ("1 6 5 5 0xBEEF 1 0x80000000 7 -2", "01062D" "BEEF" "00000001" "80000000" "00000007" "FFFFFFFE"),
            # code 31 << 3 | 1 = 0xF9.
            ("2 0 1 31 12 0 1 2 3", "0200F9" "000C" "00000000" "00000001" "00000002" "00000003"),
            ("9 8 7 0 65535 -1 -1 -1 -1", "090807" "FFFF" + "FFFFFFFF" * 4),
        ]
        for line, want in cases:
            with self.subTest(line=line):
                self.assertEqual(slotpackets.parse_slot(line.split()).hex().upper(), want)

    def test_fields_outside_their_range_are_refused(self):
        for line in ["1 6", "1 6 empty 0", "1 6 0 0 1 0 0 0 0", "1 6 8 0 1 0 0 0 0", "1 6 1 32 1 0 0 0 0",
                     "1 6 1 0 65536 0 0 0 0", "1 6 1 0 1 0 0 0", "1 6 1 0 1 0 0 0 4294967296", "256 0 empty",
                     "x 0 empty"]:
            with self.subTest(line=line):
                with self.assertRaises(ValueError):
                    slotpackets.parse_slot(line.split())

    def test_every_payload_has_the_fixed_size_of_packet_47(self):
        self.assertEqual(tables.SERVER_SIZES[47], slotpackets.SIZE)
        for line in ["0 0 empty", "2 7 7 31 65535 -1 -1 -1 -1"]:
            self.assertEqual(len(slotpackets.parse_slot(line.split())), slotpackets.SIZE)

    def test_the_line_runs_as_packet_47(self):
        slotpackets.install()
        commands = script.parse("slot 0 3 empty\nslot 0 3 2 0 9 0 0 0 0\n")
        self.assertEqual([c.name for c in commands], ["packet", "packet"])
        self.assertEqual(commands[0].args, [47, bytes.fromhex("000300") + bytes(18)])
        self.assertEqual(commands[1].args[0], 47)
        with self.assertRaises(ScriptError):
            script.parse("slot 0 3 9 0 9 0 0 0 0\n")


if __name__ == "__main__":
    unittest.main()
