#!/usr/bin/env bash
# Compiler and linker launcher: runs the command once one of the machine's build slots is free,
# so several build trees made side by side (scripts/test.sh) keep their compilers within memory.
#   MRV_BUILD_SLOTS_DIR  folder of the slot lock files; unset, the command runs at once
#   MRV_BUILD_SLOTS      the number of slots
# The slot's lock is held by the open descriptor the command inherits, until it exits.
if [ -z "${MRV_BUILD_SLOTS_DIR:-}" ]; then
  exec "$@"
fi
slots=${MRV_BUILD_SLOTS:-1}
while :; do
  for ((i = 0; i < slots; i++)); do
    exec {fd}>"$MRV_BUILD_SLOTS_DIR/slot$i"
    if flock -n "$fd"; then
      exec "$@"
    fi
    exec {fd}>&-
  done
  sleep 0.1
done
