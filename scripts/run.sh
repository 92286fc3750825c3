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
# The program starts once the window manager shows windows: a window mapped
# while it is still starting can be left unmapped for good.
bash scripts/wm-ready.sh 30 "${pids[-1]}" || echo "the window manager did not show a test window: $(tail -n 3 "$work/wm.log")" >&2
# The program's output goes on to ours, and into a file: the program says
# there when the picture given starts to open.
"$program" "$@" > >(tee "$work/out") &
app=$!
# On a busy machine the window can take many seconds to show: it is waited
# for while the program lives, for two minutes at most.
win=""
deadline=$((SECONDS + 120))
while [ -z "$win" ] && [ "$SECONDS" -lt "$deadline" ] && kill -0 "$app" 2>/dev/null; do
  win=$(xdotool search --onlyvisible --name '^Gimro-Tal$' 2>/dev/null | head -1) || true
  [ -n "$win" ] || sleep 0.2
done
if [ -z "$win" ]; then
  if kill -0 "$app" 2>/dev/null; then
    echo "Gimro-Tal did not show its main window under Xvfb within two minutes" >&2
    kill "$app" 2>/dev/null || true
    wait "$app" || true
  else
    status=0
    wait "$app" || status=$?
    echo "Gimro-Tal ended (status $status) before it showed its main window under Xvfb" >&2
  fi
  exit 1
fi
# The program is at rest when every thread of it sleeps. One that runs, waits
# for a processor or for the disk, or is stopped has not finished drawing: on
# a busy machine the main window can stand empty for seconds while the
# picture opens, and the screen then looks settled without being so.
at_rest() {
  local t stat
  for t in /proc/"$app"/task/*/stat; do
    IFS= read -r stat <"$t" 2>/dev/null || continue
    stat=${stat##*) }
    [ "${stat%% *}" = S ] || return 1
  done
}
# With a picture given, the screen can settle only once the program has said
# it opens it: before that the window is mapped but the picture not asked for.
asked() {
  [ $# -eq 0 ] || [ -z "$1" ] || grep -q '^Gimro-Tal: open ' "$work/out"
}
# Wait until the screen settles: two screenshots 250 ms apart are equal and
# the program was at rest when each was taken (30 s at most).
prev="$work/a.png"
import -window root "$prev"
rest=no
if at_rest; then rest=yes; fi
deadline=$((SECONDS + 30))
while [ "$SECONDS" -lt "$deadline" ]; do
  sleep 0.25
  import -window root "$work/b.png"
  was=$rest
  rest=no
  if at_rest; then rest=yes; fi
  if [ "$was" = yes ] && [ "$rest" = yes ] && asked "$@" && cmp -s "$prev" "$work/b.png"; then break; fi
  mv "$work/b.png" "$prev"
done
cp "$prev" "$shot"
echo "Gimro-Tal ran under Xvfb (no display); screenshot of the main window: $(realpath "$shot")"
xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
xdotool key alt+F4
status=0
# It writes its settings as it closes, which on a busy machine can take long.
for _ in $(seq 600); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then kill "$app"; fi
wait "$app" || status=$?
exit "$status"
