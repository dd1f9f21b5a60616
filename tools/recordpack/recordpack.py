#!/usr/bin/env python3
"""Writes record files from record tables.

A table is plain text. "record NAME" starts a record, written to OUTDIR/NAME.dat; every other
line is an encoding followed by one or more values, each value encoded in turn:

    record client_marker_slots
    u8 3 6          # opcode 3, six slots
    u8 0            # end of record

Encodings (big-endian): u8 s8 u16 s16 u24 s32 u32 u16none (-1 gives FF FF), smart,
smartm1, ssmart, bigsmart (-1 gives 7F FF), ismart (one byte below 128, two bytes below 0x7FFF;
from 0x7FFF on each FF FF stands for 0x7FFF and the rest follows: 32772 gives FF FF 05), f32 (IEEE single, values as Python floats:
"1.5", "-2e-3", "3.4028235e38", "inf"), string (Windows-1252 text and a 0 byte; the
value runs to the end of the line, with \\xNN escapes), hex (raw bytes). "repeat N" repeats
the next line N times. "#" starts a comment except inside a string value.

Parameter lists (opcode 249): "params N" writes the opcode and the count; each of the N
entries follows as "pint KEY VALUE" (flag 0, 24-bit key, 32-bit value) or "pstring KEY TEXT"
(flag 1, 24-bit key, text as for string).

    params 2
    pint 0x10 -5
    pstring 7 caf\xe9

Value encodings of typed values: int (4 bytes signed), long (8 bytes signed), string (as
above), vector TAG X Y Z (the tag byte, then three 4-byte signed integers); leb128 is the
unsigned LEB128 of a 32-bit value (7 bits a byte, least significant first, bit 7 on every byte
but the last).

Column-index files: "index NAME" starts one, written to OUTDIR/NAME.dat; "sub KIND" starts a
sub-index of a key kind (int, long, string, vector, or a number 0-255 written as it is);
"key VALUE rows ROW..." adds a key and its row ids. The file is the LEB128 sub-index count,
then per sub-index the kind byte, the LEB128 key count and per key its value in the kind's
encoding, the LEB128 row count and the rows (LEB128 each). A string key runs to " rows".

    index column_index
    sub int
    key -5 rows 1 2
    sub string
    key ab rows 3

Ground files: "ground NAME" starts one, written like a record. "level N" writes a level byte
(0-255, so a bad level can be written); "tile F HEIGHT [KEY=VALUE...]" writes one tile by its
flags byte F: the height byte, the second-layer byte (key second, F bit 4), then for F other
than 0 the underlay (under, an id or -1 for none, as a smart of id + 1), its 16-bit colour
(colour, only with an underlay), the overlay (over), the second-layer overlay (over2, F bit 4),
and with an overlay its shape byte (shape, rotation in bits 0-1) and the second-layer underlay
(under2, F bit 4). "repeat 4356" fills a level block; hex lines write raw bytes.

    ground square_flat
    level 0
    repeat 4356
    tile 0 10
    tile 0x10 3 second=9 under=1 colour=0x1234 over=-1 over2=4

    recordpack.py TABLE OUTDIR     write every record of TABLE
    recordpack.py --self-test      check the encoders
"""
import os
import struct
import sys


def _range(name, value, low, high):
    if not low <= value <= high:
        raise ValueError(f"{name} value {value} outside {low}..{high}")
    return value


def smart(v):
    _range("smart", v, 0, 32767)
    return struct.pack(">B", v) if v < 128 else struct.pack(">H", v | 0x8000)


def signed_smart(v):
    _range("ssmart", v, -16384, 16383)
    return struct.pack(">B", v + 64) if -64 <= v < 64 else struct.pack(">H", (v + 16384) | 0x8000)


def incremental_smart(v):
    """One byte below 128, two bytes (v | 0x8000) below 0x7FFF; from 0x7FFF on, FF FF stands for
    0x7FFF and the rest follows in the same form."""
    _range("ismart", v, 0, 2147483647)
    out = b""
    while v >= 0x7FFF:
        out += b"\xff\xff"
        v -= 0x7FFF
    return out + (struct.pack(">B", v) if v < 128 else struct.pack(">H", v | 0x8000))


def big_smart(v):
    if v == -1:
        return b"\x7f\xff"
    _range("bigsmart", v, 0, 2147483647)
    return struct.pack(">H", v) if v < 32767 else struct.pack(">I", v | 0x80000000)


def leb128(v):
    _range("leb128", v, 0, 0xFFFFFFFF)
    out = bytearray()
    while True:
        byte = v & 0x7F
        v >>= 7
        if v:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def vector(values):
    if len(values) % 4:
        raise ValueError("vector takes TAG X Y Z")
    out = b""
    for i in range(0, len(values), 4):
        tag, x, y, z = values[i:i + 4]
        out += struct.pack(">B", _range("vector tag", tag, 0, 255)) + struct.pack(">iii", x, y, z)
    return out


def text(value):
    """Characters through code page 1252; \\xNN is the raw byte NN."""
    out, i = b"", 0
    while i < len(value):
        if value.startswith("\\x", i) and i + 4 <= len(value):
            out += bytes([int(value[i + 2:i + 4], 16)])
            i += 4
        else:
            out += value[i].encode("cp1252")
            i += 1
    return out + b"\x00"


ENCODERS = {
    "u8": lambda v: struct.pack(">B", _range("u8", v, 0, 255)),
    "s8": lambda v: struct.pack(">b", v),
    "u16": lambda v: struct.pack(">H", v),
    "s16": lambda v: struct.pack(">h", v),
    "u24": lambda v: struct.pack(">I", _range("u24", v, 0, 0xFFFFFF))[1:],
    "s32": lambda v: struct.pack(">i", v),
    "u32": lambda v: struct.pack(">I", v),
    "u16none": lambda v: struct.pack(">H", 0xFFFF if v == -1 else _range("u16none", v, 0, 65534)),
    "smart": smart,
    "smartm1": lambda v: smart(v + 1),
    "ssmart": signed_smart,
    "bigsmart": big_smart,
    "ismart": incremental_smart,
    "leb128": leb128,
    "int": lambda v: struct.pack(">i", v),
    "long": lambda v: struct.pack(">q", v),
}

KINDS = {"int": 0, "long": 1, "string": 2, "vector": 3}


def index_key(kind, value):
    """A key in its kind's encoding; kinds beyond 3 take hex bytes."""
    if kind == 2:
        return text(value.strip())
    if kind == 3:
        return vector([int(v, 0) for v in value.split()])
    if kind in (0, 1):
        return ENCODERS["int" if kind == 0 else "long"](int(value, 0))
    return bytes.fromhex(value)


def index_file(subs):
    """subs: [(kind, [(key bytes, [rows])])]"""
    out = leb128(len(subs))
    for kind, keys in subs:
        out += struct.pack(">B", kind) + leb128(len(keys))
        for key, rows in keys:
            out += key + leb128(len(rows)) + b"".join(leb128(r) for r in rows)
    return out


def f32(v):
    value = float(v)
    if value == value and abs(value) != float("inf") and abs(value) > 3.4028235677973366e38:
        raise ValueError(f"f32 value {v} outside the single range")
    return struct.pack(">f", value)


def param_key(v):
    return struct.pack(">I", _range("parameter key", v, 0, 0xFFFFFF))[1:]


TILE_KEYS = ("second", "under", "colour", "over", "over2", "shape", "under2")


def ground_tile(words):
    flags, height = int(words[0], 0), int(words[1], 0)
    fields = {"second": 0, "under": -1, "colour": 0, "over": -1, "over2": -1, "shape": 0, "under2": -1}
    for word in words[2:]:
        key, found, value = word.partition("=")
        if not found or key not in TILE_KEYS:
            raise ValueError(f"unknown tile field {word!r}")
        fields[key] = int(value, 0)
    out = struct.pack(">BB", _range("tile flags", flags, 0, 255), _range("height", height, 0, 255))
    if flags == 0:
        return out
    water = flags & 0x10
    if water:
        out += struct.pack(">B", _range("second", fields["second"], 0, 255))
    out += smart(fields["under"] + 1)
    if fields["under"] >= 0:
        out += struct.pack(">H", fields["colour"])
    out += smart(fields["over"] + 1)
    if water:
        out += smart(fields["over2"] + 1)
    if fields["over"] >= 0:
        out += struct.pack(">B", _range("shape", fields["shape"], 0, 255))
        if water:
            out += smart(fields["under2"] + 1)
    return out


def encode_line(line):
    encoding, _, rest = line.partition(" ")
    if encoding == "tile":
        return ground_tile(rest.split("#", 1)[0].split())
    if encoding == "level":
        return struct.pack(">B", _range("level", int(rest.split("#", 1)[0], 0), 0, 255))
    if encoding == "string":
        return text(rest.strip())
    if encoding == "pstring":
        key, _, value = rest.strip().partition(" ")
        return b"\x01" + param_key(int(key, 0)) + text(value)
    rest = rest.split("#", 1)[0]
    if encoding == "params":
        return b"\xf9" + struct.pack(">B", _range("params", int(rest, 0), 0, 255))
    if encoding == "pint":
        key, value = rest.split()
        return b"\x00" + param_key(int(key, 0)) + struct.pack(">i", int(value, 0))
    if encoding == "hex":
        return bytes.fromhex(rest)
    if encoding == "vector":
        return vector([int(v, 0) for v in rest.split()])
    if encoding == "f32":
        values = rest.split()
        if not values:
            raise ValueError("f32 without a value")
        return b"".join(f32(v) for v in values)
    if encoding not in ENCODERS:
        raise ValueError(f"unknown encoding {encoding!r}")
    values = rest.split()
    if not values:
        raise ValueError(f"{encoding} without a value")
    return b"".join(ENCODERS[encoding](int(v, 0)) for v in values)


def parse(lines):
    """Yields (name, bytes) for every record and index file of a table."""
    name, body, repeat, subs = None, b"", 1, None

    def finished():
        return index_file(subs) if subs is not None else body

    for number, raw in enumerate(lines, 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        try:
            if line.startswith("record ") or line.startswith("index ") or line.startswith("ground "):
                if name is not None:
                    yield name, finished()
                name, body, repeat = line.split()[1], b"", 1
                subs = [] if line.startswith("index ") else None
                continue
            if subs is not None:
                word, _, rest = line.partition(" ")
                if word == "sub":
                    kind = rest.split("#", 1)[0].strip()
                    subs.append((KINDS[kind] if kind in KINDS else _range("kind", int(kind, 0), 0, 255), []))
                elif word == "key" and subs:
                    value, found, rows = rest.rpartition(" rows")
                    if not found:
                        raise ValueError("key without rows")
                    subs[-1][1].append((index_key(subs[-1][0], value), [int(r, 0) for r in rows.split()]))
                else:
                    raise ValueError(f"unknown index line {line!r}")
                continue
            if name is None:
                raise ValueError("field before the first record")
            if line.startswith("repeat "):
                repeat = int(line.split()[1])
                continue
            body += encode_line(line) * repeat
            repeat = 1
        except (ValueError, struct.error, UnicodeError) as e:
            raise SystemExit(f"line {number}: {e}")
    if name is not None:
        yield name, finished()


def self_test():
    cases = [
        ("bigsmart -1", "7fff"), ("bigsmart 0", "0000"), ("bigsmart 4660", "1234"),
        ("bigsmart 32768", "80008000"), ("bigsmart 2147483647", "ffffffff"),
        ("smart 127", "7f"), ("smart 128", "8080"), ("smartm1 -1", "00"),
        ("ssmart -64", "00"), ("ssmart 0", "40"), ("ssmart -16384", "8000"), ("ssmart -1", "3f"),
        ("ssmart 16383", "ffff"), ("u16none -1", "ffff"), ("u24 16777215", "ffffff"),
        ("s8 -128", "80"), ("s32 -2147483648", "80000000"), ("s16 -2 3", "fffe0003"),
        ("string A\\x80\\xe9", "4180e900"), ("string é€", "e98000"), ("hex 01 ff", "01ff"),
        ("u24 0", "000000"), ("s8 127", "7f"), ("s32 2147483647", "7fffffff"), ("u16none 65534", "fffe"),
        ("smart 0", "00"), ("smart 32767", "ffff"), ("bigsmart 32766", "7ffe"), ("ssmart 63", "7f"),
        ("ssmart 64", "c040"), ("params 0", "f900"), ("params 255", "f9ff"), ("pint 0x10 -5", "00000010fffffffb"),
        ("pint 16777215 1", "00ffffff00000001"), ("pstring 7 caf\\xe9", "01000007636166e900"),
        ("leb128 0", "00"), ("leb128 127", "7f"), ("leb128 128", "8001"), ("leb128 300", "ac02"),
        ("leb128 4294967295", "ffffffff0f"), ("int -2", "fffffffe"), ("long -2", "fffffffffffffffe"),
        ("vector 1 2 -1 0", "0100000002ffffffff00000000"),
        ("f32 1", "3f800000"), ("f32 -2.5 0.1", "c02000003dcccccd"), ("f32 3.4028235e38", "7f7fffff"),
        ("tile 0 7", "0007"), ("tile 1 2 under=-1 over=0 shape=5", "0102000105"),
        ("tile 2 0 under=127 colour=0x1234 over=-1", "020080801234" "00"),
        ("tile 0x10 3 second=9 under=-1 over=-1 over2=4", "100309000005"),
        ("tile 0x10 3 second=9 under=0 colour=1 over=1 over2=2 shape=0x2f under2=129", "1003090100010203" "2f" "8082"),
        ("level 3", "03"),
        ("ismart 0", "00"), ("ismart 127", "7f"), ("ismart 128", "8080"), ("ismart 32766", "fffe"),
        ("ismart 32767", "ffff00"), ("ismart 32772", "ffff05"), ("ismart 33000", "ffff80e9"),
        ("ismart 65534", "ffffffff00"),
        ("f32 -0.0", "80000000"), ("f32 inf", "7f800000"), ("f32 1e-45", "00000001"),
    ]
    failed = 0
    for line, want in cases:
        got = encode_line(line).hex()
        if got != want:
            print(f"{line}: {got}, expected {want}")
            failed += 1
    index = ["index x", "sub int", "key -1 rows 1 200", "sub string", "key a b rows", "sub 7", "key 0a rows 0"]
    got = dict(parse(index))["x"].hex()
    want = "03" + "00" "01" "ffffffff" "02" "01" "c801" + "02" "01" "61206200" "00" + "07" "01" "0a" "01" "00"
    if got != want:
        print(f"index: {got}, expected {want}")
        failed += 1
    return failed


def write_table(records, header, argv):
    """For table generators: records is [(name, [lines])]; writes the table to argv[1], or to
    standard output without it."""
    out = [header, ""]
    for name, lines in records:
        out += [f"record {name}"] + lines + [""]
    text = "\n".join(out)
    if len(argv) > 1:
        with open(argv[1], "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


def main(argv):
    if argv == ["--self-test"]:
        return 1 if self_test() else 0
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    table, outdir = argv
    os.makedirs(outdir, exist_ok=True)
    with open(table, encoding="utf-8") as fh:
        for name, body in parse(fh):
            with open(os.path.join(outdir, name + ".dat"), "wb") as out:
                out.write(body)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
