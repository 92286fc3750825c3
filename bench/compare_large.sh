#!/usr/bin/env bash
# Legitimate large pictures still load under the read limits: a 20000 x 20000
# PNG and a 100-megapixel TIFF (12000 x 8400, LZW and deflate), all made by
# ImageMagick, decoded whole by gtcli against vips computing the average of
# every pixel of the same file (a full decode). Whole process against whole
# process; time is hyperfine's median, peak memory the maximum resident set
# of one run (/usr/bin/time -v); ratio = ours / peer.
# Then the small files of tests/data/huge_declared, which declare pictures of
# 400 million pixels and more: gtcli's wall time and peak memory for each
# (/usr/bin/time -v), which the read limits keep under a second and 100 MB.
#
# Usage: bench/compare_large.sh [build-dir]   (default build/bench)
#   BENCH_DIR=/var/tmp   where the files go (about 1 GB of temporary space
#                        while ImageMagick makes them)
#   RUNS=3               timed runs per command
set -euo pipefail
cd "$(dirname "$0")/.."
echo "load start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc --all) processors"
dir=${1:-build/bench}
RUNS=${RUNS:-3}
work=${BENCH_DIR:-/var/tmp}/gt-compare-large
for t in hyperfine /usr/bin/time convert vips; do
  command -v "$t" >/dev/null || { echo "missing $t"; exit 1; }
done
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGT_BENCH=ON >/dev/null
fi
cmake --build "$dir" -j "${JOBS:-4}" --target gtcli >/dev/null
gt=$(realpath "$dir/bench/gtcli")
mkdir -p "$work/policy"
# The distribution's policy caps ImageMagick at 16000 pixels a side.
cat >"$work/policy/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="2GP"/>
  <policy domain="resource" name="memory" value="4GiB"/>
  <policy domain="resource" name="disk" value="8GiB"/>
</policymap>
POLICY
export MAGICK_CONFIGURE_PATH=$work/policy
[ -f "$work/big.png" ] || convert -size 20000x20000 gradient:red-blue -depth 8 "$work/big.png"
[ -f "$work/mp100-lzw.tif" ] || convert -size 12000x8400 plasma:fractal -depth 8 -compress lzw "$work/mp100-lzw.tif"
[ -f "$work/mp100-zip.tif" ] || convert "$work/mp100-lzw.tif" -compress zip "$work/mp100-zip.tif"

peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident/ {print $6}'; }
json=$work/hyperfine.json
median() {
  hyperfine -N --runs "$RUNS" --warmup 1 --export-json "$json" "$1" >/dev/null 2>&1
  python3 -c 'import json,sys; print("%.3f" % json.load(open(sys.argv[1]))["results"][0]["median"])' "$json"
}
printf '%-16s %9s %9s %7s %10s %10s %7s\n' file ours_s peer_s ratio ours_KB peer_KB ratio
for f in big.png mp100-lzw.tif mp100-zip.tif; do
  p=$work/$f
  "$gt" decode "$p" || { echo "$f: gtcli could not load it"; exit 1; }
  ot=$(median "$gt decode $p"); pt=$(median "vips avg $p")
  om=$(peak "$gt" decode "$p"); pm=$(peak vips avg "$p")
  printf '%-16s %9s %9s %7.2f %10s %10s %7.2f\n' "$f" "$ot" "$pt" "$(echo "$ot / $pt" | bc -l)" "$om" "$pm" \
    "$(echo "$om / $pm" | bc -l)"
done

printf '\n%-44s %6s %9s %9s  %s\n' hostile_file bytes seconds peak_MB result
for p in tests/data/huge_declared/*.*; do
  case $p in *.py) continue ;; esac
  out=$(/usr/bin/time -v "$gt" decode "$p" 2>&1 >/dev/null || true)
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); print t[n] + 60 * t[n - 1]}' <<<"$out")
  kb=$(awk '/Maximum resident/ {print $6}' <<<"$out")
  why=$(grep -m1 '^gtcli:' <<<"$out" | sed 's/^gtcli: //; s/^cannot load [^:]*: /refused: /' || true)
  printf '%-44s %6s %9s %9.1f  %s\n' "$(basename "$p")" "$(stat -c %s "$p")" "$secs" "$(echo "$kb / 1024" | bc -l)" \
    "${why:-loaded}"
done
echo "load end: $(cut -d' ' -f1-3 /proc/loadavg)"
