"""The option packets' decoders on payloads worked out by hand from the field tables."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))

import clientpackets  # noqa: E402
import optionpackets  # noqa: E402


class OptionPacketTest(unittest.TestCase):
    def test_the_thirty_seven_packets_and_their_sizes(self):
        ids = {7, 8, 18, 26, 29, 32, 34, 35, 36, 37, 38, 39, 40, 41, 42, 44, 46, 48, 49, 51, 52, 60, 63, 64, 67, 68,
               72, 75, 88, 91, 98, 100, 109, 111, 112, 115, 117}
        self.assertEqual(set(optionpackets.PACKETS), ids)
        sizes = {7: 11, 8: 3, 18: 17, 49: 12, 51: 16, 52: 9, 63: 4, 67: 15, 75: 7, 100: 11, 115: 18, 117: 5, 48: 3}
        for op, size in sizes.items():
            with self.subTest(op=op):
                fields = optionpackets.PACKETS[op][1]
                self.assertEqual(sum(optionpackets.FORMS[f][0] for _, f in fields), size)

    def test_hand_worked_payloads(self):
        cases = [
            # Tile x 3200 = 0x0C80 as short A is 0C 00; z 3201 = 0x0C81 as short A 0C 01.
            (117, "0C00000C01", "client 117 walk x=3200 control=0 z=3201"),
            (115, "0C00000C01" "FFFF000039000059" "0C800000" "3F",
             "client 115 minimap-walk x=3200 control=0 z=3201 m0=255 m1=255 m2=0 m3=0 m4=57 m5=0 m6=0 m7=89 "
             "playerX=3200 playerY=0 end=63"),
            # Loc id B3 B2 B1 B0 = 0x11223344 goes as 22 11 44 33; Control held gives 1 after z.
            (52, "0C80" "01" "0C00" "22114433", "client 52 loc-option-1 z=3200 control=1 x=3200 loc=287454020"),
            # Use on a loc: 127 with Control, 128 without.
            (18, "0C80" "7F" "0C00" "03000400" "8000" "0080" "22114433",
             "client 18 use-on-loc z=3200 control=1 x=3200 source=196612 sourceObject=0 sourceChild=0 "
             "loc=287454020"),
            (18, "0C80" "80" "0C00" "03000400" "8000" "0080" "22114433",
             "client 18 use-on-loc z=3200 control=0 x=3200 source=196612 sourceObject=0 sourceChild=0 "
             "loc=287454020"),
            # NPC 5 (short LE 05 00), Control as byte neg: FF held, 00 not.
            (112, "0500FF", "client 112 npc-option-1 npc=5 control=1"),
            (8, "050000", "client 8 npc-examine npc=5 control=0"),
            # Item stack flags +128: 131 from the open menu with Control, 128 closed without keys.
            (75, "0174" "83" "0C00" "0C81", "client 75 stack-option-1 object=500 flags=3 x=3200 z=3201"),
            (37, "0174" "80" "0C00" "0C81", "client 37 stack-examine object=500 flags=0 x=3200 z=3201"),
            # A packed id B3 B2 B1 B0 = 0x00030004 sent in 51 as int M2: 00 04 00 03.
            (51, "0080" "0080" "0080" "00040003" "0080" "00050007",
             "client 51 use-on-component child=0 object=0 sourceChild=0 source=196612 sourceObject=0 "
             "component=327687"),
            (48, "0007" "80", "client 48 player-option-1 player=7 control=0"),
            (100, "80" "0000" "FFFF" "FFFFFFFF" "0087",
             "client 100 use-on-player control=0 sourceObject=0 sourceChild=65535 source=-1 player=7"),
            (63, "0C000C01", "client 63 face x=3200 z=3201"),
            (49, "0080" "0C00" "03000400" "0080" "0C81",
             "client 49 use-on-tile sourceChild=0 x=3200 source=196612 sourceObject=0 z=3201"),
            (7, "8000" "8500" "0080" "00030004" "81",
             "client 7 use-on-npc sourceChild=0 npc=5 sourceObject=0 source=196612 control=1"),
            (67, "0C01" "0174" "0000" "0000" "03" "00030004" "0C80",
             "client 67 use-on-stack z=3201 object=500 sourceObject=0 sourceChild=0 flags=3 source=196612 x=3200"),
        ]
        for op, hex_payload, line in cases:
            with self.subTest(op=op, hex=hex_payload):
                self.assertEqual(clientpackets.describe(op, bytes.fromhex(hex_payload)), line)

    def test_a_cut_packet_is_undecodable(self):
        self.assertEqual(clientpackets.describe(117, bytes.fromhex("0C00")), "client 117 walk undecodable")


if __name__ == "__main__":
    unittest.main()
