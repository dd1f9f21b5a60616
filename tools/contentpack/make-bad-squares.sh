#!/bin/sh
# Packs the standard world with one map square file broken, a content set per case of
# world/bad_squares.py, beside the standard set that make-standard.sh made:
#   make-bad-squares.sh PACKER ROOT  ->  ROOT/bad-squares/<case>/ (and <case>.json, its manifest)
# One at a time (a lock in ROOT); sets made after the standard set, the packer and these scripts
# are kept.
set -eu
packer=$1 root=$2
here=$(dirname "$0")
exec 9>"$root/.make-bad.lock"
flock 9
# The standard set is read throughout: make-standard.sh does not replace it meanwhile.
exec 8>"$root/.make.lock"
flock -s 8
stamp="$root/.bad-squares.made"
standard_stamp=$(ls "$root"/.standard-*.made 2>/dev/null | head -n 1)
[ -n "$standard_stamp" ] || { echo "make-bad-squares.sh: no standard set in $root" >&2; exit 1; }
if [ -f "$stamp" ] && [ -d "$root/bad-squares" ] && [ "$stamp" -nt "$standard_stamp" ] && [ "$stamp" -nt "$packer" ] &&
   [ "$stamp" -nt "$0" ] && [ "$stamp" -nt "$here/world/bad_squares.py" ] && [ "$stamp" -nt "$here/world/world.py" ]; then
  exit 0
fi
rm -f "$stamp"
work=$(mktemp -d "$root/.make-bad.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 "$here/world/bad_squares.py" "$root/standard" "$work"
for manifest in "$work"/*.json; do
  "$packer" --manifest "$manifest" --key "$root/keys/master_index.pem" --out "${manifest%.json}"
done
rm -rf "$root/bad-squares"
mv "$work" "$root/bad-squares"
trap - EXIT
touch "$stamp"
