#!/usr/bin/env python3
"""The ground-geometry settings every square of the standard content takes: the environment
record that the defaults' pair names (world.ENVIRONMENT_PAIR, second id) in archive 2 group 76 of
the content description, decoded with the record's opcode table over its field defaults, then its
fields by position without the colour and with word B twice.

Prints "id N", then one "NAME VALUE" line a slot, in slot order."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tools", "contentpack", "standard"))
sys.dont_write_bytecode = True

import content  # noqa: E402
import world  # noqa: E402


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


# Field, default and the opcode that writes it, in field order.
FIELDS = [("idA", -1, 1), ("idB", -1, 29), ("scaleA", 1.0, 2), ("idC", -1, 3), ("idD", -1, 30),
          ("scaleB", 1.0, 4), ("valueA", 0, 21), ("idE", -1, 22), ("factorA", 1.0, 23), ("percentA", 0.0, 24),
          ("idF", -1, 9), ("scaleC", 1.0, 10), ("scaleD", 0.7, 5), ("eighthA", 0.9, 18), ("eighthB", 0.9, 19),
          ("scaleE", 0.17, 20), ("colour", 0xFFFFFF, 6), ("pairFirst", 0, 7), ("pairSecond", 0, 7),
          ("valueB", 0, 8), ("valueC", 1, 16), ("valueD", 0, 11), ("valueE", 128, 13), ("valueF", 256, 17),
          ("wordA", 0x5168CCDD, 12), ("valueG", 32, 14), ("wordB", 0xFFFFFF03, 15), ("signedValue", 0, 28),
          ("scaleF", 0.5, 25), ("vectorX", 0.0, 26), ("vectorY", 0.0, 26), ("vectorZ", 0.0, 26),
          ("valueH", 800, 27)]
SCALED = {2, 4, 5, 10, 20, 25}


def decode(ops):
    v = {name: (f32(d) if isinstance(d, float) else d) for name, d, _ in FIELDS}
    by_op = {}
    for name, _, op in FIELDS:
        by_op.setdefault(op, []).append(name)
    for op, *args in ops:
        names = by_op[op]
        if op in SCALED:
            v[names[0]] = f32(args[0] * 0.00390625)
        elif op == 26:
            for name, a in zip(names, args):
                v[name] = f32(a * 0.00390625)
        elif op in (18, 19):
            v[names[0]] = f32(args[0] * 0.03125)
        elif op == 23:
            v[names[0]] = f32(float(args[0]))
        elif op == 24:
            v[names[0]] = f32(f32(float(args[0])) * f32(0.01))
        else:  # whole values: u16, u24, u32 as given, op 28 signed, op 7 two of them
            for name, a in zip(names, args):
                v[name] = a
    return v


def environment_record(record_id):
    for archive in content.ARCHIVES:
        if archive["id"] != 2:
            continue
        for g in archive["groups"]:
            if g["id"] != 76:
                continue
            file_id = -1
            for f in g["files"]:
                file_id = f.get("id", file_id + 1)
                if file_id == record_id:
                    return f["value"]
    raise SystemExit(f"ground_settings_reference.py: no environment record {record_id}")


def main():
    record_id = world.ENVIRONMENT_PAIR[1]
    v = decode(environment_record(record_id))
    print("id", record_id)
    for name, _, _ in FIELDS:
        if name == "colour":
            continue
        print(name, repr(v[name]))
        if name == "wordB":
            print("wordBCopy", repr(v[name]))


if __name__ == "__main__":
    main()
