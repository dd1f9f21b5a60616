#!/usr/bin/env python3
"""Writes a content manifest for the object name search: the standard set's manifest with the
object archive (19) replaced by 251 objects, 250 crates and a barrel, their records written by
the content packer's record writer and tools/recordpack; with "gaps", by two objects, "Bow" as
object 0 and "Axe" as object 2, and no file for object 1.

    object_search_manifest.py STANDARD_DIR OUT_DIR [gaps]

OUT_DIR/manifest.json is the manifest (every path absolute) and OUT_DIR/crates.txt lists the
crates' ids in the order the search sorts them (by the bytes of their names).
"""
import json
import os
import subprocess
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
STANDARD = os.path.join(HERE, "..", "..", "..", "..", "tools", "contentpack", "standard")
sys.path.insert(0, STANDARD)
import records  # noqa: E402

RECORDPACK = os.path.join(STANDARD, "..", "..", "recordpack", "recordpack.py")
# Names whose byte order differs from their id order: "Crate 7" after "Crate 69".
NAMES = [f"Crate {(n * 7) % 250}" for n in range(250)] + ["Barrel"]


def main(argv):
    standard, out = (os.path.abspath(a) for a in argv[:2])
    gaps = argv[2:] == ["gaps"]
    objects = {0: "Bow", 2: "Axe"} if gaps else dict(enumerate(NAMES))
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(standard, "manifest.json"), encoding="utf-8") as fh:
        manifest = records.manifest_with_absolute_paths(json.load(fh), standard)
    table = []
    for n, name in objects.items():
        table += [f"record obj{n}"] + records.table_lines("obj_type", [[2, name]]) + [""]
    with open(os.path.join(out, "objects.table"), "w", encoding="utf-8") as fh:
        fh.write("\n".join(table))
    subprocess.run([sys.executable, RECORDPACK, os.path.join(out, "objects.table"), os.path.join(out, "records")],
                   check=True)
    files = [{"id": n, "path": os.path.join(out, "records", f"obj{n}.dat")} for n in objects]
    archive = next(a for a in manifest["archives"] if a["id"] == 19)
    archive["groups"] = [{"id": 0, "version": 1, "files": files}]
    with open(os.path.join(out, "manifest.json"), "w", encoding="utf-8") as fh:
        json.dump(manifest, fh)
    crates = sorted(range(250), key=lambda n: NAMES[n].encode("cp1252"))
    with open(os.path.join(out, "crates.txt"), "w", encoding="utf-8") as fh:
        fh.write(" ".join(str(n) for n in crates) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
