#!/usr/bin/env bash
# Configures the tree as seen from a folder whose path holds the names the source globs leave
# out (tests, floor, animation, models): a clone's location must not change what is built. The
# batch files include their sources by relative paths, so the compiler cache hits from any clone.
set -euo pipefail
source_dir="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/tests/floor/animation/models"
ln -s "$source_dir" "$tmp/tests/floor/animation/models/src"
if ! cmake -S "$tmp/tests/floor/animation/models/src" -B "$tmp/build" -G Ninja -DMRV_BUILD_BENCH=OFF >"$tmp/log" 2>&1; then
  grep -E "Error|SOURCES" "$tmp/log" | head -20 >&2
  exit 1
fi
absolute="$(grep -rl --include='*.cpp' '^#include "/' "$tmp/build" || true)"
if [ -n "$absolute" ]; then
  echo "batch files that include a source by an absolute path:" >&2
  echo "$absolute" | head -5 >&2
  exit 1
fi
if [ -z "$(find "$tmp/build" -path '*/mrv_unity/*.cpp' -print -quit)" ]; then
  echo "no batch files were written" >&2
  exit 1
fi
echo "configured from $tmp/tests/floor/animation/models/src"
