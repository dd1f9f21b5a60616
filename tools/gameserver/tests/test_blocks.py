"""The player update block writers against bytes computed by hand, and the field variant table
against the client's.

MRV_FIELD_VARIANT_DUMP names a program that prints the client's table as "ENTRY CODE" lines;
without it the comparison is skipped."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from gamesrv import blocks, entities  # noqa: E402


def hexbytes(text):
    return bytes.fromhex(text.replace(" ", ""))


class ValueKindTest(unittest.TestCase):
    def test_each_kind_under_each_code(self):
        cases = [
            # byte 0x05: b, b - 128, -b, 128 - b decode to it from 05, 85, FB, 7B.
            ("byte", 0x05, ["05", "85", "FB", "7B"]),
            # 16-bit 0x1234: big-endian, little-endian, low byte + 128, swapped with + 128.
            ("int16", 0x1234, ["12 34", "34 12", "12 B4", "B4 12"]),
            ("int24", 0x123456, ["12 34 56", "56 34 12", "12 56 34", "34 12 56"]),
            ("int32", 0x12345678, ["12 34 56 78", "78 56 34 12", "56 78 12 34", "34 12 78 56"]),
            ("array", b"\x01\x02\x83", ["01 02 83", "83 02 01", "81 82 03", "03 82 81"]),
        ]
        for kind, value, expected in cases:
            for code in range(4):
                with self.subTest(kind=kind, code=code):
                    self.assertEqual(blocks.KINDS[kind](value, code), hexbytes(expected[code]))

    def test_fixed_encodings(self):
        cases = [
            (blocks.smart, 5, "05"), (blocks.smart, 128, "80 80"), (blocks.smart, 32767, "FF FF"),
            (blocks.big_smart, -1, "7F FF"), (blocks.big_smart, 300, "01 2C"),
            (blocks.big_smart, 0x7FFF, "80 00 7F FF"), (blocks.big_smart, 40000, "80 00 9C 40"),
            (blocks.text, "", "00"), (blocks.text, "a\u20ac", "61 80 00"),
        ]
        for write, value, expected in cases:
            with self.subTest(write=write.__name__, value=value):
                self.assertEqual(write(value), hexbytes(expected))
        with self.assertRaises(ValueError):
            blocks.smart(32768)

    def test_table(self):
        self.assertEqual(len(blocks.FIELD_VARIANTS), 129)
        self.assertEqual(set(blocks.FIELD_VARIANTS), {0, 1, 2, 3})


class GroupTest(unittest.TestCase):
    def test_masks(self):
        cases = [
            (0x40, "40"),
            # Bit 0x4000 needs the second byte: 0x04 announces it.
            (0x4001, "05 40"),
            # Bit 0x800000 needs the third byte: 0x04 in byte 0, 0x10 (0x1000) in byte 1.
            (0x800000, "04 10 80"),
        ]
        for mask, expected in cases:
            with self.subTest(mask=hex(mask)):
                self.assertEqual(blocks.mask_bytes(mask), hexbytes(expected))

    def test_groups(self):
        cases = [
            # Facing 8192 (entry 128, code 0).
            ("facing", {"facing": 8192}, "0000 40 2000"),
            # Effect slot 2 (entries 73-75, codes 1, 2, 3): id -1 little-endian FF FF; placement
            # 0xFFFE0005 (height -8, delay 5) as c d a b; rotation 0x83 as 128 - 0x83 = 0xFD.
            ("effect slot 2", {"effect2": {"id": -1, "height": -8, "delay": 5, "rotation": 3, "flag": 1}},
             "0000 04 40 FFFF 0005FFFE FD"),
            # Effect slot 2, then the action animation: ids as big smarts, delay 5 under code 2 (FB).
            ("effect then action", {"action": {"ids": [1, 2, 3, 4], "delay": 5},
                                    "effect2": {"id": 0x0102, "height": 0, "delay": 0, "rotation": 0}},
             "0000 05 40 0201 00000000 80 0001 0002 0003 0004 FB"),
            # Timed entries: hit count 1 under code 3 (7F); type 0x7FFE, value 9 (entry 108, code
            # 0), delay 3; bar count 1 under code 1 (81); bar 2 removed (FF FF).
            ("timed", {"timed": {"hits": [{"oneByte": 9, "delay": 3}], "bars": [{"id": 2, "remove": True}]}},
             "0000 20 7F FFFE 09 03 81 02 FFFF"),
            # Four-smart hit; bar with duration 0 has one value (entry 110, code 2: -7 = F9).
            ("timed four smarts", {"timed": {"hits": [{"type": 1, "value": 200, "type2": 3, "value2": 4, "delay": 0}],
                                             "bars": [{"id": 1, "duration": 0, "start": 2, "first": 7}]}},
             "0000 20 7F FFFF 01 80C8 03 04 00 81 01 00 02 F9"),
            # Variables merge (type entry 112, code 0): int 1 at key 7.
            ("variables", {"variablesMerge": [{"type": 0, "key": 7, "value": 1}]},
             "0000 04 10 04 0000 01 00 0007 00000001"),
            # Chat: text, flags 1 under entry 95 (code 3: 7F).
            ("chat", {"chat": {"text": "a<b>", "flags": 1}}, "0000 04 10 10 613C623E00 7F"),
            # Head icons 0x05 (slots 0 and 2): length 7 under entry 97 (code 1: 87), the bytes
            # under entry 98 (code 2: each + 128).
            ("head icons", {"headIcons": "05 01 0002 03 FFFF"}, "0000 04 08 87 85 81 80 82 83 7F 7F"),
            ("head icons of length 0", {"headIcons": ""}, "0000 04 08 80"),
            # Face target kind 255 index 3 (entry 114, code 2: h l m).
            ("face target", {"faceTarget": {"kind": 255, "index": 3}}, "0000 02 FF 03 00"),
            # Appearance of 2 bytes: length (entry 76, code 0), bytes (77, code 1) reversed.
            ("appearance", {"appearance": "0102"}, "0000 08 02 0201"),
            ("empty appearance", {"appearance": ""}, "0000 08 00"),
        ]
        for what, group, expected in cases:
            with self.subTest(what):
                self.assertEqual(blocks.encode_group(group), hexbytes(expected))

    def test_every_block_in_one_group_sets_every_mask_bit(self):
        group = {
            "effect0": {"id": 1}, "effect1": {"id": 1}, "effect2": {"id": 1}, "effect3": {"id": 1},
            "effect4": {"id": 1}, "appearance": "", "stateA": 1, "ignored7": "00" * 7,
            "forcedMove": {}, "chat": {"text": ""}, "headIcons": "", "stateB": 1,
            "action": {"ids": [-1, -1, -1, -1]}, "timed": {}, "variablesMerge": [], "ownChat": "",
            "faceTarget": {}, "tint": {}, "variablesReplace": [], "ignored4": "00" * 4, "facing": 0,
        }
        data = blocks.encode_group(group)
        self.assertEqual(data[:5], hexbytes("0000 FF FE FF"))
        self.assertEqual(len(blocks.BLOCKS), 21)

    def test_player_update_takes_a_group_list(self):
        description = {"passes": [[{"skip": 0}], [], [], []], "blocks": [{"facing": 8192}, {"stateA": 2}]}
        # Skip count 0 (one byte 00), then the two groups; state A 2 under entry 78 (code 2: FE).
        self.assertEqual(entities.encode_player_update(description), hexbytes("00 0000 40 2000 0000 04 20 FE"))


class NpcGroupTest(unittest.TestCase):
    """Each NPC block against bytes worked by hand (entry n holds code n mod 4); the same bytes
    are decoded by the client's NPC block tests."""

    def test_masks(self):
        cases = [
            (0x80, "80"),
            # 0x100 needs the second byte (0x40 announces it).
            (0x100, "40 01"),
            # 0x200000 needs the third byte: 0x40 in byte 0, 0x04 (0x400) in byte 1.
            (0x200000, "40 04 20"),
            # 0x2000000 needs all four: 0x40, 0x04, then 0x01 (0x10000) in byte 2.
            (0x2000000, "40 04 01 02"),
        ]
        for mask, expected in cases:
            with self.subTest(mask=hex(mask)):
                self.assertEqual(blocks.npc_mask_bytes(mask), hexbytes(expected))

    def test_blocks(self):
        cases = [
            # Face point x 0x0105 under code 2 (entry 10), z 0x0203 under code 3 (entry 11).
            ("face point", {"facePoint": {"x": 0x105, "z": 0x203}}, "01 0185 8302"),
            ("excluded styles", {"excludedStyles": 42}, "40 04 01 02 2A"),
            ("overhead text", {"overheadText": "hi"}, "80 686900"),
            ("empty overhead text", {"overheadText": ""}, "80 00"),
            # Hit count under code 0; byte value under code 1; bar count under code 2; bar values
            # under codes 3 and 0.
            ("timed", {"timed": {
                "hits": [{"oneByte": 9, "delay": 3},
                         {"type": 1, "value": 300, "type2": 3, "value2": 4, "delay": 6},
                         {"type": 5, "value": 129, "delay": 0}],
                "bars": [{"id": 2, "remove": True}, {"id": 3, "duration": 0, "start": 2, "first": 7},
                         {"id": 4, "duration": 10, "start": 1, "first": 20, "second": 30}]}},
             "10 03 FFFE 89 03 FFFF 01 812C 03 04 06 05 8081 00 FD 02 FFFF 03 00 02 79 04 0A 01 6C 1E"),
            # Effect slot 0, entries 35-37 (codes 3, 0, 1).
            ("effect slot 0", {"effect0": {"id": 0x102, "height": -8, "delay": 5, "rotation": 3, "flag": 1}},
             "02 8201 FFFE0005 03"),
            # Effect slot 3, entries 46-48 (codes 2, 3, 0).
            ("effect slot 3", {"effect3": {"id": -1, "height": 4, "delay": 2}}, "40 04 01 20 FF7F 01000200 00"),
            ("custom slots", {"customSlots": [{"slot": 5, "value32": 0x11223344, "value24": 0x050607}]},
             "40 04 20 01 FB 22114433 050607"),
            # Head icons: flags 5 under code 1; sprite big smarts, frames as smart + 1.
            ("head icons", {"headIcons": [[16, 2], None, [40000, -1]]}, "40 04 80 85 0010 03 80009C40 00"),
            ("no head icons", {"headIcons": []}, "40 04 80 80"),
            ("forced move", {"forcedMove": {"startDx": -1, "startDz": 2, "endDx": 3, "endDz": -4, "startLevel": 1,
                                            "endLevel": -1, "startDelay": 10, "endDelay": 30, "angle": 0xE001}},
             "40 01 FF 82 FD 84 01 7F 008A 9E00 E001"),
            ("variables replace", {"variablesReplace": [{"type": 0, "key": 7, "value": 300},
                                                        {"type": 2, "key": 8, "value": "ab"}]},
             "40 04 08 0000 02 80 0007 0000012C 82 0008 616200"),
            ("variables merge", {"variablesMerge": [{"type": 1, "key": 9, "value": 5}]},
             "40 04 04 0000 01 01 0009 0000000000000005"),
            ("tint", {"tint": {"hue": 10, "saturation": -2, "lightness": 5, "amount": 64, "startDelay": 2,
                               "endDelay": 12}}, "40 04 01 04 76 FE 85 C0 8200 000C"),
            ("stacked", {"stacked": 1}, "40 04 01 08 FF"),
            ("combat level", {"combatLevel": 100}, "40 04 10 00E4"),
            ("movement set", {"moveAnimSet": 0x203}, "40 80 0283"),
            ("no movement set", {"moveAnimSet": -1}, "40 80 FF7F"),
            ("name", {"name": "Bob"}, "40 04 02 426F6200"),
            ("face target", {"faceTarget": {"kind": 2, "key": 0x11}}, "04 110002"),
            ("action", {"action": {"ids": [1, 300, 40000, -1], "delay": 5}}, "08 0001 012C 80009C40 7FFF 85"),
            ("type", {"typeId": 300}, "20 012C"),
            ("skipped four", {"ignored4": "01020304"}, "40 10 01020304"),
            ("skipped seven", {"ignored7": "01020304050607"}, "40 08 01020304050607"),
            ("head override", {"headOverride": {"models": [7, -1]}}, "40 04 40 82 FE 0007 7FFF"),
            ("empty head override", {"headOverride": {}}, "40 04 40 80"),
            ("head override cleared", {"headOverride": {"clear": True}}, "40 04 40 81"),
            # Flags 0xB2 under code 2 (4E); part count 2 under code 3 (7E); part vectors under
            # codes 0 and 1 (y of the second negated); recolour count and value under codes 2
            # and 3; ten palette bytes under code 0.
            ("body override", {"bodyOverride": {
                "parts": [{"model": 9, "value": 0x3F800000, "first": [1, -2, 3], "second": [4, -5, -6],
                           "recolours": [0x102]}, {"model": -1}],
                "palette": "00010203040506070809"}},
             "40 02 4E 7E 0009 3F800000 0001 FFFE 0003 0400 0500 FAFF FF 8201 7FFF 00010203040506070809"),
            ("body override cleared", {"bodyOverride": {"clear": True}}, "40 02 FF"),
            # Whole-model values, one per definition entry: head recolours under code 3 (entry
            # 23), retexture under code 0 (24); body recolours under code 2 (66), retexture
            # under code 3 (67).
            ("head colours", {"headOverride": {"recolours": [0x102, 0x304], "retextures": [0x506]}},
             "40 04 40 8C 8201 8403 0506"),
            ("body colours", {"bodyOverride": {"recolours": [0x102, 0x304], "retextures": [0x506]}},
             "40 02 F4 0182 0384 8605"),
            ("type", {"typeId": 300}, "20 012C"),
            ("no combat level", {"combatLevel": 0xFFFF}, "40 04 10 FF7F"),
        ]
        for what, group, expected in cases:
            with self.subTest(what):
                self.assertEqual(blocks.encode_npc_group(group), hexbytes("0000 " + expected))

    def test_every_block_sets_every_mask_bit(self):
        group = {key: None for _, key, _ in blocks.NPC_BLOCKS}
        mask = 0
        for bit, _, _ in blocks.NPC_BLOCKS:
            mask |= bit
        self.assertEqual(len(blocks.NPC_BLOCKS), 26)
        # All but the continuation bits and bits 13, 30 and 31.
        self.assertEqual(mask, 0xFFFFFFFF & ~(0x40 | 0x400 | 0x10000 | 0x2000 | 0x40000000 | 0x80000000))
        self.assertEqual(len(group), 26)

    def test_all_twenty_six_blocks_in_read_order(self):
        group = {
            "excludedStyles": 42,
            "forcedMove": {"startDx": -1, "startDz": 2, "endDx": 3, "endDz": -4, "startLevel": 1, "endLevel": -1,
                           "startDelay": 10, "endDelay": 30, "angle": 0xE001},
            "overheadText": "hi", "facePoint": {"x": 0x105, "z": 0x203},
            "timed": {"hits": [{"type": 5, "value": 129, "delay": 0}], "bars": []},
            "variablesReplace": [{"type": 0, "key": 7, "value": 300}], "typeId": 300,
            "customSlots": [{"slot": 5, "value32": 0x11223344, "value24": 0x050607}],
            "headOverride": {"models": [7, -1]},
            "effect1": {"id": 0x11, "height": 4, "delay": 3, "rotation": 2},
            "variablesMerge": [{"type": 1, "key": 9, "value": 5}],
            "effect4": {"id": 0x14}, "effect2": {"id": 0x12},
            "effect0": {"id": 0x102, "height": -8, "delay": 5, "rotation": 3, "flag": 1},
            "stacked": 1, "ignored4": "01020304", "moveAnimSet": 0x203, "name": "Bob",
            "faceTarget": {"kind": 2, "key": 0x11}, "effect3": {"id": -1, "height": 4, "delay": 2},
            "action": {"ids": [1, 300, 40000, -1], "delay": 5}, "combatLevel": 100,
            "tint": {"hue": 10, "saturation": -2, "lightness": 5, "amount": 64, "startDelay": 2, "endDelay": 12},
            "headIcons": [[16, 2], None, [40000, -1]],
            "bodyOverride": {"parts": [{"model": 9, "value": 0x3F800000, "first": [1, -2, 3], "second": [4, -5, -6],
                                        "recolours": [0x102]}, {"model": -1}],
                             "palette": "00010203040506070809"},
            "ignored7": "01020304050607",
        }
        # The single-block bytes in read order behind mask 0x3FFEDBBF (FF DF FF 3F); effect
        # slot 1 (entries 25-27, codes 1-3), 4 (29-31) and 2 (32-34) worked the same way.
        expected = ("0000 FFDFFF3F 2A FF82FD84017F008A9E00E001 686900 01858302 0105808100 00"
                    " 0000018000070000012C 012C 01FB22114433050607 82FE00077FFF 1100000300017E"
                    " 0000010100090000000000000005 1400 00000000 80 0012 00000000 00 8201FFFE000503 FF"
                    " 01020304 0283 426F6200 110002 FF7F0100020000 0001012C80009C407FFF85 00E4"
                    " 76FE85C08200000C 8500100380009C4000"
                    " 4E7E00093F8000000001FFFE000304000500FAFFFF82017FFF00010203040506070809"
                    " 01020304050607")
        self.assertEqual(blocks.encode_npc_group(group), hexbytes(expected))

    def test_npc_update_takes_a_list_per_pending_npc(self):
        description = {"deltaBits": 5, "kept": [], "end": False, "blocks": [{"name": "A"}, {"stacked": 1}]}
        self.assertEqual(entities.encode_npc_update(description),
                         hexbytes("00 0000 40 04 02 4100 0000 40 04 01 08 FF"))


class ClientTableTest(unittest.TestCase):
    def test_every_entry_equals_the_clients(self):
        dump = os.environ.get("MRV_FIELD_VARIANT_DUMP")
        if not dump:
            self.skipTest("MRV_FIELD_VARIANT_DUMP is not set")
        out = subprocess.run([dump], check=True, capture_output=True, text=True, timeout=30).stdout
        theirs = [tuple(int(v) for v in line.split()) for line in out.splitlines()]
        self.assertEqual([entry for entry, _ in theirs], list(range(len(blocks.FIELD_VARIANTS))))
        self.assertEqual([code for _, code in theirs], blocks.FIELD_VARIANTS)


if __name__ == "__main__":
    unittest.main()
