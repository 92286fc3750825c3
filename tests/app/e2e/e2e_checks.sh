#!/usr/bin/env bash
# End-to-end checks of the real program on an X server: each check runs in a
# process of its own with a private X display, window manager, session bus,
# HOME, XDG folders and registry file.
# Usage: tests/app/e2e/e2e_checks.sh [build dir]   (default build/release)
# E2E_CHECKS="name ..." runs only the named checks (run.sh among them names the
# check of scripts/run.sh); by default all run.
set -euo pipefail
cd "$(dirname "$0")/../../.."
dir=$(realpath "${1:-build/release}")
read -r -a checks <<<"${E2E_CHECKS:-$(/usr/bin/python3 tests/app/e2e/e2e_check.py --list) run.sh}"
failed=0
for check in "${checks[@]}"; do
  [ "$check" != run.sh ] || continue
  # Each check says how long it took, so that a slow run shows where it went.
  start=$SECONDS
  home=$(mktemp -d)
  mkdir -p "$home/config" "$home/data" "$home/run"
  chmod 700 "$home/run"
  # The display repeats no key (-r): on a busy machine xdotool can stall for
  # longer than the repeat delay between a key's press and its release, and
  # the repeated key then reached what the first one opened (Alt+I's repeated
  # "i" chose Image Properties in the menu it had opened).
  if ! env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
      XDG_RUNTIME_DIR="$home/run" GT_REGISTRY_FILE="$home/registry.json" LANG="${LANG:-C.UTF-8}" \
      scripts/xvfb.sh "-r -screen 0 1280x1024x24" dbus-run-session -- \
      env QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
      /usr/bin/python3 tests/app/e2e/e2e_check.py "$check" "$dir/app/gimro-tal"; then
    failed=$((failed + 1))
  fi
  rm -rf "$home"
  echo "== $check: $((SECONDS - start)) s"
done
# Passes run.sh's output on; when the program says it opens the picture
# ($1), stops the program for three seconds, as a busy machine can hold it
# just then: the main window stands empty meanwhile.
hold_at_open() {
  local pid="" line missed=0
  # The program is sought beforehand, so that it is stopped at once when it
  # speaks; it starts well over 200 ms before it does.
  find_program() { [ -n "$pid" ] || pid=$(pgrep -fx "build/release/app/gimro-tal $1" | head -1) || true; }
  while :; do
    if IFS= read -r -t 0.2 line; then
      printf '%s\n' "$line"
      if [[ $line == "Gimro-Tal: open "* ]]; then
        find_program "$1"
        # Not held, the check would pass without testing what it is for.
        if [ -z "$pid" ]; then
          echo "the program was not found to hold it as it opens the picture" >&2
          missed=1
        else
          kill -STOP "$pid" && sleep 3 && kill -CONT "$pid"
        fi
      fi
    elif [ $? -le 128 ]; then
      [ -z "$line" ] || printf '%s\n' "$line"
      break
    fi
    find_program "$1"
  done
  return "$missed"
}
# scripts/run.sh with a picture and without a display: its own Xvfb, a
# screenshot whose first 60 rows hold the menu bar and which shows the four
# quadrants of the picture in their places at 100 %, status 0, even when the
# program is held up as it opens the picture.
if [[ " ${checks[*]} " == *" run.sh "* ]]; then
home=$(mktemp -d)
convert -size 200x100 xc:red -fill lime -draw "rectangle 100,0 199,49" -fill blue -draw "rectangle 0,50 99,99" \
  -fill yellow -draw "rectangle 100,50 199,99" "$home/quad.png"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home" \
  GT_REGISTRY_FILE="$home/registry.json" GT_SCREENSHOT="$home/shot.png" bash scripts/run.sh "$home/quad.png" \
  2>/dev/null | hold_at_open "$home/quad.png" | tail -1) && rc=0 || rc=$?
shot=${out##*: }
if [ "$rc" -eq 0 ] && [ -f "$shot" ] && /usr/bin/python3 -c '
import sys
from PIL import Image, ImageChops
img = Image.open(sys.argv[1]).convert("RGB")
quad = Image.open(sys.argv[2]).convert("RGB")
if len(set(img.crop((0, 0, img.width, 60)).getdata())) <= 4:
    sys.exit("no menu bar")
lime = ImageChops.difference(img, Image.new("RGB", img.size, (0, 255, 0))).convert("L")
box = lime.point(lambda v: 255 if v == 0 else 0).getbbox()
if box is None or (box[2] - box[0], box[3] - box[1]) != (100, 50):
    sys.exit("lime quadrant %s" % (box,))
shown = img.crop((box[0] - 100, box[1], box[0] + 100, box[1] + 100))
sys.exit(1 if ImageChops.difference(shown, quad).getbbox() else 0)' "$shot" "$home/quad.png"; then
  echo "ok   scripts/run.sh quad.png without a display: $out"
else
  # The screenshot is kept: the folder it was in goes.
  [ ! -f "$shot" ] || cp "$shot" "$dir/run.sh-failed.png"
  echo "FAIL scripts/run.sh quad.png without a display (status $rc): $out; screenshot kept in $dir/run.sh-failed.png"
  failed=$((failed + 1))
fi
rm -rf "$home"
fi
echo "end-to-end checks: ${#checks[@]} run, $failed failed"
[ "$failed" -eq 0 ]
