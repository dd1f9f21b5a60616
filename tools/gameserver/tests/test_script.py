"""Script parsing, server-packet framing and the client-stream reader."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from gamesrv import framing, script  # noqa: E402
from gamesrv.isaac import Isaac  # noqa: E402


class ScriptTest(unittest.TestCase):
    def test_parses_every_command(self):
        commands = script.parse(
            "# comment\nseed 1 2 0x10 4\nsend 01 02ff\npacket 200 AABB  # trailing\npacket 96\n"
            "split 40 1 2\nexpect 3\nwait-packet 96\nwait 5\n\nclose\nreset\n")
        self.assertEqual([c.name for c in commands],
                         ["seed", "send", "packet", "packet", "split", "expect", "wait-packet", "wait", "close", "reset"])
        self.assertEqual(commands[0].args, [1, 2, 16, 4])
        self.assertEqual(commands[1].args, [b"\x01\x02\xff"])
        self.assertEqual(commands[2].args, [200, b"\xaa\xbb"])
        self.assertEqual(commands[3].args, [96, b""])
        self.assertEqual(commands[4].args, [40, 1, 2])

    def test_rejects_bad_lines_with_their_number(self):
        bad = ["seed 1 2 3", "send 0g", "packet", "split 10", "split 10 0", "expect -1", "close now", "reset now",
               "jump 3", "seed 1 2 3 4294967296"]
        for text in bad:
            with self.subTest(text=text):
                with self.assertRaisesRegex(script.ScriptError, "line 2"):
                    script.parse("wait 1\n" + text)


class FramingTest(unittest.TestCase):
    def test_size_kinds_and_two_byte_opcodes(self):
        cases = [
            (5, b"\x01" * 8, b"\x05" + b"\x01" * 8),          # fixed 8
            (0, b"ab", b"\x00\x02ab"),                         # VarByte
            (1, b"ab", b"\x01\x00\x02ab"),                     # VarShort
            (150, b"x", b"\x80\x96\x00\x01x"),                 # 150 is VarShort, two opcode bytes
            (191, b"", b"\x80\xbf"),                           # fixed 0
            (300, b"zz", b"\x81\x2czz"),                       # not in the table: no length
        ]
        for op, payload, wire in cases:
            with self.subTest(op=op):
                self.assertEqual(framing.frame_server_packet(op, payload), wire)

    def test_each_opcode_byte_takes_its_own_output(self):
        cipher, reference = Isaac([51, 52, 53, 54]), Isaac([51, 52, 53, 54])
        wire = framing.frame_server_packet(150, b"", cipher)
        self.assertEqual(wire[0], (0x80 + reference.next()) & 0xFF)
        self.assertEqual(wire[1], (150 + reference.next()) & 0xFF)
        self.assertEqual(cipher.peek(), reference.peek())

    def test_client_reader_completes_packets_across_pieces(self):
        writer = Isaac([1, 2, 3, 4])
        stream = bytes([(96 + writer.next()) & 0xFF])
        stream += bytes([(1 + writer.next()) & 0xFF, 0x00, 0x03]) + b"abc"
        stream += bytes([(2 + writer.next()) & 0xFF, 0x01]) + b"z"
        stream += bytes([(200 + writer.next()) & 0xFF]) + b"rest"
        reader = framing.ClientPacketReader(Isaac([1, 2, 3, 4]))
        got = []
        for i in range(len(stream)):
            got += reader.feed(stream[i:i + 1])
        self.assertEqual(got[:3], [(96, b""), (1, b"abc"), (2, b"z")])
        self.assertEqual(got[3], ((200) & 0xFF, None))
        self.assertTrue(reader.broken)


if __name__ == "__main__":
    unittest.main()
