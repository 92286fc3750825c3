#!/usr/bin/env bash
# Start-up of the program against the peer viewer lximage-qt, by hand (never
# in CI): each is started without a picture on the same private Xvfb with
# openbox and a session bus (the peer needs one to show a window), and timed to its main window mapped with its first rows drawn;
# medians of RUNS runs (default 10) and the ratio ours/peer.
# Usage: bench/compare_start.sh [build dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath "${1:-build/release}")
command -v lximage-qt >/dev/null || { echo "lximage-qt is missing (scripts/install-deps.sh installs it)"; exit 1; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/run" && chmod 700 "$home/run"
exec env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" \
  GT_REGISTRY_FILE="$home/registry.json" \
  xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash -c '
    openbox >/dev/null 2>&1 & wm=$!
    sleep 0.5
    QT_QPA_PLATFORM=xcb /usr/bin/python3 bench/compare_start.py "$1" lximage-qt "${RUNS:-10}"
    rc=$?
    kill $wm
    exit $rc' _ "$dir/app/gimro-tal"
