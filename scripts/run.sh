#!/usr/bin/env bash
# Installs what is missing, builds the client and runs it on its embedded default: the loopback
# web, content and game servers on 127.0.0.1, each on a free port.
#   - a run folder (MRV_RUN_DIR, default build/run) holds a key set, the standard content set
#     signed with it and a random content access key, made once (the content set again when
#     tools/contentpack/standard/ or the packer is newer); and the servers' logs;
#   - mrv_contentserver serves the content set, tools/gameserver answers as lobby and world (a
#     world login of any account enters the standard world: tools/gameserver/world_entry.py),
#     mrv_webserver hands out the launch configuration (tools/webserver/launch-default.ws) naming
#     their ports;
#   - the client starts with "tn-launch://127.0.0.1:<web port>/l=0/jav_config.ws" and the run
#     folder's key file (MRV_KEY_FILE);
#   - the servers stop when the client exits, also on Ctrl-C.
# MRV_CONTENTSERVER_OPTIONS adds options to the content server's command line (for example
# "--hold 2/3" for a test that keeps the loading screen up); MRV_GAMESERVER_OPTIONS to the game
# server's (--login-expect FILE, --accounts FILE) and MRV_WORLD_ENTRY_OPTIONS to world_entry.py's
# (--hold MS, --account-reply).
# Without an X display it runs (servers and client) under a private Xvfb: nothing to see, but it
# runs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: no DISPLAY set; running under a private Xvfb display" >&2
  exec "$here/scripts/with-display.sh" "$0" "$@"
fi
"$here/scripts/build.sh"
build="${MRV_BUILD_DIR:-$here/build}"
run="${MRV_RUN_DIR:-$build/run}"
logs="$run/logs"
mkdir -p "$run" "$logs"

# Keys, content and access key: made once, each built aside and moved into place.
if [ ! -f "$run/keys/keys" ]; then
  rm -rf "$run/keys.new"
  "$here/scripts/make-keys.sh" "$run/keys.new"
  rm -rf "$run/keys" "$run/content"
  mv "$run/keys.new" "$run/keys"
fi
# The content set again when its description or the packer changed since it was made.
if [ ! -f "$run/content/master.bin" ] || [ -n "$(find "$here/tools/contentpack/standard" "$here/tools/contentpack/world" \
    "$build/tools/contentpack/mrv_contentpack" -newer "$run/content/master.bin" -not -path '*/__pycache__*' \
    -print -quit)" ]; then
  rm -rf "$run/content.new"
  "$build/tools/contentpack/mrv_contentpack" --standard 1 --key "$run/keys/master_index.pem" \
    --out "$run/content.new" >/dev/null
  rm -rf "$run/content"
  mv "$run/content.new" "$run/content"
fi
if [ ! -s "$run/access-key" ]; then
  (umask 077; openssl rand -hex 16 >"$run/access-key")
fi
access_key=$(cat "$run/access-key")
export MRV_KEY_FILE="$run/keys/keys"

pids=()
client=""
stop_servers() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
trap stop_servers EXIT
# Ctrl-C or a stop before the client runs ends the script; while it runs, the client is asked
# to quit and the script ends with it.
on_signal() {
  if [ -n "$client" ]; then
    kill -TERM "$client" 2>/dev/null || true
  else
    exit "$1"
  fi
}
trap 'on_signal 130' INT
trap 'on_signal 143' TERM

# Starts a server in a session of its own (a Ctrl-C at the terminal reaches only this script,
# which stops the client first and the servers after it), its standard output in a file; waits
# (bounded) until it has printed the given number of lines.
start_server() {
  local name=$1 lines=$2
  shift 2
  setsid "$@" >"$logs/$name.out" 2>"$logs/$name.err" &
  pids+=($!)
  for _ in $(seq 1 200); do
    if [ "$(wc -l <"$logs/$name.out")" -ge "$lines" ]; then
      return 0
    fi
    if ! kill -0 "${pids[-1]}" 2>/dev/null; then
      break
    fi
    sleep 0.05
  done
  echo "run.sh: $name did not start:" >&2
  cat "$logs/$name.err" >&2
  exit 1
}
# The number after "key=" (or "key ") in a server's output.
port_of() {
  sed -n "s/.*\\b$2[= ]\\([0-9]*\\).*/\\1/p" "$logs/$1.out" | head -n1
}

: >"$logs/contentserver.log"
start_server contentserver 1 "$build/tools/contentserver/mrv_contentserver" --root "$run/content" \
  --key "$access_key" --log "$logs/contentserver.log" ${MRV_CONTENTSERVER_OPTIONS:-}
content_secure=$(port_of contentserver tcp)
content_plain=$(port_of contentserver plain)
content_http=$(port_of contentserver http)
# In the local environment the content HTTP port is the content node id + 7000.
if [ "$content_http" -le 7000 ]; then
  echo "run.sh: the content server's HTTP port $content_http is not above 7000" >&2
  exit 1
fi

# The world server answers any account's world login with the standard world's entry
# (tools/gameserver/world_entry.py); it opens the logins with the run folder's login key.
if [ ! -s "$run/keys/login.txt" ]; then
  (umask 077; openssl rsa -in "$run/keys/login.pem" -text -noout >"$run/keys/login.txt.new")
  mv "$run/keys/login.txt.new" "$run/keys/login.txt"
fi
python3 "$here/tools/gameserver/world_entry.py" ${MRV_WORLD_ENTRY_OPTIONS:-} "$run/world"
start_server gameserver 4 python3 "$here/tools/gameserver/gameserver.py" --log "$logs/gameserver.log" \
  --login-key "$run/keys/login.txt" --lobby-port 0 --world-port 0 --script "$run/world/world-entry.txt" \
  --lobby-second-port 0 --world-second-port 0 ${MRV_GAMESERVER_OPTIONS:-}
lobby=$(port_of gameserver lobby)
world=$(port_of gameserver world)
lobby_second=$(port_of gameserver lobby-second)
world_second=$(port_of gameserver world-second)

start_server webserver 1 "$build/tools/webserver/mrv_webserver" --port 0 \
  --launch-config "$here/tools/webserver/launch-default.ws" --request-log "$logs/webserver.log" \
  --set "access_key=$access_key" --set "content_node=$((content_http - 7000))" \
  --set "content_plain=$content_plain" --set "content_secure=$content_secure" \
  --set "world_port=$world" --set "world_second_port=$world_second" \
  --set "lobby_port=$lobby" --set "lobby_second_port=$lobby_second"
web=$(port_of webserver port)

echo "run.sh: web 127.0.0.1:$web; content tcp=$content_secure plain=$content_plain http=$content_http;" \
  "game lobby $lobby/$lobby_second world $world/$world_second; logs in $logs" >&2
link="tn-launch://127.0.0.1:$web/l=0/jav_config.ws"
# In the background, so a signal reaches the script while it waits; it passes it on.
"$build/client/app/morvath" "$link" &
client=$!
status=0
wait "$client" || status=$?
while kill -0 "$client" 2>/dev/null; do
  status=0
  wait "$client" || status=$?
done
client=""
exit "$status"
