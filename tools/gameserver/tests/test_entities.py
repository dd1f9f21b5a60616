"""The entity update writers and the world-entry block against hand-computed bytes, and their
script commands."""

import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from gamesrv import entities, region, script  # noqa: E402

entities.install()
region.install()


def hexbytes(text):
    return bytes.fromhex(text.replace(" ", ""))


class BitWriterTest(unittest.TestCase):
    def test_fields_straddle_bytes_most_significant_first(self):
        bits = entities.BitWriter()
        bits.put(3, 0b101)
        bits.put(7, 0b1100110)
        bits.put(2, -1)  # two's complement of the width
        self.assertEqual(bits.bit_length(), 12)
        self.assertEqual(bits.to_bytes(), hexbytes("B9 B0"))


class NpcUpdateTest(unittest.TestCase):
    def test_records(self):
        cases = [
            # K = 0, no entries, no terminator: the one-byte payload.
            ("one byte", dict(deltaBits=5, end=False), "00"),
            # NPC 5, type 100, dx 1, dz -1, facing 4, level 0, then 0xFFFF.
            ("one new NPC", dict(deltaBits=5, new=[dict(index=5, dx=1, type=100, dz=-1, facing=4)]),
             "00 0005 08 06 4F 90 FFFF"),
            # Kept: stays (0); walk dir 2 with blocks (1 01 010 1); crawl dir 7 (1 10 0 111 0);
            # run dirs 1, 6 with blocks (1 10 1 001 110 1); leaves (1 11); then the terminator.
            ("kept records", dict(deltaBits=5, kept=[
                dict(changed=0), dict(move=1, dir=2, update=1), dict(move=2, run=0, dir=7),
                dict(move=2, run=1, dir=1, dir2=6, update=1), dict(move=3)], blocks="AABB"),
             "05 55 CE D3 BF FF FC AABB"),
            # A kept count set by hand above the records given.
            ("count by hand", dict(deltaBits=5, count=9, end=False), "09"),
            # Width 7: dx 63 (largest positive), dz -64.
            ("width 7", dict(deltaBits=7, end=False, new=[dict(index=1, dx=63, type=0, dz=-64, force=1,
                                                              update=1, facing=7, level=3)]),
             "00 0001 7E 00 02 07 F0"),
        ]
        for what, description, expected in cases:
            with self.subTest(what):
                self.assertEqual(entities.encode_npc_update(description), hexbytes(expected))


class PlayerUpdateTest(unittest.TestCase):
    def test_skip_counts_pick_the_smallest_selector(self):
        cases = [(0, "00"), (5, "25"), (31, "3F"), (32, "44 00"), (200, "59 00"), (2000, "7F 40")]
        for count, expected in cases:
            with self.subTest(count=count):
                description = {"passes": [[{"skip": count}], [], [], []]}
                self.assertEqual(entities.encode_player_update(description), hexbytes(expected))
        with self.assertRaises(ValueError):
            entities.skip_selector(2048)

    def test_records_and_passes(self):
        step = {"view": {"blocks": 0, "move": 1, "dir": 4, "first": 1, "firstCode": 2}}
        far = {"view": {"blocks": 1, "move": 3, "far": 1, "speed": 4, "dl": 0, "dx": 2, "dz": 0}}
        near = {"view": {"blocks": 0, "move": 3, "far": 0, "speed": 4, "dl": 1, "dx": -16, "dz": 15}}
        enter = {"outside": {"kind": 0, "nested": {"kind": 2, "dl": 1, "dir": 7}, "x": 5, "z": 63, "blocks": 1}}
        jump = {"outside": {"kind": 3, "speed": 2, "dl": 3, "dx": 0xFF, "dz": 1}}
        leave = {"view": {"blocks": 0, "move": 0, "leave": 1, "outside": {"kind": 1, "dl": 2}}}
        cases = [
            ("one-tile step with a first step", [[step], [], [], []], "", "99 80"),
            ("far teleport", [[far], [], [], []], "", "FC 00 02 00 00"),
            # 1 0 11 0 100 01 10000 01111 (20 bits)
            ("near teleport", [[near], [], [], []], "", "B4 60 F0"),
            ("enter view after a square step", [[], [], [enter], []], "", "99 E2 FF"),
            # 1 11 10 11 11111111 00000001 (23 bits)
            ("square jump", [[], [], [], [jump]], "", "F7 FE 02"),
            # 1 0 00 1 01 10 (9 bits), each pass padded; then the blocks
            ("leave view into a level change", [[leave], [{"skip": 0}], [], []], "0102", "8B 00 00 01 02"),
        ]
        for what, passes, blocks, expected in cases:
            with self.subTest(what):
                description = {"passes": passes, "blocks": blocks}
                self.assertEqual(entities.encode_player_update(description), hexbytes(expected))


class WorldEntryTest(unittest.TestCase):
    def test_block(self):
        with_local = entities.world_entry_block(1, 3200, 3264, local=1)
        self.assertEqual(len(with_local), 5119)
        self.assertEqual(with_local[:4], hexbytes("4C 80 33 00"))
        self.assertEqual(set(with_local[4:]), {0})
        self.assertEqual(len(entities.world_entry_block(0, 0, 0)), 5122)
        # Index 2 right after a local index 1: speed 3, level 2, square (0xAB, 0xCD).
        others = entities.world_entry_block(1, 3200, 3264, local=1, others={2: (3, 2, 0xAB, 0xCD)})
        self.assertEqual(others[:7], hexbytes("4C 80 33 03 AA F3 40"))
        with self.assertRaises(ValueError):
            entities.world_entry_block(4, 0, 0)


class ScriptCommandTest(unittest.TestCase):
    def test_commands_read_their_json_files(self):
        with tempfile.TemporaryDirectory() as folder:
            npc = os.path.join(folder, "npc.json")
            with open(npc, "w", encoding="utf-8") as f:
                json.dump({"deltaBits": 5, "new": [{"index": 5, "dx": 1, "type": 100, "dz": -1, "facing": 4}]}, f)
            player = os.path.join(folder, "player.json")
            with open(player, "w", encoding="utf-8") as f:
                json.dump({"passes": [[{"skip": 5}], [], [], []]}, f)
            commands = script.parse(f"npc-update {npc}\nplayer-update {player}\n")
            self.assertEqual([c.name for c in commands], ["packet", "packet"])
            self.assertEqual(commands[0].args, [31, hexbytes("00 0005 08 06 4F 90 FFFF")])
            self.assertEqual(commands[1].args, [36, hexbytes("25")])
            with self.assertRaises(script.ScriptError):
                script.parse(f"npc-update {os.path.join(folder, 'missing.json')}\n")
            # The login reply 15: code, length 5,119 (13FF), then the block; index 3 after a
            # local index 2 and index 1 (zeros): 30 + 20 bits, then index 3's speed 1, level 3,
            # square (1, 2) at bit 50.
            listed = os.path.join(folder, "others.json")
            with open(listed, "w", encoding="utf-8") as f:
                json.dump({"3": [1, 3, 1, 2]}, f)
            entry = script.parse(f"world-entry 0,1,2,local=2,others={listed}\n")
            self.assertEqual(entry[0].name, "send")
            data = entry[0].args[0]
            self.assertEqual(data[:3], hexbytes("0F 13FF"))
            self.assertEqual(len(data), 3 + 5119)
            # 00 | 00000000000001 | 00000000000010 | 20 zero bits | 01 11 00000001 00000010
            self.assertEqual(data[3:13], hexbytes("00 01 00 08 00 00 1C 04 08 00"))
            region_start = script.parse(f"region 16 16 5 1 -1 -1 start=0,1,2,local=2,others={listed}\n")
            self.assertEqual(region_start[0].args[1][:5119], data[3:])
            for line in ("world-entry 0,1\n", "world-entry 0,1,2,local=x\n", "world-entry\n"):
                with self.assertRaises(script.ScriptError):
                    script.parse(line)
            bad = os.path.join(folder, "bad.json")
            with open(bad, "w", encoding="utf-8") as f:
                f.write('{"new": []}')
            with self.assertRaises(script.ScriptError):
                script.parse(f"npc-update {bad}\n")


if __name__ == "__main__":
    unittest.main()
