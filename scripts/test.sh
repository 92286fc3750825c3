#!/usr/bin/env bash
# Builds and runs every test: the release build with ctest and the window
# checks, then the imaging tests and the fuzz corpora under AddressSanitizer +
# UBSan; beside them the check that every header and source compiles on its
# own includes, the fuzz build check and the tree built as another project's
# subproject.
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

# The oracles' answers are kept for this run (tests/support/oracle_cache.h):
# the format shards make the same fixtures, and the sanitizer tests ask the
# outside tools what the release tests asked them about the same bytes.
export GT_ORACLE_CACHE=$PWD/build/oracle-answers
rm -rf "$GT_ORACLE_CACHE"

# The builds that only the sanitizer tests and the end need run from the start,
# beside everything else, in the idle scheduling class: they take only the
# processor time the release build, its tests and the window checks leave
# (link steps and a build's last files, tests waiting on their oracles, window
# checks waiting on their X servers), and none of those is slowed by them.
# First the sanitizer build, which the sanitizer tests wait for (only the
# programs the sanitizer run executes, the labels of the asan test preset),
# then the own includes check, then the subproject check, which runs in ctest
# of the release build and so waits for the release tests to finish, then the
# fuzz build check.
if chrt --idle 0 true 2>/dev/null; then idle=(chrt --idle 0); else idle=(nice -n 19); fi
# The labels whose tests run under the sanitizers: the imaging library, which
# reads hostile files (and the platform beneath it, built and checked with it),
# and the fuzz corpora, which reach every other reader of outside data. The
# platform, control and browser tests of their own add a third to the sanitizer
# build and its tests, which a busy two-core machine cannot spare;
# ASAN_CHECKS="platform imaging controls browse fuzz" runs them too.
read -r -a asan_checks <<<"${ASAN_CHECKS:-imaging fuzz}"
asan_labels=$(IFS='|'; echo "${asan_checks[*]}")
beside_log=build/beside.log
asan_built=build/asan/checks-built
release_built=build/release/build-done
release_tested=build/release/tests-done
rm -f "$asan_built" "$release_built" "$release_tested"
# The sanitizer build links the release build's compiled test files against
# its own libraries (GT_TEST_OBJECTS_FROM): it builds those libraries and the
# replay program meanwhile, then links once the release build is done.
asan_first=("${asan_checks[@]/#/checks_}")
asan_first=("${asan_first[@]/%/_first}")
# In a process group of its own, so that a failing stage stops all of its work.
set -m
(
  set -e
  "${idle[@]}" cmake --preset asan -DGT_TEST_OBJECTS_FROM="$PWD/build/release" >/dev/null
  "${idle[@]}" cmake --build --preset asan -j "$JOBS" --target "${asan_first[@]}"
  while [ ! -e "$release_built" ]; do sleep 2; done
  "${idle[@]}" cmake --build --preset asan -j "$JOBS" --target "${asan_checks[@]/#/checks_}"
  cpu_now
  echo "== sanitizer build done at $SECONDS s of the run ($cpu)"
  touch "$asan_built"
  # Every header and source compiles on its own includes, alone through GCC's
  # front end: the batched sources of the builds above give a file what an
  # earlier source of its batch included, and a file that uses a name it never
  # declares builds there and fails the plain CMake build. The sources that
  # the release build compiles alone or first in their batch are left to it.
  # It needs nothing built, so it takes the processor time the release tests
  # leave.
  "${idle[@]}" python3 scripts/check_own_includes.py "$JOBS" --skip-built build/release
  cpu_now
  echo "== own includes check done at $SECONDS s of the run ($cpu)"
  while [ ! -e "$release_tested" ]; do sleep 2; done
  "${idle[@]}" ctest --preset release -L subproject --output-on-failure
  cpu_now
  echo "== subproject check done at $SECONDS s of the run ($cpu)"
  # The fuzz preset (clang, libFuzzer) must keep compiling: clang's front end
  # over every source it builds, far cheaper than a third full build, but for
  # those the subproject check and the sanitizer build have just compiled with
  # clang.
  "${idle[@]}" python3 scripts/check_fuzz_build.py "$JOBS" --except-built build/subproject-check --except-built build/asan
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
touch "$release_built"
stage "release build"

# The checks that need a real X server (screenshots, clipboard between
# processes, the real program end to end) run beside the release tests, in
# lanes at once: the window-check scripts one after another in one lane, the
# end-to-end checks parted into E2E_SHARDS lanes. Each check has its own
# display, window manager, session bus and HOME, and each lane seeks its
# displays among numbers of its own. They mostly wait, on their X servers and
# on the program; the release tests take the processor meanwhile. Each lane's
# log is printed whole once it has ended and the tests have; the lanes that
# failed and their failures are named at the end.
lanes=build/x-lanes
rm -rf "$lanes"
mkdir -p "$lanes"
window_checks() {
  local script start failed=0
  for script in tests/platform/ui/xvfb_checks.sh tests/imaging/view/display/xvfb_checks.sh \
      tests/imaging/proc/xvfb_checks.sh tests/controls/xvfb_checks.sh tests/controls/toolbar/acc_checks.sh \
      tests/controls/toolbar/xvfb_docking.sh tests/imaging/view/textcontrol/xvfb_checks.sh \
      tests/browse/xvfb_checks.sh tests/browse/shell/xvfb_checks.sh tests/imaging/io/acquire/xvfb_checks.sh \
      tests/app/xvfb_checks.sh; do
    start=$SECONDS
    bash "$script" build/release || { echo "FAILED: $script"; failed=1; }
    echo "== $script: $((SECONDS - start)) s"
  done
  return "$failed"
}
declare -A lane_of
start_lane() {
  local name=$1
  shift
  # In a process group of its own, so that a failing stage stops it whole;
  # it notes when it ended, as it is waited for only after the tests.
  set -m
  (
    rc=0
    "$@" || rc=$?
    echo "$SECONDS" >"$lanes/$name.end"
    exit "$rc"
  ) >"$lanes/$name.log" 2>&1 &
  set +m
  lane_of[$!]=$name
}
stop_lanes() {
  local pid
  for pid in "${!lane_of[@]}"; do kill -- -"$pid" 2>/dev/null || true; done
}
trap 'stop_lanes; kill -- -$beside_pid 2>/dev/null || true' EXIT
start_lane window-checks window_checks
mapfile -t parts < <(/usr/bin/python3 tests/app/e2e/e2e_check.py --shards "${E2E_SHARDS:-3}")
parts[-1]+=" run.sh"
for i in "${!parts[@]}"; do
  [ -n "${parts[$i]// /}" ] || continue
  start_lane "end-to-end-$((i + 1))" env E2E_CHECKS="${parts[$i]}" \
    bash tests/app/e2e/e2e_checks.sh build/release
done

ctest --preset release -j "$JOBS" -LE subproject
touch "$release_tested"
stage "release tests"
failed_lanes=()
while [ ${#lane_of[@]} -gt 0 ]; do
  rc=0
  wait -n -p lane_pid "${!lane_of[@]}" || rc=$?
  lane=${lane_of[$lane_pid]}
  unset "lane_of[$lane_pid]"
  echo "==== $lane: ended at $(cat "$lanes/$lane.end" 2>/dev/null) s of the run, status $rc"
  cat "$lanes/$lane.log"
  [ "$rc" -eq 0 ] || failed_lanes+=("$lane")
done
trap 'kill -- -$beside_pid 2>/dev/null || true' EXIT
stage "X checks left after the release tests"
if [ ${#failed_lanes[@]} -gt 0 ]; then
  echo "X checks failed in: ${failed_lanes[*]}"
  for lane in "${failed_lanes[@]}"; do grep -E "^(FAIL|FAILED)|^\[  FAILED  \]|: [0-9]+ passed, [1-9][0-9]* failed$" "$lanes/$lane.log" | sed "s/^/  $lane: /"; done
  exit 1
fi
while [ ! -e "$asan_built" ] && kill -0 "$beside_pid" 2>/dev/null; do sleep 2; done
if [ ! -e "$asan_built" ]; then
  beside_failed || true
  exit 1
fi
stage "the sanitizer build left after the X checks"

ctest --preset asan -j "$JOBS" -L "$asan_labels"
stage "sanitizer tests"
if beside_failed; then exit 1; fi
stage "the fuzz build check and subproject check left after the sanitizer tests"
