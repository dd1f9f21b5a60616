#!/usr/bin/env bash
# Installs what is missing, builds the client and runs it on its embedded default: the loopback
# web service on the configuration host's port serves the launch configuration, and the keys
# come from MRV_KEY_FILE or, when that is not set, from a key set made once in the build folder.
# Without an X display it runs under a private Xvfb (nothing to see, but it runs).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
build="${MRV_BUILD_DIR:-$here/build}"
if [ -z "${MRV_KEY_FILE:-}" ]; then
  if [ ! -f "$build/run-keys/keys" ]; then
    "$here/scripts/make-keys.sh" "$build/run-keys"
  fi
  export MRV_KEY_FILE="$build/run-keys/keys"
fi
# The web service listens on the port of the build's configuration host; it ends with the
# client (it goes when its parent does), and a port already taken leaves the client retrying
# the fetch every second.
config_host=$(sed -n 's/^MRV_CONFIG_HOST:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
port=${config_host##*:}
case "$port" in ''|*[!0-9]*) port=8088 ;; esac
"$build/tools/webserver/mrv_webserver" --port "$port" \
  --launch-config "$here/tools/webserver/launch-default.ws" >/dev/null 2>&1 &
if [ -n "${DISPLAY:-}" ]; then
  exec "$build/client/app/morvath" "$@"
fi
echo "run.sh: no DISPLAY set; running under a private Xvfb display" >&2
exec "$here/scripts/with-display.sh" "$build/client/app/morvath" "$@"
