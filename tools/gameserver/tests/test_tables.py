"""The server's size-kind tables against the client's, entry by entry.

MRV_PROTOCOL_TABLE_DUMP names a program that prints the client's tables as
"TABLE OPCODE SIZE" lines."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from gamesrv import tables  # noqa: E402


def client_tables():
    dump = os.environ["MRV_PROTOCOL_TABLE_DUMP"]
    out = subprocess.run([dump], check=True, capture_output=True, text=True, timeout=30).stdout
    result = {"client": {}, "handshake": {}, "server": {}, "zone": {}}
    order = {name: [] for name in result}
    for line in out.splitlines():
        name, opcode, size = line.split()
        result[name][int(opcode)] = int(size)
        order[name].append(int(opcode))
    return result, order


class TablesTest(unittest.TestCase):
    def test_every_entry_equals_the_clients(self):
        theirs, order = client_tables()
        for name in ("client", "server", "zone"):
            ours = tables.TABLES[name]
            self.assertEqual(sorted(theirs[name]), list(range(len(ours))), name)
            for opcode, size in enumerate(ours):
                self.assertEqual(theirs[name][opcode], size, f"{name} {opcode}")
        self.assertEqual(order["handshake"], list(tables.HANDSHAKE_SIZES))
        self.assertEqual(theirs["handshake"], tables.HANDSHAKE_SIZES)

    def test_table_lengths(self):
        self.assertEqual(len(tables.CLIENT_SIZES), 126)
        self.assertEqual(len(tables.SERVER_SIZES), 195)
        self.assertEqual(len(tables.ZONE_SIZES), 15)
        self.assertEqual(len(tables.HANDSHAKE_SIZES), 12)
        self.assertIsNone(tables.size_of("server", 195))
        self.assertIsNone(tables.size_of("handshake", 17))


if __name__ == "__main__":
    unittest.main()
