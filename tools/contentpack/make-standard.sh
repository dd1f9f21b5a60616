#!/bin/sh
# Makes the key folder and the standard content set for the tests:
#   make-standard.sh PACKER MAKE_KEYS ROOT SEED  ->  ROOT/keys, ROOT/standard
# Both are built beside the old ones and moved into place at the end.
set -eu
packer=$1 make_keys=$2 root=$3 seed=$4
mkdir -p "$root"
work=$(mktemp -d "$root/.make.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$make_keys" "$work/keys"
"$packer" --standard "$seed" --key "$work/keys/master_index.pem" --out "$work/standard"
for part in keys standard; do
  rm -rf "$root/$part"
  mv "$work/$part" "$root/$part"
done
