#!/usr/bin/env python3
"""Writes the inventory instruction tests' table from the standard content set's inventory,
parameter and bit-variable records (tools/contentpack/standard/content.py) and the inventories
the test sends here. Lines, tab-separated:

    send  ID  FLAG  SLOT  OBJECT  COUNT  VARS      one slot entry as the server sends it
                                                   (VARS "-" or "ID=VALUE,...": slot variables)
    case  NAME  OPCODE  ARGS  RESULT               ARGS space-separated ints in push order

A slot entry makes the inventory's slots reach the type's slot count or the slot + 1, whichever
is more (the slot variable stores too, when the entry carries variables); missing inventories
answer as the Part's table says.

    inventory_cases.py OUT
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "..", "tools", "contentpack", "standard"))
import content  # noqa: E402


def records(kind):
    for g in content.DEFINITIONS:
        files = [f for f in g["files"] if f["record"] == kind]
        if files:
            return [dict((op[0], op[1:]) for op in f["value"]) for f in files]
    raise SystemExit(f"no {kind} records")


INV_TYPES = records("inventory_type")
PARAMS = records("param_type")
VARBITS = records("var_bit_type")


def slot_count(t):
    return INV_TYPES[t][2][0] if 0 <= t < len(INV_TYPES) and 2 in INV_TYPES[t] else 0


def stock(t, o):
    if not (0 <= t < len(INV_TYPES)) or 4 not in INV_TYPES[t]:
        return 0
    return dict((a, b) for a, b in INV_TYPES[t][4][0]).get(o, 0)


def param_default(p):
    return PARAMS[p][2][0] if 2 in PARAMS[p] else 0


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


# The objects of the standard set carry no int parameters, no category (op 94): each reads the
# parameter's default and category -1.
SENT = [
    (0, 0, 0, 0, 1, {}), (0, 0, 2, 4, 5, {}), (0, 0, 3, 1, 0, {}), (0, 0, 4, 4, 2, {1: 0xA5}),
    (0, 1, 0, 1, 50, {}), (0, 1, 1, 4, 3, {1: 0x3C}),
    (2, 0, 9, 4, 1, {}), *[(2, 0, s, 0, 2, {}) for s in range(9)],
    (1, 1, 0, 0, 7, {}),
]

inventories = {}
for inv, flag, slot, obj, count, var in SENT:
    slots, stores = inventories.setdefault((inv, flag), ([], []))
    target = max(slot_count(inv), slot + 1)
    if len(slots) <= slot:
        slots.extend([(-1, 0)] * (target - len(slots)))
    if var and len(stores) <= slot:
        stores.extend([{} for _ in range(target - len(stores))])
    slots[slot] = (obj, count)
    if slot < len(stores):
        stores[slot] = dict(var)

lines = []
for inv, flag, slot, obj, count, var in SENT:
    v = ",".join(f"{k}={x}" for k, x in var.items()) or "-"
    lines.append(f"send\t{inv}\t{flag}\t{slot}\t{obj}\t{count}\t{v}")


def case(name, op, args, result):
    lines.append(f"case\t{name}\t{op}\t{' '.join(map(str, args))}\t{result}")


def bits(store, v):
    base_domain, base = VARBITS[v][1]
    low, high = VARBITS[v][2]
    value = store.get(base, 0)
    return (value >> (low % 32)) & ((1 << ((high - low + 1) % 32)) - 1 if high - low + 1 < 32 else 0xFFFFFFFF)


IDS = [0, 1, 2, 5]
for n in IDS:
    case(f"slot count {n}", 1611, [n], slot_count(n))
    inv = inventories.get((n, 0))
    occupied = sum(1 for o, _ in inv[0] if o != -1) if inv else 0
    case(f"free slots {n}", 1265, [n], slot_count(n) - occupied)
    for o in [-1, 0, 1, 2, 3, 4, 7]:
        case(f"stock {n} {o}", 1088, [n, o], stock(n, o))
    for flag, (obj_op, count_op, total_op, bits_op) in ((0, (598, 99, 895, 6)), (1, (738, 678, 693, 1345))):
        inv = inventories.get((n, flag))
        slots, stores = inv if inv else ([], [])
        for s in [-1, 0, 1, 2, 3, 4, 8, 9, len(slots) - 1, len(slots), len(slots) + 1]:
            o, c = slots[s] if 0 <= s < len(slots) else (-1, 0)
            case(f"object {n},{flag} slot {s}", obj_op, [n, s], o)
            case(f"count {n},{flag} slot {s}", count_op, [n, s], c)
            for v in range(len(VARBITS)):
                if VARBITS[v][1][0] != 0:
                    continue
                b = bits(stores[s], v) if inv and 0 <= s < len(stores) else 0
                case(f"bits {n},{flag} slot {s} bit-variable {v}", bits_op, [n, s, v], b)
        for o in [-1, 0, 1, 4, 6]:
            total = sum(c for so, c in slots if so == o) if inv and o != -1 else 0
            case(f"total {n},{flag} object {o}", total_op, [n, o], s32(total))
    inv = inventories.get((n, 0))
    for k in [-1, 3]:
        total = -1 if inv is None else s32(sum(c for o, c in inv[0] if o != -1 and k == -1))
        case(f"category {n} {k}", 205, [n, k], total)
    for p in range(len(PARAMS)):
        if PARAMS[p].get(1, [0])[0] != ord("i"):
            continue
        d = param_default(p)
        per_slot = -1 if inv is None else s32(sum(d for o, c in inv[0] if o != -1 and c > 0))
        weighted = -1 if inv is None else s32(sum(c * d for o, c in inv[0] if o != -1))
        case(f"per-slot sum {n} param {p}", 1097, [n, p], per_slot)
        case(f"weighted sum {n} param {p}", 857, [n, p], weighted)

with open(sys.argv[1], "w") as out:
    out.write("\n".join(lines) + "\n")
