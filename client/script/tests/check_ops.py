"""The instruction table that mrv_scriptdump --ops prints, against the script assembler's own
flag-1 set and every line of its mnemonics.txt.
    check_ops.py MRV_SCRIPTDUMP SCRIPTASM_PY"""

import os
import subprocess
import sys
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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
