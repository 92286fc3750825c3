#!/usr/bin/env bash
# Installs what is missing, builds the release program and starts it with
# the picture given. Without a display it runs the program under a private
# X server with a window manager, saves a screenshot of the main window,
# says where, closes the program (so that it writes its settings) and exits
# with its status.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target gimro-tal gtrawplugin
program=build/release/app/gimro-tal
# Menus and floating toolbars place and grab windows the way only X11 allows.
if [ -n "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then export QT_QPA_PLATFORM=xcb; fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then exec "$program" "$@"; fi

shot=${GT_SCREENSHOT:-build/screenshots/gimro-tal-$(date +%Y%m%d-%H%M%S).png}
mkdir -p "$(dirname "$shot")"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# The server picks a free display itself and writes its number once it
# listens: a number picked here could be taken by another start meanwhile.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 150); do [ -s "$work/display" ] && break; sleep 0.1; done
n=$(head -n 1 "$work/display")
if [ -z "$n" ]; then
  echo "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")" >&2
  exit 1
fi
export DISPLAY=":$n" QT_QPA_PLATFORM=xcb
openbox >"$work/wm.log" 2>&1 &
pids+=($!)
# The program starts once the window manager manages the screen: a window
# mapped while it is still starting can be left unmapped for good.
for _ in $(seq 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  kill -0 "${pids[-1]}" 2>/dev/null || break
  sleep 0.1
done
"$program" "$@" &
app=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Gimro-Tal$' | head -1) || true
if [ -z "$win" ]; then
  echo "Gimro-Tal did not show its main window under Xvfb" >&2
  kill "$app" 2>/dev/null || true
  wait "$app" || true
  exit 1
fi
# Wait until the screen settles: two screenshots 250 ms apart are equal (15 s at most).
prev="$work/a.png"
import -window root "$prev"
for _ in $(seq 60); do
  sleep 0.25
  import -window root "$work/b.png"
  if cmp -s "$prev" "$work/b.png"; then break; fi
  mv "$work/b.png" "$prev"
done
cp "$prev" "$shot"
echo "Gimro-Tal ran under Xvfb (no display); screenshot of the main window: $(realpath "$shot")"
xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
xdotool key alt+F4
status=0
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then kill "$app"; fi
wait "$app" || status=$?
exit "$status"
