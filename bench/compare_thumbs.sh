#!/usr/bin/env bash
# The image dialogs and the multi-image I/O against the system's tools, whole
# process against whole process in the same run:
#  - an animated GIF of 100 and of 300 frames (ImageMagick-made) loaded frame
#    by frame into a grid (gtdialogs grid) against convert x.gif -coalesce null:,
#    and how our time grows from 100 to 300 frames;
#  - the open dialog's preview of 20 camera-sized JPEGs (4000 x 3000, quality
#    90), without and with EXIF thumbnails, each selected in the dialog and
#    waited for until it is in the view (gtdialogs preview, offscreen through
#    the dialog's scripted hook) against vipsthumbnail --size 230 over the
#    same files.
# Time is hyperfine's median after a warm-up; peak memory the maximum
# resident set of one run (/usr/bin/time -v); ratio = ours / peer.
#
# Usage: bench/compare_thumbs.sh [build-dir]   (default build/bench)
#   BENCH_DIR=/var/tmp   where the files go
#   RUNS=5               timed runs per command
set -euo pipefail
cd "$(dirname "$0")/.."
echo "load start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc --all) processors"
dir=${1:-build/bench}
RUNS=${RUNS:-5}
work=${BENCH_DIR:-/var/tmp}/gt-compare-thumbs
for t in hyperfine /usr/bin/time convert vipsthumbnail exiftool; do
  command -v "$t" >/dev/null || { echo "missing $t"; exit 1; }
done
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGT_BENCH=ON >/dev/null
fi
cmake --build "$dir" -j "${JOBS:-4}" --target gtdialogs >/dev/null
gt=$(realpath "$dir/bench/gtdialogs")
export QT_QPA_PLATFORM=offscreen
mkdir -p "$work"

# Animations: 320 x 240 frames of a 256-colour scene with one shared
# palette (+map keeps ImageMagick from building a table per frame).
for n in 100 300; do
  f=$work/anim-$n.gif
  [ -f "$f" ] || convert -size 320x240 plasma:fractal -colors 256 -duplicate $((n - 1)) -set delay 4 +map -loop 0 "$f"
done
# Camera-sized JPEGs: a smooth scene with grain, 20 copies under their own
# names; the second set carries a 160 x 120 EXIF thumbnail each.
plain=$work/plain; thumbs=$work/thumbs
if [ ! -f "$thumbs/p19.jpg" ]; then
  mkdir -p "$plain" "$thumbs"
  convert -size 400x300 plasma:fractal -resize 4000x3000! -attenuate 0.3 +noise Gaussian -quality 90 "$work/photo.jpg"
  convert "$work/photo.jpg" -resize 160x120 -quality 80 "$work/thumb.jpg"
  for i in $(seq 0 19); do
    cp "$work/photo.jpg" "$plain/p$i.jpg"
    cp "$work/photo.jpg" "$thumbs/p$i.jpg"
    exiftool -q -overwrite_original "-ThumbnailImage<=$work/thumb.jpg" "$thumbs/p$i.jpg"
  done
fi

median() {  # command -> median seconds
  local json; json=$(mktemp)
  hyperfine -N --warmup 1 --runs "$RUNS" --export-json "$json" "$1" >/dev/null 2>&1
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$json"
  rm -f "$json"
}
peak() {  # command -> peak resident set in MB
  /usr/bin/time -v bash -c "$1 >/dev/null 2>&1" 2>&1 | awk '/Maximum resident/ {printf "%.0f", $6 / 1024}'
}
row() {  # name ours peer
  local o p; o=$(median "$2"); p=$(median "$3")
  printf "%-34s %9.3f s %6s MB %9.3f s %6s MB %7.2f\n" "$1" "$o" "$(peak "$2")" "$p" "$(peak "$3")" \
    "$(python3 -c "print($o / $p)")"
  last_ours=$o
}

printf "%-34s %11s %9s %11s %9s %7s\n" "" "ours" "peak" "peer" "peak" "ratio"
row "GIF 100 frames into a grid" "$gt grid $work/anim-100.gif" "convert $work/anim-100.gif -coalesce null:"
t100=$last_ours
row "GIF 300 frames into a grid" "$gt grid $work/anim-300.gif" "convert $work/anim-300.gif -coalesce null:"
t300=$last_ours
printf "%-34s %9.2fx (3x frames)\n" "our growth 100 -> 300 frames" "$(python3 -c "print($t300 / $t100)")"
row "20 JPEG previews, no thumbnails" "$gt preview $(echo "$plain"/p*.jpg)" "vipsthumbnail --size 230 -o /tmp/gt-vt-%s.jpg $(echo "$plain"/p*.jpg)"
row "20 JPEG previews, EXIF thumbnails" "$gt preview $(echo "$thumbs"/p*.jpg)" "vipsthumbnail --size 230 -o /tmp/gt-vt-%s.jpg $(echo "$thumbs"/p*.jpg)"
rm -f /tmp/gt-vt-*.jpg
echo "load end: $(cut -d' ' -f1-3 /proc/loadavg)"
