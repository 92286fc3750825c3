#!/usr/bin/env bash
# The window-layer checks that need a real X server: a private Xvfb display,
# the xcb platform, and the tests named Xvfb* of test_platform_ui.
# Each check runs in a process of its own: several start and stop their own
# window manager, and a program that has seen one go away does not always get
# its next windows managed.
# Other test programs with X checks of the same kind run through this script
# too, naming their program and, if they need another, their screen.
# Usage: tests/platform/ui/xvfb_checks.sh [build dir] [test program] [screen]
#        (defaults build/release, test_platform_ui, 1280x1024x24)
set -euo pipefail
cd "$(dirname "$0")/../../.."
dir=${1:-build/release}
program=${2:-test_platform_ui}
screen=${3:-1280x1024x24}
# -r: no key repeats; a key's press and release from xdotool can lie further
# apart than the repeat delay on a busy machine, and the repeat would be a key
# nobody typed.
exec scripts/xvfb.sh "-r -screen 0 $screen" env QT_QPA_PLATFORM=xcb bash -c '
  set -u
  prog=$1
  tests=$("$prog" --gtest_list_tests --gtest_filter="*Xvfb*" | awk "/^[^ ]/{s=\$1} /^  /{print s \$1}")
  [ -n "$tests" ] || { echo "no X checks found"; exit 1; }
  failed=0
  for t in $tests; do
    "$prog" --gtest_filter="$t" || { echo "FAILED: $t"; failed=1; }
  done
  exit $failed
' _ "$dir/tests/$program"
