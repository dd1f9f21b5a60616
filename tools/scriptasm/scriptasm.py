#!/usr/bin/env python3
"""The client-script assembler: a script's text form to the bytes of its script group.

Text form, one statement a line ("#" starts a comment):
    script "NAME"                     the name (may be empty; \\" \\\\ \\xHH escapes)
    locals int N string N long N      local counts (any subset, default 0)
    args int N string N long N        argument counts
    count N                           the header's instruction count (default: the real count)
    switch_block none                 no switch block: the group ends with 00 00 (L = 0)
    LABEL:                            the position of the next instruction
    push_int V / push_long V          opcode 518 with type 0 (int32) / type 1 (int64)
    push_string "TEXT"                opcode 518 with type 2 and a 0-terminated text
    push_typed CODE                   opcode 518 with another type code and no value
    var OP DOMAIN ID SEL              OP get (1199), set (255) or the opcode
    varbit OP ID SEL                  OP get (709), set (1282) or the opcode
    switch KEY=TARGET ...             opcode 1052 with a new switch table (TARGET: label or distance)
    switch_ref N                      opcode 1052 naming table N (signed 32-bit), adding no table
    op N [OPERAND]                    any opcode with an integer operand
    MNEMONIC [OPERAND]                an instruction of mnemonics.txt

Group layout (big-endian): name and its 0, instructions (a 16-bit opcode, then its operand:
4 bytes for the flag-1 opcodes, else 1 byte), the instruction count (32-bit), six 16-bit counts
(int, string, 64-bit locals; int, string, 64-bit arguments), the switch tables' count (8-bit),
each table's entry count (16-bit) and {key, value} pairs (32-bit each), and the switch block's
length L (16-bit, its count byte included). A branch to a label stores target - 1 - position.

--listing prints the decoded form of the group instead: opcodes after constant folding
(518 type 0 becomes 1716, type 1 becomes 687), operands, constants, counts and switch tables.
"""

import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OPCODE_LIMIT = 1798
# The opcodes whose operand is 4 bytes; every other opcode has a one-byte operand.
FLAG_ONE = frozenset([4, 7, 15, 55, 73, 134, 182, 215, 255, 265, 397, 518, 563, 687, 709, 714, 833, 836, 888, 918,
                      955, 1052, 1063, 1190, 1199, 1211, 1282, 1367, 1370, 1385, 1451, 1608, 1664, 1715, 1716,
                      1734, 1755, 1778])
PUSH_CONSTANT, PUSH_INT, PUSH_LONG = 518, 1716, 687
VAR_OPS = {"get": 1199, "set": 255}
VARBIT_OPS = {"get": 709, "set": 1282}
SWITCH = 1052
# Relative jumps: a label operand becomes target - 1 - position.
BRANCHES = frozenset([918, 134, 833, 1385, 1367, 1664, 1608, 836, 563, 15, 1734, 55, 955, 1211, 714])
# The largest instruction count the decoded arrays may have (a 16-bit instruction index).
COUNT_LIMIT = 65536


class AsmError(Exception):
    pass


def load_mnemonics(path=os.path.join(HERE, "mnemonics.txt")):
    """name -> (opcode, flag); each line's flag must agree with FLAG_ONE."""
    table = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            name, opcode, flag = line.split()
            opcode, flag = int(opcode), int(flag)
            if name in table:
                raise AsmError(f"mnemonics.txt:{number}: {name} given twice")
            if flag != (1 if opcode in FLAG_ONE else 0):
                raise AsmError(f"mnemonics.txt:{number}: {name} has flag {flag}, opcode {opcode} has the other")
            table[name] = (opcode, flag)
    return table


def parse_text(token, where):
    """A double-quoted text with \\" \\\\ \\xHH escapes, as bytes (Windows-1252 for the rest)."""
    if len(token) < 2 or token[0] != '"' or token[-1] != '"':
        raise AsmError(f"{where}: a text in double quotes expected")
    body, out, i = token[1:-1], bytearray(), 0
    while i < len(body):
        c = body[i]
        if c == "\\":
            if body[i + 1:i + 2] in ('"', "\\"):
                out.append(ord(body[i + 1]))
                i += 2
            elif body[i + 1:i + 2] == "x" and re.fullmatch(r"[0-9a-fA-F]{2}", body[i + 2:i + 4]):
                out.append(int(body[i + 2:i + 4], 16))
                i += 4
            else:
                raise AsmError(f"{where}: bad escape in {token}")
        else:
            out += c.encode("cp1252")
            i += 1
    if 0 in out:
        raise AsmError(f"{where}: a text cannot hold a 0 byte")
    return bytes(out)


def split_line(line):
    """Tokens of a line; a double-quoted text stays one token."""
    pattern = r'"(?:[^"\\]|\\.)*"|[^\s"]+'
    if re.sub(pattern, "", line).strip():
        raise AsmError("unterminated text")
    return re.findall(pattern, line)


def parse_int(token, where, low, high):
    try:
        value = int(token, 0)
    except ValueError:
        raise AsmError(f"{where}: {token} is not a number") from None
    if not low <= value <= high:
        raise AsmError(f"{where}: {value} is outside {low}..{high}")
    return value


INT32 = (-2**31, 2**32 - 1)
INT64 = (-2**63, 2**64 - 1)


class Instruction:
    def __init__(self, opcode, where):
        self.opcode = opcode
        self.where = where
        self.operand = 0          # int, or a label name for branches
        self.type_code = None     # 518: the constant's type code
        self.value = None         # 518: int or bytes
        self.var = None           # 255/1199: (domain, id, selector); 709/1282: (id, selector)
        self.table = None         # 1052: [(key, label or distance)]


class Script:
    def __init__(self):
        self.name = b""
        self.locals = [0, 0, 0]
        self.args = [0, 0, 0]
        self.count = None
        self.switch_block = True
        self.instructions = []
        self.labels = {}
        self.tables = []


def parse(text, mnemonics=None):
    mnemonics = mnemonics if mnemonics is not None else load_mnemonics()
    s = Script()
    seen_script = False
    for number, raw in enumerate(text.splitlines(), 1):
        where = f"line {number}"
        line = raw.split("#", 1)[0] if '"' not in raw else _strip_comment(raw)
        try:
            tokens = split_line(line)
        except AsmError as e:
            raise AsmError(f"{where}: {e}") from None
        if not tokens:
            continue
        head, rest = tokens[0], tokens[1:]
        if head.endswith(":") and len(tokens) == 1:
            label = head[:-1]
            if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", label):
                raise AsmError(f"{where}: bad label {label}")
            if label in s.labels:
                raise AsmError(f"{where}: label {label} given twice")
            s.labels[label] = len(s.instructions)
            continue
        if head == "script":
            if seen_script or len(rest) != 1:
                raise AsmError(f"{where}: one script \"NAME\" line expected")
            s.name = parse_text(rest[0], where)
            seen_script = True
        elif head in ("locals", "args"):
            counts = s.locals if head == "locals" else s.args
            if len(rest) % 2:
                raise AsmError(f"{where}: {head} takes pairs of kind and count")
            for kind, count in zip(rest[::2], rest[1::2]):
                if kind not in ("int", "string", "long"):
                    raise AsmError(f"{where}: unknown kind {kind}")
                counts[("int", "string", "long").index(kind)] = parse_int(count, where, 0, 0xFFFF)
        elif head == "count":
            if len(rest) != 1:
                raise AsmError(f"{where}: count N expected")
            s.count = parse_int(rest[0], where, 0, 0xFFFFFFFF)
        elif head == "switch_block":
            if rest != ["none"]:
                raise AsmError(f"{where}: switch_block none expected")
            s.switch_block = False
        else:
            s.instructions.append(parse_instruction(head, rest, where, mnemonics, s))
    if not seen_script:
        raise AsmError("no script line")
    return s


def _strip_comment(line):
    out, quoted, i = [], False, 0
    while i < len(line):
        c = line[i]
        if c == "\\" and quoted:
            out.append(line[i:i + 2])
            i += 2
            continue
        if c == '"':
            quoted = not quoted
        elif c == "#" and not quoted:
            break
        out.append(c)
        i += 1
    return "".join(out)


def parse_instruction(head, rest, where, mnemonics, script):
    def need(n):
        if len(rest) != n:
            raise AsmError(f"{where}: {head} takes {n} operand(s)")

    if head in ("push_int", "push_long"):
        need(1)
        ins = Instruction(PUSH_CONSTANT, where)
        ins.type_code = 0 if head == "push_int" else 1
        ins.value = parse_int(rest[0], where, *(INT32 if head == "push_int" else INT64))
        return ins
    if head == "push_string":
        need(1)
        ins = Instruction(PUSH_CONSTANT, where)
        ins.type_code, ins.value = 2, parse_text(rest[0], where)
        return ins
    if head == "push_typed":
        need(1)
        ins = Instruction(PUSH_CONSTANT, where)
        ins.type_code = parse_int(rest[0], where, 0, 255)
        if ins.type_code in (0, 1, 2):
            raise AsmError(f"{where}: type codes 0, 1 and 2 are push_int, push_long and push_string")
        return ins
    if head in ("var", "varbit"):
        ops = VAR_OPS if head == "var" else VARBIT_OPS
        need(4 if head == "var" else 3)
        opcode = ops.get(rest[0])
        if opcode is None:
            opcode = parse_int(rest[0], where, 0, 0xFFFF)
            if opcode not in ops.values():
                raise AsmError(f"{where}: {head} takes the opcodes {sorted(ops.values())}")
        ins = Instruction(opcode, where)
        if head == "var":
            ins.var = (parse_int(rest[1], where, 0, 255), parse_int(rest[2], where, 0, 0xFFFF),
                       parse_int(rest[3], where, 0, 255))
        else:
            ins.var = (parse_int(rest[1], where, 0, 0xFFFF), parse_int(rest[2], where, 0, 255))
        return ins
    if head == "switch":
        if not rest:
            raise AsmError(f"{where}: switch takes KEY=TARGET entries")
        ins = Instruction(SWITCH, where)
        ins.operand = len(script.tables)
        ins.table = []
        for entry in rest:
            key, sep, target = entry.partition("=")
            if not sep:
                raise AsmError(f"{where}: {entry} is not KEY=TARGET")
            key = parse_int(key, where, -2**31, 2**31 - 1)
            if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", target):
                ins.table.append((key, target))
            else:
                ins.table.append((key, parse_int(target, where, -2**31, 2**31 - 1)))
        script.tables.append(ins.table)
        if len(script.tables) > 255:
            raise AsmError(f"{where}: more than 255 switch tables")
        return ins
    if head == "switch_ref":
        need(1)
        ins = Instruction(SWITCH, where)
        ins.operand = parse_int(rest[0], where, *INT32)
        return ins
    if head == "op":
        if len(rest) not in (1, 2):
            raise AsmError(f"{where}: op N [OPERAND] expected")
        opcode = parse_int(rest[0], where, 0, 0xFFFF)
        if opcode in (PUSH_CONSTANT, SWITCH) or opcode in VAR_OPS.values() or opcode in VARBIT_OPS.values():
            raise AsmError(f"{where}: opcode {opcode} has an operand form of its own")
        operand_tokens = rest[1:]
    else:
        if head not in mnemonics:
            raise AsmError(f"{where}: unknown instruction {head}")
        opcode = mnemonics[head][0]
        if opcode in (PUSH_CONSTANT, SWITCH) or opcode in VAR_OPS.values() or opcode in VARBIT_OPS.values():
            raise AsmError(f"{where}: {head} is written with its own operand form")
        if len(rest) > 1:
            raise AsmError(f"{where}: {head} takes at most one operand")
        operand_tokens = rest
    ins = Instruction(opcode, where)
    if operand_tokens:
        token = operand_tokens[0]
        if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", token):
            if opcode not in BRANCHES:
                raise AsmError(f"{where}: only branches take a label")
            ins.operand = token
        elif opcode in FLAG_ONE:
            ins.operand = parse_int(token, where, *INT32)
        else:
            ins.operand = parse_int(token, where, 0, 255)
    return ins


def resolve(script):
    """Branch labels and switch targets to distances (target - 1 - position)."""
    def distance(label, position, where):
        if label not in script.labels:
            raise AsmError(f"{where}: no label {label}")
        return script.labels[label] - 1 - position

    for position, ins in enumerate(script.instructions):
        if isinstance(ins.operand, str):
            ins.operand = distance(ins.operand, position, ins.where)
        if ins.table is not None:
            ins.table[:] = [(k, distance(t, position, ins.where) if isinstance(t, str) else t) for k, t in ins.table]


def u(value, size):
    return (value & ((1 << (8 * size)) - 1)).to_bytes(size, "big")


def encode(script):
    resolve(script)
    out = bytearray(script.name + b"\0")
    for ins in script.instructions:
        out += u(ins.opcode, 2)
        if ins.opcode == PUSH_CONSTANT:
            out += u(ins.type_code, 1)
            if ins.type_code in (0, 1):
                out += u(ins.value, 4 if ins.type_code == 0 else 8)
            elif ins.type_code == 2:
                out += ins.value + b"\0"
        elif ins.var is not None:
            if len(ins.var) == 3:
                out += u(ins.var[0], 1) + u(ins.var[1], 2) + u(ins.var[2], 1)
            else:
                out += u(ins.var[0], 2) + u(ins.var[1], 1)
        else:
            out += u(ins.operand, 4 if ins.opcode in FLAG_ONE else 1)
    count = len(script.instructions) if script.count is None else script.count
    out += u(count, 4)
    for c in script.locals + script.args:
        out += u(c, 2)
    if not script.switch_block:
        if script.tables:
            raise AsmError("switch_block none with switch tables")
        return bytes(out + b"\0\0")
    block = bytearray(u(len(script.tables), 1))
    for table in script.tables:
        if len(table) > 0xFFFF:
            raise AsmError("a switch table with more than 65,535 entries")
        block += u(len(table), 2)
        for key, value in table:
            block += u(key, 4) + u(value, 4)
    if len(block) > 0xFFFF:
        raise AsmError("a switch block longer than 65,535 bytes")
    return bytes(out + block + u(len(block), 2))


def assemble(text):
    return encode(parse(text))


def quote(data):
    out = ['"']
    for b in data:
        if b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append(f"\\x{b:02x}")
    return "".join(out) + '"'


def signed(value, bits):
    value &= (1 << bits) - 1
    return value - (1 << bits) if value >> (bits - 1) else value


def listing(text, definitions=True):
    """The decoded form of the script, line by line; "missing" for a script that does not
    decode (an opcode above 1797, more instructions than its count, a count above 65,536).
    definitions=False: the variable constants of a store that is not ready (empty)."""
    s = parse(text)
    resolve(s)
    count = len(s.instructions) if s.count is None else s.count
    if count > COUNT_LIMIT or len(s.instructions) > count or \
            any(ins.opcode >= OPCODE_LIMIT for ins in s.instructions):
        return "missing\n"
    lines = [f"script {quote(s.name)}",
             "locals int {} string {} long {}".format(*s.locals),
             "args int {} string {} long {}".format(*s.args),
             f"instructions {count}"]
    for j in range(count):
        if j >= len(s.instructions):
            lines.append(f"{j} 0 0")
            continue
        ins = s.instructions[j]
        if ins.opcode == PUSH_CONSTANT:
            if ins.type_code == 0:
                lines.append(f"{j} {PUSH_INT} {signed(ins.value, 32)}")
            elif ins.type_code == 1:
                lines.append(f"{j} {PUSH_LONG} 0 long {signed(ins.value, 64)}")
            elif ins.type_code == 2:
                lines.append(f"{j} {PUSH_CONSTANT} 0 string {quote(ins.value)}")
            else:
                lines.append(f"{j} {PUSH_CONSTANT} 0")
        elif ins.var is not None and len(ins.var) == 3:
            constant = f"var {ins.var[0]} {ins.var[1]}" if definitions else "var empty"
            lines.append(f"{j} {ins.opcode} {ins.var[2]} {constant}")
        elif ins.var is not None:
            constant = f"varbit {ins.var[0]}" if definitions else "varbit empty"
            lines.append(f"{j} {ins.opcode} {ins.var[1]} {constant}")
        else:
            operand = signed(ins.operand, 32) if ins.opcode in FLAG_ONE else ins.operand & 0xFF
            lines.append(f"{j} {ins.opcode} {operand}")
    for n, table in enumerate(s.tables):
        entries = {}
        for key, value in table:
            entries[key] = value
        lines.append(f"switch {n}:" + "".join(f" {k}={entries[k]}" for k in sorted(entries)))
    return "\n".join(lines) + "\n"


def serve(inp, out):
    """Answers requests until the input ends, so that a caller with many scripts starts one
    interpreter. A request: the line "FLAGS LENGTH" (FLAGS "-" or a comma list of "listing",
    "nodefs", "hex"), then LENGTH bytes of script text. The answer: "STATUS LENGTH" (0 done, 1 an
    assembly error), then LENGTH bytes: what a single run writes to its output, or its error."""
    while True:
        header = inp.readline()
        if not header:
            return 0
        try:
            flags, length = header.decode().split()
            flags = set(flags.split(",")) - {"-"}
            text = inp.read(int(length)).decode("utf-8")
        except ValueError:
            print(f"scriptasm: bad request {header!r}", file=sys.stderr)
            return 2
        status = 0
        try:
            if "listing" in flags:
                data = listing(text, definitions="nodefs" not in flags).encode()
            else:
                data = assemble(text)
                if "hex" in flags:
                    data = data.hex().encode() + b"\n"
        except AsmError as e:
            status, data = 1, f"scriptasm: <request>: {e}\n".encode()
        out.write(b"%d %d\n" % (status, len(data)))
        out.write(data)
        out.flush()


def main(argv=None):
    parser = argparse.ArgumentParser(description="Assembles a client script into its script group.")
    parser.add_argument("input", nargs="?", help="the script text ('-' for standard input)")
    parser.add_argument("-o", "--output", help="where to write (default: standard output)")
    parser.add_argument("--listing", action="store_true", help="print the decoded form instead of the bytes")
    parser.add_argument("--no-definitions", action="store_true",
                        help="with --listing: variable constants as a store that is not ready decodes them")
    parser.add_argument("--hex", action="store_true", help="write the bytes as hex text")
    parser.add_argument("--serve", action="store_true", help="answer requests on standard input (see serve)")
    args = parser.parse_args(argv)
    if args.serve:
        return serve(sys.stdin.buffer, sys.stdout.buffer)
    if args.input is None:
        parser.error("the script text is needed")
    text = sys.stdin.read() if args.input == "-" else open(args.input, encoding="utf-8").read()
    try:
        if args.listing:
            data = listing(text, definitions=not args.no_definitions).encode()
        else:
            data = assemble(text)
            if args.hex:
                data = data.hex().encode() + b"\n"
    except AsmError as e:
        name = "<stdin>" if args.input == "-" else args.input
        print(f"scriptasm: {name}: {e}", file=sys.stderr)
        return 1
    if args.output:
        with open(args.output, "wb") as f:
            f.write(data)
    else:
        sys.stdout.buffer.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
