#!/usr/bin/env bash
# Builds a small outer project that pulls this tree in with add_subdirectory and
# links gt_imaging, then loads a PNG made here by ImageMagick with it.
# Usage: tests/build/subproject_check.sh SOURCE_TREE WORK_FOLDER
# Only what the consumer needs is built. With a compiler cache the outer build
# uses the release flags and sits at the same depth as the release build
# folder, so its compilations are the release build's own and only the
# consumer and the links are new work, and it batches the libraries' sources
# (GT_UNITY_LIBS; 0, the default, compiles them one by one) and precompiles
# their shared headers (GT_PCH; ON, the default) as the calling build does.
# Without one it builds unoptimised, which compiles fastest, in batches as the
# caller does, and precompiles the headers whatever the caller does: a batch
# compiled unoptimised spends much of its time reading headers, and over
# precompiled ones the build takes a fifth less processor time. It then
# compiles with clang where it is installed: unoptimised, clang takes half of
# GCC's processor time over these sources, the check is about the tree's build
# files and not the compiler, and the release and sanitizer builds compile the
# same sources with GCC.
set -euo pipefail
tree=$(cd "$1" && pwd)
work=$2
jobs=${JOBS:-2}
build_type=
pch=ON
compilers=()
if command -v ccache >/dev/null; then
  case "${CCACHE_DISABLE:-0}" in
    0 | false | FALSE | no | NO | disable) build_type=Release pch=${GT_PCH:-ON} ;;
  esac
fi
if [ -z "$build_type" ] && command -v clang >/dev/null && command -v clang++ >/dev/null; then
  compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
mkdir -p "$work"
cmake -S "$tree/tests/build/subproject" -B "$work" -G Ninja \
  -DGT_TREE="$tree" -DCMAKE_BUILD_TYPE="$build_type" -DGT_BENCH=OFF -DGT_UNITY_LIBS="${GT_UNITY_LIBS:-0}" \
  -DGT_PCH="$pch" "${compilers[@]}" \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work" -j "$jobs" --target load_png >"$work/build.log" 2>&1 ||
  { tail -n 60 "$work/build.log"; exit 1; }
convert -size 5x3 xc:'rgb(200,100,50)' "PNG24:$work/pic.png"
out=$("$work/load_png" "$work/pic.png")
echo "load_png: $out"
[ "$out" = "5x3 200,100,50" ]
