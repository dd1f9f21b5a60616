#!/usr/bin/env python3
"""The standard set as packed, read back against its description:

    check_standard_records.py PACKER ROOT

Every group of a described archive is taken from ROOT/index and ROOT/group (containers decoded
by gzip, bzip2 and Python's lzma, groups split by their size tables), each record read back by
its layout and compared with the value in tools/contentpack/standard/content.py, each font file
compared with its TTF; the index holds exactly the described groups and the kept filler, and
PACKER --standard --list-filler names exactly the groups that are not described.
"""
import json
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "standard"))

from check_output import Fault, decode_container, expect, parse_index, split_group  # noqa: E402
import content  # noqa: E402
import records  # noqa: E402


def archive_index(root, archive):
    path = os.path.join(root, "index", f"{archive}.bin")
    return parse_index(decode_container(open(path, "rb").read(), path, {}), path)


def group_files(root, archive, entry):
    path = os.path.join(root, "group", str(archive), f"{entry['id']}.bin")
    data = decode_container(open(path, "rb").read(), path, {})
    if entry["count"] == 1:
        return {entry["files"][0]: data}
    files, _ = split_group(data, entry["count"], path)
    return dict(zip(entry["files"], files))


def check(packer, root):
    described = set()
    checked = fonts = 0
    for archive in content.ARCHIVES:
        a = archive["id"]
        index = {g["id"]: g for g in archive_index(root, a)["groups"]}
        own = {g["id"] for g in archive["groups"]}
        kept = set(archive.get("keepFiller", []))
        expect(set(index) == own | (kept & set(index)) and own <= set(index),
               f"archive {a} lists groups {sorted(index)}, the description {sorted(own)} and filler {sorted(kept)}")
        described |= {(a, g) for g in own}
        for g in archive["groups"]:
            what = f"archive {a} group {g['id']}"
            files = group_files(root, a, index[g["id"]])
            want = dict(content.files_of(g))
            expect(sorted(files) == sorted(want), f"{what}: file ids {sorted(files)}, described {sorted(want)}")
            for file_id, f in want.items():
                data = files[file_id]
                if "font" in f:
                    expect(data == open(f["font"], "rb").read(), f"{what} file {file_id} is not {f['font']}")
                    fonts += 1
                    continue
                try:
                    value = records.read_back(f["record"], data)
                except records.LayoutError as e:
                    raise Fault(f"{what} file {file_id} ({f['record']}): {e}")
                expect(value == f["value"], f"{what} file {file_id} ({f['record']}) reads back as {value},"
                                            f" described {f['value']}")
                checked += 1
    # The filler: every group of the set that the description does not give.
    manifest_ids = [a["id"] for a in json.load(open(os.path.join(root, "manifest.json")))["archives"]]
    expected = [(a, g["id"]) for a in manifest_ids for g in archive_index(root, a)["groups"]
                if (a, g["id"]) not in described]
    listed = subprocess.run([packer, "--standard", "--list-filler"], check=True, capture_output=True, text=True)
    got = [tuple(int(w) for w in line.split()[1::2]) for line in listed.stdout.splitlines()]
    expect(got == expected, f"--list-filler prints {len(got)} groups, the set has {len(expected)} filler groups:"
                            f" {sorted(set(got) ^ set(expected))[:10]} differ")
    print(f"{checked} records and {fonts} font files match the description; {len(got)} filler groups")


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        check(*argv)
    except Fault as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
