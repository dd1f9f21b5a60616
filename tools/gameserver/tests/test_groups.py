"""Group packet encoders against hand-computed bytes."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from gamesrv import groups, script  # noqa: E402


def hexbytes(text):
    return bytes.fromhex(text.replace(" ", ""))


class GroupEncoderTest(unittest.TestCase):
    def test_settings(self):
        cases = [
            (groups.encode_settings(1), "01"),
            (groups.encode_settings(0, 7), "00 07 02 00000000 00000000 0000 00 00 00000000 0000000000 0000"),
            # Version 1: no extra value, member name and rank only, no variable section.
            (groups.encode_settings(1, 1, 2, 9, 5, "G", 77, (1, 2, 3, 0xFF, 1), [("Ab", 125, 7, 8, 1)], ["x"],
                                    [(0, 1, 2)]),
             "01 01 02 00000009 00000005 0001 01 4700 01 02 03 FF 01 416200 7D 7800"),
            # Version 6: every member field, extra value, variables of the four types.
            (groups.encode_settings(1, 6, 2, 0xFFFFFFFF, 0, "", -2, (0, 0, 0, 0, 0), [("é", -1, -1, 0x1234, 1)], [],
                                    [(0, 1, -1), (1, 2, 1 << 40), (2, 3, "hi"), (3, 5, None)]),
             "01 06 02 FFFFFFFF 00000000 0001 00 00 FFFFFFFE 0000000000 E900 FF FFFFFFFF 1234 01"
             " 0004 00000001 FFFFFFFF 40000002 0000010000000000 80000003 686900 C0000005"),
        ]
        for got, want in cases:
            with self.subTest(want=want):
                self.assertEqual(got, hexbytes(want))

    def test_updates(self):
        ops = [groups._op(groups.SETTINGS_OPS, t) for t in
               ["add:Bo", "rank:1,-3", "name:n", "options:1,2,3,4,0", "remove:2", "unname:0",
                "bits:1,5,4,7", "int:0x80000001,-1", "long:2,3", "text:3,", "varbits:9,1,31,31",
                "rename:N,5", "addv:C,300", "flag:4,1", "raw:0178"]]
        self.assertEqual(groups.encode_update(1, 7, ops, 4), hexbytes(
            "01 0000000000000000 00000007"
            " 01FF426F00 020001FD 03FF6E00 040102030400 050002 060000 07000100000005 0407"
            " 08800000 01FFFFFFFF 09000000020000000000000003 0A0000000300 0B00000009000000011F1F"
            " 0C4E0000000005 0DFF4300012C 0E000401 0178 00"))
        roster = [groups._op(groups.ROSTER_OPS, t) for t in
                  ["add:A,300,-1,5", "remove:1", "details:R,1,5,9", "update:0,2,7,9,C,1"]]
        self.assertEqual(groups.encode_update(0, 1 << 32, roster, 8), hexbytes(
            "00 0000000000000000 0000000100000000"
            " 01FF4100012CFF0000000000000005 03000100FF 045200010509"
            " 050000000200070000000000000009 4300 01 00"))

    def test_roster(self):
        cases = [
            (groups.encode_roster(1), "01"),
            (groups.encode_roster(1, 2, 9, 3, "R", 1, 5, 9, [("A", -1, 300, 1)]),
             "01 02 0000000000000000 0000000000000003 5200 01 05 09 0001 4100 FF 012C"),
            (groups.encode_roster(0, 6, 3, 0, "", 0, 0, 0, [("A", 1, 2, 1)]),
             "00 06 03 0000000000000000 0000000000000000 00 00 00 00 0001 4100 01 0002 01"),
        ]
        for got, want in cases:
            with self.subTest(want=want):
                self.assertEqual(got, hexbytes(want))

    def test_channel(self):
        member = groups.channel_member("Al,3,1/2000000001,1=i5/5=sx,-2,7,1,9".split(","), True)
        self.assertEqual(member, hexbytes("416C00 03 02 00000001 77359401 0002 000100000005 0005 7800 FFFE 07 01 09"))
        self.assertEqual(groups.channel_member("0,,,0,0,0,0".split(","), False), hexbytes("00 00 0000 0000 00 00 00"))
        self.assertEqual(groups.encode_snapshot(), b"")
        self.assertEqual(groups.encode_snapshot(1, 5, 4, 6, "C", -1, 2, 3, [b"\xAA"], ["n"], [b"\xBB"]),
                         hexbytes("01 05 00000004 0000000000000006 4300 FFFF 00000002 0000000000000003"
                                  " 0001 AA 0001 6E00 0001 BB"))
        ops = [groups._channel_op(t) for t in
               ["add0", "remove:1", "name:z", "name0", "unname:0", "rank:2,200", "presence:1,0x1234",
                "absent:1", "state:0,1", "all2", "all3", "var:65535", "var:1=i7", "bits:65535", "bits:4,9",
                "extra:3,8", "update:0,1,5,,0,0,0,0"]]
        self.assertEqual(groups.encode_update(None, 3, ops, 4), hexbytes(
            "0000000000000000 00000003 0100 020001 03FF7A00 0300 040000 050002C8 0600011234 070001 08000001"
            " 09 0A 0CFFFF 0C000100000007 0DFFFF 0D000400000009 0E000308"
            " 0B0000 01 01 00000005 0000 0000 00 00 00 00"))

    def test_script_commands(self):
        groups.install()
        commands = script.parse("group-settings 0\n"
                                "group-settings-update 1 0 raw:0100 raw:78\n"
                                "group-roster 1 2 - 3 R 0 5 9 m:A,1,2\n"
                                "group-roster-update 0 0\n"
                                "channel-snapshot\n"
                                "channel-snapshot 0 0 9 0 - 0 0 0 m:1,,,0,0,0,0\n"
                                "channel-update 4 all3\n")
        self.assertEqual([c.args[0] for c in commands], [3, 37, 124, 30, 153, 153, 179])
        self.assertEqual(commands[0].args[1], hexbytes("00"))
        self.assertEqual(commands[1].args[1], hexbytes("01 0000000000000000 00000000 0100 78 00"))
        self.assertEqual(commands[2].args[1], hexbytes("01 02 0000000000000000 0000000000000003 5200 00 05 09 0001 4100 01 0002"))
        self.assertEqual(commands[3].args[1], hexbytes("00 0000000000000000 0000000000000000 00"))
        self.assertEqual(commands[4].args[1], b"")
        self.assertEqual(commands[5].args[1], hexbytes(
            "00 00 00000009 0000000000000000 00 0000 00000000 0000000000000000 0001 01 00 0000 0000 00 00 00 0000 0000"))
        self.assertEqual(commands[6].args[1], hexbytes("0000000000000000 00000004 0A 00"))
        self.assertRaises(script.ScriptError, script.parse, "group-settings-update 1 0 nothing:1\n")
        self.assertRaises(script.ScriptError, script.parse, "channel-snapshot 0 0 9 0 - 0 0 0 q:1\n")


if __name__ == "__main__":
    unittest.main()
