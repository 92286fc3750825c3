#!/usr/bin/env bash
# The shell suite against the system's tools, whole process against whole
# process in the same run: copying a tree of small files and one large file
# (gtshell copy against cp -r), a folder's size (gtshell size against
# du -sb) and listing a folder with name, size, type and date (gtshell list
# against find -printf). Time is hyperfine's median after a warm-up; peak
# memory the maximum resident set of one run (/usr/bin/time -v); the last
# columns are the ratios ours / peer of time and of processor time.
#
# Usage: bench/compare_shell.sh [build-dir]   (default build/bench)
#   BENCH_DIR=/var/tmp   where the files go: on disk, not in memory
#   FILES=20000          small files in the tree
#   BIG_MB=2048          size of the large file
#   LIST=10000           files in the listed folder
#   RUNS=5               timed runs per command
#   ROWS="copy big size list"   the rows to run
set -euo pipefail
cd "$(dirname "$0")/.."
echo "load start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc --all) processors"
dir=${1:-build/bench}
RUNS=${RUNS:-5}
FILES=${FILES:-20000}
BIG_MB=${BIG_MB:-2048}
LIST=${LIST:-10000}
ROWS=${ROWS:-copy big size list}
work=${BENCH_DIR:-/var/tmp}/gt-compare-shell
for t in hyperfine /usr/bin/time du find cp; do
  command -v "$t" >/dev/null || { echo "missing $t (scripts/install-deps.sh installs hyperfine and time)"; exit 1; }
done
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGT_BENCH=ON >/dev/null
fi
cmake --build "$dir" -j "${JOBS:-4}" --target gtshell >/dev/null
gt=$(realpath "$dir/bench/gtshell")
mkdir -p "$work"
# gtshell has no windows: the window system's libraries would cost every row
# several milliseconds of start. Say so when a change brings them back.
if readelf -d "$gt" | grep -Eq 'NEEDED.*libQt6(Gui|Widgets)'; then
  echo "warning: gtshell loads Qt's GUI libraries (readelf -d $gt): its start is slower than it need be" >&2
fi

# The tree: FILES files of 1 to 4 KiB in folders of 100, two levels deep.
tree=$work/tree-$FILES
if [ ! -d "$tree" ]; then
  /usr/bin/python3 - "$tree" "$FILES" <<'PY'
import os, sys, random
root, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
for i in range(n):
    d = os.path.join(root, f"g{i // 1000:03d}", f"d{(i // 100) % 10:02d}")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"f{i:06d}.dat"), "wb") as f:
        f.write(rng.randbytes(rng.randint(1024, 4096)))
PY
fi
big=$work/big-$BIG_MB
if [[ " $ROWS " == *" big "* && ! -f "$big/big.bin" ]]; then
  mkdir -p "$big"
  head -c "$((BIG_MB * 1024 * 1024))" /dev/urandom > "$big/big.bin"
fi
listed=$work/list-$LIST
if [ ! -d "$listed" ]; then
  mkdir -p "$listed"
  /usr/bin/python3 - "$listed" "$LIST" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
exts = [".jpg", ".png", ".txt", ".tif", ".pdf"]
for i in range(n):
    with open(os.path.join(root, f"file{i:05d}{exts[i % len(exts)]}"), "wb") as f:
        f.write(b"x" * (i % 3000))
PY
fi

rows=()
row() {  # work prepare ours peer-name peer
  local name=$1 prepare=$2 ours=$3 pname=$4 peer=$5 json=$work/h.json
  local args=(--warmup 1 --runs "$RUNS" --export-json "$json" -N)
  [ -n "$prepare" ] && args+=(--prepare "$prepare")
  hyperfine "${args[@]}" "$ours" "$peer" >/dev/null 2>&1 || { echo "failed: $name" >&2; return 0; }
  local m0 m1 c0 c1 p0 p1
  read -r m0 c0 m1 c1 < <(/usr/bin/python3 -c "
import json; r=json.load(open('$json'))['results']
print(' '.join('%.1f %.1f' % (x['median']*1000, (x['user']+x['system'])*1000) for x in r))")
  [ -n "$prepare" ] && eval "$prepare"
  p0=$(/usr/bin/time -v sh -c "exec $ours" 2>&1 >/dev/null | awk '/Maximum resident/ {print int($6/1024)}')
  [ -n "$prepare" ] && eval "$prepare"
  p1=$(/usr/bin/time -v sh -c "exec $peer" 2>&1 >/dev/null | awk '/Maximum resident/ {print int($6/1024)}')
  rows+=("$(printf '%-30s %9s ms %5s MiB   %-10s %9s ms %5s MiB   %6s %6s' "$name" "$m0" "$p0" "$pname" "$m1" "$p1" \
    "$(/usr/bin/python3 -c "print('%.2f' % ($m0 / $m1))")" "$(/usr/bin/python3 -c "print('%.2f' % ($c0 / max($c1, 0.1)))")")")
}
out=$work/out
wanted() { [[ " $ROWS " == *" $1 "* ]]; }
wanted copy && row "copy $FILES small files" "sh -c 'rm -rf $out && mkdir -p $out && sync'" "$gt copy $tree $out" "cp -r" "cp -r $tree $out"
wanted big && row "copy one ${BIG_MB} MiB file" "sh -c 'rm -rf $out && mkdir -p $out && sync'" "$gt copy $big/big.bin $out" "cp -r" "cp -r $big/big.bin $out"
wanted size && row "size of $FILES files" "" "$gt size $tree" "du -sb" "du -sb $tree"
wanted list && row "list $LIST files" "" "$gt list $listed" "find" "find $listed -maxdepth 1 -printf '%f %s %T@\n'"
rm -rf "$out"
printf '%-30s %12s %9s   %-10s %12s %9s   %6s %6s\n' work ours peak peer time peak time cpu
printf '%s\n' "${rows[@]}"
echo "load end: $(cut -d' ' -f1-3 /proc/loadavg)"
