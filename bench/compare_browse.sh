#!/usr/bin/env bash
# The open/browse window on a folder of 2,000 camera JPEGs (6000 x 4000 with
# EXIF data and a 160 x 120 EXIF thumbnail each, made at the start), whole
# process against whole process in the same run:
#  - ours: gtbrowse shows the window offscreen with its thumbnail grid on the
#    folder and ends when the folder is listed and the grid's first page is
#    drawn with all its pictures;
#  - peer: ls -l of the folder, then vipsthumbnail --size TSIZE over the
#    files of that same page (the files gtbrowse reports).
# Time is hyperfine's median after a warm-up; peak memory the maximum
# resident set of one run (/usr/bin/time -v); ratio = ours / peer.
# A second row repeats it with the same pictures stripped of their EXIF
# thumbnails, so that both sides decode the pictures themselves.
# 24 distinct pictures are made and the 2,000 names are hard links to them in
# turn (a disk of copies would hold 2,000 times the bytes): each name is
# listed and read as a file of its own.
#
# Usage: bench/compare_browse.sh [build-dir]   (default build/bench)
#   BENCH_DIR=/var/tmp   where the files go
#   RUNS=10              timed runs per command
#   COUNT=2000           files in the folder
#   TSIZE=120            the grid's cell size (the program's default)
set -euo pipefail
cd "$(dirname "$0")/.."
echo "load start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc --all) processors"
dir=${1:-build/bench}
RUNS=${RUNS:-10}
COUNT=${COUNT:-2000}
TSIZE=${TSIZE:-120}
work=${BENCH_DIR:-/var/tmp}/gt-compare-browse
for t in hyperfine /usr/bin/time convert vipsthumbnail exiftool; do
  command -v "$t" >/dev/null || { echo "missing $t"; exit 1; }
done
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGT_BENCH=ON >/dev/null
fi
cmake --build "$dir" -j "${JOBS:-4}" --target gtbrowse >/dev/null
gt=$(realpath "$dir/bench/gtbrowse")
export QT_QPA_PLATFORM=offscreen
mkdir -p "$work"

# Camera-like pictures: a smooth scene with grain at 6000 x 4000, shifted
# for each of the distinct ones, with a camera's EXIF tags and thumbnail.
src=$work/src; photos=$work/photos-$COUNT
distinct=24
if [ ! -f "$src/s$((distinct - 1)).jpg" ]; then
  mkdir -p "$src"
  convert -size 600x400 plasma:fractal -resize 6000x4000! -attenuate 0.3 +noise Gaussian "$work/scene.ppm"
  for i in $(seq 0 $((distinct - 1))); do
    convert "$work/scene.ppm" -roll +$((i * 250))+$((i * 160)) -quality 90 "$src/s$i.jpg"
    convert "$src/s$i.jpg" -resize 160x120 -quality 80 "$work/thumb.jpg"
    exiftool -q -overwrite_original -Make=Camera -Model=C6000 -Orientation#=1 \
      "-DateTimeOriginal=2024:05:01 12:00:$(printf %02d $((i % 60)))" -ExposureTime=0.008 -FNumber=5.6 -ISO=200 \
      "-ThumbnailImage<=$work/thumb.jpg" "$src/s$i.jpg"
  done
  rm -f "$work/scene.ppm" "$work/thumb.jpg"
fi
# The same pictures without their EXIF thumbnails, for a second row.
plain=$work/src-plain
if [ ! -f "$plain/s$((distinct - 1)).jpg" ]; then
  mkdir -p "$plain"
  for i in $(seq 0 $((distinct - 1))); do
    cp "$src/s$i.jpg" "$plain/s$i.jpg"
    exiftool -q -overwrite_original -ThumbnailImage= "$plain/s$i.jpg"
  done
fi
folder() {  # source folder, target folder: COUNT names linked to the sources in turn
  [ -e "$2/IMG_$(printf %04d $((COUNT - 1))).JPG" ] && return
  rm -rf "$2"
  mkdir -p "$2"
  for i in $(seq 0 $((COUNT - 1))); do
    ln "$1/s$((i % distinct)).jpg" "$2/IMG_$(printf %04d "$i").JPG"
  done
}
folder "$src" "$photos"
folder "$plain" "$work/plain-$COUNT"

median() {  # command -> median seconds
  local json; json=$(mktemp)
  hyperfine -N --warmup 1 --runs "$RUNS" --export-json "$json" "$1" >/dev/null 2>&1
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$json"
  rm -f "$json"
}
peak() {  # command -> peak resident set in MB
  /usr/bin/time -v bash -c "$1 >/dev/null 2>&1" 2>&1 | awk '/Maximum resident/ {printf "%.0f", $6 / 1024}'
}
# One row: the window on a folder against ls -l and vipsthumbnail over the
# page the window showed. A private home whose pictures folder is the folder:
# the window opens there, and nothing of the user's settings or caches takes
# part.
row() {  # name folder
  local home=$work/home out listed page ours peer o p
  rm -rf "$home"
  mkdir -p "$home/.config"
  echo "XDG_PICTURES_DIR=\"$2\"" >"$home/.config/user-dirs.dirs"
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share
  out=$("$gt" "$2" "$TSIZE") || { echo "gtbrowse failed: $out"; exit 1; }
  listed=$(head -1 <<<"$out" | awk '{print $1}')
  [ "$listed" = "$COUNT" ] || { echo "the window listed $listed files, not $COUNT: $(head -1 <<<"$out")"; exit 1; }
  page=$(tail -n +2 <<<"$out" | tr '\n' ' ')
  ours="$gt $2 $TSIZE"
  peer="sh -c 'ls -l $2 >/dev/null && vipsthumbnail --size $TSIZE -o /tmp/gt-vt-%s.jpg $page'"
  o=$(median "$ours"); p=$(median "$peer")
  printf "%-48s %9.3f s %6s MB %9.3f s %6s MB %7.2f\n" "$1 ($(wc -w <<<"$page") on the page)" "$o" "$(peak "$ours")" \
    "$p" "$(peak "$peer")" "$(python3 -c "print($o / $p)")"
  rm -f /tmp/gt-vt-*.jpg
}

printf "%-48s %11s %9s %11s %9s %7s\n" "" "ours" "peak" "peer" "peak" "ratio"
row "$COUNT JPEGs, EXIF thumbnails" "$photos"
row "$COUNT JPEGs, no EXIF thumbnails" "$work/plain-$COUNT"
echo "load end: $(cut -d' ' -f1-3 /proc/loadavg)"
