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


if __name__ == "__main__":
    unittest.main()
