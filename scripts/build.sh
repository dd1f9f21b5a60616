#!/usr/bin/env bash
# Configures and builds the tree into build/ (or $MRV_BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MRV_BUILD_DIR:-$here/build}"
# Paths below the project root reach the compiler cache relative to it, so a clone in any
# folder reuses what another clone compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
if [ ! -f "$build/build.ninja" ] || [ $# -gt 0 ]; then
  # Line tables only (-g1): crash reports name frames from the symbol table, debuggers still get
  # file and line, and compiles take about a quarter less time than with full -g.
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${MRV_BUILD_TYPE:-RelWithDebInfo}" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "$@"
fi
cmake --build "$build" --parallel "$(nproc)"
