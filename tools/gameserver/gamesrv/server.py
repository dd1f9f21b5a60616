"""Listeners and scripted sessions.

Every accepted connection runs its listener's script from the top in a thread of its own, while
a reader thread logs what the client sends: "raw HEX" before a seed, then "recv OP LEN HEX" per
client packet decoded with the client table. Log lines start with the listener's name."""

import socket
import struct
import sys
import threading
import time

from . import framing
from .isaac import Isaac

# The receive cipher's seed is the send seed plus this, word by word (mod 2^32): the server
# reads with the client's send seed and writes with the client's receive seed.
RECEIVE_SEED_OFFSET = 50
WAIT_LIMIT_S = 30.0
# Makers of further script commands: each takes a session, returns {name: handler}.
HANDLER_FACTORIES = []


class Log:
    def __init__(self, path=None):
        self._file = open(path, "a", encoding="utf-8") if path else sys.stderr
        self._lock = threading.Lock()

    def write(self, listener, text):
        with self._lock:
            self._file.write(f"{listener} {text}\n")
            self._file.flush()


class Session:
    def __init__(self, listener, conn, commands, log):
        self.listener = listener
        self.conn = conn
        self.commands = commands
        self.log = log
        self.changed = threading.Condition()
        self.received = []
        self.closed = False
        self.reader = None
        self.reader_thread = None
        self.out_cipher = None
        # Client bytes before a seed, for commands that read them.
        self.raw = bytearray()
        self._cursor = 0
        self._split = None
        # Set by a `connection N` line of another connection than this one.
        self.skipping = False
        self._handlers = {
            "seed": self.do_seed,
            "send": self.do_send,
            "packet": self.do_packet,
            "split": self.do_split,
            "expect": self.do_expect,
            "wait-packet": self.do_wait_packet,
            "wait": self.do_wait,
            "close": self.do_close,
            "reset": self.do_reset,
        }
        for factory in HANDLER_FACTORIES:
            self._handlers.update(factory(self))

    def note(self, text):
        self.log.write(self.listener, text)

    # Reading ------------------------------------------------------------------------------

    def read_loop(self):
        while True:
            try:
                data = self.conn.recv(65536)
            except OSError:
                data = b""
            with self.changed:
                if not data:
                    if not self.closed:
                        self.note("eof")
                    self.closed = True
                    self.changed.notify_all()
                    return
                self._take(data)
                self.changed.notify_all()

    def _take(self, data):
        if self.reader is None or self.reader.broken:
            self.note("raw " + data.hex().upper())
            if self.reader is None:
                self.raw += data
            return
        for op, payload in self.reader.feed(data):
            if payload is None:
                self.note(f"bad {op}")
                rest = self.reader.take_rest()
                if rest:
                    self.note("raw " + rest.hex().upper())
                continue
            self.received.append((op, payload))
            self.note(f"recv {op} {len(payload)} {payload.hex().upper()}".rstrip())

    # Commands -----------------------------------------------------------------------------

    def run(self):
        try:
            for command in self.commands:
                # Lines of another connection's section do not run here.
                if self.skipping and command.name != "connection":
                    continue
                if not self._handlers[command.name](*command.args):
                    return
        except OSError as error:
            self.note(f"error {error}")

    def _write(self, data):
        pieces = [data]
        delay = 0
        if self._split is not None:
            delay, sizes = self._split
            self._split = None
            pieces, at = [], 0
            for size in sizes:
                if at >= len(data):
                    break
                pieces.append(data[at:at + size])
                at += size
            if at < len(data):
                pieces.append(data[at:])
        for i, piece in enumerate(pieces):
            if i:
                time.sleep(delay / 1000.0)
            self.conn.sendall(piece)

    def do_seed(self, *words):
        key = list(words)
        with self.changed:
            self.reader = framing.ClientPacketReader(Isaac(key))
        self.out_cipher = Isaac([(w + RECEIVE_SEED_OFFSET) & 0xFFFFFFFF for w in key])
        self.note("seed " + " ".join(str(w) for w in key))
        return True

    def do_send(self, data):
        self._write(data)
        return True

    def do_packet(self, op, payload):
        self._write(framing.frame_server_packet(op, payload, self.out_cipher))
        self.note(f"sent {op} {len(payload)}")
        return True

    def do_split(self, delay, *sizes):
        self._split = (delay, list(sizes))
        return True

    def _wait_for(self, ready, what):
        deadline = time.monotonic() + WAIT_LIMIT_S
        with self.changed:
            while not ready():
                left = deadline - time.monotonic()
                if self.closed or left <= 0:
                    self.note(f"timeout {what}")
                    self.do_close()
                    return False
                self.changed.wait(min(left, 0.2))
        return True

    def do_expect(self, count):
        return self._wait_for(lambda: len(self.received) >= count, f"expect {count}")

    def do_wait_packet(self, op):
        def found():
            for i in range(self._cursor, len(self.received)):
                if self.received[i][0] == op:
                    self._cursor = i + 1
                    return True
            return False
        return self._wait_for(found, f"wait-packet {op}")

    def do_wait(self, ms):
        time.sleep(ms / 1000.0)
        return True

    def do_close(self):
        with self.changed:
            if not self.closed:
                self.note("close")
            self.closed = True
        try:
            self.conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        return False

    def do_reset(self):
        """Ends the connection with a reset: the client's next send fails."""
        with self.changed:
            self.closed = True
        try:
            # Wakes the reader first: a socket a thread still reads from is not released.
            self.conn.shutdown(socket.SHUT_RD)
        except OSError:
            pass
        if self.reader_thread is not None:
            self.reader_thread.join(WAIT_LIMIT_S)
        self.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.conn.close()
        self.note("reset")
        return False


class Listener:
    def __init__(self, name, port, commands, log, host="127.0.0.1"):
        self.name = name
        self.commands = commands
        self.log = log
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((host, port))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]

    def serve(self):
        while True:
            conn, _ = self.sock.accept()
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.log.write(self.name, "accept")
            session = Session(self.name, conn, self.commands, self.log)
            threading.Thread(target=self._run, args=(session,), daemon=True).start()

    @staticmethod
    def _run(session):
        reader = threading.Thread(target=session.read_loop, daemon=True)
        session.reader_thread = reader
        reader.start()
        session.run()
        reader.join()
        session.conn.close()
