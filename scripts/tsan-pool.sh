#!/usr/bin/env bash
# Runs the worker pool's tests (among them 10,000 add-and-cancel rounds whose
# owners are freed right after the cancel) under ThreadSanitizer, by hand: the
# pool and the base layer it stands on are compiled with -fsanitize=thread
# into build/tsan (the pool needs nothing above platform/base), and any race
# report fails the run. The suppressions in tests/tsan.supp cover Qt's own
# uninstrumented threads only.
#   scripts/tsan-pool.sh [gtest filter]   (default: all the pool's tests)
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/tsan
mkdir -p "$out/obj"
flags=(-std=c++20 -O1 -g -fPIC -fsanitize=thread -I. $(pkg-config --cflags Qt6Core))
sources=(platform/base/*.cpp browse/shell/threadpool.cpp tests/browse/shell/threadpool_tests.cpp)
objs=()
for s in "${sources[@]}"; do
  o=$out/obj/$(echo "$s" | tr / _).o
  objs+=("$o")
  if [ ! -f "$o" ] || [ "$s" -nt "$o" ]; then
    ${CCACHE:-ccache} g++ "${flags[@]}" -c "$s" -o "$o" &
    while [ "$(jobs -rp | wc -l)" -ge "${JOBS:-2}" ]; do wait -n; done
  fi
done
wait
g++ -fsanitize=thread -o "$out/tsan_pool" "${objs[@]}" -lgtest -lgtest_main $(pkg-config --libs Qt6Core) -lpthread
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# ThreadSanitizer cannot map its shadow memory under a randomised layout on
# newer kernels with high mmap entropy: run without randomisation.
exec setarch "$(uname -m)" -R "$out/tsan_pool" --gtest_filter="${1:-*}"
