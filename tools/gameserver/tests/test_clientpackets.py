"""The client-report decoding table: each decoder on hand-built payloads, and the log hook."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))

import clientpackets  # noqa: E402


class DescribeTest(unittest.TestCase):
    def test_fixed_packets(self):
        cases = [
            (1, "1E00FFFF1F000064", "client 1 key-timing keys=30:65535,31:100"),
            (22, "3412CDAB88FF", "client 22 press x=43981 y=4660 dt=32520 button=1"),
            (55, "00", "client 55 focus focus=0"),
            (56, "00040000", "client 56 camera yaw=1024 pitch=0"),
            (66, "020320025801", "client 66 window-status mode=2 width=800 height=600 antialiasing=1"),
            (82, "0000012C", "client 82 keyed-ack value=300"),
            (93, "409C0001000280", "client 93 listener-press dt=40000 x=1 y=2 code=128"),
            (108, "00054400", "client 108 ping rtt=5 fps=68 zero=0"),
            (102, "800C2013", "client 102 map-walk level=1 x=3200 z=3200"),
            (102, "FF3F803C", "client 102 map-walk level=3 x=12800 z=16383"),
            (15, "0002616263 00".replace(" ", ""), "client 15 entry-text index=2 text=616263"),
            (20, "000101E900", "client 20 entry-choice index=1 flag=1 text=E9"),
            (94, "00000741424300", "client 94 list-entry-text list=0 index=7 text=414243"),
            (50, "", "client 50 channel name="),
            (17, "4100", "client 17 kick name=41"),
            (92, "01000A0000002A", "client 92 var-batch last=1 entries=000A0000002A"),
            (6, "00000005", "client 6 music-stopped id=5"),
            (6, "FFFFFFFF", "client 6 music-stopped id=-1"),
            (59, "00001288", "client 59 world-entry elapsed=4744"),
            (59, "FFFFF388", "client 59 world-entry elapsed=4294964104"),
            (86, "0000616263646566676800", "client 86 console-command dispatch=0 completion=0 text=6162636465666768"),
            (86, "010174656C00", "client 86 console-command dispatch=1 completion=1 text=74656C"),
        ]
        for op, hex_payload, line in cases:
            with self.subTest(op=op):
                self.assertEqual(clientpackets.describe(op, bytes.fromhex(hex_payload)), line)

    def test_the_preference_block_names_its_options(self):
        defaults = bytes.fromhex(
            "26 01 00 01 01 02 05 01 01 01 01 01 02 01 02 01 03 00 02 02 01 01 00 02 01 00 01 02 01 01 00 00 01"
            " 00 00 00 00 46 00 0F 00 64 00 64 01 00 04 00 00 00 FE 01 7F 7F 7F 7F 7F 01")
        self.assertEqual(len(defaults), 58)
        self.assertEqual(
            clientpackets.describe(4, defaults),
            "client 4 preferences AntialiasingQuality=1 Bloom=1 Brightness=2 DrawDistance=1 FlickeringEffects=1 "
            "GroundBlending=1 GroundDecor=1 ShadowQuality=1 RemoveRoof=2 Texturing=2 WindowMode=2 Shadows=1 "
            "LightingQuality=1 AntialiasingMode=0 AmbientOcclusion=0 Reflections=1 VSync=0 AnisotropicFiltering=0 "
            "VolumetricLighting=0 MaxForegroundFps=70 MaxBackgroundFps=15 GameRenderScale=100 InterfaceScale=100 "
            "CustomCursors=1 AutoSetup=0 DiskCacheSize=-2 ConsoleKeyPress=1 VolumeMainEffects=127 "
            "VolumeBackgroundEffects=127 VolumeSpeech=127 VolumeMainMusic=127 VolumeLoginMusic=127")
        changed = bytearray(defaults)
        changed[33] = 0xFF  # VSync -1
        changed[36:38] = b"\x01\x2C"  # MaxForegroundFps 300
        changed[50] = 0xFD  # DiskCacheSize -3
        changed[52] = 0xC8  # VolumeMainEffects 200
        changed[6] = 9  # a fixed byte
        line = clientpackets.describe(4, bytes(changed))
        for field in ("VSync=-1", "MaxForegroundFps=300", "DiskCacheSize=-3", "VolumeMainEffects=200",
                      "fixed-differs=6:9"):
            self.assertIn(" " + field, line)
        self.assertEqual(clientpackets.describe(4, defaults[:57]), "client 4 preferences undecodable")

    def test_batches_split_every_sample_form(self):
        # 110: the six-byte first form, a two-byte delta, a three-byte delta, a five-byte
        # absolute with the -1 marker.
        payload = bytes.fromhex("0703" "FFFF00320064" "17C1" "85817F" "C380000000")
        self.assertEqual(clientpackets.describe(110, payload),
                         "client 110 moves mean=7 rest=3 count=4 "
                         "samples=a:8191:100:50,d:1:-1:-31,d:5:1:-1,a:3:-1:-1")
        # 105 carries one extra byte after each sample.
        payload = bytes.fromhex("0000" "FFFF0001000209" "186105")
        self.assertEqual(clientpackets.describe(105, payload),
                         "client 105 listener-moves mean=0 rest=0 count=2 samples=a:8191:2:1:e9,d:1:1:1:e5")

    def test_unknown_and_cut_packets(self):
        self.assertIsNone(clientpackets.describe(2, b"\x00"))
        self.assertEqual(clientpackets.describe(22, b"\x01"), "client 22 press undecodable")
        self.assertEqual(clientpackets.describe(59, b"\x00\x01"), "client 59 world-entry undecodable")
        self.assertEqual(clientpackets.describe(102, b"\x80\x0C\x20"), "client 102 map-walk undecodable")
        self.assertEqual(clientpackets.describe(86, b"\x00\x00ab"), "client 86 console-command undecodable")
        self.assertEqual(clientpackets.describe(86, b"\x00\x00a\x00b"), "client 86 console-command undecodable")

    def test_the_hook_follows_a_recv_line_with_its_decoded_line(self):
        lines = []

        class Log:
            def write(self, listener, text):
                lines.append(f"{listener} {text}")

        log = Log()
        clientpackets.install(log)
        log.write("world", "recv 55 1 01")
        log.write("world", "recv 2 1 00")
        log.write("world", "accept")
        self.assertEqual(lines, ["world recv 55 1 01", "world client 55 focus focus=1",
                                 "world recv 2 1 00", "world accept"])


if __name__ == "__main__":
    unittest.main()
