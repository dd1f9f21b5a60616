#!/usr/bin/env python3
"""Writes the seed corpus under fuzz/corpus/<target>/: small valid inputs for each decoder,
encoded here from the formats (and, for PNG and the launch configuration, the test fixtures)."""
import base64
import os
import re
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS = os.path.join(HERE, "corpus")


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def packet_seeds():
    # FuzzedDataProvider takes the buffer bytes from the front and every number from the back:
    # the packet size (two bytes, high one last), then opcode and operand bytes backwards.
    def seed(size, body, ops):
        return bytes(body) + bytes(reversed(ops)) + struct.pack("<H", size)
    put("packet", "reads", seed(16, range(16), [0, 1, 2, 3, 4, 5, 0xF0, 7, 0, 3]))
    put("packet", "writes", seed(12, [0] * 12, [9, 0x7F, 10, 1, 2, 11, 1, 2, 3, 4, 12] + [9] * 8))
    put("packet", "past_end", seed(3, [1, 2, 3], [2, 8, 200, 6, 9, 13, 2, 0xAA, 0xBB]))
    put("packet", "empty", seed(0, [], [0, 6, 5, 7, 1]))


def png_seeds():
    fixtures = os.path.join(ROOT, "libs", "core", "tests", "png")
    for name in sorted(os.listdir(fixtures)):
        if name.endswith(".png"):
            shutil.copyfile(os.path.join(fixtures, name), os.path.join(CORPUS, "png", name))


def be16(v):
    return struct.pack(">H", v & 0xFFFF)


def sprite_palette(canvas_w, canvas_h, palette, frames):
    out = bytearray()
    for (w, h, left, top, flags, indices, alpha) in frames:
        out.append(flags)
        out += bytes(indices)
        if flags & 2:
            out += bytes(alpha)
    for c in palette:
        out += bytes([(c >> 16) & 255, (c >> 8) & 255, c & 255])
    out += be16(canvas_w) + be16(canvas_h) + bytes([len(palette)])
    for key in (2, 3, 0, 1):  # left, top, width, height
        for f in frames:
            out += be16(f[key])
    out += be16(len(frames))
    return bytes(out)


def sprite_direct(w, h, alpha, frames):
    out = bytearray([0, 1 if alpha else 0]) + be16(w) + be16(h)
    for rgb, a in frames:
        out += bytes(rgb)
        if alpha:
            out += bytes(a)
    out += be16(0x8000 | len(frames))
    return bytes(out)


def sprite_seeds():
    put("sprite", "palette_rows", sprite_palette(4, 3, [0xFF0000, 0x000000],
        [(2, 2, 1, 1, 0, [0, 1, 2, 1], [])]))
    put("sprite", "palette_columns_alpha", sprite_palette(3, 3, [0x00FF00, 0x0000FF, 0x123456],
        [(3, 1, 0, 0, 3, [1, 2, 3], [255, 128, 0]), (1, 2, 0, 1, 1, [3, 0], [])]))
    put("sprite", "direct_rgb", sprite_direct(2, 1, False, [([1, 2, 3, 4, 5, 6], [])]))
    put("sprite", "direct_alpha", sprite_direct(1, 2, True,
        [([9, 8, 7, 6, 5, 4], [255, 10]), ([1, 1, 1, 2, 2, 2], [0, 255])]))


def base64_seeds():
    put("base64", "standard", base64.b64encode(bytes(range(0, 256, 7))))
    put("base64", "alternative", base64.b64encode(b"\xfb\xff\xfe report", altchars=b"*-"))
    put("base64", "padded_one", base64.b64encode(b"a"))
    put("base64", "unpadded", base64.b64encode(b"ab").rstrip(b"="))


def text_seeds():
    put("text_convert", "all_bytes", bytes(range(256)))
    put("text_convert", "words", "  Caf\u00e9 \u20ac5 \u201cquoted\u201d\t\r\n".encode("cp1252"))
    put("text_convert", "utf8_cut", "\u00e9\u20ac".encode("utf-8")[:-1])


def launch_config_seeds():
    shutil.copyfile(os.path.join(ROOT, "libs", "core", "tests", "config", "jav_config.ws"),
                    os.path.join(CORPUS, "launch_config", "fixture"))
    put("launch_config", "crlf", b"msg=a=b\\nc\r\nparam=1=2\r\n# note\r\nk=\x80v\r\n//x=y")


def world_seeds():
    def pos(level, x, y, z):
        return bytes([level]) + struct.pack(">iii", x, y, z)
    # First byte picks the start offset (byte % (size + 1)).
    put("world_pos", "two", bytes([1]) + pos(2, 1536, 0, 2816) + pos(0, -512, 100, 2**31 - 1))
    put("world_pos", "short", bytes([0]) + pos(3, 1, 2, 3)[:12])
    put("world_pos", "tiles", bytes([0]) + struct.pack(">III", 0x30004003, 0xFFFFFFFF, 0xC0000001))


def icmp_checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack(">%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def echo_seeds():
    body = struct.pack("<HH", 0x1234, 7) + bytes(56)
    icmp = bytes([0, 0, 0, 0]) + body
    icmp = icmp[:2] + struct.pack(">H", icmp_checksum(icmp)) + icmp[4:]
    put("echo_reply", "bare", icmp)
    ip = bytes([0x45, 0, 0, 20 + len(icmp), 0, 0, 0, 0, 64, 1, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1])
    put("echo_reply", "ipv4", ip + icmp)
    put("echo_reply", "ipv4_options", bytes([0x46]) + ip[1:] + bytes(4) + icmp)
    put("echo_reply", "request", bytes([8]) + icmp[1:])


def preload_seeds():
    def value(keys, stated=None):
        n = len(keys) if stated is None else stated
        return bytes([3, 3]) + be16(n) + b"".join(struct.pack("<Q", k) for k in keys)
    # The last byte is the key limit.
    put("preload_list", "three", value([1, 2**64 - 1, 0x0102030405060708]) + bytes([10]))
    put("preload_list", "limited", value([5, 6, 7]) + bytes([2]))
    put("preload_list", "overstated", value([9], stated=400) + b"\x01\x02" + bytes([255]))
    put("preload_list", "empty", value([]) + bytes([0]))


def launcher_frame_seeds():
    def frame(payload):
        return struct.pack("<H", len(payload)) + payload
    # The first byte seeds the chunking; the stream follows.
    put("launcher_frame", "two", bytes([7]) + frame(b"\x01\x02\x03") + frame(b"hello"))
    put("launcher_frame", "zero_then_partial", bytes([200]) + frame(b"") + frame(b"abc") + b"\x10\x00ab")
    # Longer than a pipe's atomic write size (4096 on Linux).
    put("launcher_frame", "big", bytes([3]) + frame(bytes((i * 7) & 0xFF for i in range(4219))) + b"\x05")
    put("launcher_frame", "length_only", bytes([1]) + b"\xff\xff")


def host_port_seeds():
    # 18 bytes or more also become an IPv6 literal (16 bytes) and a port (2 bytes).
    put("host_port", "name_port", b"example.org:443")
    put("host_port", "bracketed", b"[fe80::1%lo]:8080")
    put("host_port", "bare_v6", b"2001:db8::1")
    put("host_port", "open_bracket", b"[::1")
    put("host_port", "after_bracket", b"[::1]x")
    put("host_port", "empty_port", b"host:")


def ip_address_seeds():
    for name, text in (("v4", "192.168.10.1"), ("v6", "2001:db8::ff00:42:8329"),
                       ("mapped", "::ffff:10.0.0.1"), ("loopback", "::1"),
                       ("leading_zero", "010.1.1.1"), ("zone", "fe80::1%lo"),
                       ("full", "1:2:3:4:5:6:7:8")):
        put("ip_address", name, text.encode())
    put("ip_address", "raw", bytes(range(1, 37)))


def content_seeds():
    # Containers of every kind, from python's own codecs.
    import bz2, gzip, lzma, zlib
    text = b"content seeds " * 40
    def container(kind, payload, u):
        return struct.pack(">BI", kind, len(payload)) + (struct.pack(">I", u) if kind else b"") + payload
    lz = {"id": lzma.FILTER_LZMA1, "preset": 1, "dict_size": 1 << 16}
    packed = lzma._encode_filter_properties(lz) + lzma.compress(text, format=lzma.FORMAT_RAW, filters=[lz])
    put("content_container", "none", container(0, text, 0))
    put("content_container", "bzip2", container(1, bz2.compress(text), len(text)))
    put("content_container", "gzip", container(2, gzip.compress(text, mtime=0), len(text)))
    put("content_container", "lzma", container(3, packed, len(text)))
    # Multi-file groups: a big-endian u16 file count, then chunks, size table, chunk count.
    def chunked(pieces):
        data, table = b"", b""
        for row in pieces:
            prev = 0
            for f, n in enumerate(row):
                data += bytes([f + 65]) * n
                table += struct.pack(">i", n - prev)
                prev = n
        return struct.pack(">H", len(pieces[0]) if pieces else 0) + data + table + bytes([len(pieces)])
    put("content_split", "three_files", chunked([[10, 7, 7], [0, 2, 0]]))
    put("content_split", "no_chunks", struct.pack(">H", 4) + b"\0")
    # An image list of one image with two levels.
    def png(w, h):
        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
        rows = b"".join(b"\0" + bytes(range(w * 4)) for _ in range(h))
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    p0, p1 = png(4, 4), png(2, 2)
    put("content_image_list", "two_levels",
        bytes([1, 2]) + struct.pack(">I", len(p0)) + p0 + struct.pack(">I", len(p1)) + p1)
    # An archive index with names, digests, lengths and a gap in the file ids.
    def smart(v):
        return struct.pack(">H", v) if v < 0x8000 else struct.pack(">I", v | 0x80000000)
    groups = [(0, [0]), (5, [1, 3]), (6, [0, 1, 2])]
    index = bytes([7]) + struct.pack(">I", 3) + bytes([0xF]) + smart(len(groups))
    prev = 0
    for g, _ in groups:
        index += smart(g - prev)
        prev = g
    index += struct.pack(">iii", 3343801, 17, -4)
    index += b"".join(struct.pack(">I", 1000 + g) for g, _ in groups) + b"\0" * 12
    index += b"".join(bytes([g]) * 64 for g, _ in groups) + b"".join(struct.pack(">II", 9, 9) for _ in groups)
    index += b"".join(struct.pack(">i", 2) for _ in groups) + b"".join(smart(len(f)) for _, f in groups)
    for _, files in groups:
        prev = 0
        for f in files:
            index += smart(f - prev)
            prev = f
    put("content_archive_index", "three_groups", index)
    # A master index of two entries and a 512-byte signature block (not a valid signature).
    entries = bytes([2]) + b"".join(struct.pack(">IIII", 7 * k, k, 100, 5000) + bytes([k]) * 64 for k in range(2))
    payload = entries + bytes(range(256)) * 2
    put("content_master_index", "two_entries", struct.pack(">BI", 0, len(payload)) + payload)


def content_packer_seeds():
    # Seeds from the content packer's standard set, when one has been made: MRV_CONTENT_STANDARD_DIR,
    # else the test fixture's output in build/. Containers as served, and their decoded forms for
    # the targets that read decoded data.
    import bz2, json, lzma, zlib
    folder = os.environ.get("MRV_CONTENT_STANDARD_DIR", os.path.join(ROOT, "build", "testdata", "standard"))
    if not os.path.isfile(os.path.join(folder, "manifest.json")):
        return
    def read(*parts):
        with open(os.path.join(folder, *parts), "rb") as f:
            return f.read()
    def decode(c):
        kind, length = c[0], struct.unpack(">I", c[1:5])[0]
        if kind == 0:
            return c[5:5 + length]
        size, body = struct.unpack(">I", c[5:9])[0], c[9:9 + length]
        if kind == 1:
            return bz2.decompress(body)
        if kind == 2:
            return zlib.decompress(body, 31)
        filters = [lzma._decode_filter_properties(lzma.FILTER_LZMA1, body[:5])]
        return lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=filters).decompress(body[5:], size)
    manifest = json.loads(read("manifest.json"))
    put("content_master_index", "packer_master", read("master.bin"))
    for a in (1, 54):
        put("content_archive_index", "packer_index_%d" % a, decode(read("index", "%d.bin" % a)))
    groups = {a["id"]: {g["id"]: g for g in a["groups"]} for a in manifest["archives"]}
    for g in (0, 1, 2, 3):
        put("content_container", "packer_1_%d" % g, read("group", "1", "%d.bin" % g))
    for g in (5, 6, 10):
        files = len(groups[1][g]["files"])
        put("content_split", "packer_1_%d" % g, struct.pack(">H", files) + decode(read("group", "1", "%d.bin" % g)))
    for g in (2, 3):
        put("content_image_list", "packer_54_%d" % g, decode(read("group", "54", "%d.bin" % g)))


def content_cache_row_seeds():
    # Stored rows: the ZLB form (magic, big-endian length, zlib stream) and a container row.
    import zlib
    body = b"cache row " * 12
    zlb = b"ZLB\x01" + struct.pack(">I", len(body)) + zlib.compress(body)
    put("content_cache_row", "zlb", bytes([0, 0]) + zlb)
    put("content_cache_row", "zlb_empty", bytes([0, 0]) + b"ZLB\x01" + struct.pack(">I", 0))
    put("content_cache_row", "zlb_short", bytes([0, 0]) + zlb[:4] + struct.pack(">I", len(body) + 5) + zlb[8:])
    plain = b"\x00" + struct.pack(">I", len(body)) + body
    put("content_cache_row", "container", bytes([3, 1]) + plain)
    three = b"aaaabbbcc"
    chunked = three + struct.pack(">iii", 4, 3, 2) + b"\x01"
    put("content_cache_row", "container_split", bytes([3, 3]) + b"\x00" + struct.pack(">I", len(chunked)) + chunked)
    put("content_cache_row", "container_bad_crc", bytes([1, 1]) + plain)


def content_wire_seeds():
    # First byte picks the reader: 0 handshake, 1 frame, 2 container header, 3 HTTP query.
    put("content_wire", "handshake", bytes([0, 15, 13]) + struct.pack(">II", 921, 1) + b"key\0\3")
    put("content_wire", "handshake_old", bytes([0, 15, 10]) + struct.pack(">II", 920, 1) + b"\0\1")
    put("content_wire", "session_start", bytes([1, 6, 0, 0, 5, 0, 0, 3, 0x99, 0, 0]))
    put("content_wire", "request", bytes([1, 0x30, 7]) + struct.pack(">I", 1000) + b"\3\x99\0\0")
    put("content_wire", "message07", bytes([1, 7, 0, 0, 0, 0, 0]))
    put("content_wire", "container", bytes([2, 2]) + struct.pack(">II", 20, 99))
    put("content_wire", "query", b"\3m=0&a=40&k=921&g=3&c=-1234&v=7")
def zone_batch_seeds():
    # Two bytes of missing-handler bits, then the payload: three header bytes and sub-messages.
    header = b"\x00\x00" + b"\x81\x02\x03"
    put("zone_batch", "header_only", header)
    put("zone_batch", "mixed", header + b"\x0e\xa1\xa2" + b"\x00\x03abc" + b"\x0a\x01\x02\x03")
    put("zone_batch", "bad_sub", header + b"\x0e\x01\x02\x0f\x00")
    put("zone_batch", "skipped", b"\x40\x00\x81\x02\x03\x0e\x09\x09\x0d\x01x")


def outgoing_text_seeds():
    put("outgoing_text", "plain", b"hello")
    put("outgoing_text", "multibyte", "\u00e9\u20ac\u0100\U0001F600".encode())
    put("outgoing_text", "broken", b"a\xe2\x82\x80b\xc3\xc0\x80\xff")

def record_seeds():
    # The record packer's defaults fixtures behind the byte that picks their decoder.
    import subprocess
    import tempfile
    pick = {"short_pair": 0, "client": 1, "lobby_music": 2, "body_slots": 3, "tagged_values": 4,
            "level_tables": 5, "world_map": 6, "id_pair": 7, "condition": 8}
    table = os.path.join(ROOT, "client", "config", "tests", "records", "defaults.table")
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["python3", os.path.join(ROOT, "tools", "recordpack", "recordpack.py"), table, out],
                       check=True)
        for name in sorted(os.listdir(out)):
            stem = name[:-len(".dat")]
            key = next(k for k in pick if stem.startswith(k))
            with open(os.path.join(out, name), "rb") as f:
                put("definition_record", stem, bytes([pick[key]]) + f.read())
    # The variable and bit-variable records of the variable tests.
    table = os.path.join(ROOT, "client", "state", "tests", "records", "vars.table")
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["python3", os.path.join(ROOT, "tools", "recordpack", "recordpack.py"), table, out],
                       check=True)
        for name in sorted(os.listdir(out)):
            stem = name[:-len(".dat")]
            with open(os.path.join(out, name), "rb") as f:
                put("definition_record", stem, bytes([9 if stem.startswith("var_") else 10]) + f.read())
    # Value kinds: the kind byte, then one value encoded by the record packer.
    import runpy
    encode_line = runpy.run_path(os.path.join(ROOT, "tools", "recordpack", "recordpack.py"))["encode_line"]
    for name, kind, line in (("int", 0, "s32 -2147483647"), ("long", 1, "s32 -1 -1"), ("text", 2, "string é€A"),
                             ("empty_text", 2, "u8 0"), ("vector", 3, "hex 0100000002ffffffff00000000")):
        put("value_kind", name, bytes([kind]) + encode_line(line))

def launch_parameters_seeds():
    put("launch_parameters", "valid",
        b"param=35=http://127.0.0.1:8080/\nparam=27=1\nparam=25=4\nparam=5=0\nparam=6=0\n"
        b"param=45=43594\nparam=57=2500\nparam=8=true\n")
    put("launch_parameters", "odd", b"param=6=9\nparam=5=77\nparam=7=12abc\nparam=launcher=0x1a2b\n"
        b"param=xxx=1\nparam=35=https://a.test/\nparam=27=-5\n")
    put("launch_parameters", "command_line", b"morvath\n35\nhttp://l.test/\n27\n3\nlauncher\n1A2B\n3")


def launcher_message_seeds():
    def msg(opcode, payload=b"", version=1):
        body = be16(opcode) + be16(version) + payload
        return struct.pack("<H", len(body)) + body
    texts = b"Game\0A\0Quit\0B\0C\0"
    put("launcher_message", "connected", bytes([1]) + msg(10, b"\0\0") + msg(28, texts) + msg(20) + msg(31, b"\1")
        + msg(14, b"/tmp/c\0/tmp/u\0") + msg(11) + msg(99))
    hello = (bytes(8) + b"/c\0/u\0" + be16(4) + b"\1" + be16(7) + b"Title\0" + b"".join(be16(v) for v in
             (1, 2, 3, 4, 1280, 720)) + be16(16) + struct.pack(">iiii", 100, 200, 1280, 720))
    put("launcher_message", "hello", bytes([0]) + msg(1, hello, 2) + msg(28, texts[:-3]))
    put("launcher_message", "refusal", bytes([0]) + msg(1, struct.pack(">Q", 5)))
    put("launcher_message", "first_other", bytes([0]) + msg(11) + msg(1, bytes(8)))

def definition_seeds():
    # Reader cases and parameter lists from the record packer, each behind the opcode of the
    # fuzz record that runs its reader; the lists alone for the parameter-list target.
    import subprocess
    import tempfile
    opcode = {"u8": 1, "s8": 2, "u16none": 4, "u24": 5, "s32": 6, "smart": 7, "smartm1": 8, "ssmart": 9,
              "bigsmart": 10}
    table = os.path.join(ROOT, "client", "config", "tests", "records", "readers.table")
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["python3", os.path.join(ROOT, "tools", "recordpack", "recordpack.py"), table, out],
                       check=True)
        fields = b""
        for name in sorted(os.listdir(out)):
            stem = name[:-len(".dat")]
            with open(os.path.join(out, name), "rb") as f:
                body = f.read()
            if stem.startswith("params"):
                put("definition_decode", stem, body)
                # The same lists one after another, without their opcode bytes (no entry holds F9).
                put("param_list", stem, body[:-1].replace(b"\xf9", b""))
                continue
            reader = stem.split("_")[0]
            fields += bytes([opcode[reader]]) + body
        put("definition_decode", "every_reader", fields + b"\x00")
    put("definition_decode", "text_list_pending", b"\x0b\x80A\x81\x00\x0c\x00\x02\x00\x01\x00\x02\x0d\x00")
    put("definition_decode", "cut", b"\x06\x00\x00")
    put("param_list", "two_entries", bytes.fromhex("02" "00000010fffffffb" "0100000763616600"))

def content_session_seeds():
    # First byte: the waiting requests (bit 0 prefetch 7/1000, bit 1 urgent 3/4, bit 2 the master
    # index, bit 3 the index of 12, ...); then reply chunks, 5-byte header each.
    def header(archive, group, prefetch):
        return bytes([archive]) + struct.pack(">I", group | (0x80000000 if prefetch else 0))

    def stored(n, seed):
        return bytes([0]) + struct.pack(">I", n) + bytes((i * 7 + seed) & 0xFF for i in range(n))

    def chunked(archive, group, prefetch, container, piece=102395):
        out = b""
        for at in range(0, len(container), piece):
            out += header(archive, group, prefetch) + container[at:at + piece]
        return out

    put("content_session", "one_prefetch", bytes([1]) + chunked(7, 1000, True, stored(40, 1)))
    put("content_session", "urgent_gzip", bytes([2]) + chunked(3, 4, False,
                                                             bytes([2]) + struct.pack(">II", 6, 9) + b"\x1f\x8b\x08\0\0\0"))
    put("content_session", "master_and_index", bytes([12]) + chunked(255, 255, False, stored(20, 2)) +
        chunked(255, 12, False, stored(0, 0)))
    big = stored(150000, 3)
    put("content_session", "two_chunks", bytes([0x80]) + chunked(8, 20, False, big))
    a, b = stored(110000, 4), stored(3000, 5)
    put("content_session", "interleaved", bytes([0x81]) + header(8, 20, False) + a[:102395] +
        header(7, 1000, True) + b + header(8, 20, False) + a[102395:])
    put("content_session", "stray", bytes([1]) + header(9, 9, False) + stored(3, 0))
    put("content_session", "bad_kind", bytes([2]) + header(3, 4, False) + bytes([4]) + struct.pack(">I", 1))
    put("content_session", "split_header", bytes([3]) + header(3, 4, False)[:2])
def interface_packet_seeds():
    # The body index (bit 7: the root interface loaded, in the world), then the payload.
    opcodes = [89, 82, 111, 63, 93, 101, 125, 165, 66, 115, 9, 96, 23, 88, 39, 91, 78, 12, 129, 138, 167, 55,
               16, 87, 62, 44, 25, 20, 126, 19, 81, 42, 15, 114, 11, 1, 152, 159, 140, 0, 4, 60]
    seeds = {
        "text": (89, "03000500 43616600"),
        "colour": (9, "00030005 7F7F"),
        "hidden": (96, "00050003 81"),
        "object": (88, "05000000 FFFF 05000300"),
        "recolour": (129, "83 12B4 00030005 56F8"),
        "destination": (16, "FE 00000007 83 FC 09 81 01"),
        "model7": (66, "0201 8403 0586 03000500"),
        "root": (87, "000000000000000000 8101 0000000000000000"),
        "hook": (62, ""),
        "open": (44, "8201 00000000 81 000000000000000000000000 00000001"),
        "open_player": (25, "00000000 00010000 8200 0000000000000000 FF 8302 00000000"),
        "open_npc": (20, "0000000000000000 01000100 FF 8200 00000000 0302 00000000"),
        "open_scenery": (126, "0082 00000000 00010002 7F 8B FFFFFFFF 04030201 000000000000000000000000"),
        "open_stack": (19, "000000000000000000000000 02 8201 1000C002 00020001 00000000 8200"),
        "close": (81, "00010001"),
        "move": (42, "00010001 00020001"),
        "settings": (15, "FF7F 00010002 22114433 FFFF"),
        "second": (114, "8201 0000 0082 03000100"),
        "image": (11, "00070000 00010002"),
        "event": (1, "697300 61626300 00000007 00000032"),
        "event_placeholder": (1, "6900 80000003 00000032"),
        "tracked_a": (152, "00010203"),
        "tracked_b": (159, "FFFFFFFF"),
        "completion": (140, "7800 6162636400 0000000C 0002 6500 6600"),
        "colours": (0, "0001 0001 0003 FF8000 010203"),
        "walk": (4, "476F00 0005"),
        "walk_cursor": (4, "FFFF"),
        "countdown": (60, "000A"),
    }
    for name, (op, payload) in seeds.items():
        for rooted in (0, 0x80):
            put("interface_packet", name + ("_rooted" if rooted else ""),
                bytes([opcodes.index(op) | rooted]) + bytes.fromhex(payload.replace(" ", "")))


def server_packet_seeds():
    # The opcode byte, then the payload the handler reads.
    # Inventories: a full update of three slots, one with slot variables; a partial update of
    # slots 256 and 3 (emptied); a removal of 261 with flag 1.
    put("server_packet", "inventory_full", bytes.fromhex("6C 0007 02 0003 0005 01 01 0004 01020304 0000 00 00"
                                                         " 000A FF000F4240 00"))
    put("server_packet", "inventory_partial", bytes.fromhex("31 0007 02 8100 0003 02 00 03 0000 05 0002 01 01 0001 00000009"))
    put("server_packet", "inventory_remove", bytes.fromhex("43 05 01 01"))
    put("server_packet", "appearance_display", bytes.fromhex("92 00 00 0000"))
    put("server_packet", "npc_override", bytes.fromhex("A8 80 11223344 FFFE 0005"))
    put("server_packet", "tile_projectile", bytes.fromhex("7B 8A FF 01 010005 0007 02 03 0001 0002 40 0003 AABBCC"))
    put("server_packet", "entity_projectile", bytes.fromhex("A3 F0 02 FE 03 020001 010002 0005 0A 01 0003 0004 FF 0002"))
    put("server_packet", "tile_effect", bytes.fromhex("79 12 0007 0010 0005 02 000000"))
    put("server_packet", "area_sound", bytes.fromhex("07 11 00000001 53 03 80 0100"))
    put("server_packet", "area_sound_bus", bytes.fromhex("06 800000 04 00 00000003 50 00 80 0100 01"))
    put("server_packet", "tile_text", bytes.fromhex("C2 00 23 04D2 09 123456 80 81 E9 41 00"))
    put("server_packet", "logout_screen", bytes([122, 20]))
    put("server_packet", "logout_reason", bytes([122, 5]))
    put("server_packet", "logout_forget", bytes([100, 3]))
    put("server_packet", "logout_cut", bytes([122]))
    h = bytes.fromhex
    # Zone packets: the current zone, the zone clear, batches of sub-packets.
    put("server_packet", "zone_base", h("50 808000"))
    put("server_packet", "zone_clear", h("38 000080"))
    put("server_packet", "zone_batch_header", h("06 800000"))
    put("server_packet", "zone_batch_mixed", h("06 800000 03 0001 0100 80 0e 11 08 04 0010 0b 00 80 80 02000000 f0 0040"
                                               " 0d 80 02 08 00010000 04 0040 01 00000064 0a 0001 80 07 0003 00 0080 8100"
                                               " 09 00 0001 0001 0002 00 00 80 00000007 02 00000010 00"))
    put("server_packet", "zone_batch_bad_sub", h("06 800000 03 0001 0100 80 0f 00"))
    put("server_packet", "zone_batch_cut_skip", h("06 800000 08 0001020304"))
    put("server_packet", "zone_batch_cut_loc", h("06 800000 00 00 80 0000"))
    # Scenery changes.
    put("server_packet", "loc_add", h("08 22 75 00000009"))
    put("server_packet", "loc_add_block", h("08 11 00 00000008 1f 4000 2000 c000 7fff 0005 0010 fffd 0100"))
    put("server_packet", "loc_add_cut", h("08 00 00 00000007 01 4000"))
    put("server_packet", "loc_add_custom", h("29 81 0e 28 00000001 ee 02 00000064 000000c8 01 1234 02 0001 0002"))
    put("server_packet", "loc_add_custom_cut", h("29 80 02 a8 00010000 02 00000064"))
    put("server_packet", "loc_remove", h("2d 00 08"))
    put("server_packet", "loc_animate", h("4f 47 7f d7 01000000"))
    put("server_packet", "loc_preload", h("97 00000001 17"))
    # Session and control packets: slot, player option, two-part link, world-list fragment,
    # link, signed session value.
    put("server_packet", "server_slot", h("2f 00 01 15 1234 00000001 00000002 00000003 00000004"))
    put("server_packet", "server_slot_empty", h("2f 02 07 00"))
    put("server_packet", "player_option", h("66 81 6e756c6c00 ffff 00"))
    put("server_packet", "link_two_part", h("6a 01 687474703a2f2f612e6200 00"))
    put("server_packet", "list_fragment", h("96 01 0a0b0c"))
    put("server_packet", "link", h("b4 687474703a2f2f612e62 80 81"))
    put("server_packet", "session_signed_value", h("b8 fffffe01"))
    # Ground items.
    put("server_packet", "item_add", h("75 0102 0300 80"))
    put("server_packet", "item_add_for_others", h("69 0005 00 0080 8100"))
    put("server_packet", "item_remove", h("62 0102 80"))
    put("server_packet", "item_quantity", h("44 00 0102 0003 0007"))
    put("server_packet", "item_quantity_cut", h("44 00 0102"))
    # Variables, client variables, the domain-6 set, stats.
    put("server_packet", "var_reset", bytes([103]))
    put("server_packet", "var_set8", h("6b ff0500"))
    put("server_packet", "var_set32", h("53 008134127856"))
    put("server_packet", "var_bits8", h("32 800200"))
    put("server_packet", "var_bits32", h("21 810056781234"))
    put("server_packet", "client_var8", h("47 008181"))
    put("server_packet", "client_var32", h("1a 070000050000"))
    put("server_packet", "client_bits8", h("6e 000b05"))
    put("server_packet", "client_bits32", h("41 0a0000000900"))
    put("server_packet", "client_text_id_first", h("61 0004 414200"))
    put("server_packet", "client_text_first", h("39 4142 00 0003"))
    put("server_packet", "client_text_cut", h("61 0004 4142"))
    put("server_packet", "client_var_ack", bytes([133]))
    put("server_packet", "server_vars_start", bytes([43]))
    put("server_packet", "server_vars_drop", bytes([52]))
    put("server_packet", "server_var_value", h("70 0001 0000002a"))
    put("server_packet", "stat", h("5a 008535770194"))
    put("server_packet", "stat_beyond", h("5a fd8000000000"))
    # The group channel: leave, snapshot, delta, member variables.
    put("server_packet", "channel_leave", bytes([153]))
    put("server_packet", "channel_snapshot", h("99 0000 00000005 00"))
    put("server_packet", "channel_delta", h("b3 0000000000000000 00000000 00"))
    put("server_packet", "channel_delta_op", h("b3 0000000000000000 00000000 03 01"))
    put("server_packet", "member_clear", h("95 0001 01"))
    put("server_packet", "member_pairs", h("95 0000 00 0001 0000000b"))
    put("server_packet", "member_beyond", h("95 0005 00"))
    put("server_packet", "ignored", h("88 010203"))
    put("server_packet", "no_payload", bytes([191]))


def world_packet_seeds():
    # The selector byte (an index into the fuzz target's list of 39 packets, 255 the override
    # block alone), then a payload from the game server's own encoders or written here.
    import sys
    sys.path.insert(0, os.path.join(ROOT, "tools", "gameserver"))
    from gamesrv import worldpackets
    h = bytes.fromhex
    order = [48, 53, 109, 35, 118, 34, 156, 171, 158, 18, 75, 5, 178, 193, 135, 76, 148, 154, 161, 162, 70, 157,
             94, 27, 69, 38, 120, 29, 116, 22, 17, 104, 119]
    values = {48: [5, 0x1000C002, 0x60, 7], 53: [10, 1, 100, 2, 0x020003, 40, 1, 3, -1, 0x010004, 64, 2, 5, 6, 50],
              109: [0x40000000, 3, 0, 8, 10, 0], 35: [1, 10, 11, -1, 13, 3], 171: [1, 21, -1], 158: [50, 1, 41],
              18: [1, 2, 0, 100, 0], 75: [2, 0, 5, 50, 300], 5: [3, 1, 0, 80], 178: [10, 0, 3, 255, 256, 7],
              193: [7], 135: [7], 148: [77], 154: [78], 161: [20, 0, 0x8000], 162: [20, 0xFFFF], 70: [5, 200],
              94: [-1, 30, 10, 2, 255], 27: [12, 200], 69: [1], 29: [100, 2048], 116: [0, 1, 2, 0, 10],
              22: [0, 10, 1, 0, 0], 104: [3, 4, 0x0102, 1, 5], 119: [-1]}
    for index, op in enumerate(order):
        if op in worldpackets.TABLES:
            payload = worldpackets.encode(op, values.get(op, []))
            put("world_packet", f"p{op}", bytes([index]) + payload)
    put("world_packet", "p34_path", bytes([5]) + h("01 80000005 42 0064 00C8 01FF 0203"))
    put("world_packet", "p34_remove", bytes([5]) + h("02 7FFF"))
    put("world_packet", "p156", bytes([6]) + h("0000000000030001 00FF8000 1234 1111111111111111 ABCD 01020304 0BB8"))
    put("world_packet", "p120", bytes([26]) + h("00 0102"))
    put("world_packet", "p123", bytes([33]) + h("8A FF 01 010005 0007 02 03 0001 0002 40 0003 AABBCC"))
    put("world_packet", "p163", bytes([34]) + h("F0 02 FE 03 020001 010002 0005 0A 01 0003 0004 FF 0002"))
    put("world_packet", "p121", bytes([35]) + h("12 0007 0010 0005 02 000000"))
    put("world_packet", "p7", bytes([36]) + h("11 00000001 53 03 80 0100"))
    put("world_packet", "p194", bytes([37]) + h("00 23 04D2 09 123456 80 81 E9 41 00"))
    put("world_packet", "p168", bytes([38]) + h("80 11223344 FFFE 0005"))
    put("world_packet", "override", bytes([255]) + h("0000080000000010 80000000 80000001 7FFFFFFF AA336699 0000"))


def region_packet_seeds():
    # The selector byte (0: 64, 1: 84, 2: 141; +4 with the first-region flag), then the payload
    # from the game server's own encoders.
    import sys
    sys.path.insert(0, os.path.join(ROOT, "tools", "gameserver"))
    from gamesrv import region
    # The fixture's local index is 3: the world-entry block skips it.
    start = (1, 3200, 3264, 3, None)
    put("region_packet", "region", bytes([0]) + region.encode_region(16, 16, 5, 1, -1, -1))
    put("region_packet", "region_first", bytes([4]) + region.encode_region(
        50, 50, 7, 3, region.packed_tile(2, 3200, 3264), region.packed_tile(0, 64, 128), start=start))
    put("region_packet", "region_bad_check", bytes([0]) + region.encode_region(16, 16, 5, 1, -1, -1)[:7] + b"|"
        + bytes(10))
    put("region_packet", "dynamic_empty", bytes([1]) + region.encode_dynamic_region(16, 16, 5, 255, 1, 2, 0, 0, []))
    put("region_packet", "dynamic_grid", bytes([5]) + region.encode_dynamic_region(
        16, 16, 5, 254, 1, 2, 2, 3, [0x2ABCDEF, -1, 5, -1, -1, 1 << 25, 7], start=start))
    put("region_packet", "dynamic_update", bytes([1]) + region.encode_dynamic_region(
        16, 16, 5, 252, 1, 2, 1, 1, [-1, 1, -1, 2]))
    put("region_packet", "dynamic_cut", bytes([1]) + region.encode_dynamic_region(
        16, 16, 5, 253, 1, 2, 4, 4, [1] * 64)[:-3])
    put("region_packet", "switch_empty_host", bytes([2]) + region.encode_world_switch(0x102, "", 40001, 50001, 1))
    put("region_packet", "switch_host", bytes([2]) + region.encode_world_switch(7, "w7.test", 40007, 50007, 0))
    put("region_packet", "switch_no_terminator", bytes([2, 0, 7]) + b"abc")


def entity_update_seeds():
    # Packets 31 and 36 and the world-entry block from the game server's own encoders.
    h = bytes.fromhex
    import sys
    sys.path.insert(0, os.path.join(ROOT, "tools", "gameserver"))
    from gamesrv import entities
    enc = entities.encode_npc_update
    # npc_update: the delta width byte (bit 7: region rebuild), then the payload.
    put("npc_update", "new", bytes([5]) + h("00 0005 08064F90 FFFF"))
    put("npc_update", "new_many", bytes([5]) + enc({"deltaBits": 5, "new": [
        {"index": i, "dx": i % 32, "type": i, "dz": -i % 32, "facing": i % 8, "level": i % 4, "update": i % 2}
        for i in range(1, 40)], "blocks": "0000 01" * 20}))
    put("npc_update", "kept", bytes([5]) + enc({"deltaBits": 5, "count": 3, "kept": [
        {"changed": 0}, {"move": 1, "dir": 3, "update": 1}, {"move": 2, "run": 1, "dir": 6, "dir2": 5}],
        "new": [{"index": 2, "dx": 1, "type": 3}], "blocks": "0000"}))
    put("npc_update", "leave_rebuild", bytes([0x85]) + enc({"deltaBits": 5, "count": 2, "kept": [
        {"move": 3}, {"changed": 0}], "new": [{"index": 1, "type": 9, "force": 1}]}))
    put("npc_update", "empty", bytes([5]) + b"\x00")
    put("npc_update", "wide", bytes([32]) + enc({"deltaBits": 32, "new": [{"index": 7, "dx": -1, "type": 1, "dz": 1}]}))
    # player_update: bit 0 spreads the others over passes 3 and 4, bit 1 keeps the last state.
    idle = {"passes": [[{"skip": 0}], [], [{"skip": 2045}], []]}
    put("player_update", "idle", bytes([0]) + entities.encode_player_update(idle))
    put("player_update", "idle_again", bytes([2]) + entities.encode_player_update(
        {"passes": [[], [{"skip": 0}], [{"skip": 2045}], []]}))
    put("player_update", "moves", bytes([0]) + entities.encode_player_update({"passes": [
        [{"view": {"blocks": 1, "move": 1, "dir": 7, "first": 1, "firstCode": 2}}], [], [{"skip": 2045}], []],
        "blocks": "00"}))
    put("player_update", "teleports", bytes([0]) + entities.encode_player_update({"passes": [
        [{"view": {"move": 3, "far": 1, "speed": 4, "dl": 1, "dx": 2, "dz": 3}}], [], [{"skip": 2045}], []]}))
    spread_pass3 = [{"skip": 1533}]
    spread_pass4 = [{"outside": {"kind": 0, "nested": {"kind": 3, "speed": 2, "dl": 1, "dx": 4, "dz": 255},
                                 "x": 5, "z": 6, "blocks": 1}},
                    {"outside": {"kind": 2, "dl": 1, "dir": 3}}, {"outside": {"kind": 1, "dl": 3}},
                    {"skip": 508}]
    put("player_update", "outside", bytes([1]) + entities.encode_player_update(
        {"passes": [[{"skip": 0}], [], spread_pass3, spread_pass4], "blocks": "00"}))
    put("player_update", "leave", bytes([1]) + entities.encode_player_update({"passes": [
        [{"view": {"move": 0, "blocks": 1}}], [], spread_pass3, spread_pass4]}))
    put("player_update", "open_skip", bytes([0]) + entities.encode_player_update({"passes": [[{"skip": 3}]]}))
    # world_entry: the local index (16 bits), then the block.
    put("world_entry", "local1", h("0001") + entities.world_entry_block(1, 3200, 3264, local=1,
                                                                        others={2: (3, 2, 0xAB, 0xCD), 9: (1, 1, 1, 1)}))
    put("world_entry", "local2047", h("07FF") + entities.world_entry_block(3, 16383, 0, local=2047))
    put("world_entry", "no_local", h("FFFF") + entities.world_entry_block(0, 1, 2))
    put("world_entry", "cut", h("0005") + entities.world_entry_block(2, 5, 5, local=5)[:-1])


def server_packets_seeds():
    # A flag byte (bit 0 cipher, 1 odd opcodes without handler, 2 over-read, 3 retry), then
    # server packets framed by the game server's own framing and ISAAC.
    import sys
    sys.path.insert(0, os.path.join(ROOT, "tools", "gameserver"))
    from gamesrv.framing import frame_server_packet
    from gamesrv.isaac import Isaac
    packets = [(5, bytes(range(8))), (17, b""), (1, b"\x5a" * 300), (152, b"\x0a\x0b\x0c\x0d"), (58, b"\x01\x02"),
               (0, b"abc"), (194, b"\x01")]
    def stream(cipher):
        return b"".join(frame_server_packet(op, payload, cipher) for op, payload in packets)
    put("server_packets", "plain", bytes([0]) + stream(None))
    put("server_packets", "ciphered", bytes([1]) + stream(Isaac([51, 52, 53, 54])))
    put("server_packets", "ciphered_retry_overread", bytes([13]) + stream(Isaac([51, 52, 53, 54])))
    put("server_packets", "no_handlers_cut", bytes([2]) + stream(None)[:-5])
    put("server_packets", "bad_opcode", bytes([0, 0x80, 0xC8, 0x11]))
def definition_job_seeds():
    put("defaults_group", "group1", b"\x00" + bytes.fromhex("0100050a000900"))
    put("defaults_group", "group1_cut", b"\x00" + bytes.fromhex("010005"))
    put("defaults_group", "group4", b"\x01" + bytes.fromhex("02010000010000"))
    put("defaults_group", "group4_cut", b"\x01" + bytes.fromhex("01000001"))

    def table(parent, entries):
        body = struct.pack(">hH", parent, len(entries))
        for kind, key, value in entries:
            body += struct.pack(">BIi", kind, key, value)
        return bytes([len(body)]) + body
    put("property_table", "parent_and_order",
        table(1, [(0, 0x80000000, 1), (0, 1, 2), (0, 1, 3)]) + table(-1, [(0, 10, 11)]))
    put("property_table", "cycle", table(1, []) + table(2, []) + table(0, [(0, 5, 5)]))
    put("property_table", "kind_one", table(-1, [(0, 1, 1), (1, 2, 2), (0, 3, 3)]))
    put("font_header", "kind2", bytes.fromhex("020000000010"))
    put("font_header", "kind2_cut", bytes.fromhex("020000"))
    put("font_header", "bitmap", bytes.fromhex("0001020304"))
    put("font_header", "other_kind", bytes.fromhex("09"))

    def bitmap_font(kind, profiles, divisor):
        widths = bytes((i * 7) % 12 for i in range(256))
        heights = bytes((i * 5) % 9 for i in range(256))
        tops = bytes(((i * 3) % 11 - 5) & 0xFF for i in range(256))
        body = bytes([kind, 1 if profiles else 0]) + (struct.pack(">I", 8) if kind == 1 else b"")
        body += widths + heights + tops + struct.pack(">HH", 128, 64)
        body += b"".join(struct.pack(">H", (i * 9) % 128) for i in range(256))
        body += b"".join(struct.pack(">H", (i // 14) * 10) for i in range(256))
        if profiles:
            body += b"".join(bytes([1] * h) for h in heights) * 2
        else:
            body += bytes([11])
        return body + bytes([0, 0, 9, 3, divisor])
    put("font_header", "bitmap_full", bitmap_font(0, False, 1))
    put("font_header", "bitmap_profiles", bitmap_font(1, True, 2))
    put("font_header", "bitmap_divisor_zero", bitmap_font(0, True, 0))


def requirement_evaluation_seeds():
    # The quest-check table's requirement lists, list i at id i behind its u16 length (0 for an
    # id without a list): progress, prerequisites, sub-lists, cycles and the malformed ones.
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["python3", os.path.join(ROOT, "tools", "recordpack", "recordpack.py"),
                        os.path.join(ROOT, "tools", "recordpack", "tables", "questcheck.table"), out], check=True)
        lists = {}
        for name in os.listdir(out):
            if name.startswith("qc_req"):
                with open(os.path.join(out, name), "rb") as f:
                    lists[int(name[len("qc_req"):-len(".dat")])] = f.read()

    def seed(ids):
        data = b""
        for i in range(max(ids) + 1):
            body = lists.get(i, b"") if i in ids else b""
            data += struct.pack(">H", len(body)) + body
        return data
    put("requirement_evaluation", "all", seed(sorted(lists)))
    put("requirement_evaluation", "progress", seed([0, 1, 2, 3, 4, 5, 6, 7]))
    put("requirement_evaluation", "sub_lists", seed([1, 4, 6, 8, 9, 10, 11]))
    put("requirement_evaluation", "malformed", seed([20, 21, 22, 23, 24, 25, 26]))


def record_type_seeds():
    # The record packer's fixtures of each record type, one seed per record.
    import subprocess
    import tempfile
    tables = {"loc": "loc_type", "param": "param_type", "inventory": "inventory_type",
              "lightanim": "light_anim_type", "quest": "quest_type", "labelmask": "label_mask_type",
              "sequence": "anim_sequence_type", "requirement": "requirement_list_type", "npc": "npc_type",
              "obj": "obj_type", "mapelement": "map_element_type", "mapsprite": "map_sprite_type"}
    for table, target in tables.items():
        with tempfile.TemporaryDirectory() as out:
            subprocess.run(["python3", os.path.join(ROOT, "tools", "recordpack", "recordpack.py"),
                            os.path.join(ROOT, "tools", "recordpack", "tables", table + ".table"), out], check=True)
            for name in sorted(os.listdir(out)):
                with open(os.path.join(out, name), "rb") as f:
                    data = f.read()
                # The longest-record cases would only slow every run down.
                if len(data) <= 4096:
                    put(target, name[:-len(".dat")], data)


def phrase_seeds():
    # The record packer's phrase table: menu files to the menu decoder, phrase files to the
    # phrase decoder; message values for the text target.
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["python3", os.path.join(ROOT, "tools", "recordpack", "recordpack.py"),
                        os.path.join(ROOT, "tools", "recordpack", "tables", "phrase.table"), out], check=True)
        for name in sorted(os.listdir(out)):
            target = "phrase_menu_type" if name.startswith("menu_") else "phrase_type"
            with open(os.path.join(out, name), "rb") as f:
                put(target, name[:-len(".dat")], f.read())
    # Kinds 0..18 read 2, 2, 4, 0, 1, 0, 4, 1, 4, 4, 2, 1, 1, 1, 4, 1, 4 bytes, then nothing.
    put("phrase_text", "every_value", bytes(range(37)))
    put("phrase_text", "cut", bytes([0xFF] * 9))


def seeds_by_prefix(tables, targets):
    # Every file the record packer writes from the tables, to the target its name's prefix picks.
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory() as out:
        for table in tables:
            subprocess.run(["python3", os.path.join(ROOT, "tools", "recordpack", "recordpack.py"),
                            os.path.join(ROOT, "tools", "recordpack", "tables", table + ".table"), out], check=True)
        for name in sorted(os.listdir(out)):
            for prefix, target in targets.items():
                if name.startswith(prefix):
                    with open(os.path.join(out, name), "rb") as f:
                        put(target, name[:-len(".dat")], f.read())


def plain_record_seeds():
    # The record packer's table, row, index, enumeration, movement set and ground fixtures,
    # each to the target of its record type by its name.
    seeds_by_prefix(("db", "enum", "moveanim", "ground"),
                    {"dbtable_": "db_table_type", "dbrow_": "db_row_type", "dbindex_": "db_column_index",
                     "enum_": "enum_type", "moveanim_": "move_anim_set_type", "groundcolour_": "ground_colour_type",
                     "groundtexture_": "ground_texture_type"})


def model_sprite_record_seeds():
    # The record packer's overhead, cursor and effect tables, each file to its type's target.
    seeds_by_prefix(("overhead", "cursor", "effect"),
                    {"bar_": "overhead_bar_type", "marker_": "overhead_marker_type", "cursor_": "cursor_type",
                     "effect_": "effect_anim_type", "kit_": "body_kit_type"})


def animation_seeds():
    # The record packer's animation tables: skeleton files alone, and frame and keyframe files
    # each behind the skeleton they name (a 16-bit length, then the skeleton file).
    import subprocess
    import tempfile
    tables = os.path.join(ROOT, "tools", "recordpack", "tables", "animation")
    with tempfile.TemporaryDirectory() as out:
        for table in ("skeletons", "frames", "keyframes"):
            subprocess.run(["python3", os.path.join(ROOT, "tools", "recordpack", "recordpack.py"),
                            os.path.join(tables, table + ".table"), out], check=True)
        files = {}
        for name in sorted(os.listdir(out)):
            with open(os.path.join(out, name), "rb") as f:
                files[name[:-len(".dat")]] = f.read()
    groups = {10: "skeleton_main", 11: "skeleton_seven", 12: "skeleton_two_poses", 16: "skeleton_root_child",
              20: "skeleton_cycle", 21: "skeleton_cut"}
    for name, data in files.items():
        if name.startswith("skeleton_"):
            put("animation_skeleton", name, data)
            continue
        skeleton = files[groups.get(struct.unpack(">H", data[1:3])[0] if len(data) >= 3 else 10, "skeleton_main")]
        target = "animation_frame" if name.startswith("frame_") else "animation_keyframe_set"
        put(target, name, be16(len(skeleton)) + skeleton + data)


def server_slot_table_seeds():
    def update(group, slot, code, ident=0, values=(0, 0, 0, 0)):
        if code == 0:
            return bytes([group, slot, 0])
        return bytes([group, slot, code]) + struct.pack(">H4I", ident, *values)
    put("server_slot_table", "one_update", update(0, 0, 0x0A, 7, (1, 2, 3, 4)))
    put("server_slot_table", "high_code", update(2, 7, 0x89, 0xFFFF, (0xFFFFFFFF, 0, 1, 0x80000000)))
    put("server_slot_table", "empty_then_fill", update(1, 3, 0) + update(1, 3, 0x05, 9) + update(1, 3, 0))
    put("server_slot_table", "group_three", update(3, 0, 0x0A, 1))
    put("server_slot_table", "slot_eight", update(0, 8, 0))
    put("server_slot_table", "cut", update(0, 1, 0x0A, 1)[:12])


def camera_payload_seeds():
    # The selector byte (0 point look-at, 1 point position, 2 anchored look-at, 3 free look,
    # 4 anchored position, 5 oscillation, 6 roll, 7 camera path), then the game server's bytes.
    import sys
    sys.path.insert(0, os.path.join(ROOT, "tools", "gameserver"))
    from gamesrv import camera
    put("camera_payload", "point_look_at", bytes([0]) + camera.encode_point(1.5, -2.0, 300.0))
    put("camera_payload", "point_position", bytes([1]) + camera.encode_point(0.0, 512.0, -64.0))
    put("camera_payload", "anchored_look_at", bytes([2]) + camera.encode_anchored_look_at(2, 7, (0, 1, 2), True))
    put("camera_payload", "free_look", bytes([3]) + camera.encode_free_look((0.0, 0.70710677, 0.0, 0.70710677)))
    put("camera_payload", "anchored_position", bytes([4]) + camera.encode_anchored_position(
        2, 7, (0, 300, -600), (0, 0, 0, 1), True, 200, 150))
    put("camera_payload", "anchored_position_cut", bytes([4]) + camera.encode_anchored_position(
        1, 3, (0, 0, 1), (0, 0, 0, 1), False, 0, 0)[:30])
    put("camera_payload", "oscillation", bytes([5]) + camera.encode_oscillation(3, 0.1, 6.28))
    put("camera_payload", "roll", bytes([6]) + camera.encode_roll(0.25))
    key = lambda k: ((k * 100.0, 20.0, -k * 50.0), (k * 100.0 + 30.0, 40.0, -k * 50.0), k * 0.1)
    put("camera_payload", "path_two", bytes([7]) + camera.encode_camera_path([key(0), key(1)]))
    put("camera_payload", "path_five", bytes([7]) + camera.encode_camera_path([key(k) for k in range(5)]))
    put("camera_payload", "path_long_count", bytes([7]) + camera.encode_camera_path([key(k) for k in range(130)]))
    put("camera_payload", "path_count_one", bytes([7]) + camera.encode_camera_path([key(0)]))
    put("camera_payload", "path_short", bytes([7]) + camera.encode_camera_path([key(0), key(1)], count=3))


def model_file_seeds():
    # The standard set's model files (archive 47, groups 100 on), as the packer wrote them.
    folder = os.environ.get("MRV_CONTENT_STANDARD_DIR", os.path.join(ROOT, "build", "testdata", "standard"))
    models = os.path.join(folder, "files", "47")
    if not os.path.isdir(models):
        return
    for group in sorted(os.listdir(models), key=int):
        path = os.path.join(models, group, "0")
        if int(group) >= 100 and os.path.isfile(path):
            with open(path, "rb") as f:
                put("model_file", "standard_%s" % group, f.read())


def renderer_definition_seeds():
    # The record packer's renderer table, one seed a record.
    import subprocess, tempfile
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "recordpack", "recordpack.py"),
                        os.path.join(ROOT, "tools", "recordpack", "tables", "renderer.table"), out], check=True)
        for name in sorted(os.listdir(out)):
            with open(os.path.join(out, name), "rb") as f:
                put("renderer_definition", name[:-len(".dat")], f.read())


def particle_record_seeds():
    # The record packer's particle table, one seed a record.
    import subprocess, tempfile
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "recordpack", "recordpack.py"),
                        os.path.join(ROOT, "tools", "recordpack", "tables", "particle.table"), out], check=True)
        for name in sorted(os.listdir(out)):
            with open(os.path.join(out, name), "rb") as f:
                put("particle_records", name[:-len(".dat")], f.read())


def component_seeds():
    # The record packer's component-block and component-record tables, one seed a record.
    import subprocess, tempfile
    for target, table in (("component_type_block", "component_blocks"), ("interface_record", "component_records")):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, os.path.join(ROOT, "tools", "recordpack", "recordpack.py"),
                            os.path.join(ROOT, "tools", "recordpack", "tables", table + ".table"), out],
                           check=True)
            for name in sorted(os.listdir(out)):
                with open(os.path.join(out, name), "rb") as f:
                    put(target, name[:-len(".dat")], f.read())
            if table == "component_records":
                interface_group_seeds(out)


def input_field_keys_seeds():
    # Key and character records of three bytes: a typed "12k5", a select-all and delete, and
    # Return, Tab and Backspace between characters.
    def char(c):
        return bytes([0x80, c & 0xFF, (c >> 8) & 0x7F])
    put("input_field_keys", "typed_amount", b"".join(char(c) for c in b"12k5m"))
    put("input_field_keys", "select_delete", char(ord("7")) + bytes([1, 4, 0, 7, 0, 0]) + char(ord("x")))
    put("input_field_keys", "enter_tab_back", bytes([6, 0, 0]) + char(ord("a")) + bytes([5, 0, 0, 7, 0, 0, 0x41, 0, 0x81]))


def interface_group_seeds(records):
    # The interface groups of the component-record table (records igroupG_F), each file a 2-byte
    # length and its bytes; an absent file is empty. Group 1 also cut inside its last file.
    groups = {}
    for name in os.listdir(records):
        if name.startswith("igroup"):
            group, index = name[len("igroup"):-len(".dat")].split("_")
            with open(os.path.join(records, name), "rb") as f:
                groups.setdefault(int(group), {})[int(index)] = f.read()
    for group, files in sorted(groups.items()):
        data = b"".join(struct.pack(">H", len(files.get(i, b""))) + files.get(i, b"")
                        for i in range(max(files) + 1))
        put("interface_group", "group%d" % group, data)
        if group == 1:
            put("interface_group", "group1_cut", data[:-7])


def player_blocks_seeds():
    # The listed-player count byte, then the groups from the game server's own block writers
    # (the fixtures of the block tests).
    import sys
    sys.path.insert(0, os.path.join(ROOT, "tools", "gameserver"))
    sys.path.insert(0, os.path.join(ROOT, "client", "scene", "entities", "tests"))
    from gamesrv import blocks
    import player_blocks_fixtures as fixtures
    groups = fixtures.GROUPS
    for name in ("facing", "effects", "timed", "variablesMerge", "chat", "headIcons", "tint", "all",
                 "variablesType4", "headIconsShort"):
        put("player_blocks", name, bytes([1]) + blocks.encode_group(groups[name]))
    every = [groups[name] for name in groups if name not in ("variablesType4", "headIconsShort")]
    put("player_blocks", "many", bytes([len(every)]) + blocks.encode_groups(every))
    put("player_blocks", "cut", bytes([2]) + blocks.encode_groups([groups["all"], groups["all"]])[:-3])


def appearance_string_seeds():
    # Strings from the game server's appearance encoder over the standard set's slot kinds
    # (the defaults record the target reads) and the target's objects, and two cut ones.
    import sys
    sys.path.insert(0, os.path.join(ROOT, "tools", "gameserver"))
    sys.path.insert(0, os.path.join(ROOT, "tools", "contentpack", "standard"))
    from gamesrv import appearance
    import content
    kinds = list(content.BODY_SLOT_KINDS)
    objects = {}
    for obj in (0, 1, 5, 60000):
        worn = [[-1] * 5, [-1] * 5]
        worn[0][0] = -1 if obj == 1 else 10
        worn[1][2] = 12 if obj == 5 else -1
        objects[obj] = worn
    strings = appearance.random_strings(91, 24, kinds, objects)
    for i, s in enumerate(strings):
        put("appearance_string", f"random{i:02}", s)
    put("appearance_string", "cut", strings[0][:len(strings[0]) // 2])
    put("appearance_string", "empty", b"")


def script_decode_seeds():
    # Script groups written by the script assembler.
    sys.path.insert(0, os.path.join(ROOT, "tools", "scriptasm"))
    import scriptasm
    texts = {
        "smallest": 'script "t"\npush_int 7\nreturn\n',
        "constants": 'script "c"\npush_long -2\npush_string "abc"\npush_typed 9\ncall 12\nop 590 200\nreturn\n',
        "variables": 'script ""\nlocals int 2 string 1 long 1\nargs int 1\nvar get 0 5 1\nvar set 2 3 0\n'
                     'varbit get 7 0\nvarbit set 8 1\nreturn\n',
        "switches": 'script "s"\nswitch 1=a 2=b 1=b\nswitch -4=a\na:\nbranch_if_true b\nb:\nreturn\n',
        "no_switch_block": 'script "z"\nswitch_block none\nreturn\n',
        "counted": 'script ""\ncount 3\n',
        "past_the_table": 'script ""\npush_int 1\nop 1798\n',
    }
    for name, text in texts.items():
        put("script_decode", name, scriptasm.assemble(text))


def script_instructions_seeds():
    # Seven bytes an instruction: the index among the built rows of the instruction list (in
    # opcode order), the operand (4 bytes, as the target reads them), the form byte (bit 7 clear:
    # the operand is cut to -7..7; the constant push's type is the form modulo 3).
    rows = []
    with open(os.path.join(ROOT, "client", "script", "ScriptOpList.inc"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"MRV_SCRIPT_OP(?:_FIXED)?\((\d+),", line)
            if m:
                rows.append(int(m.group(1)))
    index = {op: i for i, op in enumerate(rows)}

    def ins(op, operand=0, form=0):
        return struct.pack(">H", index[op]) + struct.pack("<i", operand) + bytes([form])

    push_int, push_long, push_text = (lambda v: ins(1716, v, 0x81)), (lambda v: ins(1716, v, 0x82)), ins(1716, 0, 5)
    seeds = {
        "arithmetic": push_int(7) + push_int(-2) + ins(1402) + push_int(-7) + push_int(2) + ins(516) + ins(1484)
        + push_int(4096) + ins(784) + push_int(0) + push_int(-1) + ins(1212) + push_int(1) + push_int(2)
        + push_int(3) + push_int(4) + ins(1780),
        "jumps": push_int(1) + push_int(2) + ins(1385, 1) + push_int(5) + ins(1211, 0) + push_int(3) + ins(1052, 0)
        + push_long(1) + push_long(1) + ins(563, -1) + ins(918, 0),
        "calls": push_int(4) + push_text + push_long(9) + ins(215, 2) + ins(215, 1) + ins(215, 4) + ins(215, 3),
        "locals": push_int(11) + ins(1370, 2) + ins(397, 2) + push_text + ins(1755, 1) + ins(4, 1) + ins(7, 2)
        + ins(1063, 0) + ins(1778, 0) + ins(397, 5),
        "variables": push_int(5) + ins(255, 0, 0) + ins(1199, 0, 0) + push_int(6) + ins(255, 0, 2) + push_text
        + ins(255, 2, 2) + ins(709, 2) + push_int(8) + ins(1282, 0, 0) + push_int(8) + ins(1282, 2, 0)
        + ins(1199, 0, 4),
        "arrays": push_int(4) + ins(265, 1, 0) + push_int(2) + push_int(9) + ins(1451, 1) + push_int(2)
        + ins(182, 1) + ins(1715, 1) + ins(888, 1) + push_int(5001) + ins(265, 0, 1),
        "fixed": ins(343) + ins(489) + ins(969) + ins(122) + ins(1062) + ins(25) + ins(68),
        "text": push_text + push_int(-1) + ins(977) + ins(600) + push_text + push_int(1) + push_int(3) + ins(1444)
        + push_int(-2147483648) + push_int(1) + ins(861) + push_text + push_text + ins(116) + push_text + ins(1151)
        + push_text + push_int(5) + push_int(0) + ins(1114) + push_text + ins(1248) + push_long(-71) + ins(1125)
        + push_int(27) + push_int(1) + push_int(2002) + ins(435) + ins(827) + ins(437) + push_int(100) + push_int(600)
        + ins(376),
        # A fuzzer's find: the error-report instruction reports and the run goes on to fail, a second
        # report of the same run.
        "report-then-fail": base64.b64decode("AVoHAAAAgQFa/v///4EBIwAAAAAAAVr5////gQEnWgIAAACBAGMAAAFaCwAAAIEBGgIAAAAAAE4CAAAAAAFaAIDT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PTAQAAAAAAAQEAAAAAAAICAAAAAADQIAB6AAABZgAAAAAAAE4FAAAAAAEyAAAAAAD1WgAQAACBAJUAAAAAAAFaAAAAAIEBWv//8wD//4EAAAAAAAAAAAFaAQAAAIEBWgIAAACBAVoDAAAA"),
        "empty": b"",
    }
    for name, data in seeds.items():
        put("script_instructions", name, data)


def component_ops_seeds():
    # Six bytes an instruction: kind (below 0x60 an int push: odd the value itself, even an id
    # of the target's list picked by the value; 0x60-0x67 a text push; above an instruction,
    # the value picking the row of the target's list), the value (4 bytes, little-endian) and
    # the operand byte (taken modulo 3).
    def push(value, raw=False):
        return bytes([1 if raw else 0]) + struct.pack("<i", value) + b"\0"

    def ins(row, operand=0):
        return b"\x80" + struct.pack("<i", row) + bytes([operand])

    text = b"\x60" + bytes(5)
    seeds = {
        # Position, size and read back the rectangle (id 1 of the list).
        "geometry": push(5, True) + push(6, True) + push(1, True) + push(0, True) + push(1) + ins(0)
        + push(1) + ins(2),
        # Select the container (id 0) and create a child, then colour it through the active form.
        "children": push(0) + ins(102) + push(3, True) + push(0, True) + push(4, True) + ins(83)
        + push(7, True) + ins(23),
        "texts": text + push(3, True) + push(2) + ins(34) + push(3, True) + push(2) + ins(36),
        "empty": b"",
    }
    for name, data in seeds.items():
        put("component_ops", name, data)


def social_chat_seeds():
    # Steps of selector (index into the fuzzer's opcode list), length and payload; payloads from
    # the game server's encoders, typed texts under the fuzzer's table of eight bits a symbol.
    sys.path.insert(0, os.path.join(ROOT, "tools", "gameserver"))
    from gamesrv import chat
    ops = [13, 77, 85, 24, 95, 32, 14, 21, 86, 72, 51, 46, 92, 186, 134, 113, 61, 2, 73, 74]
    codes = chat.assign_codes([8] * 256)
    plain = chat.huffman

    def step(op, payload):
        return bytes([ops.index(op), len(payload)]) + payload

    def typed(text):
        return plain(text, codes)

    seeds = {
        "friends": step(13, chat.friend("0 Al - 0 0 0 a".split()) + chat.friend("0 Al - 5 1 3 W 7 9 a".split())),
        "rename": step(13, chat.friend("0 Al - 0 0 0 a".split())) + step(13, chat.friend("0 Bo al 0 0 0 b".split())),
        "ignores": step(77, chat.ignore("2 Big_Al - n".split()) + chat.ignore("3 Other big%20al n".split())),
        "channel": step(85, chat.channel("O 0 C -1 2 Me 0 3 1 - Zed 1 Z 4 2 W".split())) +
                   step(24, chat.member("Zed 0 4 -128".split(), True)) + step(85, b""),
        "state": step(95, b"") + step(32, b"\xc8") + step(73, b"\x00\x80"),
        "private": step(21, bytes.fromhex("01 416E6E00 4100 0000000001 05") + typed(b"a<b>")),
        "repeat": step(14, bytes.fromhex("00 416E6E00 4700 0000000002 00") + typed(b"x")) +
                  step(86, bytes.fromhex("00 416E6E00 0000000002 00 0000 0005")),
        "roster": step(51, bytes.fromhex("01 4100 0000000003 00") + typed(b"r")) +
                  step(92, bytes.fromhex("01 0000000004") + typed(b"n")),
        "channel_chat": step(186, bytes.fromhex("4100 0000000005 03 01") + typed(b"c")) +
                        step(134, bytes.fromhex("4100 0000000006 00 02 0000 0001")),
        "named": step(113, bytes.fromhex("4100") + typed(b"t")) + step(61, bytes.fromhex("4100 0000 0002")),
        "game": step(2, chat.chat(2, "98 0 2 line".split())) + step(2, chat.chat(2, "5 7 3 a b text".split())),
        "overhead": step(74, bytes.fromhex("0003 0203 01") + typed(b"  hi\t")) +
                    step(74, bytes.fromhex("0003 8123 00 0000 0009")),
    }
    for name, data in seeds.items():
        put("social_chat", name, data)


def group_records_seeds():
    # The first byte picks the decoder (0 settings, 1 settings update, 2 roster, 3 roster
    # update, 4 snapshot, 5 channel update); the payloads come from the game server's encoders,
    # the selector byte left out of the four record packets.
    sys.path.insert(0, os.path.join(ROOT, "tools", "gameserver"))
    from gamesrv import groups
    settings_ops = [groups._op(groups.SETTINGS_OPS, t) for t in
                    ["raw:0100", "add:Bo", "rank:1,127", "name:n", "options:1,2,3,4,0", "remove:0", "unname:0",
                     "bits:1,5,4,7", "int:1,-1", "long:2,3", "text:3,t", "varbits:9,1,0,31", "rename:N,5",
                     "addv:C,300", "flag:1,1"]]
    roster_ops = [groups._op(groups.ROSTER_OPS, t) for t in
                  ["add:A,300,-1,5", "remove:1", "details:R,1,5,9", "update:0,2,7,9,C,1"]]
    member = "Al,3,20000/2000000001,1=i5,-2,7,1,9".split(",")
    channel_ops = [groups._channel_op(t) for t in
                   ["add0", "name:z", "name0", "rank:1,200", "presence:1,5", "absent:1", "state:0,1", "all2",
                    "all3", "var:65535", "bits:65535", "bits:4,9", "extra:1,8", "remove:0", "unname:0"]]
    seeds = {
        "settings_v6": b"\x00" + groups.encode_settings(1, 6, 2, 4, 5, "G", 9, (1, 2, 3, 4, 1),
                                                        [("a", 125, 1, 2, 1), ("b", 125, 0, 0, 0)], ["x"],
                                                        [(0, 1, 5), (1, 2, 7), (2, 3, "s"), (3, 4, None)])[1:],
        "settings_v1": b"\x00" + groups.encode_settings(1, 1, 2, 0, 5, "G", 0, (0, 0, 0, 0, 0), [("a", 1)], [])[1:],
        "settings_update": b"\x01" + groups.encode_update(1, 7, settings_ops, 4)[1:],
        "roster_v3": b"\x02" + groups.encode_roster(1, 6, 3, 3, "R", 1, 5, 9, [("A", -1, 300, 1)])[1:],
        "roster_v2": b"\x02" + groups.encode_roster(1, 2, 2, 3, "R", 1, 5, 9, [("A", -1, 300, 0)])[1:],
        "roster_update": b"\x03" + groups.encode_update(1, 3, roster_ops, 8)[1:],
        "snapshot": b"\x04" + groups.encode_snapshot(0, 5, 5, 6, "C", -2, 7, 9,
                                                     [groups.channel_member(member, True)], ["x"], []),
        "snapshot_v2": b"\x04" + groups.encode_snapshot(2),
        "channel_update": b"\x05" + groups.encode_update(None, 3, channel_ops, 4),
        "channel_update_member": b"\x05" + groups.encode_update(
            None, 3, [groups._channel_op("update:0," + ",".join(member[1:]))], 4),
    }
    for name, data in seeds.items():
        put("group_records", name, data)


def worldmap_seeds():
    """The standard set's world map (tools/contentpack/standard/worldmap.py)."""
    for folder in ("tools/contentpack/standard", "tools/contentpack/world"):
        path = os.path.join(ROOT, folder)
        if path not in sys.path:
            sys.path.insert(0, path)
    import worldmap
    for a in worldmap.PAIRED:
        detail = worldmap.detail_file(a)
        put("worldmap_area", "area_%d" % a["id"], struct.pack("<H", len(detail)) + detail + worldmap.composition_file(a))
    put("worldmap_element_group", "standard", worldmap.element_group_file(worldmap.ELEMENT_PLACEMENTS))
    put("worldmap_element_group", "cut", worldmap.element_group_file(worldmap.ELEMENT_PLACEMENTS)[:12])
    # Origin byte 0x66: squares 48 .. 49, the standard square (49, 49) record lands in the map.
    tiles = worldmap.tile_data_file()
    put("worldmap_tile_data", "standard", bytes([0x66]) + tiles[:20000])
    put("worldmap_tile_data", "cut", bytes([0x66]) + tiles[:300])
    image = worldmap.png(8, 8, lambda x, row: (x * 30, row * 30, 90, 255))
    records = b"".join(struct.pack(">IIIBB", *r) for r in [(130, 0x80112233, 0xFF445566, 0, 0x41),
                                                              (70, 0xFF000000, 0xFFFFFFFF, 1, 0x09)])
    put("worldmap_detail_file", "small", bytes([1]) + struct.pack(">I", len(image)) + image + records)
    put("worldmap_detail_file", "long_length", bytes([0]) + struct.pack(">I", 0xFFFFFF00) + image)


def main():
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)
    for target in ("png", "launch_config"):
        os.makedirs(os.path.join(CORPUS, target), exist_ok=True)
    packet_seeds()
    png_seeds()
    sprite_seeds()
    base64_seeds()
    text_seeds()
    launch_config_seeds()
    world_seeds()
    echo_seeds()
    preload_seeds()
    launcher_frame_seeds()
    host_port_seeds()
    ip_address_seeds()
    content_seeds()
    content_packer_seeds()
    content_cache_row_seeds()
    content_wire_seeds()
    zone_batch_seeds()
    outgoing_text_seeds()
    record_seeds()
    launch_parameters_seeds()
    launcher_message_seeds()
    definition_seeds()
    content_session_seeds()
    server_packets_seeds()
    entity_update_seeds()
    definition_job_seeds()
    record_type_seeds()
    requirement_evaluation_seeds()
    plain_record_seeds()
    phrase_seeds()
    server_slot_table_seeds()
    animation_seeds()
    server_packet_seeds()
    interface_packet_seeds()
    region_packet_seeds()
    world_packet_seeds()
    camera_payload_seeds()
    model_file_seeds()
    renderer_definition_seeds()
    particle_record_seeds()
    component_seeds()
    input_field_keys_seeds()
    model_sprite_record_seeds()
    player_blocks_seeds()
    appearance_string_seeds()
    script_decode_seeds()
    script_instructions_seeds()
    component_ops_seeds()
    group_records_seeds()
    social_chat_seeds()
    worldmap_seeds()


if __name__ == "__main__":
    main()
