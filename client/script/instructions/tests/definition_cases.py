#!/usr/bin/env python3
"""Writes the definition instruction tests' table from the standard content description
(tools/contentpack/standard/content.py): one line a case, tab-separated,

    NAME  BODY  RESULTS  GROUP

BODY: the script's statements, separated by ";". GROUP: the hex bytes of the script group the
assembler (tools/scriptasm) writes for script "t" of BODY and a return. RESULTS: "fail"
(the run fails) or the values left, bottom first, space-separated: i:N an int, l:N a long,
s:HEX a text's bytes; "-" for none. "oneof V..." : the run leaves exactly one of the values;
"anyorder V...": the run leaves these values in some order.

The answers follow the instructions' rules over the described records, not the client's code.

    definition_cases.py OUT
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tools", "contentpack", "standard"))
import content  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tools", "scriptasm"))
import scriptasm  # noqa: E402

LINES = []
INT_TYPE, STRING_TYPE = 0, 36
UNKNOWN = 999


def i(v):
    return f"i:{v}"


def l64(v):
    return f"l:{v}"


def s(text):
    return "s:" + text.encode("cp1252").hex()


def ps(text):
    return 'push_string "' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def case(name, body, results):
    r = results if isinstance(results, str) else (" ".join(results) if results else "-")
    group = scriptasm.assemble('script "t"\n' + "\n".join(body) + "\nreturn\n").hex()
    LINES.append(f"{name}\t{';'.join(body)}\t{r}\t{group}")


def call(op, *ints, strings=()):
    return [f"push_int {v}" for v in ints] + [ps(t) for t in strings] + [f"op {op}"]


def records(groups, kind):
    """id -> {opcode: args} for the records of kind, id = group << 8 | file."""
    out = {}
    for g in groups:
        for n, f in enumerate(g["files"]):
            if f["record"] != kind:
                continue
            rid = g["id"] << 8 | f.get("id", n)
            out[rid] = {entry[0]: entry[1:] for entry in f["value"]}
    return out


# ---- enumerations ----

def enum_model(ops):
    m = {"key": ops.get(1, [None])[0], "value": ops.get(2, [None])[0], "sdef": "", "idef": 0, "entries": {},
         "capacity": 0}
    code_index = {ord("i"): INT_TYPE, ord("s"): STRING_TYPE}
    m["key"] = code_index.get(m["key"])
    m["value"] = code_index.get(m["value"])
    if 3 in ops:
        m["sdef"] = ops[3][0]
    if 4 in ops:
        m["idef"] = ops[4][0]
    for op in (5, 6):
        if op in ops:
            m["entries"] = {k: v for k, v in ops[op][0]}
    for op in (7, 8):
        if op in ops:
            m["capacity"] = ops[op][0]
            m["entries"] = {k: v for k, v in ops[op][1]}
    return m


ENUMS = {rid: enum_model(ops) for rid, ops in records(content.ENUMS, "enum_type").items()}
DEFAULT_ENUM = {"key": None, "value": None, "sdef": "", "idef": 0, "entries": {}, "capacity": 0}


def enum_of(eid):
    return ENUMS.get(eid, DEFAULT_ENUM)


def keys_of(m, value):
    """The keys that carry value: ascending for a dense table; a keyed table's order is its map's."""
    return sorted(k for k, v in m["entries"].items() if v == value)


def nth_key(m, keys, n):
    """The n-th key's answer: exact on a dense table or a single key, else any of the keys."""
    if not 0 <= n < len(keys):
        return "fail"
    if m["capacity"] > 0 or len(keys) == 1:
        return [i(keys[n])]
    return "oneof " + " ".join(i(k) for k in keys)


def all_keys(m, keys, name, body_of):
    """On a keyed table whose value several keys carry: n = 0 .. count - 1 give every key once."""
    if m["capacity"] == 0 and len(keys) > 1:
        case(name, [line for n in range(len(keys)) for line in body_of(n)], "anyorder " + " ".join(i(k) for k in keys))


def enum_cases():
    for eid in sorted(ENUMS) + [UNKNOWN, -1]:
        m = enum_of(eid)
        case(f"365 enum {eid}", call(365, eid), [i(len(m["entries"]))])
        for key in sorted(m["entries"]) + [UNKNOWN, -1] + ([m["capacity"]] if m["capacity"] else []):
            if m["value"] == STRING_TYPE:
                case(f"425 enum {eid} key {key}", call(425, eid, key), [s(m["entries"].get(key, m["sdef"]))])
            else:
                case(f"425 enum {eid} key {key}", call(425, eid, key), "fail")
            if m["key"] is None or m["value"] is None:
                case(f"551 enum {eid} key {key}", call(551, INT_TYPE, INT_TYPE, eid, key), "fail")
                continue
            if m["value"] == STRING_TYPE:
                expected = [s(m["entries"].get(key, m["sdef"]))]
            else:
                expected = [i(m["entries"].get(key, m["idef"]))]
            case(f"551 enum {eid} key {key}", call(551, m["key"], m["value"], eid, key), expected)
            wrong = INT_TYPE if m["value"] == STRING_TYPE else STRING_TYPE
            case(f"551 enum {eid} key {key} wrong value type", call(551, m["key"], wrong, eid, key), "fail")
            case(f"551 enum {eid} key {key} wrong key type", call(551, STRING_TYPE, m["value"], eid, key), "fail")
        values = sorted(set(m["entries"].values()), key=str)
        for value in values + ([UNKNOWN] if m["value"] == INT_TYPE else ["Nowhere"]):
            keys = keys_of(m, value)
            if m["value"] == INT_TYPE:
                case(f"582 enum {eid} value {value}", call(582, INT_TYPE, eid, value), [i(1 if keys else 0)])
                case(f"427 enum {eid} value {value}", call(427, INT_TYPE, eid, value), [i(len(keys))])
                for n in range(-1, len(keys) + 1):
                    case(f"1704 enum {eid} value {value} n {n}", call(1704, INT_TYPE, m["key"], eid, value, n),
                         nth_key(m, keys, n))
                all_keys(m, keys, f"1704 enum {eid} value {value} every n",
                         lambda n: call(1704, INT_TYPE, m["key"], eid, value, n))
                case(f"1704 enum {eid} value {value} wrong key type", call(1704, INT_TYPE, STRING_TYPE, eid, value, 0),
                     "fail")
                case(f"1089 enum {eid} on an int table", call(1089, eid, strings=["x"]), "fail")
            elif m["value"] == STRING_TYPE:
                case(f"1089 enum {eid} value {value}", call(1089, eid, strings=[value]), [i(1 if keys else 0)])
                case(f"1112 enum {eid} value {value}", call(1112, eid, strings=[value]), [i(len(keys))])
                for n in range(-1, len(keys) + 1):
                    case(f"1172 enum {eid} value {value} n {n}", call(1172, m["key"], eid, n, strings=[value]),
                         nth_key(m, keys, n))
                all_keys(m, keys, f"1172 enum {eid} value {value} every n",
                         lambda n: call(1172, m["key"], eid, n, strings=[value]))
                case(f"1172 enum {eid} value {value} wrong key type", call(1172, STRING_TYPE, eid, 0, strings=[value]),
                     "fail")
                # An int query never finds a string value.
                case(f"582 enum {eid} int query", call(582, STRING_TYPE, eid, 0), [i(0)])
                case(f"427 enum {eid} int query", call(427, STRING_TYPE, eid, 0), [i(0)])
        if m["value"] is None:
            case(f"582 enum {eid} without a value type", call(582, INT_TYPE, eid, 0), "fail")
    # The enum id -1 fails before anything is resolved, whatever the type arguments.
    for op, body in ((582, call(582, INT_TYPE, -1, 0)), (427, call(427, INT_TYPE, -1, 0)),
                     (1089, call(1089, -1, strings=["Grass"])), (1112, call(1112, -1, strings=["Grass"])),
                     (1704, call(1704, INT_TYPE, INT_TYPE, -1, 0, 0)), (1172, call(1172, INT_TYPE, -1, 0, strings=["a"]))):
        case(f"{op} enum -1", body, "fail")


# ---- parameters and animation definitions ----

def param_types():
    out = {}
    for g in content.DEFINITIONS:
        if g["id"] != 11:
            continue
        for n, f in enumerate(g["files"]):
            ops = {e[0]: e[1:] for e in f["value"]}
            string = (1 in ops and ops[1][0] == ord("s")) or (101 in ops and ops[101][0] == STRING_TYPE)
            out[n] = {"string": string, "idef": ops.get(2, [0])[0], "sdef": ops.get(5, [""])[0]}
    return out


PARAMS = param_types()
DEFAULT_PARAM = {"string": False, "idef": 0, "sdef": ""}


def param_cases():
    families = ((768, records(content.OBJS, "obj_type")), (276, records(content.NPCS, "npc_type")),
                (617, records(content.LOCS, "loc_type")), (1747, {f.get("id", n): {e[0]: e[1:] for e in f["value"]}
                                                              for g in content.SEQUENCES for n, f in enumerate(g["files"])}),
                (1614, {g["id"] << 7 | n: {e[0]: e[1:] for e in f["value"]}
                        for g in content.PARAM_SETS for n, f in enumerate(g["files"])}))
    objs = families[0][1]

    def params_of(op, defs, rid):
        ops = defs.get(rid, {})
        if op == 768:
            # Variant pairs C and D (applied in that order) share their link's parameters.
            for link_op, template_op in ((121, 122), (139, 140)):
                if ops.get(template_op, [65535])[0] != 65535:
                    ops = objs.get(ops[link_op][0], {})
        return dict(ops.get(249, [[]])[0])

    for op, defs in families:
        for rid in sorted(defs) + [UNKNOWN]:
            listed = params_of(op, defs, rid)
            for pid in sorted(set(PARAMS) | set(listed)) + [UNKNOWN]:
                p = PARAMS.get(pid, DEFAULT_PARAM)
                if pid in listed:
                    v = listed[pid]
                    expected = s(v if isinstance(v, str) else "") if p["string"] else i(v if isinstance(v, int) else 0)
                else:
                    expected = s(p["sdef"]) if p["string"] else i(p["idef"])
                case(f"{op} def {rid} param {pid}", call(op, rid, pid), [expected])
    for n, f in enumerate(content.SEQUENCES[0]["files"]):
        ops = {e[0]: e[1:] for e in f["value"]}
        total = sum(frame[0] for frame in ops.get(1, [[]])[0])
        case(f"1526 sequence {n}", call(1526, n), [i(total)])
    case("1526 unknown sequence", call(1526, UNKNOWN), [i(0)])
    for n, f in enumerate(content.MOVE_ANIM_SETS[0]["files"]):
        ops = {e[0]: e[1:] for e in f["value"]}
        variants = ops.get(52, [[]])[0]
        if variants:
            best = max(range(len(variants)), key=lambda k: (variants[k][1], -k))
            expected = variants[best][0]
        else:
            expected = ops.get(1, [-1])[0]
        case(f"550 set {n}", call(550, n), [i(expected)])
    case("550 unknown set", call(550, UNKNOWN), [i(-1)])


# ---- objects ----

# The object defaults record (defaults group 7): opcode 12 for members objects, 13 for the others.
OBJ_DEFAULTS = {e[0]: e[1:] for g in content.DEFAULTS if g["id"] == 7 for e in g["files"][0]["value"]}
# What a record built by the object list holds where no opcode sets an option (language 0).
DEFAULT_OPTIONS = {722: {3: "Take"}, 1200: {5: "Drop"}}
MEMBERS_ONLY = "Login to a members' server to use this object."


def obj_cases():
    objs = records(content.OBJS, "obj_type")
    none16 = 65535
    for oid in sorted(objs) + [UNKNOWN]:
        o = objs.get(oid, {})
        rid = oid if oid in objs else -1
        tmpl_a = o.get(98, [none16])[0]
        link_a = o.get(97, [none16])[0]
        tmpl_b = o.get(162, [none16])[0]
        link_b = o.get(161, [none16])[0]
        case(f"684 obj {oid}", call(684, oid), [i(link_a if tmpl_a == none16 and link_a != none16 else rid)])
        case(f"1419 obj {oid}", call(1419, oid), [i(link_a if tmpl_a != none16 and link_a != none16 else rid)])
        case(f"193 obj {oid}", call(193, oid), [i(link_b if tmpl_b == none16 and link_b != none16 else rid)])
        case(f"1777 obj {oid}", call(1777, oid), [i(link_b if tmpl_b != none16 and link_b != none16 else rid)])
        if any(o.get(op, [none16])[0] != none16 for op in (98, 122, 140, 162)):
            continue  # completed from its template: the rest is the template rule's
        case(f"1631 obj {oid}", call(1631, oid), [i(rid)])
        case(f"649 obj {oid}", call(649, oid), [s(o.get(2, [""])[0])])
        case(f"24 obj {oid}", call(24, oid), [i(1 if 16 in o else 0)])
        stack = 2 if 165 in o else (1 if 11 in o else 0)
        case(f"490 obj {oid}", call(490, oid), [i(1 if stack == 1 else 0)])
        case(f"1201 obj {oid}", call(1201, oid), [i(1 if stack == 2 else 0)])
        case(f"579 obj {oid}", call(579, oid), [i(o.get(12, [1])[0])])
        case(f"1204 obj {oid}", call(1204, oid), [i(o.get(69, [100])[0])])
        case(f"1488 obj {oid}", call(1488, oid), [i(1 if 43 in o else 0)])
        fallback = OBJ_DEFAULTS[12 if 16 in o else 13][0]
        case(f"1239 obj {oid}", call(1239, oid), [i(o[43][0] if 43 in o else fallback)])
        # A decoded record starts with flag 15 set; opcode 15 and a nonzero byte 96 clear it.
        decoded = oid in objs
        case(f"832 obj {oid}", call(832, oid), [i(1 if decoded and 15 not in o and o.get(96, [0])[0] == 0 else 0)])
        case(f"1481 obj {oid}", call(1481, oid), [i(0 if 168 in o else 1)])
        v94 = o.get(94, [none16])[0]
        case(f"45 obj {oid}", call(45, oid), [i(-1 if v94 == none16 else v94)])
        v163 = o.get(163, [0])[0]
        case(f"448 obj {oid}", call(448, oid), [i(-1 if v163 == none16 else v163)])
        for op, code in ((75, 13), (1038, 14), (976, 27)):
            b = o.get(code, [255])[0]
            case(f"{op} obj {oid}", call(op, oid), [i(-1 if b == 255 else b)])
        present = any(150 <= k <= 154 for k in o)
        for n in range(0, 7):
            v = o.get(149 + n, [-1])[0] if present and 1 <= n <= 5 else -1
            case(f"773 obj {oid} n {n}", call(773, oid, n), [i(v)])
        for op, base in ((722, 30), (1200, 35)):
            for n in (0, 6):
                case(f"{op} obj {oid} n {n}", call(op, oid, n), [s("")])
            for n in range(1, 6):
                if base + n - 1 in o:
                    case(f"{op} obj {oid} n {n}", call(op, oid, n), [s(o[base + n - 1][0])])
                elif oid in objs:
                    case(f"{op} obj {oid} n {n}", call(op, oid, n), [s(DEFAULT_OPTIONS[op].get(n, ""))])
        # The run's client is off a members' world, language 0.
        desc = MEMBERS_ONLY if 16 in o else (o.get(131, [""])[0] or o.get(3, [""])[0])
        case(f"350 obj {oid}", call(350, oid), [s(desc)])


def search_cases():
    objs = records(content.OBJS, "obj_type")
    none16 = 65535

    def searched(o):
        # Variant pair B (161, 162) names the object by its own second name (none here) and
        # takes flag 65 from its link.
        if o.get(162, [none16])[0] != none16:
            link = objs[o[161][0]]
            o = {k: v for k, v in o.items() if k not in (2, 65)}
            if 65 in link:
                o[65] = []
        return o

    objs = {oid: searched(o) for oid, o in objs.items()}

    def listable(o, flt):
        if flt == 1 and 65 not in o:
            return False
        if any(o.get(op, [none16])[0] != none16 for op in (98, 122, 140)):
            return False
        return o.get(96, [0])[0] == 0

    def lower(t):
        return bytes(c + 32 if 65 <= c <= 90 else c for c in t.encode("cp1252"))

    for flt, query in ((0, "NOTE"), (0, "o"), (0, ""), (1, ""), (0, "zzz"), (0, "Stone B"), (0, "E"), (1, "E"),
                       (0, "R"), (1, "o")):
        q = lower(query)
        hits = [oid for oid, o in objs.items() if listable(o, flt) and q in lower(o.get(2, [""])[0])]
        hits.sort(key=lambda oid: objs[oid].get(2, [""])[0].encode("cp1252"))
        body = call(835, flt, strings=[query]) + ["op 299"] * (len(hits) + 2)
        case(f"835 filter {flt} query '{query}'", body, [i(len(hits))] + [i(h) for h in hits] + [i(-1), i(-1)])


# ---- database tables ----

# The default value of the tables' field types: integers 0, text empty, 64-bit values -1.
TYPE_DEFAULTS = {0: 0, 36: "", 49: -1}


def typed(ty, v):
    return s(v) if ty == 36 else (l64(v) if ty == 49 else i(v))


def db_cases():
    def col(table, column, element=0):
        return table << 12 | column << 4 | element

    tables = [[c for c in f["value"][0][1][1]] for f in content.DB_TABLES[0]["files"]]
    rows = [f for f in content.DB_TABLES[1]["files"]]
    row_values = []
    row_table = []
    for f in rows:
        ops = {e[0]: e[1:] for e in f["value"]}
        row_values.append({c[0]: c[2] for c in ops[3][0][1]})
        row_table.append(ops.get(4, [0])[0])
    indexes = {g["id"]: g["files"] for g in content.TABLE_INDEXES}

    def index_rows(table, column, element, key):
        f = indexes[table][column + 1]
        if f["record"] != "column_index":
            return None
        subs = f["value"][0]
        if element >= len(subs):
            return []
        kind, entries = subs[element]
        for k, r in entries:
            if k == key and isinstance(k, int) and kind == 0:
                return r
        return []

    def table_rows(t):
        return indexes[t][0]["value"][0][0][1][0][1]

    for t in indexes:
        found = table_rows(t)
        case(f"1482 table {t}", call(1482, t) + ["op 899"] * (len(found) + 2),
             [i(len(found))] + [i(r) for r in found] + [i(-1), i(-1)])
    case("1482 table without an index", call(1482, 7), "fail")
    # Searches over table 0's column 1 (object, price), by element.
    for element, key in ((0, content.OBJ_LANTERN), (0, content.OBJ_THISTLE), (1, 40), (1, 3), (1, 41)):
        found = index_rows(0, 1, element, key)
        c = col(0, 1, element)
        case(f"608 col {c} key {key}", call(608, c, key, 0) + ["op 899"] * (len(found) + 1),
             [i(len(found))] + [i(r) for r in found] + [i(-1)])
        case(f"583 col {c} key {key}", call(583, c, key, 0) + ["push_int 0", "op 379", "push_int -1", "op 379"],
             [i(found[0] if found else -1), i(-1)])
    case("608 text key on an int column", call(608, col(0, 0), 0, strings=["0"])[:1] + [ps("0"), "push_int 2", "op 608"],
         [i(0)])
    case("608 type code 3 fails", ["push_int 16", "push_int 0", "push_int 3", "op 608"], "fail")
    case("608 column without an index", call(608, col(0, 2), 0, 2), "fail")
    case("608 long key", ["push_int " + str(col(1, 2)), f"push_long {12 << 32}", "push_int 1", "op 608"], [i(1)])
    # Narrowing: all of table 0, then the rows that hold price 40 (row 1): order kept.
    # Narrowing keeps the current result's order (table 0 lists its rows out of order).
    kept = [r for r in table_rows(0) if r in index_rows(0, 1, 1, 40)]
    case("143 narrows", call(1482, 0) + call(143, col(0, 1, 1), 40, 0) + ["op 899"] * (len(kept) + 1),
         [i(len(table_rows(0))), i(len(kept))] + [i(r) for r in kept] + [i(-1)])
    case("143 another table fails", call(1482, 0) + call(143, col(1, 0), 2, 0), "fail")
    case("143 on an empty result fails", call(608, col(0, 1), 99, 0) + call(143, col(0, 1), 0, 0), "fail")
    # Cells.
    for r, values in enumerate(row_values):
        t = row_table[r]
        for column, types, defaults in tables[t]:
            n_fields = len(types)
            vals = values.get(column)
            tuples = vals if vals else (defaults or None)
            count = len(tuples) if tuples else 0
            case(f"1403 row {r} column {column}", call(1403, r, col(t, column)), [i(count)])
            if 50 in types:
                continue
            if tuples is None:
                # Neither values nor defaults: one default per field type, whatever n.
                for n in (0, 5):
                    expected = sorted((typed(ty, TYPE_DEFAULTS[ty]) for ty in types), key=lambda e: e[0])
                    case(f"1434 row {r} column {column} type defaults n {n}", call(1434, r, col(t, column), n),
                         expected)
                continue
            for n in range(0, count + 1):
                if n < count:
                    expected = []
                    for ty, v in zip(types, tuples[n]):
                        expected.append(typed(ty, v))
                    expected = sorted(expected, key=lambda e: e[0])
                else:
                    expected = "fail"
                case(f"1434 row {r} column {column} tuple {n}", call(1434, r, col(t, column), n), expected)
        case(f"396 row {r}", call(396, r), [i(t)])
    case("1434 column beyond the table", call(1434, 0, col(0, 9), 0), "fail")
    case("1403 column beyond the table", call(1403, 0, col(0, 9)), "fail")


# ---- phrase menus and phrases ----

def pieces(text):
    """The static pieces: every run of '<' ends a piece (empty ones dropped); an empty piece at
    the front when the text begins with '<' and at the end when it ends with one."""
    out = [p for p in text.split("<") if p]
    if text.startswith("<"):
        out.insert(0, "")
    if text.endswith("<"):
        out.append("")
    return out


def phrase_cases():
    def menus_and_phrases(groups, base):
        menus, phrases = {}, {}
        for g in groups:
            for n, f in enumerate(g["files"]):
                ops = {e[0]: e[1:] for e in f["value"]}
                (menus if g["id"] == 0 else phrases)[base + n] = ops
        return menus, phrases

    m1, p1 = menus_and_phrases(content.PHRASES_FIRST_SET, 0)
    m2, p2 = menus_and_phrases(content.PHRASES_SECOND_SET, 32768)
    menus = {**m1, **m2}
    phrases = {**p1, **p2}

    def sbyte(b):
        b &= 255
        return b - 256 if b >= 128 else b

    for mid, ops in sorted(menus.items()):
        case(f"932 menu {mid}", call(932, mid), [s(ops.get(1, [""])[0])])
        for op_count, op_id, op_key, op_find, code in ((1159, 510, 973, 1168, 2), (1650, 943, 1779, 1182, 3)):
            entries = ops.get(code, [[]])[0]
            # A second-set menu past its first names second-set phrases.
            if mid > 32768:
                entries = [[e[0] + 32768, e[1]] for e in entries]
            case(f"{op_count} menu {mid}", call(op_count, mid), [i(len(entries))])
            for index in range(-1, len(entries) + 1):
                ok = 0 <= index < len(entries)
                case(f"{op_id} menu {mid} index {index}", call(op_id, mid, index), [i(entries[index][0] if ok else -1)])
                case(f"{op_key} menu {mid} index {index}", call(op_key, mid, index),
                     [i(sbyte(entries[index][1]) if ok else -1)])
            for key in sorted({e[1] for e in entries} | {e[1] + 256 for e in entries}) + [-1, 7]:
                hit = [e[0] for e in entries if sbyte(e[1]) == sbyte(key)] if key != -1 else []
                case(f"{op_find} menu {mid} key {key}", call(op_find, mid, key), [i(hit[0] if hit else -1)])
    for pid, ops in sorted(phrases.items()):
        text = ops.get(1, [""])[0]
        case(f"227 phrase {pid}", call(227, pid), [s("...".join(pieces(text)))])
        kinds = [k for k, _ in ops.get(3, [[]])[0]]
        case(f"458 phrase {pid}", call(458, pid), [i(len(kinds))])
        first_column = [0, 1, 2, -1, 4, -1, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]
        for index in range(-1, len(kinds) + 1):
            ok = 0 <= index < len(kinds)
            case(f"1323 phrase {pid} index {index}", call(1323, pid, index), [i(first_column[kinds[index]])] if ok else "fail")
            params = ops.get(3, [[]])[0][index][1] if ok else []
            for sub in (-1, 0, len(params)):
                value = params[sub] if 0 <= sub < len(params) else -1
                case(f"242 phrase {pid} index {index} sub {sub}", call(242, pid, index, sub),
                     "fail" if not ok or first_column[kinds[index]] != 0 else [i(value)])
        values = ops.get(2, [[]])[0]
        case(f"101 phrase {pid}", call(101, pid), [i(len(values))])
        for index in range(-1, len(values) + 1):
            ok = 0 <= index < len(values)
            case(f"203 phrase {pid} index {index}", call(203, pid, index), [i(values[index])] if ok else "fail")


def phrase_search_cases():
    def phrase_set(groups, base):
        out = {}
        for g in groups:
            if g["id"] != 1:
                continue
            for n, f in enumerate(g["files"]):
                ops = {e[0]: e[1:] for e in f["value"]}
                out[base + n] = ("...".join(pieces(ops.get(1, [""])[0])), 4 not in ops)
        return out

    sets = [phrase_set(content.PHRASES_FIRST_SET, 0), phrase_set(content.PHRASES_SECOND_SET, 32768)]

    def lower(t):
        return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in t)

    for group, query in ((0, "E"), (0, "hello"), (0, "give"), (1, "FARE"), (1, "a"), (2, "e"), (0, "zzz")):
        phrases = sets[1 if group == 1 else 0]
        hits = [pid for pid, (text, searchable) in phrases.items() if searchable and lower(query) in lower(text)]
        hits.sort(key=lambda pid: phrases[pid][0].encode("cp1252"))
        body = [ps(query), f"push_int {group}", "op 1223"] + ["op 409"] * (len(hits) + 2)
        case(f"1223 group {group} query '{query}'", body, [i(len(hits))] + [i(h) for h in hits] + [i(-1), i(-1)])


def main():
    enum_cases()
    param_cases()
    obj_cases()
    search_cases()
    db_cases()
    phrase_cases()
    phrase_search_cases()
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        out.write("\n".join(LINES) + "\n")


if __name__ == "__main__":
    main()
