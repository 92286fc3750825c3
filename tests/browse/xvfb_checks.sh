#!/usr/bin/env bash
# The image dialogs' checks that need a real X server: a private Xvfb
# display, the xcb platform, and the tests named *Xvfb* of the image dialogs' test
# program, each in its own process; each check starts openbox as its window
# manager, since the dialog's frame and its resizing are the window manager's.
# Usage: tests/browse/xvfb_checks.sh [build dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build/release}
bin="$dir/tests/test_browse_dialogs"
rc=0
for t in $("$bin" --gtest_list_tests --gtest_filter='*Xvfb*' | awk '/^[^ ]/ {s=$1} /^  / {print s $1}'); do
  xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$bin" --gtest_filter="$t" || rc=1
done
exit $rc
