#!/bin/sh
# Packs the standard set with a master index that ends before the map element archive (42), so
# that archive is not listed at all (the archives from 42 on are left out):
#   make-no-element-archive.sh PACKER ROOT  ->  ROOT/no-element-archive/
# One at a time (a lock in ROOT); a set made after the standard set, the packer and this script is
# kept.
set -eu
packer=$1 root=$2
exec 9>"$root/.make-no-element-archive.lock"
flock 9
# The standard set is read throughout: make-standard.sh does not replace it meanwhile.
exec 8>"$root/.make.lock"
flock -s 8
out="$root/no-element-archive"
stamp="$root/.no-element-archive.made"
standard_stamp=$(ls "$root"/.standard-*.made 2>/dev/null | head -n 1)
[ -n "$standard_stamp" ] || { echo "make-no-element-archive.sh: no standard set in $root" >&2; exit 1; }
if [ -f "$stamp" ] && [ -d "$out" ] && [ "$stamp" -nt "$standard_stamp" ] && [ "$stamp" -nt "$packer" ] &&
   [ "$stamp" -nt "$0" ] && [ "$stamp" -nt "$(dirname "$0")/../../../tools/contentpack/world/bad_squares.py" ]; then
  exit 0
fi
rm -f "$stamp"
work=$(mktemp -d "$root/.make-no-element-archive.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 - "$root/standard" "$work/manifest.json" "$(dirname "$0")/../../../tools/contentpack/world" <<'EOF'
import json
import os
import sys

standard, out, tools = sys.argv[1:4]
sys.dont_write_bytecode = True
sys.path.insert(0, tools)
from bad_squares import absolute  # noqa: E402

LAST = 42  # the master index lists archives 0..41

with open(os.path.join(standard, "manifest.json"), encoding="utf-8") as fh:
    manifest = absolute(json.load(fh), os.path.abspath(standard))
manifest["archives"] = [a for a in manifest["archives"] if a["id"] < LAST]
manifest["archiveCount"] = LAST
with open(out, "w", encoding="utf-8") as fh:
    json.dump(manifest, fh)
EOF
"$packer" --manifest "$work/manifest.json" --key "$root/keys/master_index.pem" --out "$work/set"
rm -rf "$out"
mv "$work/set" "$out"
touch "$stamp"
