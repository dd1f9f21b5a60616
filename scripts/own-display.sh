#!/usr/bin/env bash
# Runs a test program under a private X display of its own (scripts/with-display.sh); listing
# its cases needs no display.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then
    exec "$@"
  fi
done
MRV_USE_DISPLAY=0 exec "$here/with-display.sh" "$@"
