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
#  - a folder of 1,000 camera-like JPEGs (50 photo-like 4000 x 3000 pictures
#    at quality 90, each hard-linked under 20 names), with 160 x 120 EXIF
#    thumbnails and again without them, shown in a 1920 x 1080 grid of
#    128 x 128 cells paged from top to bottom (gtthumbs), against
#    vipsthumbnail --size 128 writing .v files and mogrify -thumbnail 128x128
#    writing JPEGs, over the same files; with all threads and with one, the
#    same count on every side (the grid's ThreadPoolSize, VIPS_CONCURRENCY,
#    MAGICK_THREAD_LIMIT: nproc under the caller's affinity, or 1).
#    What each side decodes: the grid reads the 160 x 120 EXIF thumbnail
#    where there is one, else has libjpeg reduce while decoding (1/8 here,
#    500 x 375) and resamples that into the cell; vipsthumbnail ignores EXIF
#    thumbnails and shrinks on load to the same 1/8. mogrify is given
#    -define jpeg:size=256x256, ImageMagick's way of asking libjpeg for the
#    same reduction while decoding (1/8 for these pictures, as for the other
#    two): without it, it decodes all 12 million pixels of every file, which
#    neither other side does, and takes about a processor-second a file.
#    That literal form can still be timed as the peer mogrify-full.
#  - the same two folders in the shell file list's thumbnail view
#    (gtshellthumbs: a 1920 x 1080 TNsShellList of 128 x 128 thumbnails
#    paged from top to bottom until every thumbnail has arrived, through the
#    desktop's thumbnail cache, emptied before each run) against
#    vipsthumbnail --size 128 writing a PNG per file; both write a PNG per
#    file, one thread each (the worker pool at one thread,
#    VIPS_CONCURRENCY=1). Then, once, the warm cache in the same process:
#    the slowest page until its last visible thumbnail (in process, not set
#    against the peer).
# Time is hyperfine's median after a warm-up; peak memory the maximum
# resident set of one run (/usr/bin/time -v); ratio = ours / peer. The
# folder's table adds processor time (user + system, hyperfine's mean) and
# the one-minute load average when each row ended. The mogrify peers run
# MOGRIFY_RUNS times (default 1: one run, no warm-up, under /usr/bin/time -v,
# which gives its wall time, processor time and peak memory at once).
#
# Usage: bench/compare_thumbs.sh [build-dir]   (default build/bench)
#   BENCH_DIR=/dev/shm   where the files go
#   RUNS=5               timed runs per command (FOLDER_RUNS for the folder, default 3)
#   PARTS="gif preview folder shelllist"   which tables to make
#   SHELL_RUNS=3         timed runs of the shell list's table (FOLDER_WARMUP warm-ups)
#   FOLDER_PEERS="vipsthumbnail mogrify"   the folder's peers (also mogrify-full); FOLDER_WARMUP=1 warm-up runs
#   FOLDER_SETS="exif bare"   FOLDER_THREADS="all 1"   which rows of the folder's table run
#   MOGRIFY_RUNS=1       timed runs of a mogrify peer (more than 1: hyperfine, as the others)
#   GTTHUMBS=path        another build of our grid driver (GTSHELLTHUMBS: of the shell list's)
set -euo pipefail
cd "$(dirname "$0")/.."
echo "load start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc --all) processors"
dir=${1:-build/bench}
RUNS=${RUNS:-5}
work=${BENCH_DIR:-/dev/shm}/gt-compare-thumbs
PARTS=${PARTS:-gif preview folder shelllist}
SHELL_RUNS=${SHELL_RUNS:-3}
# The folder's pictures: COUNT names in all (20 hard links per picture), a
# smaller COUNT to try the script out.
COUNT=${COUNT:-1000}
per=$(( COUNT < 20 ? COUNT : 20 )); pics=$(( (COUNT + per - 1) / per ))
FOLDER_RUNS=${FOLDER_RUNS:-3}
FOLDER_PEERS=${FOLDER_PEERS:-vipsthumbnail mogrify}
FOLDER_WARMUP=${FOLDER_WARMUP:-1}
FOLDER_SETS=${FOLDER_SETS:-exif bare}
FOLDER_THREADS=${FOLDER_THREADS:-all 1}
MOGRIFY_RUNS=${MOGRIFY_RUNS:-1}
for t in hyperfine /usr/bin/time convert mogrify vipsthumbnail exiftool; do
  command -v "$t" >/dev/null || { echo "missing $t"; exit 1; }
done
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGT_BENCH=ON >/dev/null
fi
# NO_BUILD=1 runs the drivers as they are (a build going on elsewhere in the folder).
[ -n "${NO_BUILD:-}" ] || cmake --build "$dir" -j "${JOBS:-4}" --target gtdialogs gtthumbs gtshellthumbs >/dev/null
gt=$(realpath "$dir/bench/gtdialogs")
gtthumbs=${GTTHUMBS:-$(realpath "$dir/bench/gtthumbs")}
gtshellthumbs=${GTSHELLTHUMBS:-$(realpath "$dir/bench/gtshellthumbs")}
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
if [[ " $PARTS " == *" gif "* ]]; then
  row "GIF 100 frames into a grid" "$gt grid $work/anim-100.gif" "convert $work/anim-100.gif -coalesce null:"
  t100=$last_ours
  row "GIF 300 frames into a grid" "$gt grid $work/anim-300.gif" "convert $work/anim-300.gif -coalesce null:"
  t300=$last_ours
  printf "%-34s %9.2fx (3x frames)\n" "our growth 100 -> 300 frames" "$(python3 -c "print($t300 / $t100)")"
fi
if [[ " $PARTS " == *" preview "* ]]; then
  row "20 JPEG previews, no thumbnails" "$gt preview $(echo "$plain"/p*.jpg)" "vipsthumbnail --size 230 -o /tmp/gt-vt-%s.jpg $(echo "$plain"/p*.jpg)"
  row "20 JPEG previews, EXIF thumbnails" "$gt preview $(echo "$thumbs"/p*.jpg)" "vipsthumbnail --size 230 -o /tmp/gt-vt-%s.jpg $(echo "$thumbs"/p*.jpg)"
  rm -f /tmp/gt-vt-*.jpg
fi

# The thumbnail folder: 50 photo-like pictures (the generator of compare.sh,
# a seed and a phase each), 20 hard links to each; a second folder of the
# same pictures without their EXIF thumbnails.
exif=$work/folder-exif-$COUNT; bare=$work/folder-bare-$COUNT; out=$work/out
if [[ " $PARTS " == *" folder "* || " $PARTS " == *" shelllist "* ]]; then
  if [ ! -f "$bare/s$((pics - 1))-$((per - 1)).jpg" ]; then
    rm -rf "$exif" "$bare"; mkdir -p "$exif" "$bare" "$work/src"
    /usr/bin/python3 - "$work/src" "$pics" <<'PY'
import os
import sys
import numpy as np
from PIL import Image
folder = sys.argv[1]
w, h = 4000, 3000
y, x = np.mgrid[0:h, 0:w].astype(np.float32)
for k in range(int(sys.argv[2])):
    if os.path.exists(f'{folder}/t{k}.jpg'):
        continue
    rng = np.random.default_rng(k)
    a, b2, cx, cy = rng.uniform(0, 6.3), rng.uniform(0, 6.3), rng.uniform(0.2, 0.8), rng.uniform(0.2, 0.8)
    light = 0.55 + 0.17 * (np.sin(x * 0.0021 * 6000 / w + a) + np.cos(y * 0.0017 * 4000 / h + b2)) + 0.25 * x / w
    noise = rng.normal(0, 3, (h, w)).astype(np.float32)
    disc = ((x - cx * w) ** 2 + (y - cy * h) ** 2 < (0.12 * w) ** 2).astype(np.float32)
    tex = 6 * np.sin(x * 0.9) * np.sin(y * 0.7)
    r = 160 * light + 10 + 50 * disc + tex + noise
    g = 120 * light + 20 - 30 * disc + tex + noise
    b = 70 * light + 30 + 90 * disc + noise
    im = Image.fromarray(np.clip(np.stack([r, g, b], axis=2), 0, 255).astype(np.uint8), 'RGB')
    im.save(f'{folder}/s{k}.jpg', quality=90)
    im.resize((160, 120), Image.BILINEAR).save(f'{folder}/t{k}.jpg', quality=80)
PY
    for k in $(seq 0 $((pics - 1))); do
      cp "$work/src/s$k.jpg" "$bare/s$k-0.jpg"
      cp "$work/src/s$k.jpg" "$exif/s$k-0.jpg"
      exiftool -q -overwrite_original "-ThumbnailImage<=$work/src/t$k.jpg" "$exif/s$k-0.jpg"
      for i in $(seq 1 $((per - 1))); do
        ln -f "$exif/s$k-0.jpg" "$exif/s$k-$i.jpg"
        ln -f "$bare/s$k-0.jpg" "$bare/s$k-$i.jpg"
      done
    done
  fi
fi
if [[ " $PARTS " == *" folder "* ]]; then
  mkdir -p "$out"
  timing() {  # command [runs] [warm-up runs] -> "median-wall mean-cpu" in seconds
    local json; json=$(mktemp)
    hyperfine -N --warmup "${3:-$FOLDER_WARMUP}" --runs "${2:-$FOLDER_RUNS}" --export-json "$json" "$1" >/dev/null 2>&1
    python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print(r["median"], r["user"] + r["system"])' "$json"
    rm -f "$json"
  }
  once() {  # command -> "wall cpu peak-MB" of one run
    local log; log=$(mktemp)
    # shellcheck disable=SC2086 # the command is split into words on purpose
    /usr/bin/time -v $1 >/dev/null 2>"$log" || { echo "failed: $1" >&2; tail -5 "$log" >&2; exit 1; }
    awk -F': ' '/Elapsed/ {n = split($2, t, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + t[i]}
      /User time/ {c += $2} /System time/ {c += $2} /Maximum resident/ {m = $2 / 1024}
      END {printf "%.3f %.3f %.0f\n", w, c, m}' "$log"
    rm -f "$log"
  }
  echo
  printf "%-30s %9s %9s %7s | %-13s %9s %9s %7s %8s %8s %6s\n" "$COUNT JPEGs in 128 px cells" "ours s" "cpu s" "MB" \
    "peer" "s" "cpu s" "MB" "ratio" "cpu" "load"
  for set in $FOLDER_SETS; do
    folder=$work/folder-$set-$COUNT
    ls "$folder"/*.jpg > "$work/list-$set"
    files=$(tr '\n' ' ' < "$work/list-$set")
    for threads in $FOLDER_THREADS; do
      if [ "$threads" = all ]; then n=$(nproc); else n=1; fi
      env="env VIPS_CONCURRENCY=$n MAGICK_THREAD_LIMIT=$n "
      ours="$gtthumbs $n $work/list-$set"
      read -r ow oc <<<"$(timing "$ours")"
      om=$(peak "$ours")
      for peer in $FOLDER_PEERS; do
        rm -f "$out"/*
        case $peer in
          vipsthumbnail) cmd="${env}vipsthumbnail --size 128 -o $out/%s.v $files" ;;
          mogrify) cmd="${env}mogrify -path $out -define jpeg:size=256x256 -thumbnail 128x128 $files" ;;
          mogrify-full) cmd="${env}mogrify -path $out -thumbnail 128x128 $files" ;;
          *) echo "unknown peer $peer"; exit 1 ;;
        esac
        if [[ $peer == mogrify* && $MOGRIFY_RUNS == 1 ]]; then
          read -r pw pc pm <<<"$(once "$cmd")"
        else
          runs=$FOLDER_RUNS warm=$FOLDER_WARMUP
          [[ $peer == mogrify* ]] && runs=$MOGRIFY_RUNS warm=0
          read -r pw pc <<<"$(timing "$cmd" "$runs" "$warm")"
          pm=$(peak "$cmd")
        fi
        # Every file must have its thumbnail, so that a peer that gave up early
        # cannot pass for a fast one.
        made=$(find "$out" -type f | wc -l)
        [ "$made" -eq "$COUNT" ] || { echo "$peer made $made thumbnails of $COUNT"; exit 1; }
        printf "%-30s %9.2f %9.2f %7s | %-13s %9.2f %9.2f %7s %8.2f %8.2f %6s\n" "$set, threads $threads" "$ow" "$oc" "$om" \
          "$peer" "$pw" "$pc" "$pm" "$(python3 -c "print($ow / $pw)")" "$(python3 -c "print($oc / $pc)")" \
          "$(cut -d' ' -f1 /proc/loadavg)"
      done
    done
  done
  rm -rf "$out"
fi

# The shell file list's thumbnail view over the same folders, each run with
# an empty thumbnail cache, against vipsthumbnail writing a PNG per file into
# an emptied folder; one thread each.
if [[ " $PARTS " == *" shelllist "* ]]; then
  cache=$work/cache; out=$work/out-png
  shell_timing() {  # prepare command -> "median-wall mean-cpu" in seconds
    local json; json=$(mktemp)
    hyperfine -N --warmup "$FOLDER_WARMUP" --runs "$SHELL_RUNS" --prepare "bash -c '$1'" --export-json "$json" "$2" >/dev/null 2>&1
    python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print(r["median"], r["user"] + r["system"])' "$json"
    rm -f "$json"
  }
  echo
  printf "%-34s %9s %9s %7s | %9s %9s %7s %8s\n" "$COUNT JPEGs, shell list, 1 thread" "ours s" "cpu s" "MB" \
    "vips s" "cpu s" "MB" "ratio"
  for set in $FOLDER_SETS; do
    folder=$work/folder-$set-$COUNT
    ours="env XDG_CACHE_HOME=$cache $gtshellthumbs 1 $folder"
    peer="env VIPS_CONCURRENCY=1 vipsthumbnail --size 128 -o $out/%s.png $(echo "$folder"/*.jpg)"
    read -r ow oc <<<"$(shell_timing "rm -rf $cache && mkdir -p $cache" "$ours")"
    om=$(peak "rm -rf $cache && mkdir -p $cache && $ours")
    read -r pw pc <<<"$(shell_timing "rm -rf $out && mkdir -p $out" "$peer")"
    pm=$(peak "rm -rf $out && mkdir -p $out && $peer")
    # A run that wrote nothing cannot pass for a fast one.
    made=$(find "$cache/thumbnails/normal" -name '*.png' | wc -l)
    printf "%-34s %9.2f %9.2f %7s | %9.2f %9.2f %7s %8.2f\n" "$set thumbnails ($made PNGs)" "$ow" "$oc" "$om" \
      "$pw" "$pc" "$pm" "$(python3 -c "print($ow / $pw)")"
  done
  for set in $FOLDER_SETS; do
    rm -rf "$cache" && mkdir -p "$cache"
    printf "%-34s %s\n" "$set, warm:" \
      "$(XDG_CACHE_HOME=$cache "$gtshellthumbs" 1 "$work/folder-$set-$COUNT" warm | tail -1)"
  done
  rm -rf "$cache" "$out"
fi
echo "load end: $(cut -d' ' -f1-3 /proc/loadavg)"
