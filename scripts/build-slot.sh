#!/usr/bin/env bash
# Compiler and linker launcher: runs the command once one of the machine's build slots is free,
# so several build trees made side by side (scripts/test.sh) keep their compilers within memory.
#   MRV_BUILD_SLOTS_DIR  folder of the slot lock files; unset, the command runs at once
#   MRV_BUILD_SLOTS      the number of slots
if [ -z "${MRV_BUILD_SLOTS_DIR:-}" ]; then
  exec "$@"
fi
exec python3 "$(dirname "${BASH_SOURCE[0]}")/build_slot.py" "$@"
