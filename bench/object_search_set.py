#!/usr/bin/env python3
"""Writes the object name search benchmark's content manifest: the packed standard set's
manifest with the object archive (19) replaced by COUNT objects, their records written by the
content packer's record writer and tools/recordpack, 256 to a group.

    object_search_set.py STANDARD_DIR OUT_DIR COUNT

Object n is named "<adjective> <noun> <n>"; every third carries flag 65 and every tenth a
nonzero byte 96 (never listed). OUT_DIR/manifest.json is the manifest (every path absolute);
OUT_DIR/expected.txt holds the query on its first line and, on the second, the ids the search
lists for it with filter 0, in the byte order of their names.
"""
import json
import os
import subprocess
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
STANDARD = os.path.join(HERE, "..", "tools", "contentpack", "standard")
sys.path.insert(0, STANDARD)
import records  # noqa: E402

RECORDPACK = os.path.join(STANDARD, "..", "..", "recordpack", "recordpack.py")
ADJECTIVES = ["Iron", "Bronze", "Oak", "Steel", "Worn", "Fine", "Old", "Ashen", "Blue", "Grey", "Tall"]
NOUNS = ["sword", "shield", "helm", "boots", "gloves", "cape", "ring", "amulet", "bow", "arrow", "axe",
         "pick", "hammer", "chisel", "needle", "thread", "bucket", "jug", "bowl", "plate", "cup", "knife",
         "fork", "spoon", "lamp", "candle", "rope", "net", "harpoon", "rod", "bait", "feather", "hide",
         "leather", "wool", "flax", "yarn", "cloth", "bead", "gem", "ore", "bar", "coal", "log", "plank",
         "nail", "brick", "stone", "clay", "sand", "glass", "vial", "flask", "potion", "herb", "seed",
         "root", "leaf", "apple", "pear", "plum", "bread", "cake", "pie", "fish", "meat", "egg", "milk",
         "cheese", "salt", "honey", "wax", "tallow", "oil", "ink", "quill", "scroll", "book", "map",
         "key", "lock", "chain", "hook", "crate", "barrel", "sack", "basket", "box", "chest", "drum",
         "flute", "harp", "bell", "whistle", "horn", "mask", "crown"]
QUERY = "SWORD"


def lowered(data):
    return bytes(b + 32 if 65 <= b <= 90 else b for b in data)


def main(argv):
    standard, out = (os.path.abspath(a) for a in argv[:2])
    count = int(argv[2])
    os.makedirs(out, exist_ok=True)
    names, table, listable = [], [], []
    for n in range(count):
        name = f"{ADJECTIVES[n % len(ADJECTIVES)]} {NOUNS[n % len(NOUNS)]} {n}"
        fields = [[2, name]]
        if n % 3 == 0:
            fields.append([65])
        if n % 10 == 0:
            fields.append([96, 1])
        names.append(name)
        listable.append(n % 10 != 0)
        table += [f"record obj{n}"] + records.table_lines("obj_type", fields) + [""]
    with open(os.path.join(out, "objects.table"), "w", encoding="utf-8") as fh:
        fh.write("\n".join(table))
    subprocess.run([sys.executable, RECORDPACK, os.path.join(out, "objects.table"), os.path.join(out, "records")],
                   check=True)
    with open(os.path.join(standard, "manifest.json"), encoding="utf-8") as fh:
        manifest = records.manifest_with_absolute_paths(json.load(fh), standard)
    groups = []
    for g in range((count + 255) // 256):
        files = [{"id": n & 255, "path": os.path.join(out, "records", f"obj{n}.dat")}
                 for n in range(g * 256, min(count, (g + 1) * 256))]
        groups.append({"id": g, "version": 1, "files": files})
    archive = next(a for a in manifest["archives"] if a["id"] == 19)
    archive["groups"] = groups
    with open(os.path.join(out, "manifest.json"), "w", encoding="utf-8") as fh:
        json.dump(manifest, fh)
    query = lowered(QUERY.encode("cp1252"))
    found = [n for n in range(count) if listable[n] and query in lowered(names[n].encode("cp1252"))]
    if len(found) > 250:
        raise SystemExit(f"{len(found)} objects match {QUERY!r}; the search lists at most 250")
    found.sort(key=lambda n: names[n].encode("cp1252"))
    with open(os.path.join(out, "expected.txt"), "w", encoding="utf-8") as fh:
        fh.write(QUERY + "\n" + " ".join(str(n) for n in found) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
