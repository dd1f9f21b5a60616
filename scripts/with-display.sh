#!/usr/bin/env bash
# Runs a command under a private Xvfb display with the openbox window manager, then stops both.
# Exports DISPLAY and SDL_AUDIODRIVER=dummy for the command. Uses the current display when
# MRV_USE_DISPLAY=1 and DISPLAY is set.
set -uo pipefail
if [ "${MRV_USE_DISPLAY:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then
  export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
  exec "$@"
fi
tmp="$(mktemp -d)"
exec 3>"$tmp/display"
wm_pid=""
stop_display() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  kill "$xvfb_pid" 2>/dev/null
  wait $wm_pid "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
# Xvfb and openbox in sessions of their own: a Ctrl-C at the terminal is for the command.
setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
# The display goes however the command ends, also on Ctrl-C.
trap stop_display EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$tmp/display" ] && break
  sleep 0.1
done
if [ ! -s "$tmp/display" ]; then
  echo "Xvfb did not start:" >&2; cat "$tmp/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$tmp/display")"
export SDL_AUDIODRIVER=dummy
setsid openbox >"$tmp/openbox.log" 2>&1 &
wm_pid=$!
# A loaded machine can take a while to start the window manager: wait up to 30 s.
for _ in $(seq 1 300); do
  wmctrl -m >/dev/null 2>&1 && break
  sleep 0.1
done
"$@"
exit $?
