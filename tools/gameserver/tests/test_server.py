"""The server program end to end over loopback: ports, split sends, wait-packet, close, reset, log."""

import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))

from gamesrv.isaac import Isaac  # noqa: E402

PROGRAM = os.path.join(HERE, "..", "gameserver.py")


class ServerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.log = os.path.join(self.dir.name, "log")
        self.proc = None

    def tearDown(self):
        if self.proc:
            self.proc.kill()
            self.proc.wait(10)
            self.proc.stdout.close()
        self.dir.cleanup()

    def start(self, world_script, lobby_script=None):
        argv = [sys.executable, PROGRAM, "--log", self.log, "--lobby-port", "0"]
        for name, text in (("lobby", lobby_script), ("world", world_script)):
            if name == "world":
                argv += ["--world-port", "0"]
            if text is not None:
                path = os.path.join(self.dir.name, name)
                with open(path, "w") as f:
                    f.write(text)
                argv += ["--script", path]
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, text=True)
        ports = {}
        for _ in range(2):
            name, port = self.proc.stdout.readline().split()
            ports[name] = int(port)
        return ports

    def log_lines(self):
        with open(self.log) as f:
            return f.read().splitlines()

    def test_split_wait_packet_and_close(self):
        ports = self.start("seed 1 2 3 4\nsplit 150 1 2\npacket 1 AABBCC\nwait-packet 96\nclose\n",
                           lobby_script="send 07\n")
        self.assertNotEqual(ports["lobby"], ports["world"])
        lobby = socket.create_connection(("127.0.0.1", ports["lobby"]), timeout=10)
        self.assertEqual(lobby.recv(10), b"\x07")
        world = socket.create_connection(("127.0.0.1", ports["world"]), timeout=10)
        reader = Isaac([51, 52, 53, 54])
        arrivals = []
        data = b""
        while len(data) < 6:
            piece = world.recv(16)
            self.assertTrue(piece)
            arrivals.append(time.monotonic())
            data += piece
        # Pieces of 1 and 2 bytes, then the rest, 150 ms apart.
        self.assertGreaterEqual(len(arrivals), 3)
        self.assertGreater(arrivals[-1] - arrivals[0], 0.25)
        self.assertEqual((data[0] - reader.next()) & 0xFF, 1)
        self.assertEqual(data[1:], b"\x00\x03\xaa\xbb\xcc")
        writer = Isaac([1, 2, 3, 4])
        world.sendall(bytes([(2 + writer.next()) & 0xFF, 1]) + b"q")
        world.sendall(bytes([(96 + writer.next()) & 0xFF]))
        self.assertEqual(world.recv(10), b"")  # the script's close
        lines = self.log_lines()
        self.assertIn("world recv 2 1 71", lines)
        self.assertIn("world recv 96 0", lines)
        self.assertIn("world close", lines)
        self.assertIn("lobby accept", lines)

    def test_bytes_before_a_seed_are_logged_raw(self):
        ports = self.start("expect 1\n")
        world = socket.create_connection(("127.0.0.1", ports["world"]), timeout=10)
        world.sendall(b"\x60\x06\x12")
        world.close()
        deadline = time.monotonic() + 10
        while "world eof" not in self.log_lines() and time.monotonic() < deadline:
            time.sleep(0.01)
        raw = "".join(l[len("world raw "):] for l in self.log_lines() if l.startswith("world raw "))
        self.assertEqual(raw, "600612")

    def test_reset_makes_the_next_send_fail(self):
        ports = self.start("reset\n")
        world = socket.create_connection(("127.0.0.1", ports["world"]), timeout=10)
        deadline = time.monotonic() + 10
        while "world reset" not in self.log_lines() and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertIn("world reset", self.log_lines())
        # A reset, not an end of stream: the send fails instead of reading b"".
        with self.assertRaises((ConnectionResetError, BrokenPipeError)):
            for _ in range(3):
                world.sendall(b"\x60")
                time.sleep(0.05)
        world.close()
        self.assertNotIn("world eof", self.log_lines())

    def test_a_bad_script_stops_the_server_with_its_line(self):
        path = os.path.join(self.dir.name, "bad")
        with open(path, "w") as f:
            f.write("wait 1\nbogus\n")
        result = subprocess.run([sys.executable, PROGRAM, "--world-port", "0", "--script", path],
                                capture_output=True, text=True, timeout=30)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("line 2", result.stderr)

    def test_second_port_serves_the_address_script_under_its_own_name(self):
        path = os.path.join(self.dir.name, "world")
        with open(path, "w") as f:
            f.write("send 00 0102030405060708\n")
        argv = [sys.executable, PROGRAM, "--log", self.log, "--world-port", "0", "--script", path,
                "--world-second-port", "0"]
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, text=True)
        ports = dict(line.split() for line in (self.proc.stdout.readline(), self.proc.stdout.readline()))
        self.assertEqual(sorted(ports), ["world", "world-second"])
        self.assertNotEqual(ports["world"], ports["world-second"])
        for name in ("world-second", "world"):
            conn = socket.create_connection(("127.0.0.1", int(ports[name])), timeout=10)
            got = b""
            while len(got) < 9:
                piece = conn.recv(9 - len(got))
                self.assertTrue(piece)
                got += piece
            self.assertEqual(got, bytes.fromhex("000102030405060708"))
            conn.close()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            lines = self.log_lines()
            if "world-second accept" in lines and "world accept" in lines:
                break
            time.sleep(0.05)
        lines = self.log_lines()
        self.assertLess(lines.index("world-second accept"), lines.index("world accept"))


if __name__ == "__main__":
    unittest.main()
