"""The content set of the script cache tests: the packer manifest on standard input (the
definition set every archive the definition manager loads comes from) with archive 12 replaced
and two groups of archive 2 replaced, on standard output. Every script group is written by the
script assembler.
    archive 12: groups 0..1029 "s<id>": push_int id, return;
                group 1030: an opcode past the table (does not decode);
                group 1031: a variable and a bit variable of the set's own definitions;
                groups 1040 and 1041: trigger scripts under the name hashes 424242 and -7;
                groups 1042..1044: trigger scripts with one int local that store their id in
                client variable 0 and the local in client variable 1, under the default key
                of trigger 19 and the element and category keys of trigger 10 for element
                1234 in category 7;
    archive 2:  domain 0's variables 0 and 1 (group 60), the client variables (domain 2) 0 and
                1 (group 62), bit variables 0 and 1 (group 69).
    cache_set.py SCRIPTASM_PY"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(sys.argv[1])))
import scriptasm  # noqa: E402

PLAIN = 1030
BAD, VARIABLES = 1030, 1031
TRIGGERS = {1040: 424242, 1041: -7}
RECORDING_TRIGGERS = {1042: 0x3FFFC00 | 19, 1043: 1234 << 10 | 10, 1044: (7 + 0x10000) << 10 | 10}


def group(id, text, **extra):
    return {"id": id, **extra, "files": [{"id": 0, "hex": scriptasm.assemble(text).hex()}]}


def main():
    scripts = [group(i, f'script "s{i}"\npush_int {i}\nreturn\n') for i in range(PLAIN)]
    scripts.append(group(BAD, 'script "bad"\npush_int 1\nop 1900\nreturn\n'))
    scripts.append(group(VARIABLES, 'script "vars"\nvar get 0 1 1\nvarbit get 1 0\nvar set 0 0 0\nreturn\n'))
    for id, key in TRIGGERS.items():
        scripts.append(group(id, f'script "trigger{id}"\npush_int {id}\nreturn\n', nameHash=key))
    for id, key in RECORDING_TRIGGERS.items():
        scripts.append(group(id, f'script "trigger{id}"\nlocals int 1\npush_int {id}\nvar set 2 0 0\n'
                                 'push_int_local 0\nvar set 2 1 0\nreturn\n', nameHash=key))
    # A variable of int type (op 3, type 0); bit variable n: bits 0..n+1 of variable n.
    variables = {"id": 60, "files": [{"id": v, "hex": "030000"} for v in (0, 1)]}
    client_variables = {"id": 62, "files": [{"id": v, "hex": "030000"} for v in (0, 1)]}
    bits = {"id": 69, "files": [{"id": b, "hex": f"0100{b:04x}0200{b + 1:02x}00"} for b in (0, 1)]}
    manifest = json.load(sys.stdin)
    archives = {a["id"]: a for a in manifest["archives"]}
    archives[12] = {"id": 12, "flags": {"names": True}, "groups": scripts}
    two = archives.setdefault(2, {"id": 2, "groups": []})
    two["groups"] = [g for g in two["groups"] if g["id"] not in (60, 62, 69)] + [variables, client_variables, bits]
    manifest["archives"] = list(archives.values())
    print(json.dumps(manifest))


if __name__ == "__main__":
    main()
