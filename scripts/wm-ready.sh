#!/usr/bin/env bash
# Waits until the window manager on $DISPLAY shows a window mapped now, for at
# most the seconds given (default 60). Exits 0 once it does, 1 if it does not.
#
# The window manager's mark on the root window (_NET_SUPPORTING_WM_CHECK) is
# not enough. openbox sets it early in its start; a window mapped between then
# and its event loop has its map request read, but not handled, and stays
# unmapped until some other event reaches the window manager, which on a quiet
# display can be never. So a probe window is mapped, and a property of the root
# window that no window manager acts on is set again and again (each change is
# an event for it) until the probe is on the screen. The probe is closed, and
# gone, before this returns. Given the window manager's process id, it gives
# up as soon as that process has ended.
# Usage: scripts/wm-ready.sh [seconds] [window manager's pid]
set -u
deadline=$((SECONDS + ${1:-60}))
wm=${2:-}
alive() { [ -z "$wm" ] || kill -0 "$wm" 2>/dev/null; }
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  alive && [ "$SECONDS" -lt "$deadline" ] || exit 1
  sleep 0.05
done
name="gt-wm-probe-$$"
xmessage -name "$name" -title "$name" probe >/dev/null 2>&1 &
probe=$!
trap 'kill "$probe" 2>/dev/null; xprop -root -remove _GT_WM_PROBE 2>/dev/null' EXIT
shown=1
until xdotool search --onlyvisible --classname "^$name\$" >/dev/null 2>&1; do
  if ! kill -0 "$probe" 2>/dev/null || ! alive || [ "$SECONDS" -ge "$deadline" ]; then
    shown=0
    break
  fi
  xprop -root -f _GT_WM_PROBE 32c -set _GT_WM_PROBE "$SECONDS" 2>/dev/null
  sleep 0.05
done
kill "$probe" 2>/dev/null
wait "$probe" 2>/dev/null
# The caller's own windows come after the window manager has let go of it.
while xdotool search --classname "^$name\$" >/dev/null 2>&1 && [ "$SECONDS" -lt "$deadline" ]; do
  sleep 0.05
done
[ "$shown" = 1 ]
