#!/usr/bin/env bash
# scripts/xvfb.sh, which every window and end-to-end check runs on: the
# command's status comes back, two displays started at once are two, and the
# server keeps its state when its last client leaves (a reset between two
# clients refused the next one, a window manager started just then among them).
set -u
cd "$(dirname "$0")/../.."
failed=0
fail() { echo "FAIL: $*"; failed=1; }

scripts/xvfb.sh "-screen 0 64x64x24" sh -c 'exit 7'
[ $? = 7 ] || fail "the command's status 7 did not come back"

kept=$(scripts/xvfb.sh "-screen 0 64x64x24" sh -c \
  'xprop -root -f _GT_CHECK 8s -set _GT_CHECK kept && xprop -root _GT_CHECK')
case $kept in
  *'"kept"'*) ;;
  *) fail "a root window property set by a client that has left is gone: $kept" ;;
esac

scripts/xvfb.sh "-screen 0 64x64x24" sh -c 'echo "$DISPLAY"; sleep 2' >"${TMPDIR:-/tmp}/gt-xvfb-a.$$" &
scripts/xvfb.sh "-screen 0 64x64x24" sh -c 'echo "$DISPLAY"; sleep 2' >"${TMPDIR:-/tmp}/gt-xvfb-b.$$" &
wait
a=$(cat "${TMPDIR:-/tmp}/gt-xvfb-a.$$")
b=$(cat "${TMPDIR:-/tmp}/gt-xvfb-b.$$")
rm -f "${TMPDIR:-/tmp}/gt-xvfb-a.$$" "${TMPDIR:-/tmp}/gt-xvfb-b.$$"
[ -n "$a" ] && [ -n "$b" ] && [ "$a" != "$b" ] || fail "two displays at once were '$a' and '$b'"

[ "$failed" = 0 ] && echo "xvfb wrapper: all checks passed"
exit "$failed"
