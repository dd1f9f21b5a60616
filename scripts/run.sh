#!/usr/bin/env bash
# Installs what is missing, builds the client and runs it on its embedded default.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
build="${MRV_BUILD_DIR:-$here/build}"
exec "$build/client/app/morvath" "$@"
