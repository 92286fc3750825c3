#!/usr/bin/env bash
# The processor's clipboard checks that need a real X server: a private Xvfb
# display, the xcb platform, and the tests named Xvfb* of test_imaging_proc
# (xclip plays the other program).
# Usage: tests/imaging/proc/xvfb_checks.sh [build dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../../.."
dir=${1:-build/release}
exec scripts/xvfb.sh "-r -screen 0 1280x1024x24" \
  env QT_QPA_PLATFORM=xcb "$dir/tests/test_imaging_proc" --gtest_filter='*Xvfb*'
