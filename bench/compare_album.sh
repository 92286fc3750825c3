#!/usr/bin/env bash
# The HTML album writer against vipsthumbnail, by hand (never in CI): COUNT
# camera JPEGs of 6000 x 4000 (default 200, made at the start) become album
# copies of at most 800 pixels and thumbnails of at most 128. Ours: gtalbum,
# the writer without its dialog (it loads every picture twice, once per
# size, and writes the pages); peer: vipsthumbnail --size 800, then
# --size 128, over the same files. One thread each. Medians of RUNS hyperfine
# runs (default 3), peak memory from /usr/bin/time -v, and the ratio ours/peer.
# Usage: bench/compare_album.sh [build dir]   (default build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/bench}
count=${COUNT:-200}
runs=${RUNS:-3}
for t in hyperfine vipsthumbnail convert /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "$t is missing (scripts/install-deps.sh installs it)"; exit 1; }
done
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGT_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$dir" -j "${JOBS:-2}" --target gtalbum >/dev/null
dir=$(realpath "$dir")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
# One photo-like picture (gradient and noise, EXIF from a camera-like header), copied.
convert -size 6000x4000 gradient:'#304060'-'#e0c080' -attenuate 0.4 +noise Gaussian -quality 92 "$work/base.jpg"
mkdir -p "$work/in"
for i in $(seq 1 "$count"); do cp "$work/base.jpg" "$work/in/IMG_$(printf %04d "$i").jpg"; done
export VIPS_CONCURRENCY=1 GT_THREADS=1 OMP_NUM_THREADS=1
ours="rm -rf '$work/ours' && '$dir/bench/gtalbum' '$work/ours' '$PWD/app/res' 800 128 $work/in/*.jpg"
peer="rm -rf '$work/peer' && mkdir -p '$work/peer/Images' '$work/peer/Thumbnails' && \
vipsthumbnail --size 800 -o '$work/peer/Images/%s.jpg[Q=80]' $work/in/*.jpg && \
vipsthumbnail --size 128 -o '$work/peer/Thumbnails/tn_%s.jpg[Q=80]' $work/in/*.jpg"
hyperfine -N --runs "$runs" --export-json "$work/times.json" -n ours "bash -c \"$ours\"" -n vips "bash -c \"$peer\"" >/dev/null
peak() { /usr/bin/time -v bash -c "$1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/{print int($2/1024)}'; }
ours_mb=$(peak "$ours")
peer_mb=$(peak "$peer")
/usr/bin/python3 - "$work/times.json" "$count" "$ours_mb" "$peer_mb" <<'PY'
import json, statistics, sys
r = {x["command"]: statistics.median(x["times"]) for x in json.load(open(sys.argv[1]))["results"]}
o, p = r["ours"], r["vips"]
print(f"{sys.argv[2]} pictures of 6000 x 4000 -> 800 and 128 pixels, one thread each")
print(f"{'side':8}{'median s':>10}{'peak MB':>10}")
print(f"{'ours':8}{o:10.2f}{sys.argv[3]:>10}")
print(f"{'vips':8}{p:10.2f}{sys.argv[4]:>10}")
print(f"ratio ours/peer: {o / p:.2f}")
PY
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
