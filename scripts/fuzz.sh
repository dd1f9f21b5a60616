#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan, no runtime floor) in a build directory
# of their own and runs each one briefly over its seed corpus, as many at once as the free memory
# holds. Fails when a target does not build or finds a crash; crashing inputs are kept under
# fuzz/crashes/<target>/.
#   MRV_FUZZ_BUILD_DIR  build directory (default $MRV_BUILD_DIR-fuzz, else build-fuzz/)
#   MRV_FUZZ_SECONDS    run time per target (default 10)
#   MRV_FUZZ_TARGETS    space-separated subset of target names (default: all built)
#   MRV_FUZZ_BUILD_ONLY 1: build the targets and stop
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -n "${MRV_FUZZ_BUILD_DIR:-}" ]; then
  build="$MRV_FUZZ_BUILD_DIR"
elif [ -n "${MRV_BUILD_DIR:-}" ]; then
  build="$MRV_BUILD_DIR-fuzz"
else
  build="$here/build-fuzz"
fi
seconds="${MRV_FUZZ_SECONDS:-10}"
start=$(date +%s)

if ! command -v clang++-14 >/dev/null; then
  echo "fuzz: clang++-14 is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
# -O1 with line tables, as the sanitizer trees: the runs are short, and crash reports still name
# every frame.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    -DMRV_RUNTIME_FLOOR=OFF -DMRV_FUZZ=ON -DMRV_BUILD_BENCH=OFF
fi
# Only the fuzz targets and the libraries they link, not the whole tree.
cmake --build "$build" --target fuzz_all --parallel "$(nproc)"
[ "${MRV_FUZZ_BUILD_ONLY:-0}" = 1 ] && exit 0

targets=()
if [ -n "${MRV_FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$MRV_FUZZ_TARGETS"
else
  for exe in "$build"/fuzz/fuzz_*; do
    [ -x "$exe" ] && targets+=("$(basename "$exe" | sed 's/^fuzz_//')")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets built" >&2
  exit 1
fi

# New inputs the run finds go to a scratch directory, so the checked-in seeds stay as they are.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# All targets at once would not fit: each one's ASan heap and quarantine grow to a few hundred
# MB, and the kernel kills one when the machine runs out. The targets run in a pool sized to the
# memory free now, and never more than four per core.
per_target_mb=512
avail_mb=$(awk '/^MemAvailable:/ {print int($2 / 1024)}' /proc/meminfo)
slots=$(( avail_mb / per_target_mb ))
(( slots > $(nproc) * 4 )) && slots=$(( $(nproc) * 4 ))
(( slots < 1 )) && slots=1
echo "fuzz: ${#targets[@]} targets, at most $slots at once"

declare -A target_of status_of
running=0
reap() {
  local id status=0
  wait -n -p id || status=$?
  status_of[${target_of[$id]}]=$status
  running=$(( running - 1 ))
}
for t in "${targets[@]}"; do
  exe="$build/fuzz/fuzz_$t"
  seeds="$here/fuzz/corpus/$t"
  crashes="$here/fuzz/crashes/$t"
  mkdir -p "$work/$t" "$crashes"
  [ -d "$seeds" ] || { echo "fuzz: no seed corpus for $t ($seeds)" >&2; exit 1; }
  while (( running >= slots )); do reap; done
  (
    cd "$work"
    # -timeout: one input running this long is a hang; -rss_limit_mb bounds memory per target.
    exec "$exe" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$crashes/" "$work/$t" "$seeds" >"$work/$t.log" 2>&1
  ) &
  target_of[$!]=$t
  running=$(( running + 1 ))
done
while (( running > 0 )); do reap; done

failed=()
for t in "${targets[@]}"; do
  status=${status_of[$t]}
  if [ "$status" -eq 0 ]; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t.log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz: $t ok ($runs runs)"
  else
    failed+=("$t")
    echo "fuzz: $t FAILED (exit $status); input saved under fuzz/crashes/$t/" >&2
    # A target killed from outside (the kernel's out-of-memory killer) leaves no report of its own.
    if [ "$status" -gt 128 ] && ! grep -q -E '^==[0-9]+== ?ERROR|fuzz check failed|runtime error' "$work/$t.log"; then
      echo "fuzz: $t was killed by signal $(( status - 128 )) without a report of its own" >&2
    fi
    grep -E -A30 '^==[0-9]+==ERROR|runtime error|fuzz check failed|^==[0-9]+== ERROR' "$work/$t.log" | head -60 >&2 || tail -40 "$work/$t.log" >&2
  fi
  rmdir "$here/fuzz/crashes/$t" 2>/dev/null || true
done
rmdir "$here/fuzz/crashes" 2>/dev/null || true

echo "fuzz run took $(( $(date +%s) - start )) s"
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: crashes in: ${failed[*]}" >&2
  exit 1
fi
