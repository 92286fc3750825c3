#!/usr/bin/env bash
# Runs a command on a private Xvfb display and exits with the command's status,
# after the server has ended.
# Usage: scripts/xvfb.sh "server arguments" command [argument...]
#
# The server does not reset when its last client leaves (-noreset). A reset
# refuses the clients that connect while it lasts: a window manager started
# just as a short client (xprop) ended failed with "Failed to open the display"
# on a busy machine, or ended at once with status 1.
# The server picks a free display number itself (-displayfd) and writes it once
# it listens, so that runs at once on one machine need no numbers set apart.
set -u
server_args=$1
shift
work=$(mktemp -d)
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
# shellcheck disable=SC2086 # the server's arguments are words
Xvfb $server_args -noreset -nolisten tcp -displayfd 3 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
deadline=$((SECONDS + 120))
until [ -s "$work/display" ]; do
  if ! kill -0 "$xvfb" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
    echo "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")" >&2
    exit 1
  fi
  sleep 0.05
done
DISPLAY=":$(head -n 1 "$work/display")" "$@"
exit $?
