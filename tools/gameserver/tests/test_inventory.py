"""Inventory packet encoders against hand-computed bytes."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from gamesrv import inventory, script  # noqa: E402


def hexbytes(text):
    return bytes.fromhex(text.replace(" ", ""))


class InventoryEncoderTest(unittest.TestCase):
    def test_fields(self):
        cases = [
            (inventory.slot_smart, 5, "05"), (inventory.slot_smart, 127, "7F"),
            (inventory.slot_smart, 128, "80 80"), (inventory.slot_smart, 256, "81 00"),
            (inventory.slot_smart, 32767, "FF FF"),
            (inventory.count_byte, 0, "00"), (inventory.count_byte, 254, "FE"),
            (inventory.count_byte, 255, "FF 000000FF"), (inventory.count_byte, 1000000, "FF 000F4240"),
            (inventory.count_byte, -1, "FF FFFFFFFF"),
        ]
        for encode, value, want in cases:
            with self.subTest(encode=encode.__name__, value=value):
                self.assertEqual(encode(value), hexbytes(want))
        self.assertRaises(ValueError, inventory.slot_smart, 32768)

    def test_packets(self):
        cases = [
            (inventory.encode_full(7, 0, []), "0007 00 0000"),
            (inventory.encode_full(0x105, 1, [(4, 1, []), (-1, 0, []), (9, 1000000, [])]),
             "0105 01 0003 0005 01 0000 00 000A FF000F4240"),
            (inventory.encode_full(7, 2, [(0, 3, [(0x10, -2)]), (1, 1, [])]),
             "0007 02 0002 0001 03 01 0010FFFFFFFE 0002 01 00"),
            (inventory.encode_partial(7, 2, [(3, -1, 0, []), (256, 4, 2, [(1, 5)]), (5, 0, 0, [])]),
             "0007 02 03 0000 8100 0005 02 01 000100000005 05 0001 00 00"),
            (inventory.encode_partial(7, 0, [(5, 1, 255, [])]), "0007 00 05 0002 FF000000FF"),
            (inventory.encode_remove(0x105, 1), "05 01 01"),
        ]
        for got, want in cases:
            with self.subTest(want=want):
                self.assertEqual(got, hexbytes(want))

    def test_script_commands(self):
        inventory.install()
        commands = script.parse("inventory-full 7 2 0,3,16=-2 -1,0\n"
                                "inventory-partial 7 0 256:4,2 3:-1,0\n"
                                "inventory-remove 261 1\n")
        self.assertEqual([c.name for c in commands], ["packet"] * 3)
        self.assertEqual(commands[0].args, [108, hexbytes("0007 02 0002 0001 03 01 0010FFFFFFFE 0000 00 00")])
        self.assertEqual(commands[1].args, [49, hexbytes("0007 00 8100 0005 02 03 0000")])
        self.assertEqual(commands[2].args, [67, hexbytes("05 01 01")])
        self.assertRaises(script.ScriptError, script.parse, "inventory-remove 1\n")
        self.assertRaises(script.ScriptError, script.parse, "inventory-partial 1 0 40000:1,1\n")


if __name__ == "__main__":
    unittest.main()
