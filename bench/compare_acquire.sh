#!/usr/bin/env bash
# A scan from SANE's test backend, whole process against whole process in
# the same run: gtcli scan (the device as a TWAIN source, no dialog, memory
# transfer, written as PNM) against scanimage writing the same PNM; colour,
# 300 dpi, the backend's largest area, its colour pattern. Medians of
# hyperfine's runs after a warm-up, processor time, and the peak resident set
# of one run (/usr/bin/time -v); ratios ours / peer.
#   bench/compare_acquire.sh [path/to/gtcli]    (RUNS=n, default 10; JOBS=n for the build)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-10}
for t in hyperfine scanimage compare /usr/bin/time /usr/bin/python3; do
  command -v "$t" >/dev/null || { echo "missing $t (scripts/install-deps.sh installs hyperfine, sane-utils, imagemagick, time)" >&2; exit 1; }
done
# gtcli comes from the benchmark build (build/bench), as for bench/compare.sh.
gt=${1:-}
if [ -z "$gt" ]; then
  dir=build/bench
  [ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGT_BENCH=ON >/dev/null
  cmake --build "$dir" -j "${JOBS:-2}" --target gtcli >/dev/null
  gt=$(realpath "$dir/bench/gtcli")
fi
work=$(mktemp -d /tmp/gt-compare-acquire-XXXXXX)
trap 'rm -rf "$work"' EXIT
# Debian ships the test backend switched off: a configuration of our own.
echo test >"$work/dll.conf"
export SANE_CONFIG_DIR=$work

ours="$gt scan test:0 $work/ours.ppm mode=Color depth=8 resolution=300 tl-x=0 tl-y=0 br-x=200 br-y=200 test-picture='Color pattern'"
peer="scanimage -d test:0 --mode Color --depth 8 --resolution 300 -l 0 -t 0 -x 200 -y 200 --test-picture 'Color pattern' --format=pnm -o $work/peer.pnm"
# scanimage often hangs after writing its file, when the test backend's
# reader thread is shut down (the file is whole by then): every scanimage
# run is ended after 20 s, and only the runs that exit on their own count.
sh -c "$ours" && { timeout 20 sh -c "$peer" || [ -s "$work/peer.pnm" ]; }
# The same pixels (the files' headers differ in their comments).
ae=$(compare -metric AE "$work/ours.ppm" "$work/peer.pnm" null: 2>&1 || true)
[ "$ae" = 0 ] && same="the same pixels" || same="pixels differ: $ae"

# Each run writes a fresh file: deleting the previous run's 16 MB output is
# no part of a scan, and the two sides would pay for it differently (a
# replacing rename against a truncation). Both sides run under timeout.
hyperfine --warmup 1 --runs "$RUNS" --export-json "$work/h.json" -N -i --prepare "rm -f $work/ours.ppm $work/peer.pnm" \
  "timeout 20 $ours" "timeout 20 $peer" >/dev/null 2>&1
peak() {
  /usr/bin/time -v timeout 20 sh -c "exec $1" >/dev/null 2>"$work/err" || true
  grep 'Maximum resident' "$work/err" | awk '{print int($6/1024)}'
}
/usr/bin/python3 - "$work/h.json" "$(peak "$ours")" "$(peak "$peer")" "$same" <<'PY'
import json, statistics, sys
r = json.load(open(sys.argv[1]))["results"]
ours, peer = r
HUNG = 124  # timeout's status for a run it ended
for x in r:
    failed = [c for c in x["exit_codes"] if c not in (0, HUNG)]
    if failed:
        sys.exit("%s failed (status %d)" % (x["command"], failed[0]))
def med(x):
    ok = [t for t, c in zip(x["times"], x["exit_codes"]) if c == 0]
    if not ok:
        sys.exit("no run of %s ended on its own" % x["command"])
    return statistics.median(ok) * 1000
# Processor time is hyperfine's mean over every run: a hung run adds its
# idle wait, so it is given only when every run ended on its own.
def cpu(x):
    return (x["user"] + x["system"]) * 1000 if all(c == 0 for c in x["exit_codes"]) else None
def hung(x):
    return x["exit_codes"].count(HUNG)
fmt = lambda v: "%10.1f" % v if v is not None else "%10s" % "n/a"
print("scan test:0, colour, 300 dpi, 200 x 200 mm (%s)" % sys.argv[4])
print("%-10s %10s %10s %8s %8s" % ("", "median ms", "cpu ms", "peak MiB", "hung"))
print("%-10s %10.1f %s %8s %8d" % ("gtcli", med(ours), fmt(cpu(ours)), sys.argv[2], hung(ours)))
print("%-10s %10.1f %s %8s %8d" % ("scanimage", med(peer), fmt(cpu(peer)), sys.argv[3], hung(peer)))
both = cpu(ours) is not None and cpu(peer) is not None
print("ratio ours/peer: wall %.2f, cpu %s" % (med(ours) / med(peer),
      "%.2f" % (cpu(ours) / max(cpu(peer), 0.1)) if both else "n/a (a run hung)"))
PY
