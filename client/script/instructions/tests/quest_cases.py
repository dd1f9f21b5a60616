#!/usr/bin/env python3
"""Writes the quest instruction tests' table: the standard set's quests, variables, bit-variables,
stat definitions and requirement lists (tools/contentpack/standard/content.py) evaluated by the quest rules over a
few player states. Lines, tab-separated:

    state  VARS  LEVELS  UNCAPPED     domain-0 values "ID=V,...", the stats' base levels
                                      "L0,L1,...", the login's uncapped-levels flag
    case   NAME  OPCODE  ARGS  KIND  RESULT
                                      KIND i (an int), s (a text) or fail (RESULT "-")

    quest_cases.py OUT
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "..", "tools", "contentpack", "standard"))
import content  # noqa: E402


def records(kind, groups):
    for g in groups:
        files = [f for f in g["files"] if f["record"] == kind]
        if files:
            return [dict((op[0], op[1:]) for op in f["value"]) for f in files]
    raise SystemExit(f"no {kind} records")


QUESTS = records("quest_type", content.DEFINITIONS)
PARAMS = records("param_type", content.DEFINITIONS)
VARBITS = records("var_bit_type", content.DEFINITIONS)
LEVELS = next(op for f in next(g for g in content.DEFAULTS if g["id"] == 9)["files"] for op in f["value"] if op[0] == 1)[1]


def field(q, op, default):
    return QUESTS[q][op][0] if op in QUESTS[q] and QUESTS[q][op] else default


def flag(q, op):
    return 1 if op in QUESTS[q] else 0


def u32(v):
    return v & 0xFFFFFFFF


class Player:
    def __init__(self, values, levels, uncapped):
        self.values, self.levels, self.uncapped = values, levels, uncapped

    def var(self, v):
        return self.values.get(v, 0)

    def bits(self, b):
        _, base = VARBITS[b][1]
        low, high = VARBITS[b][2]
        return (self.var(base) >> low) & ((1 << (high - low + 1)) - 1)

    def level(self, stat):
        level = self.levels[stat]
        d = next(e for e in LEVELS if e["index"] == stat)
        if not self.uncapped and d["flags"] & 1:
            level = min(level, d.get("capLevel", 0))
        return level

    def at(self, q, which):
        for v, start, end in field(q, 3, []):
            if self.var(v) >= (start if which == 0 else end):
                return True
        for b, start, end in field(q, 4, []):
            if self.bits(b) >= (start if which == 0 else end):
                return True
        return False

    def total(self):
        return sum(field(q, 9, 0) for q in range(len(QUESTS)) if self.at(q, 1))

    def var_ok(self, r):
        return r[1] <= self.var(r[0]) <= r[2]

    def bit_ok(self, r):
        return r[1] <= self.bits(r[0]) <= r[2]

    def meets(self, q):
        return (u32(self.total()) >= u32(field(q, 15, 0))
                and all(u32(self.level(s)) >= u32(lv) for s, lv in field(q, 14, []))
                and all(self.at(p, 1) for p in field(q, 13, []))
                and all(self.var_ok(r) for r in field(q, 18, []))
                and all(self.bit_ok(r) for r in field(q, 19, [])))


STATES = [
    ({}, [4, 1, 110, 1, 10], 0),
    ({0: 10, 1: 3}, [5, 1, 110, 1, 10], 0),
    ({0: 10, 1: 0x57}, [5, 1, 110, 1, 10], 1),
    ({0: 9, 1: 0x99}, [2, 1, 100, 1, 10], 0),
]

lines = []


def case(name, op, args, kind, result):
    lines.append(f"case\t{name}\t{op}\t{' '.join(map(str, args))}\t{kind}\t{result}")


def listed(name, q, op_count, op_items, list_op, pick, kind="i", fails=False):
    items = field(q, list_op, [])
    case(f"{name} count q{q}", op_count, [q], "i", len(items))
    for n in sorted({-1, 0, len(items) - 1, len(items)}):
        if 0 <= n < len(items):
            case(f"{name} {n} q{q}", op_items, [q, n], kind, pick(items[n]))
        elif fails:
            case(f"{name} {n} q{q}", op_items, [q, n], "fail", "-")


for state, (values, levels, uncapped) in enumerate(STATES):
    p = Player(values, levels, uncapped)
    # The index failures depend neither on the player nor on the quest: listed once, for the
    # quest that has every list.
    fails = state == 0
    lines.append("state\t" + (",".join(f"{k}={v}" for k, v in values.items()) or "-") + "\t" +
                 ",".join(map(str, levels)) + f"\t{uncapped}")
    for q in range(len(QUESTS)):
        fails = state == 0 and q == len(QUESTS) - 1
        case(f"name q{q}", 1374, [q], "s", field(q, 1, ""))
        # A quest without a second text reads its name there (the record's decoding rule).
        case(f"second text q{q}", 765, [q], "s", field(q, 2, "") or field(q, 1, ""))
        case(f"value 6 q{q}", 1252, [q], "i", field(q, 6, 0))
        case(f"value 7 q{q}", 1109, [q], "i", field(q, 7, 0))
        case(f"flag 8 q{q}", 793, [q], "i", flag(q, 8))
        case(f"points q{q}", 1299, [q], "i", field(q, 9, 0))
        listed("prerequisite", q, 1454, 1736, 13, lambda x: x, fails=fails)
        listed("prerequisite complete", q, 1454, 1737, 13, lambda x: int(p.at(x, 1)), fails=fails)
        case(f"required points q{q}", 1185, [q], "i", field(q, 15, 0))
        case(f"has required points q{q}", 1748, [q], "i", int(u32(p.total()) >= u32(field(q, 15, 0))))
        listed("stat", q, 1178, 1215, 14, lambda x: x[0], fails=fails)
        listed("stat level", q, 1178, 933, 14, lambda x: x[1], fails=fails)
        stats = field(q, 14, [])
        for n in sorted({-1, 0, len(stats) - 1, len(stats)}):
            ok = 0 <= n < len(stats) and u32(p.level(stats[n][0])) >= u32(stats[n][1])
            case(f"meets stat {n} q{q}", 328, [q, n], "i", int(ok))
        listed("variable text", q, 1532, 725, 18, lambda x: x[3], "s", fails=fails)
        listed("meets variable", q, 1532, 743, 18, lambda x: int(p.var_ok(x)), fails=fails)
        listed("bit-variable text", q, 231, 1307, 19, lambda x: x[3], "s", fails=fails)
        listed("meets bit-variable", q, 231, 1337, 19, lambda x: int(p.bit_ok(x)), fails=fails)
        case(f"meets requirements q{q}", 915, [q], "i", int(p.meets(q)))
        case(f"started q{q}", 1551, [q], "i", int(p.at(q, 0)))
        case(f"complete q{q}", 501, [q], "i", int(p.at(q, 1)))
        quest_params = dict((k, v) for k, v in field(q, 249, []))
        for pid, param in enumerate(PARAMS):
            text = 101 in param and param[101][0] == 36
            default = param.get(5, [""])[0] if text else param.get(2, [0])[0]
            value = quest_params.get(pid, default)
            case(f"param {pid} q{q}", 229, [q, pid], "s" if text else "i", value)
    if state == 0:
        case("name of a quest the list lacks", 1374, [len(QUESTS) + 3], "fail", "-")

# Requirement-list fields; a field the record leaves out reads the record's initial value
# (text "", value 4, the day value and values 3, 16 and 26 -1, flag 19 set, the others 0).
LISTS = records("requirement_list_type", content.REQUIREMENT_LISTS)
for r, fields in enumerate(LISTS):
    def value(op, default):
        return fields[op][0] if op in fields and fields[op] and fields[op][0] is not None else default
    case(f"list name r{r}", 64, [r], "s", value(1, ""))
    case(f"list description r{r}", 715, [r], "s", value(7, ""))
    for op, opcode, default in ((5, 62, 0), (6, 728, -1), (3, 109, -1), (16, 694, -1), (4, 1150, -1), (18, 641, 0),
                                (26, 741, -1)):
        case(f"list op {op} r{r}", opcode, [r], "i", value(op, default))
    case(f"list switched off r{r}", 877, [r], "i", 1 if 17 in fields else 0)
    case(f"list flag 19 r{r}", 878, [r], "i", 0 if 19 in fields else 1)
    case(f"list flag 27 r{r}", 141, [r], "i", 1 if 27 in fields else 0)
    texts = dict((k, t or "") for k, t in value(2, []))
    for key in (-1, 0, 1, 2):
        case(f"list text {key} r{r}", 269, [r, key], "s", texts.get(key, ""))
case("name of a requirement list the list lacks", 64, [len(LISTS) + 5], "fail", "-")

with open(sys.argv[1], "w") as out:
    out.write("\n".join(lines) + "\n")
