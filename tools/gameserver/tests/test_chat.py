"""Social list and chat packet encoders and the Huffman encoder against hand-computed bytes."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from gamesrv import chat, script  # noqa: E402


def hexbytes(text):
    return bytes.fromhex(text.replace(" ", ""))


class HuffmanTest(unittest.TestCase):
    def test_codes_and_stream(self):
        # lengths 1, 2, 2: codes 0, 10, 11; bytes 0, 2, 1 -> 0 11 10 -> 0111 0000
        codes = chat.assign_codes([1, 2, 2])
        self.assertEqual(codes, [(0, 1), (2, 2), (3, 2)])
        self.assertEqual(chat.huffman(bytes([0, 2, 1]), codes), hexbytes("03 70"))
        # lengths 2, 1, 2: symbol 0 takes 00, symbol 1 the leftmost free 1-bit code 1, symbol 2 01
        self.assertEqual(chat.assign_codes([2, 1, 2]), [(0, 2), (1, 1), (1, 2)])
        # a symbol without a code adds no bits; the count still counts it
        self.assertEqual(chat.huffman(bytes([0, 3]), codes), hexbytes("02 00"))

    def test_prefixes(self):
        for n, want in [(0, "00"), (127, "7F"), (128, "8080"), (300, "812C")]:
            with self.subTest(n=n):
                self.assertEqual(chat.count_prefix(n), hexbytes(want))

    def test_standard_table_is_a_complete_code(self):
        lengths = chat.STANDARD_CODE_LENGTHS
        self.assertEqual(len(lengths), 256)
        self.assertEqual(sum(2.0 ** -n for n in lengths), 1.0)
        codes = chat.assign_codes(lengths)
        texts = {format(v, f"0{n}b") for v, n in codes}
        self.assertEqual(len(texts), 256)
        self.assertFalse(any(a != b and b.startswith(a) for a in texts for b in texts))


class PacketTest(unittest.TestCase):
    def test_social_lists(self):
        chat.install()
        cases = [
            # offline record: change 0, "Al", "", world 0, rank 2, flags 3, note "n"
            ("friends", "0 Al - 0 2 3 n", 13, "00 416C00 00 0000 02 03 6E00"),
            # online on world 5: text "W", byte 7, value 0x01020304
            ("friends", "1 Al Bo 5 0 0 W 7 0x01020304 -", 13, "01 416C00 426F00 0005 00 00 5700 07 01020304 00"),
            ("friends", "0 A - 0 0 0 - / 0 B - 0 0 0 -", 13, "00 4100 00 0000 00 00 00 00 4200 00 0000 00 00 00"),
            ("ignores", "1 a%20b - x", 77, "01 612062 00 00 7800"),
            # owner "O", no previous, channel "C", setting -1, one member "M" world 300 rank -2 text ""
            ("channel", "O 0 C -1 1 M 0 300 -2 -", 85, "4F00 00 4300 FF 01 4D00 00 012C FE 00"),
            ("channel", "O 1 P C 5 255", 85, "4F00 01 5000 4300 05 FF"),
            ("channel-member", "M 0 7 -128", 24, "4D00 00 0007 80"),
            ("channel-member", "M 1 Q 7 3 W", 24, "4D00 01 5100 0007 03 5700"),
        ]
        for command, tokens, opcode, want in cases:
            with self.subTest(command=command, tokens=tokens):
                enc = script.PACKET_ENCODERS[command](tokens.split(), 1)
                self.assertEqual(enc, [opcode, hexbytes(want)])

    def test_chat_packets(self):
        codes = chat.assign_codes(chat.STANDARD_CODE_LENGTHS)
        stream = chat.huffman(b"hi", codes)
        cases = [
            # flag 1: name, display name; msgid 0x0A000102 -> 000A 000102; rank 5
            (21, "1 Bo Bob 0x0A000102 5 hi", "01 426F00 426F6200 000A 000102 05" + stream.hex()),
            (14, "0 Bo Grp 7 0 hi", "00 426F00 47727000 0000 000007 00" + stream.hex()),
            (86, "2 Bo 1 0 12 0005", "02 426F00 0000 000001 00 000C 0005"),
            (92, "0 9 hi", "00 0000 000009" + stream.hex()),
            (134, "N 3 2 1 40 -", "4E00 0000 000003 02 01 0028"),
            (61, "N 40 -", "4E00 0028"),
            # game message type 98, value -1, flags 2: no names; text "t"
            (2, "98 -1 2 t", "62 FFFFFFFF 02 7400"),
            (2, "200 0 3 a b t", "80C8 00000000 03 6100 6200 7400"),
        ]
        for opcode, tokens, want in cases:
            with self.subTest(opcode=opcode, tokens=tokens):
                self.assertEqual(chat.chat(opcode, tokens.split()), hexbytes(want))

    def test_overhead(self):
        stream = chat.huffman(b"x")
        self.assertEqual(chat.overhead("3 0x0203 1 x".split()), hexbytes("0003 0203 01") + stream)
        self.assertEqual(chat.overhead("3 0x8123 0 40 0007".split()), hexbytes("0003 8123 00 0028 0007"))

    def test_bad_lines(self):
        chat.install()
        for line in ["chat 21 1 Bo", "friends 0 A", "channel O"]:
            with self.subTest(line=line):
                with self.assertRaises(script.ScriptError):
                    script.parse(line + "\n")


if __name__ == "__main__":
    chat.install()
    unittest.main()
