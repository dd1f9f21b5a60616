"""Packet framing on the wire, from the protocol's tables alone."""

from . import tables


def frame_server_packet(op, payload, cipher=None):
    """A server packet: opcode (two bytes from 128, each offset by its own cipher output),
    the length field its size kind asks for, then the payload. An opcode the table lacks is
    written with no length field."""
    if op >= 128:
        opcode = [128 + (op >> 8), op & 0xFF]
    else:
        opcode = [op]
    if cipher is not None:
        opcode = [(b + cipher.next()) & 0xFF for b in opcode]
    size = tables.size_of("server", op)
    if size == tables.VAR_BYTE:
        if len(payload) > 0xFF:
            raise ValueError(f"packet {op}: {len(payload)} bytes in a one-byte length")
        header = bytes([len(payload)])
    elif size == tables.VAR_SHORT:
        if len(payload) > 0xFFFF:
            raise ValueError(f"packet {op}: {len(payload)} bytes in a two-byte length")
        header = len(payload).to_bytes(2, "big")
    else:
        header = b""
    return bytes(opcode) + header + payload


class ClientPacketReader:
    """Splits the client's ciphered stream into (opcode, payload) by the client table.

    feed() returns the packets completed so far; an opcode the table lacks is returned as
    (op, None) and everything after it is left undecoded (returned by take_rest())."""

    def __init__(self, cipher):
        self._cipher = cipher
        self._buffer = bytearray()
        self._op = None
        self._length = None
        self.broken = False

    def feed(self, data):
        self._buffer += data
        out = []
        while not self.broken:
            if self._op is None:
                if not self._buffer:
                    break
                self._op = (self._buffer.pop(0) - self._cipher.next()) & 0xFF
                size = tables.size_of("client", self._op)
                if size is None:
                    self.broken = True
                    out.append((self._op, None))
                    break
                self._length = size if size >= 0 else None
                self._kind = size
            if self._length is None:
                width = 1 if self._kind == tables.VAR_BYTE else 2
                if len(self._buffer) < width:
                    break
                self._length = int.from_bytes(self._buffer[:width], "big")
                del self._buffer[:width]
            if len(self._buffer) < self._length:
                break
            payload = bytes(self._buffer[:self._length])
            del self._buffer[:self._length]
            out.append((self._op, payload))
            self._op = None
            self._length = None
        return out

    def take_rest(self):
        rest = bytes(self._buffer)
        self._buffer.clear()
        return rest
