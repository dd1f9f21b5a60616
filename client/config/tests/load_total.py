#!/usr/bin/env python3
"""Work units of definition lists, from a packer manifest: for each list given as
ORDINAL:ARCHIVE:SHIFT, its file total plus its group count as the archive index gives them.
Shift 0: the group numbered by the ordinal in the archive, its file slots (last file id + 1),
one group. Above 0: the file slots of every listed group, and largest group id + 1 groups."""
import json
import sys


def file_ids(group):
    ids, next_id = [], 0
    for f in group.get("files", []):
        next_id = f.get("id", next_id)
        ids.append(next_id)
        next_id += 1
    return ids


def slots(group):
    ids = file_ids(group)
    return max(ids) + 1 if ids else 0


def main():
    manifest = json.load(open(sys.argv[1]))
    archives = {a["id"]: {g["id"]: g for g in a.get("groups", [])} for a in manifest["archives"]}
    total = 0
    for arg in sys.argv[2:]:
        ordinal, archive, shift = (int(x) for x in arg.split(":"))
        groups = archives.get(archive, {})
        if shift == 0:
            total += (slots(groups[ordinal]) if ordinal in groups else 0) + 1
        elif groups:
            total += sum(slots(g) for g in groups.values()) + max(groups) + 1
        else:
            total += 1
    print(total)


main()
