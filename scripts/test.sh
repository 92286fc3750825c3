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
# The tree as another project's subproject builds beside the window checks,
# which mostly wait on their X servers.
sub_log=build/release/subproject-check.log
ctest --preset release -L subproject >"$sub_log" 2>&1 &
sub_pid=$!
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
sub_rc=0
wait "$sub_pid" || sub_rc=$?
cat "$sub_log"
[ "$sub_rc" -eq 0 ]
stage "X checks and the subproject check"

# The fuzz preset (clang, libFuzzer) must keep compiling: clang's front end
# over every source it builds, far cheaper than a third full build.
python3 scripts/check_fuzz_build.py "$JOBS"
stage "fuzz build check"

# Only the programs the sanitizer run executes (the labels of the asan test
# preset) are built under the sanitizers.
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$JOBS" --target checks_platform checks_imaging checks_controls checks_browse checks_fuzz
stage "sanitizer build"
ctest --preset asan -j "$JOBS"
stage "sanitizer tests"
