#!/usr/bin/env bash
# The acquisition checks that need a real X server: a private Xvfb display,
# the xcb platform, and the tests named Xvfb* of test_imaging_io_acquire, each
# in a process of its own (several start and stop their own window manager).
# Usage: tests/imaging/io/acquire/xvfb_checks.sh [build dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../../../.."
dir=${1:-build/release}
exec xvfb-run -a -s "-screen 0 1024x768x24" env QT_QPA_PLATFORM=xcb bash -c '
  set -u
  prog=$1
  tests=$("$prog" --gtest_list_tests --gtest_filter="*Xvfb*" | awk "/^[^ ]/{s=\$1} /^  /{print s \$1}")
  [ -n "$tests" ] || { echo "no X checks found"; exit 1; }
  failed=0
  for t in $tests; do
    "$prog" --gtest_filter="$t" || { echo "FAILED: $t"; failed=1; }
  done
  exit $failed
' _ "$dir/tests/test_imaging_io_acquire"
