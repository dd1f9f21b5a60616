"""The server's ISAAC against Debian's Math::Random::ISAAC (perl)."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from gamesrv.isaac import Isaac  # noqa: E402

SEEDS = [(1, 2, 3, 4), (0, 0, 0, 0), (0xFFFFFFFF, 0x80000000, 0x12345678, 51)]
COUNT = 600


def perl_outputs(seed, count):
    program = ("use Math::Random::ISAAC; my $r = Math::Random::ISAAC->new(%s);"
               " print $r->irand, qq(\\n) for 1..%d;" % (",".join(str(w) for w in seed), count))
    out = subprocess.run(["perl", "-e", program], check=True, capture_output=True, text=True, timeout=30)
    return [int(v) for v in out.stdout.split()]


class IsaacTest(unittest.TestCase):
    def test_matches_perl_over_several_blocks(self):
        for seed in SEEDS:
            with self.subTest(seed=seed):
                reference = perl_outputs(seed, COUNT)
                self.assertEqual(len(reference), COUNT)
                ours = Isaac(list(seed))
                self.assertEqual([ours.next() for _ in range(COUNT)], reference)

    def test_peek_does_not_consume(self):
        r = Isaac([1, 2, 3, 4])
        for _ in range(300):
            value = r.peek()
            self.assertEqual(r.next(), value)


if __name__ == "__main__":
    unittest.main()
