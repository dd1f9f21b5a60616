#!/usr/bin/env bash
# Installs what is missing, builds the client and runs it on its embedded default.
# Without an X display it runs under a private Xvfb (nothing to see, but it runs).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
build="${MRV_BUILD_DIR:-$here/build}"
if [ -n "${DISPLAY:-}" ]; then
  exec "$build/client/app/morvath" "$@"
fi
echo "run.sh: no DISPLAY set; running under a private Xvfb display" >&2
exec "$here/scripts/with-display.sh" "$build/client/app/morvath" "$@"
