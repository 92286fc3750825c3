#!/usr/bin/env bash
# End-to-end checks of the real program on an X server: each check runs in a
# process of its own with a private X display, window manager, session bus,
# HOME, XDG folders and registry file.
# Usage: tests/app/e2e/e2e_checks.sh [build dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../../.."
dir=$(realpath "${1:-build/release}")
checks=(startup language restart russian handover)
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
echo "end-to-end checks: ${#checks[@]} run, $failed failed"
[ "$failed" -eq 0 ]
