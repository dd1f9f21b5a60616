#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under a private X display.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
start=$(date +%s)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
build="${MRV_BUILD_DIR:-$here/build}"
# Lets unprivileged ICMP datagram sockets open, so the ping tests exercise the real socket.
# The previous range is put back when the run ends, however it ends.
if [ "$(id -u)" -eq 0 ]; then
  previous_range="$(sysctl -n net.ipv4.ping_group_range 2>/dev/null || true)"
  if [ -n "$previous_range" ]; then
    trap 'sysctl -q -w net.ipv4.ping_group_range="$previous_range" 2>/dev/null || true' EXIT
  fi
  sysctl -q -w net.ipv4.ping_group_range="0 2147483647" 2>/dev/null || true
fi
set +e
"$here/scripts/with-display.sh" ctest --test-dir "$build" --output-on-failure \
  --parallel "$(nproc)" --timeout 60 "$@"
rc=$?
# Each decoder of outside bytes gets a short libFuzzer run in its own clang build.
"$here/scripts/fuzz.sh" || rc=1
set -e
echo "test run took $(( $(date +%s) - start )) s"
exit $rc
