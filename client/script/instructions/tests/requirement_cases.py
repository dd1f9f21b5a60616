#!/usr/bin/env python3
"""Writes the requirement-list instruction tests' table: the standard set's requirement lists,
quests, variables and bit-variables (tools/contentpack/standard/content.py) evaluated by the
requirement-list rules over a few player states and server days. Lines, tab-separated:

    clock  MONO_MS                           the client's monotonic clock in ms (first line)
    state  VARS  LEVELS  UNCAPPED  OFFSET    domain-0 values "ID=V,...", the stats' base levels,
                                             the login's uncapped-levels flag, the server time
                                             offset in ms (server time minus the monotonic clock)
    case   NAME  OPCODE  ARGS  KIND  RESULT  KIND i (ints, space-separated), s (a text) or fail
                                             (RESULT "-")

    requirement_cases.py OUT
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "..", "tools", "contentpack", "standard"))
import content  # noqa: E402

# The server's time in the tests, in ms since 1970 (30 December 2026), and the client's monotonic
# clock then (three days after the machine started).
NOW_MS = 1798588800000
MONO_MS = 3 * 86400000
# The offset the login takes: the server's time minus the monotonic clock.
NOW_OFFSET = NOW_MS - MONO_MS
FIRST_DAY = 11745


def records(kind, groups):
    for g in groups:
        files = [f for f in g["files"] if f["record"] == kind]
        if files:
            return [dict((op[0], op[1:]) for op in f["value"]) for f in files]
    raise SystemExit(f"no {kind} records")


QUESTS = records("quest_type", content.DEFINITIONS)
VARBITS = records("var_bit_type", content.DEFINITIONS)
LISTS = records("requirement_list_type", content.REQUIREMENT_LISTS)

STAT, VAR, BITVAR, VARBIT, BITVARBIT, NESTED, QUEST = range(7)
# Group-list and flat-list opcodes of the definition per kind.
GROUP_OPS = {STAT: 8, VAR: 9, BITVAR: 10, VARBIT: 22, BITVARBIT: 24, NESTED: 11, QUEST: 20}
FLAT_OPS = {STAT: 12, VAR: 13, BITVAR: 14, VARBIT: 23, BITVARBIT: 25, NESTED: 15, QUEST: 21}
# The walk order of the evaluations: quests before nested lists.
WALK = [STAT, VAR, BITVAR, VARBIT, BITVARBIT, QUEST, NESTED]
# (count, check, text) opcodes of the group lists and the flat lists, by kind.
GROUP_INSTR = {STAT: (858, 705, 278), VAR: (49, 421, 1719), BITVAR: (2, 1668, 475), VARBIT: (1485, 942, 1023),
               BITVARBIT: (1322, 344, 1310), NESTED: (60, 626, 1260), QUEST: (1388, 1529, 993)}
FLAT_INSTR = {STAT: (1196, 1512, 580), VAR: (1145, 441, 144), BITVAR: (1341, 691, 436), VARBIT: (417, 926, 1140),
              BITVARBIT: (53, 667, 1554), NESTED: (748, 1368, 690), QUEST: (657, 846, 194)}


def u32(v):
    return v & 0xFFFFFFFF


def s32(v):
    v = u32(v)
    return v - (1 << 32) if v >= 1 << 31 else v


def entry(kind, raw):
    """{group, ids, threshold, bit, text} of a described entry."""
    if kind == STAT or kind in (VAR, BITVAR):
        g, threshold, text, ids = raw
        return {"group": g, "ids": ids, "threshold": threshold, "bit": 0, "text": text or ""}
    if kind in (VARBIT, BITVARBIT):
        g, id_, threshold, text, bit = raw
        return {"group": g, "ids": [id_], "threshold": threshold, "bit": bit, "text": text or ""}
    g, id_ = raw
    return {"group": g, "ids": [id_], "threshold": -1, "bit": 0, "text": ""}


class ReqList:
    def __init__(self, fields):
        def value(op, default):
            return fields[op][0] if op in fields and fields[op] else default
        self.disabled = 17 in fields
        self.points = value(5, 0)
        self.day = value(6, -1)
        self.value3 = value(3, -1)
        self.value16 = value(16, -1)
        self.flat = {k: [entry(k, e) for e in value(op, [])] for k, op in FLAT_OPS.items()}
        # A group list: the groups by group index; the variable list has (at least) one group
        # per entry, as the decoder sizes it.
        self.groups = {}
        for k, op in GROUP_OPS.items():
            es = [entry(k, e) for e in value(op, [])]
            n = max([e["group"] + 1 for e in es] + [len(es) if k == VAR else 0])
            self.groups[k] = [[e for e in es if e["group"] == g] for g in range(n)]
        prerequisite_entries = sum(len(g) for gs in self.groups.values() for g in gs)
        self.group_needed = value(28, [prerequisite_entries] if prerequisite_entries else [])
        self.groups_needed = value(29, len(self.group_needed))
        flat_entries = sum(len(es) for es in self.flat.values())
        self.step_needed = list(value(30, [flat_entries]))
        self.steps_needed = value(31, len(self.step_needed))
        if len(self.step_needed) == 1:
            self.step_sizes = [flat_entries]
        else:
            self.step_sizes = [sum(1 for es in self.flat.values() for e in es if e["group"] == g)
                               for g in range(len(self.step_needed))]
            self.step_needed = [n or s for n, s in zip(self.step_needed, self.step_sizes)]
        self.pointer = fields.get(32, [-1, -1, -1])


REQ = [ReqList(f) for f in LISTS]


class Player:
    def __init__(self, values, levels, uncapped, day):
        self.values, self.levels, self.uncapped, self.day = values, levels, uncapped, day

    def var(self, v):
        return self.values.get(v, 0)

    def bits(self, b):
        _, base = VARBITS[b][1]
        low, high = VARBITS[b][2]
        return (self.var(base) >> low) & ((1 << (high - low + 1)) - 1)

    def quest_complete(self, q):
        qf = QUESTS[q]
        if any(self.var(v) >= end for v, _, end in (qf.get(3) or [[]])[0]):
            return True
        return any(self.bits(b) >= end for b, _, end in (qf.get(4) or [[]])[0])

    def current(self, kind, e):
        """The sum of a sum entry."""
        if kind == STAT:
            return s32(sum(self.levels[i] for i in e["ids"]))
        if kind == VAR:
            return s32(sum(self.var(i) for i in e["ids"]))
        return s32(sum(self.bits(i) for i in e["ids"]))

    def bit(self, kind, e):
        value = self.var(e["ids"][0]) if kind == VARBIT else self.bits(e["ids"][0])
        return (value >> (e["bit"] % 32)) & 1

    def met(self, kind, e, day):
        """The satisfied-when test of one entry (bit entries by equality)."""
        if kind in (STAT, VAR, BITVAR):
            return self.current(kind, e) >= e["threshold"]
        if kind in (VARBIT, BITVARBIT):
            return self.bit(kind, e) == e["threshold"]
        if kind == QUEST:
            return self.quest_complete(e["ids"][0])
        return self.evaluate(e["ids"][0], day) in (-2, -3)

    def evaluate(self, r, day):
        """The full evaluation: -4 switched off, -3 not yet, -2 complete, -1 locked, or the
        progress in hundredths of a percent. A list outside the evaluation's limits is locked."""
        lst = REQ[r]
        if lst.disabled:
            return -4
        if lst.steps_needed < 1 or 0 in lst.step_sizes:
            return -1
        weight = 10000 // lst.steps_needed
        done, blocked, progress = set(), set(), [0] * len(lst.step_needed)
        for g, needed in enumerate(lst.step_needed):
            ew = weight // lst.step_sizes[g]
            satisfied = pending = 0
            for kind in WALK:
                for e in lst.flat[kind]:
                    if e["group"] != g:
                        continue
                    if kind == NESTED:
                        result = self.evaluate(e["ids"][0], day)
                        if result == -3:
                            pending += 1
                        elif result == -2:
                            satisfied += 1
                            if satisfied >= needed:
                                done.add(g)
                                if len(done) >= lst.steps_needed:
                                    return -2
                            progress[g] += ew
                        elif result > 0:
                            progress[g] += result * ew // 10000
                        continue
                    if kind in (STAT, VAR, BITVAR):
                        total = self.current(kind, e)
                        if total < e["threshold"]:
                            progress[g] += int(total * ew / e["threshold"])
                            continue
                    elif kind in (VARBIT, BITVARBIT):
                        if self.bit(kind, e) < e["threshold"]:
                            continue
                    elif not self.quest_complete(e["ids"][0]):
                        continue
                    if satisfied + 1 == needed:
                        done.add(g)
                        if len(done) >= lst.steps_needed:
                            return -2
                    satisfied += 1
                    progress[g] += ew
            if pending > 0 and satisfied + pending >= needed:
                blocked.add(g)
        if len(done | blocked) >= lst.steps_needed:
            return -3
        if lst.day > day:
            return -3
        if not self.meets_groups(r, day):
            return -1
        values = sorted(progress, reverse=True)
        return sum(values[:lst.steps_needed])

    def group_met(self, r, g, day):
        lst = REQ[r]
        needed, count = lst.group_needed[g], 0
        for kind in WALK:
            rows = lst.groups[kind]
            for e in rows[g] if g < len(rows) else []:
                if self.met(kind, e, day):
                    count += 1
                    if count == needed:
                        return True
        return False

    def meets_groups(self, r, day):
        lst = REQ[r]
        if lst.disabled:
            return False
        if lst.groups_needed < 1:
            return True
        met = 0
        for g in range(len(lst.group_needed)):
            if self.group_met(r, g, day):
                met += 1
                if met == lst.groups_needed:
                    return True
        return False

    def check_single(self, r, g, day):
        lst = REQ[r]
        if lst.disabled:
            return False
        if lst.groups_needed < 1:
            return True
        return 0 <= g < len(lst.group_needed) and self.group_met(r, g, day)

    def pointer(self, r):
        kind, g, occurrence = REQ[r].pointer
        if kind not in (STAT, VAR, BITVAR):
            return -1, -1
        found = [e for e in REQ[r].flat[kind] if e["group"] == g]
        if occurrence >= len(found):
            return -1, -1
        e = found[occurrence]
        return (self.current(kind, e) if e["ids"] else 0), e["threshold"]

    def points(self):
        return s32(sum(lst.points for r, lst in enumerate(REQ) if lst.points and self.evaluate(r, 0) == -2))


def search_value(v):
    return [r for r, lst in enumerate(REQ) if not lst.disabled and lst.value3 == v]


def search_pair(a, b):
    return [r for r in search_value(a) if REQ[r].value16 == b]


def search_nested(v):
    return [r for r, lst in enumerate(REQ) if not lst.disabled for e in lst.flat[NESTED] if e["ids"][0] == v]


def search_day(day):
    return [r for r, lst in enumerate(REQ) if not lst.disabled and lst.day > day]


def day_of(offset_ms):
    return (offset_ms + MONO_MS) // 1000 // 86400 - FIRST_DAY


def day_offset(day):
    """The offset that puts the start of the day on the server's clock at MONO_MS."""
    return (day + FIRST_DAY) * 86400000 - MONO_MS


# The day after the last release day of the set, reached by a server clock ahead of the client's.
LATE_OFFSET = (60002 + FIRST_DAY) * 86400000 - MONO_MS
STATES = [
    ({}, [4, 1, 110, 1, 10], 0, NOW_OFFSET),
    ({0: 10, 1: 3}, [5, 1, 90, 3, 10], 0, NOW_OFFSET),
    ({0: 4, 1: 0x25}, [3, 4, 99, 1, 10], 1, NOW_OFFSET + 86400000),
    ({0: 9, 1: 0x98}, [2, 1, 80, 1, 10], 0, LATE_OFFSET),
    # Server days just before the release days 120 and 60001 of the set.
    ({0: 4, 1: 0x25}, [3, 4, 99, 1, 10], 0, day_offset(119)),
    ({0: 10, 1: 3}, [5, 1, 90, 3, 10], 1, day_offset(60000) + 86399999),
]

lines = [f"clock\t{MONO_MS}"]


def case(name, op, args, kind, result):
    lines.append(f"case\t{name}\t{op}\t{' '.join(map(str, args))}\t{kind}\t{result}")


def walk(name, op, args, ids):
    """A search that becomes the iterator's list, then its walk past the end, a restart and a
    first step again."""
    case(f"{name} kept", op, args, "i", len(ids))
    for i in range(len(ids) + 2):
        case(f"{name} step {i}", 561, [], "i", ids[i] if i < len(ids) else -1)
    case(f"{name} restart", 369, [], "i", len(ids))
    case(f"{name} first again", 561, [], "i", ids[0] if ids else -1)


for state, (values, levels, uncapped, offset) in enumerate(STATES):
    day = day_of(offset)
    p = Player(values, levels, uncapped, day)
    lines.append("state\t" + (",".join(f"{k}={v}" for k, v in values.items()) or "-") + "\t" +
                 ",".join(map(str, levels)) + f"\t{uncapped}\t{offset}")
    for r, lst in enumerate(REQ):
        case(f"evaluate r{r}", 97, [r], "i", p.evaluate(r, day))
        case(f"meets groups r{r}", 1448, [r], "i", int(p.meets_groups(r, day)))
        case(f"group rows r{r}", 1752, [r], "i", max(len(gs) for gs in lst.groups.values()))
        for g in range(-1, len(lst.group_needed) + 1):
            case(f"meets group {g} r{r}", 541, [r, g], "i", int(p.check_single(r, g, day)))
        case(f"group entries r{r}", 474, [r], "i", sum(len(g) for gs in lst.groups.values() for g in gs))
        case(f"flat entries r{r}", 114, [r], "i", sum(len(es) for es in lst.flat.values()))
        value, target = p.pointer(r)
        case(f"pointer r{r}", 618, [r], "i", f"{value} {target}")
        for kind in range(7):
            count_op, check_op, text_op = GROUP_INSTR[kind]
            rows = lst.groups[kind]
            for g in range(-1, len(rows) + 1):
                n = len(rows[g]) if 0 <= g < len(rows) else 0
                case(f"group count k{kind} g{g} r{r}", count_op, [r, g], "i", n)
                for i in range(n):
                    e = rows[g][i]
                    case(f"group check k{kind} g{g} n{i} r{r}", check_op, [r, g, i], "i", int(p.met(kind, e, day)))
                    case(f"group text k{kind} g{g} n{i} r{r}", text_op, [r, g, i], "s", e["text"])
            count_op, check_op, text_op = FLAT_INSTR[kind]
            es = lst.flat[kind]
            case(f"flat count k{kind} r{r}", count_op, [r], "i", len(es))
            for i, e in enumerate(es):
                case(f"flat check k{kind} n{i} r{r}", check_op, [r, i], "i", int(p.met(kind, e, day)))
                case(f"flat text k{kind} n{i} r{r}", text_op, [r, i], "s", e["text"])
    if state == 0:
        # Index failures (they do not depend on the player), on list 3, which has entries of
        # every kind in both families: the group index at the number of groups, the entry index
        # at the number of entries, and -1 for the stat lists; an empty list (list 4's stat
        # groups) fails at index 0.
        lst = REQ[3]
        for kind in range(7):
            _, check_op, text_op = GROUP_INSTR[kind]
            groups = len(lst.groups[kind])
            bad = [(groups, 0), (0, len(lst.groups[kind][0]))] + ([(-1, 0), (0, -1)] if kind == STAT else [])
            for g, i in bad:
                case(f"group check k{kind} g{g} n{i} r3", check_op, [3, g, i], "fail", "-")
                case(f"group text k{kind} g{g} n{i} r3", text_op, [3, g, i], "fail", "-")
            _, check_op, text_op = FLAT_INSTR[kind]
            for i in [len(lst.flat[kind])] + ([-1] if kind == STAT else []):
                case(f"flat check k{kind} n{i} r3", check_op, [3, i], "fail", "-")
                case(f"flat text k{kind} n{i} r3", text_op, [3, i], "fail", "-")
        assert not REQ[4].groups[STAT] and not REQ[4].flat[STAT]
        case("group check of an empty list", GROUP_INSTR[STAT][1], [4, 0, 0], "fail", "-")
        case("flat text of an empty list", FLAT_INSTR[STAT][2], [4, 0], "fail", "-")
    case("completed points", 1273, [], "i", p.points())
    for v in (7, 8, 3, -1, 40):
        case(f"search value {v}", 1411, [v], "i", len(search_value(v)))
    for a, b in ((7, 2), (7, 3), (8, 2), (3, -1), (9, 2)):
        case(f"search pair {a} {b}", 404, [a, b], "i", len(search_pair(a, b)))
    for v in (0, 4, 5, 6):
        case(f"search nested {v}", 292, [v], "i", len(search_nested(v)))
    case("search after today", 885, [], "i", len(search_day(day)))
    walk("value 7", 1677, [7], search_value(7))
    walk("value 40", 1677, [40], search_value(40))
    walk("pair 7 2", 966, [7, 2], search_pair(7, 2))
    walk("nested 0", 1717, [0], search_nested(0))
    walk("after today", 1371, [], search_day(day))
case("evaluate a list the list lacks", 97, [len(REQ) + 5], "fail", "-")
case("entry count of a list the list lacks", 1196, [len(REQ) + 5], "fail", "-")

with open(sys.argv[1], "w") as out:
    out.write("\n".join(lines) + "\n")
