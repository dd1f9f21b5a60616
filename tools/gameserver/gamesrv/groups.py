"""The group packets, encoded from their byte tables, and the script commands that send them:

    group-settings SEL [VER FLAGS COUNTER TIME NAME EXTRA OPTIONS ITEM...]   packet 3
    group-settings-update SEL COUNTER OP...                                 packet 37
    group-roster SEL [FLAGS VERSION COUNTER NAME FLAG FIRST SECOND ITEM...]  packet 124
    group-roster-update SEL COUNTER OP...                                   packet 30
    channel-snapshot [VER FLAGS COUNTER TIME NAME V16 V32 V64 ITEM...]       packet 153
    channel-update COUNTER OP...                                            packet 179

All numbers are big-endian; texts are code page 1252 ended by a zero byte ("-" is the empty
text in a position of its own). SEL alone (or no argument for the snapshot) sends the payload
up to there. Settings: OPTIONS is F1,V1,V2,V3,F2; items m:NAME,RANK,BITS,VALUE,FLAG (fields
the version does not carry are left out), n:NAME (a listed name) and v:TYPE,ID[,VALUE]
(header type << 30 | id). The extra value goes only from version 4 on, the variable count
from version 3 on. Roster: VERSION is written only with FLAGS bit 2 ("-" otherwise); items
m:NAME,RANK,WORLD[,FLAG] (the flag from version 3 on). Snapshot: items m:MEMBER (with its name
when FLAGS has bit 2), n:NAME and v:ID=VALUE; a MEMBER is NAME,FLAGS,POINTS,VARS,PRESENCE,
RANK,STATE,EXTRA with POINTS p1/p2/... and VARS id=VALUE/...; a VALUE is i<int> (32-bit) or
s<text>. Updates carry 8 zero bytes before the counter (32-bit; 64-bit for the roster) and end
with a zero kind byte; OP raw:HEX puts bytes as they are.

Settings ops: add:NAME rank:I,R name:NAME options:F,V,V,V,F remove:I unname:I bits:I,V,LO,HI
int:ID,V long:ID,V text:ID,TEXT varbits:ID,V,LO,HI rename:NAME,EXTRA addv:NAME,V flag:I,F.
Roster ops: add:NAME,WORLD,RANK,V64 remove:I details:NAME,FLAG,A,B
update:I,RANK,WORLD,V64,NAME,FLAG.
Channel ops: add:MEMBER add0 remove:I name:TEXT name0 unname:I rank:I,R presence:I,V absent:I
state:I,B all2 all3 update:I,MEMBER-WITHOUT-NAME var:ID=VALUE var:65535 bits:ID,V bits:65535
extra:I,V."""

from . import script

MARKER = b"\xff"
SKIPPED = bytes(8)


def u(value, width):
    return (value & ((1 << (8 * width)) - 1)).to_bytes(width, "big")


def text(value):
    return ("" if value == "-" else value).encode("cp1252") + b"\0"


def flag(value):
    return u(int(value, 0), 1)


def _ints(fields):
    return [int(f, 0) for f in fields]


# Full settings (3).

def settings_member(version, name, rank, bits=0, value=0, member_flag=0):
    out = text(name) + u(rank, 1)
    if version >= 2:
        out += u(bits, 4)
    if version >= 5:
        out += u(value, 2)
    if version >= 6:
        out += u(member_flag, 1)
    return out


def settings_variable(kind, var_id, value=None):
    out = u(kind << 30 | var_id & 0x3FFFFFFF, 4)
    if kind == 0:
        out += u(value, 4)
    elif kind == 1:
        out += u(value, 8)
    elif kind == 2:
        out += text(value)
    return out


def encode_settings(selector, version=None, flags=2, counter=0, time=0, name="", extra=0,
                    options=(0, 0, 0, 0, 0), members=(), names=(), variables=()):
    """members: [(name, rank, bits, value, flag)]; variables: [(type, id, value)]."""
    out = u(selector, 1)
    if version is None:
        return out
    out += u(version, 1) + u(flags, 1) + u(counter, 4) + u(time, 4)
    out += u(len(members), 2) + u(len(names), 1) + text(name)
    if version >= 4:
        out += u(extra, 4)
    out += b"".join(u(v, 1) for v in options)
    out += b"".join(settings_member(version, *m) for m in members)
    out += b"".join(text(n) for n in names)
    if version >= 3:
        out += u(len(variables), 2) + b"".join(settings_variable(*v) for v in variables)
    return out


SETTINGS_OPS = {
    "add": lambda f: b"\x01" + MARKER + text(f[0]),
    "rank": lambda f: b"\x02" + u(int(f[0], 0), 2) + u(int(f[1], 0), 1),
    "name": lambda f: b"\x03" + MARKER + text(f[0]),
    "options": lambda f: b"\x04" + b"".join(u(v, 1) for v in _ints(f[:5])),
    "remove": lambda f: b"\x05" + u(int(f[0], 0), 2),
    "unname": lambda f: b"\x06" + u(int(f[0], 0), 2),
    "bits": lambda f: b"\x07" + u(int(f[0], 0), 2) + u(int(f[1], 0), 4) + u(int(f[2], 0), 1) + u(int(f[3], 0), 1),
    "int": lambda f: b"\x08" + u(int(f[0], 0), 4) + u(int(f[1], 0), 4),
    "long": lambda f: b"\x09" + u(int(f[0], 0), 4) + u(int(f[1], 0), 8),
    "text": lambda f: b"\x0a" + u(int(f[0], 0), 4) + text(f[1]),
    "varbits": lambda f: b"\x0b" + u(int(f[0], 0), 4) + u(int(f[1], 0), 4) + u(int(f[2], 0), 1) + u(int(f[3], 0), 1),
    "rename": lambda f: b"\x0c" + text(f[0]) + u(int(f[1], 0), 4),
    "addv": lambda f: b"\x0d" + MARKER + text(f[0]) + u(int(f[1], 0), 2),
    "flag": lambda f: b"\x0e" + u(int(f[0], 0), 2) + u(int(f[1], 0), 1),
}

ROSTER_OPS = {
    "add": lambda f: b"\x01" + MARKER + text(f[0]) + u(int(f[1], 0), 2) + u(int(f[2], 0), 1) + u(int(f[3], 0), 8),
    "remove": lambda f: b"\x03" + u(int(f[0], 0), 2) + b"\0" + MARKER,
    "details": lambda f: b"\x04" + text(f[0]) + b"".join(u(v, 1) for v in _ints(f[1:4])),
    "update": lambda f: (b"\x05\0" + u(int(f[0], 0), 2) + u(int(f[1], 0), 1) + u(int(f[2], 0), 2)
                         + u(int(f[3], 0), 8) + text(f[4]) + u(int(f[5], 0), 1)),
}


def encode_update(selector, counter, ops, counter_width):
    """ops: encoded operations, each from its kind byte on."""
    out = b"" if selector is None else u(selector, 1)
    return out + SKIPPED + u(counter, counter_width) + b"".join(ops) + b"\0"


def _op(table, token):
    kind, _, rest = token.partition(":")
    if kind == "raw":
        return bytes.fromhex(rest)
    if kind not in table:
        raise ValueError(f"unknown operation {kind!r}")
    return table[kind](rest.split(",") if rest else [""])


# Full roster (124).

def encode_roster(selector, flags=None, version=2, counter=0, name="", roster_flag=0, first=0, second=0,
                  members=()):
    """members: [(name, rank, world, flag)]."""
    out = u(selector, 1)
    if flags is None:
        return out
    out += u(flags, 1)
    if flags & 4:
        out += u(version, 1)
    else:
        version = 2
    out += SKIPPED + u(counter, 8) + text(name) + u(roster_flag, 1) + u(first, 1) + u(second, 1)
    out += u(len(members), 2)
    for m_name, rank, world, m_flag in members:
        out += text(m_name) + u(rank, 1) + u(world, 2) + (u(m_flag, 1) if version >= 3 else b"")
    return out


# Group channel (153, 179).

def channel_value(token):
    if token.startswith("i"):
        return u(int(token[1:], 0), 4)
    if token.startswith("s"):
        return text(token[1:])
    raise ValueError(f"value {token!r} is neither i<int> nor s<text>")


def channel_pairs(token):
    """id=VALUE/... as (u16 id, value) pairs."""
    out = []
    for pair in filter(None, token.split("/")):
        var_id, _, value = pair.partition("=")
        out.append(u(int(var_id, 0), 2) + channel_value(value))
    return out


def channel_member(fields, with_name):
    """fields: NAME,FLAGS,POINTS,VARS,PRESENCE,RANK,STATE,EXTRA (no NAME without with_name)."""
    if with_name:
        name, fields = fields[0], fields[1:]
    flags, points, pairs, presence, rank, state, extra = fields
    point_list = [int(p, 0) for p in filter(None, points.split("/"))]
    pair_list = channel_pairs(pairs)
    out = text(name) if with_name else b""
    out += u(int(flags, 0), 1) + u(len(point_list), 1) + b"".join(u(p, 4) for p in point_list)
    out += u(len(pair_list), 2) + b"".join(pair_list)
    return out + u(int(presence, 0), 2) + u(int(rank, 0), 1) + u(int(state, 0), 1) + u(int(extra, 0), 1)


def encode_snapshot(version=None, flags=0, counter=0, time=0, name="", v16=0, v32=0, v64=0,
                    members=(), names=(), variables=()):
    """members: encoded member records; variables: encoded (id, value) pairs."""
    if version is None:
        return b""
    out = u(version, 1) + u(flags, 1) + u(counter, 4) + u(time, 8) + text(name)
    out += u(v16, 2) + u(v32, 4) + u(v64, 8)
    out += u(len(members), 2) + b"".join(members)
    out += u(len(names), 2) + b"".join(text(n) for n in names)
    return out + u(len(variables), 2) + b"".join(variables)


def _channel_op(token):
    kind, _, rest = token.partition(":")
    fields = rest.split(",")
    simple = {"add0": b"\x01\x00", "name0": b"\x03\x00", "all2": b"\x09", "all3": b"\x0a"}
    if kind in simple:
        return simple[kind]
    if kind == "raw":
        return bytes.fromhex(rest)
    if kind == "add":
        return b"\x01" + MARKER + channel_member(fields, True)
    if kind == "name":
        return b"\x03" + MARKER + text(rest)
    if kind == "update":
        return b"\x0b" + u(int(fields[0], 0), 2) + channel_member(fields[1:], False)
    if kind == "var":
        if "=" not in rest:
            return b"\x0c" + u(int(rest, 0), 2)  # 65535: no value follows
        return b"\x0c" + b"".join(channel_pairs(rest))
    if kind == "bits":
        if len(fields) == 1:
            return b"\x0d" + u(int(fields[0], 0), 2)
        return b"\x0d" + u(int(fields[0], 0), 2) + u(int(fields[1], 0), 4)
    index_ops = {"remove": (2, 0), "unname": (4, 0), "rank": (5, 1), "presence": (6, 2), "absent": (7, 0),
                 "state": (8, 1), "extra": (14, 1)}
    if kind not in index_ops:
        raise ValueError(f"unknown operation {kind!r}")
    opcode, width = index_ops[kind]
    out = u(opcode, 1) + u(int(fields[0], 0), 2)
    return out + (u(int(fields[1], 0), width) if width else b"")


def _items(tokens, prefixes):
    """Splits the item tokens by their prefix letter."""
    found = {p: [] for p in prefixes}
    for token in tokens:
        prefix, sep, rest = token.partition(":")
        if not sep or prefix not in found:
            raise ValueError(f"item {token!r} has none of the prefixes {', '.join(prefixes)}")
        found[prefix].append(rest)
    return found


def _settings(tokens):
    if len(tokens) == 1:
        return encode_settings(int(tokens[0], 0))
    sel, ver, flags, counter, time = _ints(tokens[:5])
    name, extra, options = tokens[5], int(tokens[6], 0), _ints(tokens[7].split(","))
    items = _items(tokens[8:], ("m", "n", "v"))
    members = []
    for m in items["m"]:
        name_field, *numbers = m.split(",")
        members.append(("" if name_field == "-" else name_field, *_ints(numbers)))
    variables = []
    for v in items["v"]:
        kind, var_id, *value = v.split(",")
        kind, var_id = int(kind, 0), int(var_id, 0)
        variables.append((kind, var_id, (value[0] if kind == 2 else int(value[0], 0)) if value else None))
    return encode_settings(sel, ver, flags, counter, time, name, extra, options, members, items["n"], variables)


def _roster(tokens):
    if len(tokens) == 1:
        return encode_roster(int(tokens[0], 0))
    sel, flags = int(tokens[0], 0), int(tokens[1], 0)
    version = 2 if tokens[2] == "-" else int(tokens[2], 0)
    counter, name = int(tokens[3], 0), tokens[4]
    roster_flag, first, second = _ints(tokens[5:8])
    members = []
    for m in _items(tokens[8:], ("m",))["m"]:
        m_name, *numbers = m.split(",")
        numbers = _ints(numbers) + [0] * (3 - len(numbers))
        members.append(("" if m_name == "-" else m_name, *numbers[:3]))
    return encode_roster(sel, flags, version, counter, name, roster_flag, first, second, members)


def _snapshot(tokens):
    if not tokens:
        return encode_snapshot()
    version, flags, counter, time = _ints(tokens[:4])
    name = tokens[4]
    v16, v32, v64 = _ints(tokens[5:8])
    items = _items(tokens[8:], ("m", "n", "v"))
    members = [channel_member(m.split(","), bool(flags & 4)) for m in items["m"]]
    variables = [p for v in items["v"] for p in channel_pairs(v)]
    return encode_snapshot(version, flags, counter, time, name, v16, v32, v64, members, items["n"], variables)


def _command(opcode, build):
    def parse(tokens, line):
        try:
            return [opcode, build(tokens)]
        except (ValueError, IndexError) as e:
            raise script.ScriptError(f"line {line}: packet {opcode}: {e}") from None
    return parse


COMMANDS = {
    "group-settings": _command(3, _settings),
    "group-settings-update": _command(37, lambda t: encode_update(
        int(t[0], 0), int(t[1], 0), [_op(SETTINGS_OPS, o) for o in t[2:]], 4)),
    "group-roster": _command(124, _roster),
    "group-roster-update": _command(30, lambda t: encode_update(
        int(t[0], 0), int(t[1], 0), [_op(ROSTER_OPS, o) for o in t[2:]], 8)),
    "channel-snapshot": _command(153, _snapshot),
    "channel-update": _command(179, lambda t: encode_update(None, int(t[0], 0), [_channel_op(o) for o in t[1:]], 4)),
}


def install():
    script.PACKET_ENCODERS.update(COMMANDS)
