"""Record layouts of the standard content: each kind's fields, written as record-table lines for
tools/recordpack and read back from the packed bytes by the same layout.

A layout is a list of fields. A field is an encoding name (u8 s8 u16 s16 u24 s32 u32 smart
bigsmart ssmart string vstring f32 int long leb128) or a tuple:
    ("list", COUNT, ITEM)    a COUNT-encoded count, then that many ITEMs (the value is a list)
    ("fixed", N, ITEM)       exactly N ITEMs
    ("tuple", [FIELDS])      the fields in turn (the value is a list)
    ("until", END, ITEM)     ITEMs until a u8 END byte (the value is a list)
    ("counted", OP, ITEM)    as many ITEMs as the earlier opcode OP gave (its count, or its list's
                             length; DEFAULT when the record has no OP)
    ("special", NAME)        one of the named fields below
An opcode record is {opcode: layout} and ends with opcode 0; its value is a list of
[opcode, field values...]. A plain record is one layout; its value is the list of field values.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scriptasm"))
import scriptasm  # noqa: E402

# Parameters per slot of each phrase slot kind (0-16); the two empty rows (3 and 5) take none.
PHRASE_SLOT_PARAMETERS = [1, 0, 0, 0, 1, 0, 2, 1, 1, 1, 0, 2, 0, 0, 1, 0, 2]


class LayoutError(ValueError):
    pass


def manifest_with_absolute_paths(value, base):
    """A manifest's value with every relative "path" and "png" made absolute against base."""
    if isinstance(value, dict):
        out = {}
        for k, v in value.items():
            if k in ("path", "png") and isinstance(v, str) and not os.path.isabs(v):
                v = os.path.join(base, v)
            out[k] = manifest_with_absolute_paths(v, base)
        return out
    if isinstance(value, list):
        return [manifest_with_absolute_paths(v, base) for v in value]
    return value


def _string_line(text):
    out = ""
    for ch in text:
        code = ord(ch)
        # Backslashes too are escaped: recordpack reads a backslash, "x" and two hex digits as a byte.
        out += ch if 32 <= code < 127 and ch != "\\" else "\\x%02x" % ch.encode("cp1252")[0]
    if out.startswith(" ") or out.endswith(" "):
        raise LayoutError(f"text {text!r} starts or ends with a space")
    return "string " + out if out else "string"


class Writer:
    """Collects record-table lines."""

    def __init__(self):
        self.lines = []
        self.seen = {}

    def put(self, encoding, value):
        if encoding == "string":
            self.lines.append(_string_line(value))
        elif encoding == "vstring":
            self.lines.append("u8 0")
            self.lines.append(_string_line(value))
        elif encoding == "f32":
            self.lines.append("hex " + struct.pack(">f", value).hex())
        else:
            self.lines.append(f"{encoding} {value}")


class Reader:
    """Reads big-endian fields from bytes, failing on a read past the end."""

    def __init__(self, data):
        self.data, self.pos, self.seen = data, 0, {}

    def take(self, n):
        if self.pos + n > len(self.data):
            raise LayoutError(f"read of {n} bytes at {self.pos} passes the end ({len(self.data)})")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def get(self, encoding):
        fmt = {"u8": ">B", "s8": ">b", "u16": ">H", "s16": ">h", "s32": ">i", "u32": ">I", "f32": ">f",
               "int": ">i", "long": ">q"}
        if encoding in fmt:
            size = struct.calcsize(fmt[encoding])
            return struct.unpack(fmt[encoding], self.take(size))[0]
        if encoding == "leb128":
            value, shift = 0, 0
            while True:
                byte = self.get("u8")
                value |= (byte & 0x7F) << shift
                shift += 7
                if byte < 128:
                    return value
        if encoding == "ssmart":
            first = self.data[self.pos] if self.pos < len(self.data) else 0
            return self.get("u8") - 64 if first < 128 else (self.get("u16") & 0x7FFF) - 16384
        if encoding == "u24":
            return int.from_bytes(self.take(3), "big")
        if encoding == "smart":
            first = self.data[self.pos] if self.pos < len(self.data) else 0
            return self.get("u8") if first < 128 else self.get("u16") & 0x7FFF
        if encoding == "ismart":
            value = 0
            while True:
                first = self.data[self.pos] if self.pos < len(self.data) else 0
                if first < 128:
                    return value + self.get("u8")
                piece = self.get("u16")
                if piece != 0xFFFF:
                    return value + piece - 0x8000
                value += 0x7FFF
        if encoding == "bigsmart":
            first = self.data[self.pos] if self.pos < len(self.data) else 0
            if first >= 128:
                return self.get("u32") & 0x7FFFFFFF
            value = self.get("u16")
            return -1 if value == 0x7FFF else value
        if encoding in ("string", "vstring"):
            if encoding == "vstring" and self.get("u8") != 0:
                raise LayoutError("a versioned text whose marker is not 0")
            end = self.data.find(b"\x00", self.pos)
            if end < 0:
                raise LayoutError(f"text at {self.pos} has no end byte")
            text = self.take(end - self.pos).decode("cp1252")
            self.take(1)
            return text
        raise LayoutError(f"unknown encoding {encoding}")


def _level_entry_write(w, e):
    w.put("u8", e["index"])
    w.put("u16", e["maxLevel"])
    w.put("u8", e["flags"])
    for bit, key, enc in ((2, "capLevel", "u8"), (4, "table", "u8"), (8, "baseLevel", "s8")):
        if e["flags"] & bit:
            w.put(enc, e[key])
    w.put("u8", e["trailing"])


def _level_entry_read(r):
    e = {"index": r.get("u8"), "maxLevel": r.get("u16"), "flags": r.get("u8")}
    for bit, key, enc in ((2, "capLevel", "u8"), (4, "table", "u8"), (8, "baseLevel", "s8")):
        if e["flags"] & bit:
            e[key] = r.get(enc)
    e["trailing"] = r.get("u8")
    return e


# Tagged conditions: [tag, fields...]; tag 2 flag list, 1 entry pair, 0 kind and level.
def _tagged_write(w, c):
    w.put("u8", c[0])
    if c[0] == 2:
        write_field(w, ("list", "u8", "u8"), c[1])
    elif c[0] == 1:
        w.put("u8", c[1])
        w.put("u8", c[2])
    elif c[0] == 0:
        w.put("s8", c[1])
        w.put("u8", c[2])
        write_field(w, ("list", "u8", "u8"), c[3])
    else:
        raise LayoutError(f"tag {c[0]} names no condition")


def _tagged_read(r):
    tag = r.get("u8")
    if tag == 2:
        return [2, read_field(r, ("list", "u8", "u8"))]
    if tag == 1:
        return [1, r.get("u8"), r.get("u8")]
    if tag == 0:
        return [0, r.get("s8"), r.get("u8"), read_field(r, ("list", "u8", "u8"))]
    raise LayoutError(f"tag {tag} names no condition")


# Parameter lists (opcode 249's body): [[key, int or text], ...].
def _params_write(w, entries):
    w.put("u8", len(entries))
    for key, value in entries:
        w.lines.append(f"pstring {key} {_string_line(value)[7:]}" if isinstance(value, str) else f"pint {key} {value}")


def _params_read(r):
    out = []
    for _ in range(r.get("u8")):
        flag = r.get("u8")
        key = r.get("u24")
        out.append([key, r.get("string") if flag == 1 else r.get("s32")])
    return out


# Phrase slots (phrase opcode 3): [[kind, [parameters]], ...].
def _slots_write(w, slots):
    w.put("u8", len(slots))
    for kind, params in slots:
        if len(params) != PHRASE_SLOT_PARAMETERS[kind]:
            raise LayoutError(f"slot kind {kind} takes {PHRASE_SLOT_PARAMETERS[kind]} parameters")
        w.put("u16", kind)
        for p in params:
            w.put("u16", p)


def _slots_read(r):
    slots = []
    for _ in range(r.get("u8")):
        kind = r.get("u16")
        if not 0 <= kind < len(PHRASE_SLOT_PARAMETERS) or PHRASE_SLOT_PARAMETERS[kind] < 0:
            raise LayoutError(f"slot kind {kind} is not a kind")
        slots.append([kind, [r.get("u16") for _ in range(PHRASE_SLOT_PARAMETERS[kind])]])
    return slots


# Optional texts: a marker byte, 0 followed by the text; None is the marker 1 alone.
def _optional_text_write(w, text):
    if text is None:
        w.put("u8", 1)
    else:
        w.put("vstring", text)


def _optional_text_read(r):
    if r.data[r.pos:r.pos + 1] == b"\x00":
        return r.get("vstring")
    r.get("u8")
    return None


# Sequence frames (sequence opcode 1): [[duration, frame group, frame file], ...], written as
# the count, the durations, the files (low halves of the frame ids) and the groups (high halves).
def _seq_frames_write(w, frames):
    w.put("u16", len(frames))
    for column in (0, 2, 1):
        for frame in frames:
            w.put("u16", frame[column])


def _seq_frames_read(r):
    n = r.get("u16")
    durations, files, groups = ([r.get("u16") for _ in range(n)] for _ in range(3))
    return [list(f) for f in zip(durations, groups, files)]


# Typed values of game data tables, by script value type id: integers, text, 64-bit values and
# vectors [tag, x, y, z].
VALUE_TYPES = {0: "int", 36: "string", 49: "long", 50: ("tuple", ["u8", "s32", "s32", "s32"])}


def _value_field(type_id):
    if type_id not in VALUE_TYPES:
        raise LayoutError(f"value type {type_id} is not one of the tables'")
    return VALUE_TYPES[type_id]


# Columns of a table (opcode 1) or a row (opcode 3): [column count, [[column, [type ids],
# tuples], ...]], each tuple a list of values by the column's types. A table column's tuples
# are its defaults (None: it carries none, flag 0x80 of its head byte clear); a row column
# always carries its tuple count.
def _columns_writer(row):
    def write(w, value):
        count, columns = value
        w.put("u8", count)
        for column, types, tuples in columns:
            w.put("u8", column if row or tuples is None else column | 0x80)
            write_field(w, ("list", "u8", "smart"), types)
            if tuples is not None:
                w.put("smart", len(tuples))
                for t in tuples:
                    write_field(w, ("tuple", [_value_field(i) for i in types]), t)
        w.put("u8", 255)
    return write


def _columns_reader(row):
    def read(r):
        count, columns = r.get("u8"), []
        while (head := r.get("u8")) != 255:
            column = head if row else head & 0x7F
            types = read_field(r, ("list", "u8", "smart"))
            tuples = None
            if row or head & 0x80:
                tuples = [read_field(r, ("tuple", [_value_field(i) for i in types])) for _ in range(r.get("smart"))]
            columns.append([column, types, tuples])
        return [count, columns]
    return read


# A column-index file: [[key kind, [[key, [rows]], ...]], ...], kinds 0 int, 1 long, 2 text,
# 3 vector; counts and rows in LEB128.
INDEX_KEYS = {0: "int", 1: "long", 2: "string", 3: VALUE_TYPES[50]}


def _index_write(w, subs):
    w.put("leb128", len(subs))
    for kind, keys in subs:
        w.put("u8", kind)
        write_field(w, ("list", "leb128", ("tuple", [INDEX_KEYS[kind], ("list", "leb128", "leb128")])), keys)


def _index_read(r):
    subs = []
    for _ in range(r.get("leb128")):
        kind = r.get("u8")
        if kind not in INDEX_KEYS:
            raise LayoutError(f"key kind {kind} is not a kind")
        subs.append([kind, read_field(r, ("list", "leb128", ("tuple", [INDEX_KEYS[kind],
                                                                       ("list", "leb128", "leb128")])))])
    return subs


def _zone_runs_write(w, runs):
    for run in runs:
        w.put("u24", run[0])
        if len(run) > 1:
            w.put("u8", run[1])


def _zone_runs_read(r):
    runs = []
    while r.pos < len(r.data):
        key = r.get("u24")
        runs.append([key] if r.pos == len(r.data) else [key, r.get("u8")])
    return runs


# The 199 bytes of a square's environment file: colour, vector (s16 x3), three u16 scalars, a
# float, colour, u16, flag, four floats, flag, four floats, three light colours (3 floats each),
# eight curve floats, two byte colours (a spare byte, then three), flag, mode, five blended
# floats, two vector candidates, sky box and integer (s16), flag, six spare bytes, id, weight.
SQUARE_ENVIRONMENT = (["u32", "s16", "s16", "s16", "u16", "u16", "u16", "f32", "u32", "u16", "u8"] + ["f32"] * 4 +
                      ["u8"] + ["f32"] * (4 + 9 + 8) + ["u8"] * 8 + ["u8", "u8"] + ["f32"] * (5 + 6) +
                      ["s16", "s16", "u8"] + ["u8"] * 6 + ["s16", "f32"])


# Placement files (archive 5 files 0 and 1): entries [loc id, level, tile x, tile z, shape,
# rotation, transform flags or None, the transform's s16 values], sorted by loc id and then by
# packed position level << 12 | x << 6 | z. Written as loc id deltas (ismart) from -1, position
# deltas (smart, position + 1 - previous, from 0 for each id) and attribute bytes.
def transform_value_count(flags):
    """The s16 values an extended transform with these flags carries."""
    count = (4 if flags & 0x01 else 0) + sum(1 for bit in (0x02, 0x04, 0x08) if flags & bit)
    return count + (1 if flags & 0x10 else sum(1 for bit in (0x20, 0x40, 0x80) if flags & bit))


def _placements_write(w, entries):
    loc, position = -1, 0
    for i, (loc_id, level, x, z, shape, rotation, flags, values) in enumerate(entries):
        packed = level << 12 | x << 6 | z
        if i == 0 or loc_id != loc:
            if i != 0:
                w.put("smart", 0)
            if loc_id <= loc:
                raise LayoutError(f"loc id {loc_id} after {loc}")
            w.put("ismart", loc_id - loc)
            loc, position = loc_id, 0
        if packed < position:
            raise LayoutError(f"position {packed} after {position}")
        w.put("smart", packed - position + 1)
        position = packed
        w.put("u8", (0x80 if flags is not None else 0) | (shape & 31) << 2 | rotation & 3)
        if flags is not None:
            if len(values) != transform_value_count(flags):
                raise LayoutError(f"{len(values)} transform values for flags {flags:#x}")
            w.put("u8", flags)
            for v in values:
                w.put("s16", v)
    if entries:
        w.put("smart", 0)
    w.put("ismart", 0)


def _placements_read(r):
    entries, loc = [], -1
    while True:
        delta = r.get("ismart")
        if delta == 0:
            return entries
        loc += delta
        position = 0
        while True:
            step = r.get("smart")
            if step == 0:
                break
            position += step - 1
            attributes = r.get("u8")
            flags, values = None, []
            if attributes & 0x80:
                flags = r.get("u8")
                values = [r.get("s16") for _ in range(transform_value_count(flags))]
            entries.append([loc, position >> 12, position >> 6 & 63, position & 63, attributes >> 2 & 31,
                            attributes & 3, flags, values])


# Light records (archive 5 file 7): [flags byte, x, z, height, radius, spans [[first, count]...]
# (2 radius + 1 of them), 16-bit HSL colour, type byte, signed parameter, animation id (type 31
# only, else None), intensity, falloff exponent, wrap factor, shadow byte, factor].
def _light_write(w, light):
    flags, x, z, height, radius, spans, colour, type_byte, signed, animation, intensity, falloff, wrap, shadow, \
        factor = light
    for encoding, v in (("u8", flags), ("u16", x), ("u16", z), ("u16", height), ("u8", radius)):
        w.put(encoding, v)
    if len(spans) != 2 * radius + 1:
        raise LayoutError(f"{len(spans)} spans for radius {radius}")
    for first, count in spans:
        w.put("u8", first)
        w.put("u8", count)
    w.put("u16", colour)
    w.put("u8", type_byte)
    w.put("s16", signed)
    if (type_byte & 31) == 31:
        w.put("u16", animation)
    elif animation is not None:
        raise LayoutError("an animation id on a light not of type 31")
    for encoding, v in (("f32", intensity), ("f32", falloff), ("f32", wrap), ("u8", shadow), ("f32", factor)):
        w.put(encoding, v)


def _light_read(r):
    flags, x, z, height, radius = r.get("u8"), r.get("u16"), r.get("u16"), r.get("u16"), r.get("u8")
    spans = [[r.get("u8"), r.get("u8")] for _ in range(2 * radius + 1)]
    colour, type_byte, signed = r.get("u16"), r.get("u8"), r.get("s16")
    animation = r.get("u16") if (type_byte & 31) == 31 else None
    return [flags, x, z, height, radius, spans, colour, type_byte, signed, animation, r.get("f32"), r.get("f32"),
            r.get("f32"), r.get("u8"), r.get("f32")]


SPECIAL = {
    "placements": (_placements_write, _placements_read),
    "light": (_light_write, _light_read),
    "table_columns": (_columns_writer(False), _columns_reader(False)),
    "row_columns": (_columns_writer(True), _columns_reader(True)),
    "column_index": (_index_write, _index_read),
    "optional_text": (_optional_text_write, _optional_text_read),
    "seq_frames": (_seq_frames_write, _seq_frames_read),
    "level_entry": (_level_entry_write, _level_entry_read),
    "tagged": (_tagged_write, _tagged_read),
    "params": (_params_write, _params_read),
    "phrase_slots": (_slots_write, _slots_read),
    "zone_runs": (_zone_runs_write, _zone_runs_read),
}


def write_field(w, field, value):
    if isinstance(field, str):
        w.put(field, value)
        return
    kind = field[0]
    if kind == "list":
        w.put(field[1], len(value))
        for v in value:
            write_field(w, field[2], v)
    elif kind == "fixed":
        if len(value) != field[1]:
            raise LayoutError(f"{len(value)} items where {field[1]} belong")
        for v in value:
            write_field(w, field[2], v)
    elif kind == "tuple":
        if len(value) != len(field[1]):
            raise LayoutError(f"{len(value)} values for {len(field[1])} fields")
        for f, v in zip(field[1], value):
            write_field(w, f, v)
    elif kind == "until":
        for v in value:
            write_field(w, field[2], v)
        w.put("u8", field[1])
    elif kind == "counted":
        if len(value) != _count_of(w.seen, field):
            raise LayoutError(f"{len(value)} items where opcode {field[1]} gave {_count_of(w.seen, field)}")
        for v in value:
            write_field(w, field[2], v)
    elif kind == "special":
        SPECIAL[field[1]][0](w, value)
    else:
        raise LayoutError(f"unknown field kind {kind}")


def read_field(r, field):
    if isinstance(field, str):
        return r.get(field)
    kind = field[0]
    if kind == "list":
        return [read_field(r, field[2]) for _ in range(r.get(field[1]))]
    if kind == "fixed":
        return [read_field(r, field[2]) for _ in range(field[1])]
    if kind == "tuple":
        return [read_field(r, f) for f in field[1]]
    if kind == "until":
        out = []
        while r.data[r.pos:r.pos + 1] != bytes([field[1]]):
            out.append(read_field(r, field[2]))
        r.take(1)
        return out
    if kind == "counted":
        return [read_field(r, field[2]) for _ in range(_count_of(r.seen, field))]
    if kind == "special":
        return SPECIAL[field[1]][1](r)
    raise LayoutError(f"unknown field kind {kind}")


def _count_of(seen, field):
    _, op, _item, default = field
    value = seen.get(op, default)
    return len(value) if isinstance(value, list) else value


class OpcodeRecord:
    def __init__(self, ops):
        self.ops = ops

    def layout(self, op):
        if op not in self.ops:
            raise LayoutError(f"opcode {op} is not one of this record's")
        return self.ops[op]

    def write(self, value):
        w = Writer()
        for entry in value:
            op, fields = entry[0], entry[1:]
            layout = self.layout(op)
            if len(fields) != len(layout):
                raise LayoutError(f"opcode {op}: {len(fields)} values for {len(layout)} fields")
            w.put("u8", op)
            for f, v in zip(layout, fields):
                write_field(w, f, v)
            w.seen[op] = fields[0] if fields else True
        w.put("u8", 0)
        return w.lines

    def read(self, data):
        r = Reader(data)
        out = []
        while True:
            op = r.get("u8")
            if op == 0:
                break
            fields = [read_field(r, f) for f in self.layout(op)]
            r.seen[op] = fields[0] if fields else True
            out.append([op] + fields)
        return out, r


class PlainRecord:
    def __init__(self, layout):
        self.fields = layout

    def write(self, value):
        w = Writer()
        write_field(w, ("tuple", self.fields), value)
        return w.lines

    def read(self, data):
        r = Reader(data)
        return read_field(r, ("tuple", self.fields)), r


class ScriptRecord:
    """A client script group, written by the script assembler (tools/scriptasm) from its text.
    Value: the script's assembly text. The bytes are the assembler's, so the check compares them
    with what the assembler writes (exact_bytes); the client's decoder tests read them."""

    def write(self, value):
        return ["hex " + self.bytes(value).hex()]

    def bytes(self, value):
        return scriptasm.assemble(value)

    def read(self, data):
        raise LayoutError("script groups are checked byte for byte against the assembler")


class SkeletonRecord:
    """A skeleton (file 0 of a group of archive 1): its transforms, then its bones.
    Value: {"transforms": [[type, [three reserved bytes], [labels]], ...], "poses": bind-pose
    count, "bones": [[parent, [[16 matrix values by rows, [three u32]] per bind pose]], ...],
    "indices": [the index list]}. Written as the transform count, the types, the reserved bytes,
    the label counts, the labels, the bone count, the bind-pose count, the bones and the index
    list's length and entries."""

    def write(self, value):
        w = Writer()
        transforms = value["transforms"]
        w.put("u16", len(transforms))
        for column in (0, 1):
            for t in transforms:
                write_field(w, "u8" if column == 0 else ("fixed", 3, "u8"), t[column])
        for t in transforms:
            w.put("smart", len(t[2]))
        for t in transforms:
            for label in t[2]:
                w.put("smart", label)
        w.put("u16", len(value["bones"]))
        w.put("u8", value["poses"])
        for parent, poses in value["bones"]:
            w.put("s16", parent)
            write_field(w, ("fixed", value["poses"], ("tuple", [("fixed", 16, "f32"), ("fixed", 3, "u32")])), poses)
        write_field(w, ("list", "s16", "s16"), value["indices"])
        return w.lines

    def read(self, data):
        r = Reader(data)
        n = r.get("u16")
        types = [r.get("u8") for _ in range(n)]
        reserved = [read_field(r, ("fixed", 3, "u8")) for _ in range(n)]
        counts = [r.get("smart") for _ in range(n)]
        labels = [[r.get("smart") for _ in range(c)] for c in counts]
        bone_count, poses = r.get("u16"), r.get("u8")
        pose = ("fixed", poses, ("tuple", [("fixed", 16, "f32"), ("fixed", 3, "u32")]))
        bones = [[r.get("s16"), read_field(r, pose)] for _ in range(bone_count)]
        indices = read_field(r, ("list", "s16", "s16"))
        return {"transforms": [list(t) for t in zip(types, reserved, labels)], "poses": poses, "bones": bones,
                "indices": indices}, r


class GroundFileRecord:
    """A map square's ground file: level blocks of 66 x 66 tiles. The value is a list of blocks
    [level, runs] or, for a file that ends inside its last block, [level, runs, tail hex]; a run
    is [count, tile] and a tile [F, height, second, under, colour, over, over2, shape, under2]
    with ids as ids (-1 none) and the fields F does not announce at 0 or -1."""

    TILES = 66 * 66

    def write(self, value):
        lines = []
        for block in value:
            lines.append(f"level {block[0]}")
            for count, t in block[1]:
                if count > 1:
                    lines.append(f"repeat {count}")
                lines.append("tile %d %d second=%d under=%d colour=%d over=%d over2=%d shape=%d under2=%d" % tuple(t))
            if len(block) > 2:
                lines.append("hex " + block[2])
        return lines

    @staticmethod
    def _tile(r):
        f, height = r.get("u8"), r.get("u8")
        t = [f, height, 0, -1, 0, -1, -1, 0, -1]
        if f == 0:
            return t
        water = f & 0x10
        if water:
            t[2] = r.get("u8")
        t[3] = r.get("smart") - 1
        if t[3] >= 0:
            t[4] = r.get("u16")
        t[5] = r.get("smart") - 1
        if water:
            t[6] = r.get("smart") - 1
        if t[5] >= 0:
            t[7] = r.get("u8")
            if water:
                t[8] = r.get("smart") - 1
        return t

    def read(self, data):
        r = Reader(data)
        blocks = []
        while r.pos < len(data):
            block = [r.get("u8"), []]
            for _ in range(self.TILES):
                start = r.pos
                try:
                    t = self._tile(r)
                except LayoutError:
                    r.pos = len(data)
                    block.append(data[start:].hex())
                    break
                runs = block[1]
                if runs and runs[-1][1] == t:
                    runs[-1][0] += 1
                else:
                    runs.append([1, t])
            blocks.append(block)
        return blocks, r


class FrameRecord:
    """A frame (archive 48, one file a frame): version, skeleton id, one flag byte per
    transform, then the values the flags announce as signed smarts (how many a flag gives
    depends on the skeleton's transform types, so the values are one list to the end).
    Value: {"version", "skeleton", "flags": [...], "values": [...]}."""

    def write(self, value):
        w = Writer()
        w.put("u8", value["version"])
        w.put("u16", value["skeleton"])
        write_field(w, ("list", "u16", "u8"), value["flags"])
        for v in value["values"]:
            w.put("ssmart", v)
        return w.lines

    def read(self, data):
        r = Reader(data)
        value = {"version": r.get("u8"), "skeleton": r.get("u16"), "flags": read_field(r, ("list", "u16", "u8"))}
        value["values"] = []
        while r.pos < len(data):
            value["values"].append(r.get("ssmart"))
        return value, r


# A keyframe curve: kind, transform, channel selector, then the key count, tag, infinity
# modes before and after, weighted, and the keys (time, value, in-tangent x and y, out-tangent
# x and y). Value: [kind, transform, selector, tag, before, after, weighted, [keys]].
CURVE_HEAD, KEY = ["u8", "ssmart", "u8"], ("tuple", ["s16", ("fixed", 5, "f32")])


def _curve_write(w, c):
    write_field(w, ("tuple", CURVE_HEAD), c[:3])
    w.put("u16", len(c[7]))
    write_field(w, ("fixed", 4, "u8"), c[3:7])
    write_field(w, ("fixed", len(c[7]), KEY), c[7])


def _curve_read(r):
    head = read_field(r, ("tuple", CURVE_HEAD))
    count = r.get("u16")
    return head + read_field(r, ("fixed", 4, "u8")) + [read_field(r, ("fixed", count, KEY))]


SPECIAL["curve"] = (_curve_write, _curve_read)


# A map element's polygon: the point count, the points (x, z), the fill colour, the edge colour
# table with its count, then one edge colour index per point (no count of its own).
# Value: [[(x, z), ...], fill, [colours], [indices]].
def _polygon_write(w, value):
    points, fill, colours, indices = value
    if len(indices) != len(points):
        raise LayoutError(f"{len(indices)} edge indices for {len(points)} points")
    w.put("u8", len(points))
    for x, z in points:
        w.put("s16", x)
        w.put("s16", z)
    w.put("s32", fill)
    w.put("u8", len(colours))
    for c in colours:
        w.put("s32", c)
    for i in indices:
        w.put("s8", i)


def _polygon_read(r):
    points = [(r.get("s16"), r.get("s16")) for _ in range(r.get("u8"))]
    fill = r.get("s32")
    colours = [r.get("s32") for _ in range(r.get("u8"))]
    return [points, fill, colours, [r.get("s8") for _ in points]]


SPECIAL["map_polygon"] = (_polygon_write, _polygon_read)


BYTE_LIST = ("list", "u8", "u8")
PALETTES = ("fixed", 10, ("fixed", 4, ("tuple", ["u16", ("list", "u16", "u16")])))
STOCK = ("list", "u8", ("tuple", ["u16", "u16"]))
VAR_PROGRESS = ("list", "u8", ("tuple", ["u16", "s32", "s32"]))
VAR_REQUIREMENTS = ("list", "u8", ("tuple", ["s32", "s32", "s32", "string"]))
MENU_ENTRIES = ("list", "u8", ("tuple", ["u16", "u8"]))
PARAMS = ("special", "params")
RECOLOURS = ("list", "u8", ("tuple", ["u16", "u16"]))
MODELS = ("list", "u8", "bigsmart")
OTEXT = ("special", "optional_text")
ID_ARRAY = ("list", "smart", "u16")
REQ_ENTRIES = ("list", "smart", ("tuple", ["u8", "bigsmart", OTEXT, ID_ARRAY]))
REQ_IDS = ("list", "smart", ("tuple", ["u8", "u16"]))
REQ_STATS = ("list", "smart", ("tuple", ["u8", "u8", OTEXT, ID_ARRAY]))
REQ_BITS = ("list", "smart", ("tuple", ["u8", "u16", "u8", OTEXT, "u8"]))
SMARTS = ("list", "smart", "smart")
OPTIONS = {op: ["string"] for op in range(30, 35)}

KINDS = {
    # Defaults archive 28, one record per group.
    "short_pair_defaults": OpcodeRecord({1: ["u16"], 10: ["u16"]}),
    # Renderer definitions (archive 29 group 0).
    "renderer_definition": OpcodeRecord({1: ["u16"], 2: ["u16", "u16"], 3: ["u8"], 4: ["u8"], 5: ["u8"], 6: [], 7: []}),
    "client_defaults": OpcodeRecord({
        1: [("counted", 3, ("tuple", ["s16", "s16"]), 4)], 2: ["bigsmart"], 3: ["u8"], 4: [], 5: ["u24"],
        6: ["u24"], 7: [PALETTES], 8: [], 9: ["u8"], 10: [], 11: ["u8"], 12: ["u16", "u16"], 13: ["u8"],
        14: ["u8"], 15: ["u8"], 16: [], 17: ["u32"], 18: ["u32"], 19: ["u32"], 20: ["u16", "u8"], 21: ["u8"],
        22: ["bigsmart"] * 6 + ["s8"] * 2 + ["bigsmart"] * 7, 23: [PALETTES], 24: ["s32"]}),
    "lobby_music_defaults": OpcodeRecord({1: ["s32"]}),
    "body_slot_defaults": OpcodeRecord({
        1: [BYTE_LIST], 3: ["u8"], 4: ["u8"], 5: [BYTE_LIST], 6: [BYTE_LIST], 7: [("counted", 1, "u8", 0)]}),
    "tagged_value_defaults": OpcodeRecord({
        **{op: [("special", "tagged")] for op in (1, 2, 3, 4, 8, 9, 10)},
        **{op: [BYTE_LIST] for op in (5, 6, 7)}, 11: [], 12: ["s32"], 13: ["s32"]}),
    "level_table_defaults": OpcodeRecord({
        1: [("list", "u8", ("special", "level_entry"))],
        2: ["u8", ("until", 255, ("tuple", ["u8", ("list", "u16", "s32")]))]}),
    "world_map_defaults": OpcodeRecord({
        1: ["s32"], 2: ["u32"], 3: ["u32"], 4: ["u8"], 5: ["u8"], 6: ["s32"], 7: ["u32"],
        **{op: ["u16"] for op in range(100, 256)}}),
    "id_pair_defaults": OpcodeRecord({1: ["bigsmart", "bigsmart"]}),
    # Property tables (archive 60): parent id, then (kind 0, key, value) entries.
    "property_table": PlainRecord(["s16", ("list", "u16", ("tuple", ["u8", "u32", "s32"]))]),
    # Font records (archive 58): type 2, font-file group, pixel size.
    "font_face": PlainRecord(["u8", "u32", "u8"]),
    # Definition records of archives 2 and 16.
    "var_type": OpcodeRecord({3: ["u8"], 4: ["u8"], 5: ["u8"], 7: [], 110: ["u16"]}),
    "var_bit_type": OpcodeRecord({1: ["u8", "bigsmart"], 2: ["u8", "u8"]}),
    "param_type": OpcodeRecord({1: ["u8"], 2: ["s32"], 4: [], 5: ["string"], 101: ["smart"]}),
    "inventory_type": OpcodeRecord({2: ["u16"], 4: [STOCK]}),
    "light_anim_type": OpcodeRecord({1: ["u8"], 2: ["u16"], 3: ["u16"], 4: ["s16"], 5: ["f32"], 6: ["f32"],
                                     7: ["f32"]}),
    "quest_type": OpcodeRecord({
        1: ["vstring"], 2: ["vstring"], 3: [VAR_PROGRESS], 4: [VAR_PROGRESS], 5: ["u16"], 6: ["u8"], 7: ["u8"],
        8: [], 9: ["u8"], 12: ["u32"], 13: [("list", "u8", "u16")], 14: [("list", "u8", ("tuple", ["u8", "u8"]))],
        15: ["u16"], 17: ["bigsmart"], 18: [VAR_REQUIREMENTS], 19: [VAR_REQUIREMENTS], 249: [PARAMS]}),
    "loc_type": OpcodeRecord({
        1: [("list", "u8", ("tuple", ["u8", ("list", "u8", "bigsmart")]))], 2: ["string"], 14: ["u8"],
        15: ["u8"], 19: ["u8"], 21: [], 24: ["bigsmart"], 29: ["s8"], **{op: ["string"] for op in range(30, 35)},
        40: [("list", "u8", ("tuple", ["u16", "u16"]))], 62: [], 65: ["u16"], 66: ["u16"], 67: ["u16"],
        78: ["u16", "u8"], 93: ["u16"], 97: [], 101: ["u8"], 102: ["u16"], 105: [], 107: ["u16"],
        249: [PARAMS]}),
    # Map elements (archive 2 group 36) and map sprites (group 34) of the world map.
    "map_element_type": OpcodeRecord({1: ["bigsmart"], 2: ["bigsmart"], 3: ["string"], 4: ["u24"], 5: ["u24"],
                                        6: ["u8"], 7: ["u8"], 15: [("special", "map_polygon")], 16: [],
                                        19: ["u16"], 21: ["s32"], 22: ["s32"], 25: ["bigsmart"], 29: ["u8"],
                                        30: ["u8"], 249: [PARAMS]}),
    "map_sprite_type": OpcodeRecord({1: ["bigsmart"], 2: ["u24"], 3: []}),
    # NPCs (archive 18) and objects (archive 19): id n is file n & 255 of group n >> 8.
    "npc_type": OpcodeRecord({
        1: [MODELS], 2: ["string"], 12: ["u8"], **OPTIONS, 40: [RECOLOURS], 41: [RECOLOURS], 44: ["u16"],
        45: ["u16"], 60: [MODELS], 93: [], 95: ["u16"],
        97: ["u16"], 98: ["u16"], 99: [], 138: ["bigsmart"], 160: [("list", "u8", "u16")], 249: [PARAMS]}),
    "obj_type": OpcodeRecord({
        1: ["bigsmart"], 2: ["string"], 3: ["string"], 4: ["u16"], 5: ["u16"], 6: ["u16"], 7: ["s16"], 8: ["s16"], 11: [],
        12: ["s32"], 13: ["u8"], 14: ["u8"], 15: [], 16: [], 23: ["bigsmart"], 25: ["bigsmart"], 27: ["u8"], **OPTIONS,
        **{op: ["string"] for op in range(35, 40)}, 40: [RECOLOURS], 43: ["s32"], 65: [], 69: ["s32"], 94: ["u16"],
        95: ["u16"], 96: ["u8"], 97: ["u16"], 98: ["u16"], 121: ["u16"], 122: ["u16"], 131: ["string"],
        139: ["u16"], 140: ["u16"], **{op: ["u16"] for op in range(150, 155)}, 161: ["u16"], 162: ["u16"],
        163: ["u16"], 165: [], 168: [], 249: [PARAMS]}),
    # Parameter sets (archive 22): a parameter list alone.
    "param_set_type": OpcodeRecord({249: [PARAMS]}),
    # Sequences (archive 20), label masks (archive 2 group 77), requirement lists (archive 57).
    # Frame sounds (opcode 13): per frame a u8 count of variants, then the first as a u24 (sound
    # id << 8 | loops << 5 | delay); only frames of one variant or none are written here.
    "seq_type": OpcodeRecord({1: [("special", "seq_frames")], 2: ["u16"], 5: ["u8"], 6: ["u16"], 7: ["u16"],
                              8: ["u8"], 11: ["u8"], 13: [("list", "u16", ("list", "u8", "u24"))],
                              24: ["u16"], 25: ["u16"], 249: [PARAMS]}),
    "label_mask_type": OpcodeRecord({2: [SMARTS]}),
    # Entries: stats [group, threshold (u8), text, ids], variables and bit-variables [group,
    # threshold, text, ids], bits [group, id, threshold, text, bit], lists and quests [group, id].
    "requirement_list_type": OpcodeRecord({
        1: [OTEXT], 2: [("list", "u8", ("tuple", ["u8", OTEXT]))], 3: ["u16"], 4: ["bigsmart"], 5: ["u8"],
        6: ["u16"], 7: [OTEXT], **{op: [REQ_STATS] for op in (8, 12)}, **{op: [REQ_ENTRIES] for op in (9, 10, 13, 14)},
        **{op: [REQ_IDS] for op in (11, 15, 20, 21)}, **{op: [REQ_BITS] for op in (22, 23, 24, 25)}, 16: ["u16"],
        17: [], 18: ["u8"], 19: [], 26: ["u16"], 27: [], 28: [SMARTS], 29: ["u8"], 30: [SMARTS], 31: ["u8"],
        32: ["u8", "u8", "u8"]}),
    # Overhead bars (archive 2 group 72), overhead markers (46), cursors (33) and body kits (3).
    "overhead_bar_type": OpcodeRecord({2: ["u8"], 4: [], 5: ["u16"], 7: ["bigsmart"], 8: ["bigsmart"],
                                       9: ["bigsmart"], 10: ["bigsmart"], 11: ["u16"]}),
    "overhead_marker_type": OpcodeRecord({1: ["bigsmart"], 2: ["u24"], 3: ["bigsmart"], 4: ["bigsmart"],
                                          5: ["bigsmart"], 6: ["bigsmart"], 8: [OTEXT], 9: ["u16"], 12: ["u8"],
                                          19: ["s16"], 20: ["s16"]}),
    "cursor_type": OpcodeRecord({1: ["bigsmart"], 2: ["u8", "u8"]}),
    "body_kit_type": OpcodeRecord({1: ["u8"], 2: [("list", "u8", "bigsmart")], 44: ["u16"], 60: ["bigsmart"]}),
    # Sky boxes (archive 2 group 29): the model and the material of the sky.
    "sky_box_type": OpcodeRecord({5: ["bigsmart"], 6: ["bigsmart"]}),
    # Movement animation sets (archive 2 group 32): two animations (opcode 1), variants of
    # [sequence, weight, successors] (opcode 52).
    "move_anim_set_type": OpcodeRecord({1: ["bigsmart", "bigsmart"],
                                        52: [("list", "u8", ("tuple", ["bigsmart", "u8", BYTE_LIST]))]}),
    # Ground textures (archive 2 group 1) and ground colours (group 4).
    "ground_texture_type": OpcodeRecord({2: ["u16"], 3: ["u16"], 4: []}),
    "ground_colour_type": OpcodeRecord({1: ["u24"], 3: ["u16"], 7: ["u24"]}),
    # Enumerations (archive 17): key and value type codes, defaults, then text or integer entries.
    "enum_type": OpcodeRecord({1: ["u8"], 2: ["u8"], 3: ["string"], 4: ["s32"],
                               5: [("list", "u16", ("tuple", ["s32", "string"]))],
                               6: [("list", "u16", ("tuple", ["s32", "s32"]))],
                               7: ["u16", ("list", "u16", ("tuple", ["u16", "string"]))],
                               8: ["u16", ("list", "u16", ("tuple", ["u16", "s32"]))]}),
    # Game data tables (archive 2 group 40), their rows (group 41) and their column-index files
    # (archive 49, group = table id); an index file of no bytes is a column without an index.
    "db_table_type": OpcodeRecord({1: [("special", "table_columns")]}),
    "db_row_type": OpcodeRecord({3: [("special", "row_columns")], 4: ["leb128"]}),
    "column_index": PlainRecord([("special", "column_index")]),
    "no_index": PlainRecord([]),
    # Skeletons (archive 1, file 0 of the skeleton's group), frames (archive 48) and keyframe
    # sets (archive 56, file 0 of the set's group): an unread byte, the skeleton, start and end
    # ticks, the bind pose and the curves.
    "skeleton": SkeletonRecord(),
    "frame": FrameRecord(),
    "keyframe_set": PlainRecord(["u8", "u16", "u16", "u16", "u8", ("list", "u16", ("special", "curve"))]),
    # Phrase menus (archive 24) and phrases (archive 25).
    "phrase_menu": OpcodeRecord({1: ["string"], 2: [MENU_ENTRIES], 3: [MENU_ENTRIES], 4: []}),
    "phrase": OpcodeRecord({1: ["string"], 2: [("list", "u8", "u16")], 3: [("special", "phrase_slots")], 4: []}),
    # Client scripts (archive 12).
    "script": ScriptRecord(),
    # Ground files of map squares (archive 5, file 5 of group z << 7 | x).
    "ground_file": GroundFileRecord(),
    # Environments (archive 2 group 76) and environment placements (group 83).
    "environment_type": OpcodeRecord({**{op: ["u16"] for op in (1, 2, 3, 4, 5, 8, 9, 10, 11, 13, 14, 16, 17, 20, 21,
                                                                22, 25, 27, 29, 30)},
                                      6: ["u24"], 7: ["u16", "u16"], 12: ["u32"], 15: ["u32"], 18: ["u8"],
                                      19: ["u8"], 23: ["u8"], 24: ["u8"], 26: ["u16", "u16", "u16"], 28: ["s16"]}),
    "environment_placement_type": OpcodeRecord({2: ["u24"], 3: ["u32", "u32"], 4: ["u32", "s32"]}),
    # Map squares' environment files (archive 5 file 6), one cut short, and water records (file 8).
    "square_environment": PlainRecord(SQUARE_ENVIRONMENT),
    "short_square_environment": PlainRecord([("fixed", 120, "u8")]),
    "water_records": PlainRecord([("list", "u8", ("tuple", ["s8", "s8", "s8", "s8", "s16", "f32", "f32", "f32",
                                                            "f32", "u16", "s8", "s8", "u16"]))]),
    # Scenery placements (archive 5 files 0 and 1) and point lights (file 7).
    "placement_file": PlainRecord([("special", "placements")]),
    "light_file": PlainRecord([("list", "u8", ("special", "light"))]),
    # Zone tables (archive 23 group 3, file sx | sz << 7): runs of a 24-bit key and a count.
    "zone_table": PlainRecord([("special", "zone_runs")]),
}


# --- Particle effects: archive 27's emitter kinds (group 0) and effector kinds (group 1), and the
# loc flag (opcode 98) that lets a placed loc's emitter points emit. ---
KINDS["particle_emitter"] = OpcodeRecord({
    1: ["u16", "u16", "u16", "u16"], 2: ["u8"], 3: ["s32", "s32"], 4: ["u8", "s8"], 5: ["u16"], 6: ["u32", "u32"],
    7: ["u16", "u16"], 8: ["u16", "u16"], 9: [("list", "u8", "u16")], 10: [("list", "u8", "u16")], 12: ["s8"],
    13: ["s8"], 14: ["u16"], 15: ["u16"], 18: ["s32"], 20: ["u8"], 21: ["u8"], 22: ["s32"], 23: ["u8"], 24: [],
    25: [("list", "u8", "u16")], 26: [], 27: ["u16"], 28: ["u8"], 31: ["u16", "u16"], 32: [], 34: [], 36: []})
KINDS["particle_effector"] = OpcodeRecord({1: ["u16"], 2: ["u8"], 3: ["s32", "s32", "s32"], 4: ["u8", "s32"],
                                           6: ["u8"], 8: [], 9: [], 10: []})
KINDS["loc_type"].ops[98] = []
# --- end of particle effects ---


def table_lines(kind, value):
    """The record-table lines of one record."""
    return KINDS[kind].write(value)


def exact_bytes(kind, value):
    """The bytes of a record kind written by another tool (scripts), or None."""
    writer = KINDS[kind]
    return writer.bytes(value) if hasattr(writer, "bytes") else None


def read_back(kind, data):
    """The value of one record read from its bytes; every byte must belong to the record."""
    value, reader = KINDS[kind].read(data)
    if reader.pos != len(data):
        raise LayoutError(f"{len(data) - reader.pos} bytes after the record")
    return value
