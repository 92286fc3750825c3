#!/usr/bin/env bash
# The checks of the thumbnail grid and the image dialogs that need a real X
# server: a private Xvfb display, the xcb platform, and the tests named *Xvfb*
# of both test programs, each in its own process. The dialogs' checks start
# openbox as their window manager, since the dialog's frame and its resizing
# are the window manager's.
# Usage: tests/browse/xvfb_checks.sh [build dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build/release}
rc=0
for bin in "$dir/tests/test_browse" "$dir/tests/test_browse_dialogs"; do
  for t in $("$bin" --gtest_list_tests --gtest_filter='*Xvfb*' | awk '/^[^ ]/ {s=$1} /^  / {print s $1}'); do
    scripts/xvfb.sh "-r -screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$bin" --gtest_filter="$t" || rc=1
  done
done
exit $rc
