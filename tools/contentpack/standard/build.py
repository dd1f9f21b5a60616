#!/usr/bin/env python3
"""Writes the standard content's records for the content packer:

    build.py OUTDIR

OUTDIR/records.table holds every record (tools/recordpack's table format), OUTDIR/records/ the
record files recordpack writes from it, and OUTDIR/description.json the archives of content.py
with each file given by "path" (relative to OUTDIR's parent, the packer's output folder, or
absolute for font files), as mrv_contentpack --standard merges them into its manifest.
"""
import json
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import content  # noqa: E402
import records  # noqa: E402
import sounds  # noqa: E402

RECORDPACK = os.path.join(HERE, "..", "..", "recordpack", "recordpack.py")


def record_name(archive, group, file):
    return f"a{archive}_g{group}_f{file}"


def main(argv):
    if len(argv) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out = os.path.abspath(argv[0])
    os.makedirs(out, exist_ok=True)
    prefix = os.path.basename(out)
    table, archives = [], []
    sounds.write_standard(os.path.join(out, "sounds"))
    for archive in content.ARCHIVES:
        groups = []
        for g in archive["groups"]:
            files = []
            for file_id, f in content.files_of(g):
                if "font" in f:
                    if not os.path.isfile(f["font"]):
                        raise SystemExit(f"build.py: font file {f['font']} is missing (Debian fonts-dejavu-core)")
                    files.append({"id": file_id, "path": f["font"]})
                    continue
                if "sound" in f:
                    files.append({"id": file_id, "path": f"{prefix}/sounds/{sounds.file_name(*f['sound'])}"})
                    continue
                if "sprite" in f or "texture" in f or "hex" in f or "bitmapFont" in f or "model" in f:
                    files.append(dict(f, id=file_id))
                    continue
                name = record_name(archive["id"], g["id"], file_id)
                try:
                    lines = records.table_lines(f["record"], f["value"])
                except (records.LayoutError, KeyError, TypeError) as e:
                    raise SystemExit(f"build.py: archive {archive['id']} group {g['id']} file {file_id}: {e}")
                table += [f"record {name}"] + lines + [""]
                files.append({"id": file_id, "path": f"{prefix}/records/{name}.dat"})
            entry = {"id": g["id"], "images": g["images"]} if "images" in g else {"id": g["id"], "files": files}
            for key in ("compression", "nameHash"):
                if key in g:
                    entry[key] = g[key]
            groups.append(entry)
        archives.append({"id": archive["id"], "groups": groups, "keepFiller": archive.get("keepFiller", [])})
    table_path = os.path.join(out, "records.table")
    with open(table_path, "w", encoding="utf-8") as fh:
        fh.write("# Written by tools/contentpack/standard/build.py from content.py.\n\n" + "\n".join(table))
    subprocess.run([sys.executable, RECORDPACK, table_path, os.path.join(out, "records")], check=True)
    with open(os.path.join(out, "description.json"), "w", encoding="utf-8") as fh:
        json.dump({"archives": archives}, fh, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
