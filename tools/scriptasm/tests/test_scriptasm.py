"""The assembler against bytes worked out by hand from the script group layout."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import scriptasm  # noqa: E402

EMPTY_COUNTS = "00" * 12
NO_TABLES = "00" "0001"


def header(count, counts=EMPTY_COUNTS):
    return f"{count:08x}" + counts


class Bytes(unittest.TestCase):
    CASES = [
        # name, text, hex
        ("the smallest script", 'script "t"\npush_int 7\nreturn\n',
         "7400" "0206" "00" "00000007" "0632" "00" + header(2) + NO_TABLES),
        ("empty name, no instructions", 'script ""\n', "00" + header(0) + NO_TABLES),
        ("negative int, 64-bit and text constants",
         'script "ab"\npush_int -2\npush_long 0x123456789\npush_string "x\\"y"\n',
         "616200" "0206" "00" "fffffffe" "0206" "01" "0000000123456789" "0206" "02" "782279" "00"
         + header(3) + NO_TABLES),
        ("another type code: the code byte only", 'script ""\npush_typed 9\n', "00" "0206" "09" + header(1) + NO_TABLES),
        ("variables: domain, id, selector; bits: id, selector",
         'script ""\nvar set 2 300 1\nvar get 0 5 0\nvarbit get 70 1\nvarbit 1282 258 0\n',
         "00" "00ff" "02" "012c" "01" "04af" "00" "0005" "00" "02c5" "0046" "01" "0502" "0102" "00"
         + header(4) + NO_TABLES),
        ("flag-1 operands are 4 bytes, the rest 1", 'script ""\ncall 12\nop 590 200\nop 1500 3\nop 4 -1\n',
         "00" "00d7" "0000000c" "024e" "c8" "05dc" "03" "0004" "ffffffff" + header(4) + NO_TABLES),
        ("branch distances are target - 1 - position",
         'script ""\nstart:\nbranch_if_true end\nbranch start\nend:\nreturn\n',
         "00" "04bb" "00000001" "0396" "fffffffe" "0632" "00" + header(3) + NO_TABLES),
        ("a switch table per switch, targets as distances, the block length with its count byte",
         'script ""\nswitch 1=a 5=b 1=-3\nswitch 7=a\na:\nreturn\nb:\nreturn\n',
         "00" "041c" "00000000" "041c" "00000001" "0632" "00" "0632" "00" + header(4)
         + "02" "0003" "00000001" "00000001" "00000005" "00000002" "00000001" "fffffffd"
         + "0001" "00000007" "00000000" "0025"),
        ("switch_ref names a table by number and adds none",
         'script ""\nswitch_ref -2\nswitch 4=0\n',
         "00" "041c" "fffffffe" "041c" "00000000" + header(2) + "01" "0001" "00000004" "00000000" "000b"),
        ("counts in header order, an explicit instruction count",
         'script ""\nlocals int 1 string 2 long 3\nargs long 6 int 4 string 5\ncount 9\n',
         "00" + header(9, "0001" "0002" "0003" "0004" "0005" "0006") + NO_TABLES),
        ("no switch block: the group ends in 00 00", 'script "q"\nswitch_block none\nreturn\n',
         "7100" "0632" "00" + header(1) + "0000"),
        ("an opcode past the table is written as given", 'script ""\nop 1798\n', "00" "0706" "00" + header(1) + NO_TABLES),
        ("comments and texts with #", 'script "a#b" # the name\npush_string "#" # a text\n',
         "612362" "00" "0206" "02" "23" "00" + header(1) + NO_TABLES),
    ]

    def test_cases(self):
        for name, text, hexed in self.CASES:
            with self.subTest(name):
                self.assertEqual(scriptasm.assemble(text).hex(), hexed)

    def test_the_smallest_script_is_31_bytes(self):
        data = scriptasm.assemble('script "t"\npush_int 7\nreturn\n')
        self.assertEqual(len(data), 31)
        self.assertEqual(data, bytes.fromhex("74 00 02 06 00 00 00 00 07 06 32 00 00 00 00 02" + " 00" * 12 + " 00 00 01"))

    def test_command_line_writes_bytes_and_listing(self):
        text = 'script "t"\nswitch 3=x 3=y\nx:\npush_long -1\ny:\nvar get 0 5 1\nvarbit get 1 0\npush_string "c"\n'
        run = [sys.executable, os.path.join(os.path.dirname(HERE), "scriptasm.py"), "-"]
        out = subprocess.run(run, input=text.encode(), capture_output=True, check=True).stdout
        self.assertEqual(out, scriptasm.assemble(text))
        listing = subprocess.run(run + ["--listing"], input=text.encode(), capture_output=True, check=True).stdout
        self.assertEqual(listing.decode(), "\n".join([
            'script "t"', "locals int 0 string 0 long 0", "args int 0 string 0 long 0", "instructions 5",
            "0 1052 0", "1 687 0 long -1", "2 1199 1 var 0 5", "3 709 0 varbit 1", '4 518 0 string "c"',
            "switch 0: 3=1"]) + "\n")
        bare = subprocess.run(run + ["--listing", "--no-definitions"], input=text.encode(), capture_output=True,
                              check=True).stdout.decode()
        self.assertIn("2 1199 1 var empty\n3 709 0 varbit empty\n", bare)

    def test_serve_answers_each_request_as_a_single_run_would(self):
        text = 'script "t"\npush_int 7\nreturn\n'
        run = [sys.executable, os.path.join(os.path.dirname(HERE), "scriptasm.py"), "--serve"]
        body = text.encode()
        requests = (b"- %d\n" % len(body) + body + b"listing,nodefs %d\n" % len(body) + body +
                    b"hex %d\n" % len(body) + body + b"- 10\nfrobnicate")
        out = subprocess.run(run, input=requests, capture_output=True, check=True).stdout
        answers = []
        while out:
            head, out = out.split(b"\n", 1)
            status, length = map(int, head.split())
            answers.append((status, out[:length]))
            out = out[length:]
        self.assertEqual(answers[0], (0, scriptasm.assemble(text)))
        self.assertEqual(answers[1], (0, scriptasm.listing(text, definitions=False).encode()))
        self.assertEqual(answers[2], (0, scriptasm.assemble(text).hex().encode() + b"\n"))
        self.assertEqual(answers[3][0], 1)
        self.assertIn(b"unknown instruction frobnicate", answers[3][1])
        self.assertEqual(len(answers), 4)
        bad = subprocess.run(run, input=b"nonsense\n", capture_output=True)
        self.assertEqual(bad.returncode, 2)

    def test_listing_of_scripts_that_do_not_decode(self):
        for text in ('script ""\nop 1798\n', 'script ""\ncount 1\nreturn\nreturn\n', 'script ""\ncount 65537\n'):
            with self.subTest(text):
                self.assertEqual(scriptasm.listing(text), "missing\n")
        self.assertIn("instructions 65536", scriptasm.listing('script ""\ncount 65536\n'))
        self.assertTrue(scriptasm.listing('script ""\ncount 3\n').endswith("0 0 0\n1 0 0\n2 0 0\n"))

    def test_errors(self):
        cases = [
            ('push_int 1\n', "no script line"),
            ('script ""\nfrobnicate\n', "unknown instruction frobnicate"),
            ('script ""\nbranch nowhere\n', "no label nowhere"),
            ('script ""\nop 590 256\n', "outside 0..255"),
            ('script ""\ncall here\nhere:\n', "only branches take a label"),
            ('script ""\nop 518 1\n', "operand form of its own"),
            ('script ""\npush_typed 2\n', "type codes 0, 1 and 2"),
            ('script ""\nvar get 0 5\n', "takes 4 operand"),
            ('script ""\npush_string "a\\x00"\n', "0 byte"),
            ('script ""\nx:\nx:\n', "given twice"),
            ('script ""\nswitch_block none\nswitch 1=2\n', "switch_block none with switch tables"),
        ]
        for text, message in cases:
            with self.subTest(text):
                with self.assertRaises(scriptasm.AsmError) as caught:
                    scriptasm.assemble(text)
                self.assertIn(message, str(caught.exception))


class Mnemonics(unittest.TestCase):
    def test_flags(self):
        table = scriptasm.load_mnemonics()
        self.assertEqual(len(scriptasm.FLAG_ONE), 38)
        self.assertEqual(table["return"], (1586, 0))
        self.assertEqual(table["call"], (215, 1))
        opcodes = [opcode for opcode, _ in table.values()]
        self.assertEqual(len(opcodes), len(set(opcodes)), "one name an opcode")
        self.assertTrue(all(0 <= o < scriptasm.OPCODE_LIMIT for o in opcodes))
        self.assertTrue(scriptasm.FLAG_ONE <= set(opcodes), "every flag-1 opcode has a name")


if __name__ == "__main__":
    unittest.main()
