#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under a private X display;
# beside that run, the ASan + UBSan build of every test and the TSan build of the thread-heavy
# folders' tests, each under a display of its own; then the libFuzzer runs. Any failing test,
# any sanitizer report (it fails its test) and any fuzz crash fails the run.
#   MRV_SANITIZERS  the sanitizer runs to make: "address thread" (default), one, or "" for none
# Extra arguments go to the plain run's ctest.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
start=$(date +%s)
"$here/scripts/install-deps.sh"
build="${MRV_BUILD_DIR:-$here/build}"
# Paths below the project root reach the compiler cache relative to it (the sanitizer trees are
# built here, not through build.sh), so a clone in any folder reuses what another compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
sanitizers="${MRV_SANITIZERS-address thread}"
jobs="$(nproc)"
# The sanitizer runs test side by side (and beside the plain run): the thread run on half the
# cores; the address run, the longest, starts tests on every core while the load stays under
# twice their number (most of its time is spent waiting on peers and child processes).
half=$(( jobs / 2 > 1 ? jobs / 2 : 1 ))
# The three runs' cases at once must fit the memory free at the start: at their peaks they take
# about 256 MiB a plain case, 512 MiB an address-sanitized one and 768 MiB a thread-sanitized one
# on average (the three side by side on 15 cores left 11 GiB of 24 free). A machine with more
# cores than its memory holds runs fewer of each, in the same ratio, with 2 GiB kept aside.
available_mib=$(( $(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo) / 1024 ))
plain_parallel=$jobs asan_parallel=$jobs tsan_parallel=$half
case_need_mib=$(( jobs * 256 ))
[[ " $sanitizers " == *" address "* ]] && case_need_mib=$(( case_need_mib + jobs * 512 ))
[[ " $sanitizers " == *" thread "* ]] && case_need_mib=$(( case_need_mib + half * 768 ))
case_budget_mib=$(( available_mib - 2048 ))
if (( case_need_mib > case_budget_mib )); then
  scaled() { local n=$(( $1 * case_budget_mib / case_need_mib )); echo $(( n > 2 ? n : 2 )); }
  plain_parallel=$(scaled "$jobs") asan_parallel=$(scaled "$jobs") tsan_parallel=$(scaled "$half")
fi
echo "test processes at once: plain $plain_parallel, address $asan_parallel, thread $tsan_parallel ($available_mib MiB free)"
# The cases with a display of their own (each starts a client and its servers) run a quarter of
# the cores' number at a time (at least two) in the plain and address runs, one at a time in the
# thread run (the slowest, where their time limits are tightest). They are the runs' longest
# chain: about 1,650 s of cases in the plain run alone, most of it spent in the software
# rasteriser, whose threads the other tests' gaps leave room for.
# ctest reads the count from the build folder's display-slots.json (CMakeLists.txt).
display_slots=$(( (jobs + 3) / 4 > 2 ? (jobs + 3) / 4 : 2 ))
write_display_slots() {
  printf '{"version":{"major":1,"minor":0},"local":[{"displays":[{"id":"0","slots":%d}]}]}\n' "$2" \
    >"$1/display-slots.json"
}
# The thread-heavy folders, the client's tick, start-up, shutdown and world resize tests, and the
# pool, animator, entity, asset-job, frame-set load and skeletal bake tests ("<folder>/<target>").
tsan_subset='^(libs/heap|libs/core|libs/storage|libs/net|libs/hal|client/content|client/protocol)/'
tsan_subset+='|^client/app/client_app_(tick_tests|startup_process_test|shutdown_process_test|world_resize_test)$'
tsan_subset+='|^client/renderer/models/renderer_models_pools_test$'
tsan_subset+='|^client/animation/animation_animator_test$'
tsan_subset+='|^client/scene/entities/scene_entities_tests$'
tsan_subset+='|^client/assets/assets_tests$'
tsan_subset+='|^client/animation/animation_tests$'
tsan_subset+='|^client/script/script_pool_test$'
tsan_subset+='|^client/sequenceframes/sequence_frames_tests$'
tsan_subset+='|^client/scene/world/scene_world_tests$'
tsan_subset+='|^client/audio/audio_tests$'
tsan_subset+='|^client/dev/client_dev_(threads_test|report_test)$'


# The four trees build side by side; their compilers and linkers share one set of build slots
# (scripts/build-slot.sh), as many as the free memory holds at about 1.25 GiB each (the largest
# sanitizer compiles take 0.9 GiB) after 4 GiB kept for the tests that run meanwhile.
slots_dir="$(mktemp -d)"
build_slots=$(( (available_mib - 4096) / 1280 ))
(( build_slots < 2 )) && build_slots=2
(( build_slots > jobs * 4 )) && build_slots=$(( jobs * 4 ))
export MRV_BUILD_SLOTS_DIR="$slots_dir" MRV_BUILD_SLOTS="$build_slots"
echo "build slots: $build_slots ($available_mib MiB free)"
cleanup() {
  rm -rf "$slots_dir"
  if [ -n "${previous_range:-}" ]; then
    sysctl -q -w net.ipv4.ping_group_range="$previous_range" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# Lets unprivileged ICMP datagram sockets open, so the ping tests exercise the real socket.
# The previous range is put back when the run ends, however it ends (cleanup above).
if [ "$(id -u)" -eq 0 ]; then
  previous_range="$(sysctl -n net.ipv4.ping_group_range 2>/dev/null || true)"
  sysctl -q -w net.ipv4.ping_group_range="0 2147483647" 2>/dev/null || true
fi

# A failing test runs once more before it fails the run: the process tests that end the client
# within a time limit can miss it while three builds load the machine beside them. A test that
# fails twice fails the run; in the sanitizer runs, where each case runs several times slower
# under the same load, three times.
retry=(--repeat until-pass:2)
sanitizer_retry=(--repeat until-pass:3)

# One sanitizer run: configure (once), build, test; its output goes to its log.
#   sanitizer_run NAME SANITIZE TARGET LABEL-REGEX CTEST-PARALLEL-ARGS DISPLAY-SLOTS
# -O1 with line tables: sanitizer builds compile in about half the time of -O2 -g and still
# name every frame. No benchmarks; the runtime floor is off (the sanitizers bring their own).
sanitizer_run() {
  local name=$1 sanitize=$2 target=$3 labels=$4 parallel=$5 slots=$6
  local dir="$build-$name" t0
  local log="$dir/sanitizer-run.log"
  t0=$(date +%s)
  mkdir -p "$dir"
  {
    if [ ! -f "$dir/build.ninja" ]; then
      cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
        -DMRV_RUNTIME_FLOOR=OFF -DMRV_SANITIZE="$sanitize" -DMRV_BUILD_BENCH=OFF \
        -DMRV_TEST_SUBSET="$labels"
    fi
    if ! cmake --build "$dir" --parallel "$jobs" --target "$target"; then
      echo "$name build FAILED after $(( $(date +%s) - t0 )) s"
      exit 1
    fi
    echo "$name build done after $(( $(date +%s) - t0 )) s"
    local selection=()
    [ -n "$labels" ] && selection=(-L "$labels")
    write_display_slots "$dir" "$slots"
    "$here/scripts/with-display.sh" ctest --test-dir "$dir" --output-on-failure "${sanitizer_retry[@]}" \
      $parallel "${selection[@]}"
  } >"$log" 2>&1
  local rc=$?
  echo "$name run took $(( $(date +%s) - t0 )) s" >>"$log"
  return $rc
}

# The sanitizer trees and the fuzz tree build beside the plain one from the start: the plain
# build's link tail and the tests leave cores idle that they fill.
set +e
pids=() names=()
for s in $sanitizers; do
  case "$s" in
    address) sanitizer_run asan address,undefined all "" "--parallel $asan_parallel --test-load $(( jobs * 2 ))" "$display_slots" & ;;
    thread) sanitizer_run tsan thread mrv_test_subset "$tsan_subset" "--parallel $tsan_parallel" 1 & ;;
    *) echo "test.sh: unknown sanitizer run '$s' (address, thread)" >&2; exit 2 ;;
  esac
  pids+=($!) names+=("$s")
done

fuzz_build_log="$(mktemp)"
MRV_FUZZ_BUILD_ONLY=1 "$here/scripts/fuzz.sh" >"$fuzz_build_log" 2>&1 &
fuzz_build_pid=$!

if ! "$here/scripts/build.sh"; then
  echo "plain build FAILED after $(( $(date +%s) - start )) s" >&2
  kill "${pids[@]}" "$fuzz_build_pid" 2>/dev/null
  wait
  exit 1
fi
echo "plain build done after $(( $(date +%s) - start )) s"
write_display_slots "$build" "$display_slots"
"$here/scripts/with-display.sh" ctest --test-dir "$build" --output-on-failure "${retry[@]}" \
  --parallel "$plain_parallel" --timeout 60 "$@"
rc=$?
echo "plain run done after $(( $(date +%s) - start )) s"

for i in "${!pids[@]}"; do
  case "${names[$i]}" in address) log="$build-asan/sanitizer-run.log" ;; *) log="$build-tsan/sanitizer-run.log" ;; esac
  if wait "${pids[$i]}"; then
    echo "${names[$i]} sanitizer run: $(grep -E 'tests passed|run took' "$log" | tr '\n' ' ')"
  else
    rc=1
    echo "${names[$i]} sanitizer run FAILED (log: $log):" >&2
    # Each failed attempt's output (its last 60 lines), the build errors, then the summary.
    awk '/^ *[0-9]+\/[0-9]+ Test +#/ { if (keep) flush(); keep = ($0 !~ /(   |[*][*][*])(Passed|Skipped|Not Run|Disabled) /)
                                        head = $0; n = 0; next }
         keep { lines[n++ % 60] = $0 }
         function flush(  i) { print head; for (i = (n > 60 ? n - 60 : 0); i < n; i++) print lines[i % 60]; print "" }
         END { if (keep) flush() }' "$log" | head -600 >&2
    grep -E -A20 'FAILED:|error:' "$log" | head -100 >&2
    sed -n '/tests passed\|tests failed/,$p' "$log" >&2
  fi
done

# Each decoder of outside bytes gets a short libFuzzer run in its own clang build.
if ! wait "$fuzz_build_pid"; then
  rc=1
  echo "fuzz build FAILED:" >&2
  tail -40 "$fuzz_build_log" >&2
fi
rm -f "$fuzz_build_log"
"$here/scripts/fuzz.sh" || rc=1
set -e
echo "test run took $(( $(date +%s) - start )) s"
exit $rc
