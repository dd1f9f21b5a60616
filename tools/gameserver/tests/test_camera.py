"""Camera payload encoders against hand-written bytes."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from gamesrv import camera  # noqa: E402


def hexbytes(text):
    return bytes.fromhex(text.replace(" ", ""))


class EncoderTest(unittest.TestCase):
    def test_payloads(self):
        cases = [
            (camera.encode_point(1.0, -2.0, 0.5), "3F800000 C0000000 3F000000"),
            (camera.encode_anchored_look_at(2, 0x1234, (0.0, 1.0, 2.0), True),
             "02 1234 00000000 3F800000 40000000 01"),
            (camera.encode_free_look((0.0, 0.0, 0.0, 1.0)), "00000000 00000000 00000000 3F800000"),
            (camera.encode_anchored_position(255, 0xFFFF, (0.0, 0.0, 1.0), (0.0, 0.0, 0.0, 1.0), False, 200, 100),
             "FF FFFF 00000000 00000000 3F800000 00000000 00000000 00000000 3F800000 00 00C8 0064"),
            (camera.encode_oscillation(1, 10.0, 2.0), "01 41200000 40000000"),
            (camera.encode_roll(-1.0), "BF800000"),
        ]
        for data, want in cases:
            self.assertEqual(data, hexbytes(want))
        self.assertEqual([len(c[0]) for c in cases], [12, 16, 16, 36, 9, 4])

    def test_camera_path(self):
        key = ((1.0, 2.0, 3.0), (0.0, 0.0, 0.0), 0.5)
        self.assertEqual(camera.encode_camera_path([key, key]),
                         hexbytes("02" + "3F800000 40000000 40400000 00000000 00000000 00000000 3F000000" * 2))
        self.assertEqual(len(camera.encode_camera_path([key] * 130)), 2 + 28 * 130)
        self.assertEqual(camera.encode_camera_path([key] * 130)[:2], hexbytes("8082"))
        self.assertEqual(camera.encode_count(127), b"\x7f")
        self.assertEqual(camera.encode_count(32767), b"\xff\xff")
        self.assertRaises(ValueError, camera.encode_count, 32768)
        self.assertRaises(ValueError, camera.encode_anchored_look_at, 256, 0, (0, 0, 0), False)

    def test_path_flight(self):
        key = ((1.0, 2.0, 3.0), (0.0, 0.0, 0.0), 0.5)
        path = camera.encode_camera_path([key, key])
        legs = [([key, key], 0.5, 1.0, 2.0, 4.0)]
        self.assertEqual(camera.encode_path_flight(1, legs), b"\x01" + path + hexbytes("3F000000"))
        self.assertEqual(camera.encode_path_flight(2, legs),
                         b"\x01" + path + hexbytes("3F000000 3F800000 40000000 40800000"))
        self.assertEqual(camera.encode_path_flight(3, legs + legs),
                         b"\x02" + (path + hexbytes("3F000000")) * 2 + hexbytes("3F800000 40000000") * 2)
        self.assertEqual(camera.encode_path_flight(1, []), b"\x00")

    def test_camera_message(self):
        cases = [
            ({}, "00"),
            ({"enabled": 1}, "01"),
            # Flags A 0x08 | 0x40 | 0x80; flags B bits 4 and 9; an oscillation entry and a removal.
            ({"look_at_type": 3, "view_distances": [100, 900],
              "effects": [[1, 7, 0, "014120000040000000"], [0, 7]], "position_data": "00"},
             "C8 03 0210 42C80000 44610000 02 010700 014120000040000000 0007 00"),
            # Every settings field: flags B 0x7FFF, in table order.
            ({"enabled": 1, "position_type": 2, "look_at_max_speed": [1, 2, 3], "position_max_speed": [0, 0, 0],
              "look_at_acceleration": [0, 0, 0], "position_acceleration": [0, 0, 0], "view_distances": [0, 0],
              "fields_of_view": [1, 0.5], "server_mode": 9, "reserved": "DEADBEEF", "ground_flags": 3,
              "effects": [], "mode1_smoothing": [0xFFFF, 2], "smoothing_mode": 2, "springs": [0] * 7 + [1],
              "look_at_blend": -1, "position_blend": 0.25, "look_at_data": "AB"},
             "B1 02 7FFF 3F800000 40000000 40400000" + " 00000000" * 11 + " 3F800000 3F000000 09 DEADBEEF 03 00"
             " FFFF 40000000 02" + " 00000000" * 7 + " 3F800000 BF800000 3E800000 AB"),
        ]
        for fields, want in cases:
            self.assertEqual(camera.encode_camera_message(fields), hexbytes(want), fields)


if __name__ == "__main__":
    unittest.main()
