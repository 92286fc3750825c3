#!/usr/bin/env bash
# Builds and runs every test: the release build with ctest, then the platform
# imaging and control tests and the fuzz corpora under AddressSanitizer + UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
JOBS=${JOBS:-$(nproc)}
# Each stage says how long it took, so that a slow run shows where it went.
stage_start=$SECONDS
stage() {
  echo "== $1: $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}

cmake --preset release >/dev/null
cmake --build --preset release -j "$JOBS"
stage "release build"
ctest --preset release -j "$JOBS" -LE subproject
stage "release tests"
# The window checks mostly wait on their X servers. Beside them, in the idle
# scheduling class so that they only take the processor time the checks leave,
# run the tree built as another project's subproject, the fuzz build check and
# the sanitizer build.
if chrt --idle 0 true 2>/dev/null; then idle=(chrt --idle 0); else idle=(nice -n 19); fi
beside_log=build/beside-x-checks.log
# In a process group of its own, so that a failing check stops all of its work.
set -m
(
  set -e
  "${idle[@]}" ctest --preset release -L subproject --output-on-failure
  echo "== subproject check done at $((SECONDS - stage_start)) s"
  # The fuzz preset (clang, libFuzzer) must keep compiling: clang's front end
  # over every source it builds, far cheaper than a third full build.
  "${idle[@]}" python3 scripts/check_fuzz_build.py "$JOBS"
  echo "== fuzz build check done at $((SECONDS - stage_start)) s"
  # Only the programs the sanitizer run executes (the labels of the asan test
  # preset) are built under the sanitizers.
  cmake --preset asan >/dev/null
  "${idle[@]}" cmake --build --preset asan -j "$JOBS" --target checks_platform checks_imaging checks_controls checks_browse checks_fuzz
  echo "== sanitizer build done at $((SECONDS - stage_start)) s"
) >"$beside_log" 2>&1 &
beside_pid=$!
set +m
trap 'kill -- -$beside_pid 2>/dev/null || true' EXIT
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
beside_rc=0
wait "$beside_pid" || beside_rc=$?
trap - EXIT
cat "$beside_log"
[ "$beside_rc" -eq 0 ]
stage "the subproject check, fuzz build check and sanitizer build left after the X checks"

ctest --preset asan -j "$JOBS"
stage "sanitizer tests"
