#!/usr/bin/env bash
# End-to-end checks of the real program on an X server: each check runs in a
# process of its own with a private X display, window manager, session bus,
# HOME, XDG folders and registry file.
# Usage: tests/app/e2e/e2e_checks.sh [build dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../../.."
dir=$(realpath "${1:-build/release}")
checks=(startup language restart russian handover quad assoc)
failed=0
for check in "${checks[@]}"; do
  home=$(mktemp -d)
  mkdir -p "$home/config" "$home/data" "$home/run"
  chmod 700 "$home/run"
  if ! env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
      XDG_RUNTIME_DIR="$home/run" GT_REGISTRY_FILE="$home/registry.json" LANG="${LANG:-C.UTF-8}" \
      xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
      env QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
      /usr/bin/python3 tests/app/e2e/e2e_check.py "$check" "$dir/app/gimro-tal"; then
    failed=$((failed + 1))
  fi
  rm -rf "$home"
done
# scripts/run.sh without a display: its own Xvfb, a screenshot whose first 60
# rows hold the menu bar, status 0.
home=$(mktemp -d)
out=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home" \
  GT_REGISTRY_FILE="$home/registry.json" GT_SCREENSHOT="$home/shot.png" bash scripts/run.sh 2>/dev/null | tail -1) \
  && rc=0 || rc=$?
shot=${out##*: }
if [ "$rc" -eq 0 ] && [ -f "$shot" ] && /usr/bin/python3 -c '
import sys
from PIL import Image
img = Image.open(sys.argv[1]).convert("RGB")
sys.exit(0 if len(set(img.crop((0, 0, img.width, 60)).getdata())) > 4 else 1)' "$shot"; then
  echo "ok   scripts/run.sh without a display: $out"
else
  echo "FAIL scripts/run.sh without a display (status $rc): $out"
  failed=$((failed + 1))
fi
rm -rf "$home"
checks+=(run.sh)
echo "end-to-end checks: ${#checks[@]} run, $failed failed"
[ "$failed" -eq 0 ]
