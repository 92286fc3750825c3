#!/usr/bin/env bash
# Builds a small outer project that pulls this tree in with add_subdirectory and
# links gt_imaging, then loads a PNG made here by ImageMagick with it.
# Usage: tests/build/subproject_check.sh SOURCE_TREE WORK_FOLDER
# The outer build uses the release flags and sits at the same depth as the
# release build folder, so with a compiler cache its compilations are the
# release build's own and only the consumer and the links are new work. Only
# what the consumer needs is built.
set -euo pipefail
tree=$(cd "$1" && pwd)
work=$2
jobs=${JOBS:-2}
mkdir -p "$work"
cmake -S "$tree/tests/build/subproject" -B "$work" -G Ninja \
  -DGT_TREE="$tree" -DCMAKE_BUILD_TYPE=Release -DGT_BENCH=OFF \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work" -j "$jobs" --target load_png >"$work/build.log" 2>&1 ||
  { tail -n 60 "$work/build.log"; exit 1; }
convert -size 5x3 xc:'rgb(200,100,50)' "PNG24:$work/pic.png"
out=$("$work/load_png" "$work/pic.png")
echo "load_png: $out"
[ "$out" = "5x3 200,100,50" ]
