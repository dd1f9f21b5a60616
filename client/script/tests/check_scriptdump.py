"""mrv_scriptdump against the script assembler: the instruction table it prints (--ops) against
the assembler's own flag-1 set and every line of its mnemonics.txt, and the decoded form it
prints of assembled groups against the assembler's --listing.
    check_scriptdump.py MRV_SCRIPTDUMP SCRIPTASM_PY"""

import os
import subprocess
import sys
import tempfile
import unittest

DUMP, ASM = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.dirname(ASM))
import scriptasm  # noqa: E402


class Ops(unittest.TestCase):
    def setUp(self):
        out = subprocess.run([DUMP, "--ops"], capture_output=True, check=True, timeout=30).stdout.decode()
        self.rows = [line.split(" ") for line in out.splitlines()]

    def test_every_opcode_once_in_order(self):
        self.assertEqual([int(r[0]) for r in self.rows], list(range(scriptasm.OPCODE_LIMIT)))
        self.assertTrue(all(len(r) == 3 and r[2] for r in self.rows))

    def test_flags_match_the_assemblers(self):
        flags = {int(r[0]): int(r[1]) for r in self.rows}
        self.assertEqual({op for op, flag in flags.items() if flag == 1}, set(scriptasm.FLAG_ONE))
        self.assertEqual(sum(flags.values()), 38)
        self.assertEqual(flags[1586], 0)
        self.assertEqual(flags[215], 1)

    def test_every_mnemonic_matches_its_row(self):
        rows = {int(r[0]): r for r in self.rows}
        for name, (opcode, flag) in scriptasm.load_mnemonics().items():
            with self.subTest(name):
                self.assertEqual(int(rows[opcode][1]), flag)


class Groups(unittest.TestCase):
    TEXTS = [
        'script "t"\npush_int 7\nreturn\n',
        'script "k"\nlocals int 1 long 2\nargs string 1\npush_long 9000000000\npush_string "a b"\npush_typed 4\n'
        'var set 0 3 1\nvarbit get 2 0\nswitch 1=x 1=y\nx:\ncall 70000\ny:\nop 590 200\nreturn\n',
        'script ""\nswitch_block none\ncount 3\n',
        'script ""\nop 1798\n',
    ]

    def test_dump_matches_the_listing(self):
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "group")
            for text in self.TEXTS:
                with self.subTest(text):
                    with open(path, "wb") as f:
                        f.write(scriptasm.assemble(text))
                    dumped = subprocess.run([DUMP, path], capture_output=True, check=True, timeout=30).stdout.decode()
                    self.assertEqual(dumped, scriptasm.listing(text, definitions=False))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
