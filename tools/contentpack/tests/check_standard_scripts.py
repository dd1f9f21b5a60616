#!/usr/bin/env python3
"""The standard set's client scripts and interfaces as packed, read back:

    check_standard_scripts.py MRV_SCRIPTDUMP ROOT

Every script group of archive 12 is taken from ROOT's containers and decoded by mrv_scriptdump:
its decoded form must be the assembler's listing of the described text, and no instruction of
it may be one the client's table has no handler for ("pending" in mrv_scriptdump --ops). Every
component of the interfaces in interfaces.py is read back from archive 3: its type, kind,
position, size and layout modes as described; every script its hooks name is a described group
of archive 12 and every sprite the interfaces draw a described group of archive 8.
"""
import os
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "standard"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scriptasm"))

from check_output import Fault, expect  # noqa: E402
from check_standard_records import archive_index, group_files  # noqa: E402
import content  # noqa: E402
import interfaces  # noqa: E402
import scriptasm  # noqa: E402


def described(archive):
    return next(a for a in content.ARCHIVES if a["id"] == archive)


def component_header(data):
    """(type, kind, x, y, width, height, modes) of a version-6 component record."""
    expect(data[0] == 6, f"component record of version {data[0]}")
    type_, at = data[1], 2
    if type_ & 0x80:
        at = data.index(0, at) + 1
    kind, x, y, w, h = struct.unpack_from(">HhhHH", data, at)
    return type_ & 0x7F, kind, x, y, w, h, tuple(data[at + 10:at + 14])


def check_scripts(dump, root):
    pending = set()
    for line in subprocess.run([dump, "--ops"], capture_output=True, check=True, timeout=30, text=True).stdout.splitlines():
        opcode, _, name = line.split(" ")
        if name == "pending":
            pending.add(int(opcode))
    archive = described(12)
    index = {g["id"]: g for g in archive_index(root, 12)["groups"]}
    checked = 0
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "group")
        for g in archive["groups"]:
            (file_id, f), = content.files_of(g)
            with open(path, "wb") as out:
                out.write(group_files(root, 12, index[g["id"]])[file_id])
            dumped = subprocess.run([dump, path], capture_output=True, check=True, timeout=30, text=True).stdout
            expect(dumped == scriptasm.listing(f["value"], definitions=False),
                   f"script group {g['id']} decodes as\n{dumped}")
            lines = dumped.splitlines()
            count = int(lines[3].split(" ")[1])  # "instructions N", then one line per instruction
            opcodes = {int(line.split(" ")[1]) for line in lines[4:4 + count]}
            expect(not opcodes & pending, f"script group {g['id']} uses pending opcodes {sorted(opcodes & pending)}")
            checked += 1
    return checked


def check_interfaces(root):
    index = {g["id"]: g for g in archive_index(root, 3)["groups"]}
    scripts = {g["id"] for g in described(12)["groups"]}
    sprites = {g["id"] for g in described(8)["groups"]}
    checked = 0
    for interface, components in interfaces.COMPONENTS.items():
        files = group_files(root, 3, index[interface])
        expect(sorted(files) == list(range(len(components))), f"interface {interface} holds files {sorted(files)}")
        for i, c in enumerate(components):
            what = f"interface {interface} component {i}"
            got = component_header(files[i])
            want = (c["type"], c.get("kind", 0), c["x"], c["y"], c["w"], c["h"], tuple(c["modes"]))
            expect(got == want, f"{what} reads back as {got}, described {want}")
            for hook, h in c["hooks"].items():
                name = h if isinstance(h, str) else h[0]
                expect(interfaces.SCRIPT_IDS[name] in scripts, f"{what}: hook {hook} names script {name}, not packed")
            if "sprite" in c:
                expect(c["sprite"] in sprites, f"{what}: sprite {c['sprite']} is not described")
            checked += 1
    for sprite in (interfaces.TOOLTIP_CORNER, interfaces.TOOLTIP_EDGE, interfaces.TOOLTIP_BACK):
        expect(sprite in sprites, f"tooltip sprite {sprite} is not described")
    return checked


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        scripts = check_scripts(*argv)
        components = check_interfaces(argv[1])
    except Fault as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    print(f"{scripts} scripts decode as assembled with no pending instruction; {components} components read back")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
