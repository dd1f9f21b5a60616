#!/usr/bin/env python3
"""Decodes one stored client error report (the web server's --error-reports file: the raw query,
a line feed, the body) apart from the client. Prints, one per line:
  query KEY=VALUE        each query pair in order (values percent-decoded, as hex when not ASCII)
  block HEX              the decoded block
  text HEX               the message bytes before the 0
  frames N               the frame count
  pointer N / entry HEX / frame HEX ... / end N   with a stack
  status HEX             the status record
  kind N                 the client kind
Also: hash TEXT [FRAME...] prints the report hash of zlib.crc32 with the rotate rule."""

import base64
import sys
import urllib.parse
import zlib


def report_hash(text, frames):
    h = zlib.crc32(text) if text else 0
    for f in frames:
        h = ((h >> 8) | (h << 24)) & 0xFFFFFFFF
        h ^= f & 0xFFFFFFFF
    return h


def main(argv):
    if argv[1] == "hash":
        frames = [int(x, 16) for x in argv[3:]]
        print("%08X" % report_hash(bytes.fromhex(argv[2]), frames))
        return 0
    raw = open(argv[1], "rb").read()
    query, body = raw.split(b"\n", 1)
    for key, value in urllib.parse.parse_qsl(query.decode("ascii"), keep_blank_values=True, encoding="latin-1"):
        if not value.isascii():
            value = value.encode("latin-1").hex().upper()
        print("query %s=%s" % (key, value))
    assert body.startswith(b"data="), body[:10]
    block = base64.b64decode(body[5:], altchars=b"*-", validate=True)
    print("block " + block.hex().upper())
    end = block.index(0)
    print("text " + block[:end].hex().upper())
    at = end + 1
    count = int.from_bytes(block[at:at + 2], "big")
    at += 2
    print("frames %d" % count)
    if count:
        print("pointer %d" % block[at])
        at += 1
        print("entry %X" % int.from_bytes(block[at:at + 8], "big"))
        at += 8
        for _ in range(count):
            print("frame %X" % int.from_bytes(block[at:at + 8], "big"))
            at += 8
        print("end %d" % block[at])
        at += 1
    length = int.from_bytes(block[at:at + 2], "big")
    at += 2
    print("status " + block[at:at + length].hex().upper())
    at += length
    print("kind %d" % int.from_bytes(block[at:at + 2], "big"))
    at += 2
    assert at == len(block), (at, len(block))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
