#!/usr/bin/env bash
# The shell controls' checks that need a real X server: a private Xvfb
# display, the xcb platform, and the tests named *Xvfb* of the shell suite's
# test program (among them a real mouse drag from the list onto the tree and
# the thumbnail view read from the screen), each in its own process, with
# the cache and data folders pointed at a private place. GT_SCREENSHOT_DIR,
# when set, keeps the screenshots the checks take.
# Usage: tests/browse/shell/xvfb_checks.sh [build dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../../.."
dir=${1:-build/release}
bin="$dir/tests/test_browse_shell"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
rc=0
for t in $("$bin" --gtest_list_tests --gtest_filter='*Xvfb*' | awk '/^[^ ]/ {s=$1} /^  / {print s $1}'); do
  XDG_CACHE_HOME="$scratch/cache" XDG_DATA_HOME="$scratch/data" \
    scripts/xvfb.sh "-r -screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$bin" --gtest_filter="$t" || rc=1
done
exit $rc
