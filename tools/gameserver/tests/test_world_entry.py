"""The world-entry script writer: the script parses as the server runs it, and its packets hold
the bytes worked out by hand from the packet layouts and the world table's values."""

import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))

import world_entry  # noqa: E402
from gamesrv import entities, login, markers, region, script, uipackets, worldpackets  # noqa: E402


def hexbytes(text):
    return bytes.fromhex(text.replace(" ", ""))


def commands(text):
    region.install()
    worldpackets.install()
    entities.install()
    markers.install()
    uipackets.install()
    script.PARSERS.update(login.PARSERS)
    return script.parse(text)


def script_with(*options):
    """The script's commands written with the options; its packets and waits as (opcode or
    ("wait", opcode)) steps; its packets' payloads."""
    with tempfile.TemporaryDirectory() as folder:
        if world_entry.main([*options, folder, "1000"]) != 0:
            raise AssertionError(f"world_entry.py {options} failed")
        with open(os.path.join(folder, "world-entry.txt"), encoding="utf-8") as f:
            written = commands(f.read())
    steps = [c.args[0] if c.name == "packet" else ("wait", c.args[0]) for c in written
             if c.name in ("packet", "wait-packet")]
    return steps, [c.args[1] for c in written if c.name == "packet"]


class WorldEntryScriptTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.assertEqual(world_entry.main([self.folder.name, "1000"]), 0)
        with open(os.path.join(self.folder.name, "world-entry.txt"), encoding="utf-8") as f:
            self.text = f.read()
        self.commands = commands(self.text)

    def tearDown(self):
        self.folder.cleanup()

    def packets(self):
        return [(c.args[0], c.args[1]) for c in self.commands if c.name == "packet"]

    def test_the_login_answers_any_account_with_code_two_and_the_world_record(self):
        names = [c.name for c in self.commands]
        self.assertEqual(names[:9], ["send", "login-read", "send", "send", "wait-raw", "send", "send", "login-done",
                                     "packet"])
        self.assertNotIn("account-reply", self.text)
        sends = [c.args[0] for c in self.commands if c.name == "send"]
        # The handshake, code 2 and the one-byte variable block, code 2 and the sized record
        # (trust byte 0, local index 0x0123 at bytes 6-7 of the record).
        self.assertEqual(sends[0], hexbytes("00 0102030405060708"))
        self.assertEqual(sends[1:3], [b"\x02", hexbytes("0001 01")])
        self.assertEqual(sends[3], b"\x02")
        self.assertEqual(sends[4], hexbytes("15 00 03 04 01 01 00 01 0123 01 fffffe 00 00 000102030405"))

    def test_region_player_update_ready_camera_and_interface_packets_in_order(self):
        packets = self.packets()
        self.assertEqual([op for op, _ in packets], [64, 36, 130, 116, 22, 87])
        # 87: nine empty bytes, the main interface 20 as u16 LE with A (0x14 + 0x80 = 0x94, 0x00),
        # eight empty bytes.
        self.assertEqual(packets[5][1], bytes(9) + hexbytes("94 00") + bytes(8))
        payload = packets[0][1]
        # After the world-entry block (30 bits of start, 2046 other players of 20 bits):
        # zone chunk 400 as u16 LE with A (0x90 + 0x80 = 0x10, 0x01), 0, chunk 400 u16 BE with A
        # (0x01, 0x10), NPC bits 5 + 128, 0, the check byte; environment 3; corners packed as
        # level << 28 | x << 14 | z: 3136 << 14 | 3136 = 0x03100C40, 3264 << 14 | 3264 = 0x03300CC0.
        block = (30 + 2046 * 20 + 7) // 8
        tail = payload[block:]
        self.assertEqual(tail[:5], hexbytes("10 01 00 01 10"))
        self.assertEqual(tail[5], 0x85)
        self.assertEqual(tail[8:], hexbytes("0003 03100C40 03300CC0"))
        # Level 0, x 3200 (0xC80), z 3200 in the first 30 bits: 00 110010000000 00 110010000000 ..
        start = int.from_bytes(payload[:4], "big") >> 2
        self.assertEqual((start >> 28, start >> 14 & 0x3FFF, start & 0x3FFF), (0, 3200, 3200))

    def test_camera_packets_place_eye_and_look_at_from_the_region_base(self):
        packets = dict(self.packets())
        # 116: z offset 3193 - 3072 = 121 (0x79), speed 100 as 128 - v (0x1C), acceleration 100
        # as -v (0x9C), x offset 3200 - 3072 = 128 as v + 128 (0x00), height 3072 / 4 = 768 as
        # low byte + 128 then high byte (0x80 0x03).
        self.assertEqual(packets[116], hexbytes("79 1C 9C 00 80 03"))
        # 22: acceleration as 128 - v (0x1C), height 0 high byte then low + 128 (0x00 0x80), x
        # offset 3201 - 3072 = 129 as 128 - v (0xFF), speed (0x1C), z offset 3207 - 3072 = 135.
        self.assertEqual(packets[22], hexbytes("1C 00 80 FF 1C 87"))

    def test_the_cut_ground_camera_turns_east_toward_square_51_50_after_the_entry_report(self):
        steps, packets = script_with("--camera", "cut-ground")
        self.assertEqual(steps, [64, 36, 130, 116, 22, 87, ("wait", 59), 116, 22])
        # First the scripted camera, as without the option.
        self.assertEqual(packets[3], hexbytes("79 1C 9C 00 80 03"))
        # Then 116: z offset 3232 - 3072 = 160 (0xA0), speed 0x1C, acceleration 0x9C, x offset
        # 3240 - 3072 = 168 as v + 128 (0x28), height 768 (0x80 0x03); 22: x offset 3250 - 3072
        # = 178 as 128 - v (0xCE), z offset 160 (0xA0).
        self.assertEqual(packets[6], hexbytes("A0 1C 9C 28 80 03"))
        self.assertEqual(packets[7], hexbytes("1C 00 80 CE 1C A0"))
        self.assertEqual(world_entry.main(["--camera", "nowhere", "/tmp/unused"]), 2)

    def test_the_zone_clear_scenery_comes_after_the_report_and_its_clear_after_the_next(self):
        steps, packets = script_with("--scenery", "zone-clear")
        self.assertEqual(steps, [64, 36, 130, 116, 22, 87, ("wait", 59), 80, 8, 8, ("wait", 59), 56])
        # 80: zone tile 3200 is (3200 - 3072) / 8 = 16 steps from the region base in x and z, as
        # 128 - v (0x70), level 0 as -v (0x00).
        self.assertEqual(packets[6], hexbytes("70 70 00"))
        # 8: tile (3202, 3203) is offset (2, 3) in the zone (0x23), (3203, 3206) is (3, 6) (0x36);
        # shape 10 rotation 0 = 40 as 128 - v (0x58); loc 257 and 256 as u32.
        self.assertEqual(packets[7], hexbytes("23 58 00000101"))
        self.assertEqual(packets[8], hexbytes("36 58 00000100"))
        # 56: the same zone, x as -v (0xF0), z as is (0x10), level 0 as 128 - v (0x80).
        self.assertEqual(packets[9], hexbytes("F0 10 80"))
        self.assertEqual(world_entry.main(["--scenery", "nothing", "/tmp/unused"]), 2)
        # The scripted camera and its packets stay as without the option.
        self.assertEqual(packets[3], hexbytes("79 1C 9C 00 80 03"))

    def test_the_sound_option_plays_the_effect_once_after_the_entry_report(self):
        steps, packets = script_with("--sound", "2")
        self.assertEqual(steps, [64, 36, 130, 116, 22, 87, ("wait", 59), 18])
        # 18: effect id 2 as u32, no loop (u8 0), no delay (u16 0), volume 255 (u8), rate 255 (u16).
        self.assertEqual(packets[6], hexbytes("00000002 00 0000 FF 00FF"))
        self.assertEqual(world_entry.main(["--sound", "loud", "/tmp/unused"]), 2)

    def test_the_camera_angles_option_resets_then_turns_the_camera_after_the_entry_report(self):
        steps, packets = script_with("--camera-angles", "300", "1500")
        self.assertEqual(steps, [64, 36, 130, 116, 22, 87, ("wait", 59), 69, 29])
        # 69: the orbit camera (byte 0); 29: pitch 300 as u16 big-endian, yaw 1500 as u16 little-endian.
        self.assertEqual(packets[6], hexbytes("00"))
        self.assertEqual(packets[7], hexbytes("012C DC05"))
        self.assertEqual(world_entry.main(["--camera-angles", "300", "up", "/tmp/unused"]), 2)
        self.assertEqual(world_entry.main(["--camera-angles", "65536", "0", "/tmp/unused"]), 2)

    def test_the_post_look_option_sends_the_environment_override_after_the_entry_report(self):
        steps, packets = script_with("--post-look")
        self.assertEqual(steps, [64, 36, 130, 116, 22, 87, ("wait", 59), 156])
        # Mask: rows 12-14, 24, 27-34, 43, 44; then 2.0, 5.25, 2.0, 0.35; switch 0; 0.0, 17500.0,
        # 8.0, 1.5; nine zero floats; colours 0xFFFFFF and 0x060606; 2000 ms.
        self.assertEqual(packets[6], hexbytes("00001807F9007000" "40000000 40A80000 40000000 3EB33333" "00000000"
                                              "00000000 4688B800 41000000 3FC00000" + "00000000" * 9 +
                                              "00FFFFFF 00060606" "07D0"))

    def test_the_options_hold_the_reply_let_the_accounts_decide_and_leave_the_interface_out(self):
        with tempfile.TemporaryDirectory() as folder:
            self.assertEqual(world_entry.main(["--interface", "none", "--hold", "2000", "--account-reply", folder,
                                               "1000"]), 0)
            with open(os.path.join(folder, "world-entry.txt"), encoding="utf-8") as f:
                written = commands(f.read())
        names = [c.name for c in written]
        # The login read, the held reply, the account table's decision, then code 2 as without them.
        self.assertEqual(names[1:5], ["login-read", "wait", "account-reply", "send"])
        self.assertEqual(written[2].args[0], 2000)
        self.assertNotIn(87, [c.args[0] for c in written if c.name == "packet"])
        for bad in (["--interface", "side"], ["--hold", "soon"]):
            self.assertEqual(world_entry.main([*bad, "/tmp/unused"]), 2)

    def test_the_player_update_carries_the_standard_look_in_block_two(self):
        with open(os.path.join(self.folder.name, "world-entry-update.json"), encoding="utf-8") as f:
            update = json.load(f)
        # Flags 0, hidden 0; the ten sent body slots (kinds 0, 0, 2, 1, 0, 0, 2, 0, 1, 0, 0, 0
        # leave out slots 3 and 8) holding kits 0 to 9 as 256 + k; mask 0;
        # colour bytes 0 1 0 0 0 0 0 0 0 0 and ten secondary colour bytes 0; movement set FFFF;
        # "Ada"; levels 3, 255, 255; no sounds.
        want = ("00 00" + "".join(" %04x" % (256 + k) for k in range(10)) + " 0000" + " 00 01" + " 00" * 18 +
                " ffff 41646100 03 ff ff 00")
        self.assertEqual(update["blocks"], [{"appearance": hexbytes(want).hex()}])
        self.assertEqual(update["passes"][0], [{"view": {"blocks": 1, "move": 0}}])
        self.assertEqual(update["passes"][2], [{"skip": 2045}])

    def test_the_connection_then_stays_open(self):
        waits = [c.args[0] for c in self.commands if c.name == "wait"]
        self.assertEqual(waits, [1000] * world_entry.REPEATED_WAITS)
        self.assertNotIn("close", [c.name for c in self.commands])


if __name__ == "__main__":
    unittest.main()
