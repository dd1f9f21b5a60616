#!/bin/sh
# Makes the key folder and the standard content set for the tests:
#   make-standard.sh PACKER MAKE_KEYS ROOT SEED  ->  ROOT/keys, ROOT/standard
# Both are built beside the old ones and moved into place at the end. Every test folder that
# needs the set has a setup test running this: one at a time (a lock in ROOT), and a set made
# after the packer, these scripts and the description in standard/ were last changed is kept.
set -eu
packer=$1 make_keys=$2 root=$3 seed=$4
mkdir -p "$root"
exec 9>"$root/.make.lock"
flock 9
stamp="$root/.standard-$seed.made"
# The description the packer reads at run time counts as much as the packer.
here=$(dirname "$0")
described_newer() {
  for f in "$here"/standard/*.py "$here"/standard/scripts/*.asm "$here"/world/*.py "$here"/../recordpack/*.py "$here"/../scriptasm/scriptasm.py \
      "$here"/../scriptasm/mnemonics.txt; do
    [ -f "$f" ] && [ "$f" -nt "$stamp" ] && return 0
  done
  return 1
}
if [ -f "$stamp" ] && [ -d "$root/keys" ] && [ -d "$root/standard" ] &&
   [ "$stamp" -nt "$packer" ] && [ "$stamp" -nt "$make_keys" ] && [ "$stamp" -nt "$0" ] && ! described_newer; then
  exit 0
fi
rm -f "$root"/.standard-*.made
work=$(mktemp -d "$root/.make.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$make_keys" "$work/keys"
"$packer" --standard "$seed" --key "$work/keys/master_index.pem" --out "$work/standard"
for part in keys standard; do
  rm -rf "$root/$part"
  mv "$work/$part" "$root/$part"
done
touch "$stamp"
