#!/usr/bin/env bash
# Builds and runs every test: the release build with ctest and the window
# checks, then the platform, imaging, control and browser tests and the fuzz
# corpora under AddressSanitizer + UBSan; beside them the fuzz build check and
# the tree built as another project's subproject.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
JOBS=${JOBS:-$(nproc)}
# Each stage says how long it took, so that a slow run shows where it went.
stage_start=$SECONDS
# With it, the processor time (user, system) of the steps so far, from the
# shell's own "times" (in a command substitution it would count only that
# subshell's); the work beside (below) counts its own.
mkdir -p build
cpu_now() {
  local f=build/.times.$BASHPID
  times >"$f"
  cpu="processor time so far: $(tail -n 1 "$f")"
  rm -f "$f"
}
stage() {
  cpu_now
  echo "== $1: $((SECONDS - stage_start)) s ($cpu)"
  stage_start=$SECONDS
}

cmake --preset release >/dev/null

# The builds that only the sanitizer tests and the end need run from the start,
# beside everything else, in the idle scheduling class: they take only the
# processor time the release build, its tests and the window checks leave
# (link steps and a build's last files, tests waiting on their oracles, window
# checks waiting on their X servers), and none of those is slowed by them.
# First the sanitizer build, which the sanitizer tests wait for (only the
# programs the sanitizer run executes, the labels of the asan test preset),
# then the subproject check, which runs in ctest of the release build and so
# waits for the release tests to finish, then the fuzz build check.
if chrt --idle 0 true 2>/dev/null; then idle=(chrt --idle 0); else idle=(nice -n 19); fi
beside_log=build/beside.log
asan_built=build/asan/checks-built
release_tested=build/release/tests-done
rm -f "$asan_built" "$release_tested"
# In a process group of its own, so that a failing stage stops all of its work.
set -m
(
  set -e
  "${idle[@]}" cmake --preset asan >/dev/null
  "${idle[@]}" cmake --build --preset asan -j "$JOBS" --target checks_platform checks_imaging checks_controls checks_browse checks_fuzz
  cpu_now
  echo "== sanitizer build done at $SECONDS s of the run ($cpu)"
  touch "$asan_built"
  while [ ! -e "$release_tested" ]; do sleep 2; done
  "${idle[@]}" ctest --preset release -L subproject --output-on-failure
  cpu_now
  echo "== subproject check done at $SECONDS s of the run ($cpu)"
  # The fuzz preset (clang, libFuzzer) must keep compiling: clang's front end
  # over every source it builds, far cheaper than a third full build, but for
  # the imaging library and the platform beneath it, which the subproject
  # check has just compiled with clang.
  "${idle[@]}" python3 scripts/check_fuzz_build.py "$JOBS" --except-built build/subproject-check
  cpu_now
  echo "== fuzz build check done at $SECONDS s of the run ($cpu)"
) >"$beside_log" 2>&1 &
beside_pid=$!
set +m
trap 'kill -- -$beside_pid 2>/dev/null || true' EXIT
# The work beside has failed when it ended without a zero status.
beside_failed() {
  local rc=0
  wait "$beside_pid" || rc=$?
  trap - EXIT
  cat "$beside_log"
  [ "$rc" -ne 0 ]
}

cmake --build --preset release -j "$JOBS"
stage "release build"
ctest --preset release -j "$JOBS" -LE subproject
touch "$release_tested"
stage "release tests"
# The window checks that need a real X server (screenshots, clipboard between processes).
bash tests/platform/ui/xvfb_checks.sh build/release
bash tests/imaging/view/display/xvfb_checks.sh build/release
bash tests/imaging/proc/xvfb_checks.sh build/release
bash tests/controls/xvfb_checks.sh build/release
bash tests/controls/toolbar/acc_checks.sh build/release
bash tests/controls/toolbar/xvfb_docking.sh build/release
bash tests/imaging/view/textcontrol/xvfb_checks.sh build/release
bash tests/browse/xvfb_checks.sh build/release
bash tests/browse/shell/xvfb_checks.sh build/release
bash tests/imaging/io/acquire/xvfb_checks.sh build/release
bash tests/app/xvfb_checks.sh build/release
bash tests/app/e2e/e2e_checks.sh build/release
stage "X checks"
while [ ! -e "$asan_built" ] && kill -0 "$beside_pid" 2>/dev/null; do sleep 2; done
if [ ! -e "$asan_built" ]; then
  beside_failed || true
  exit 1
fi
stage "the sanitizer build left after the X checks"

ctest --preset asan -j "$JOBS"
stage "sanitizer tests"
if beside_failed; then exit 1; fi
stage "the fuzz build check and subproject check left after the sanitizer tests"
