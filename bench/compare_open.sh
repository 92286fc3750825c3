#!/usr/bin/env bash
# Opening a camera-sized JPEG (24 megapixels) given on the command line, by
# hand (never in CI): the program against the peer viewer lximage-qt, each
# started with the same file on the same private Xvfb with openbox and a
# session bus, and timed by hyperfine from the start until the picture shows
# fitted in its window (bench/compare_open.py polls the screen every 10 ms);
# the viewer is then ended, so every run is a cold start of a whole process.
# Prints the medians, the ratio ours/peer (below 1: we are faster) and the
# median peak resident set of each side; the machine's load at start and end.
# Usage: bench/compare_open.sh [build dir]   (default build/release)
#   RUNS=10   timed runs per side (after one warm-up run each)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath "${1:-build/release}")
for t in lximage-qt hyperfine xvfb-run dbus-run-session openbox /usr/bin/python3; do
  command -v "$t" >/dev/null || { echo "$t is missing (scripts/install-deps.sh installs it)"; exit 1; }
done
[ -x "$dir/app/gimro-tal" ] || { echo "build the program first: $dir/app/gimro-tal"; exit 1; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/run" && chmod 700 "$home/run"
load() { echo "load $1: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) on $(nproc --all) processors"; }
load start

# A photo-like 6000 x 4000 JPEG (quality 90): smooth light, a soft disc, fine
# texture and sensor noise, with a block of pure magenta in the middle that
# tells the poller the picture is on the screen.
/usr/bin/python3 - "$home/camera.jpg" <<'PY'
import sys
import numpy as np
from PIL import Image
w, h = 6000, 4000
y, x = np.mgrid[0:h, 0:w].astype(np.float32)
light = 0.55 + 0.17 * (np.sin(x * 0.0021) + np.cos(y * 0.0017)) + 0.25 * x / w
noise = np.random.default_rng(7).normal(0, 3, (h, w)).astype(np.float32)
disc = ((x - 0.3 * w) ** 2 + (y - 0.35 * h) ** 2 < (0.12 * w) ** 2).astype(np.float32)
tex = 6 * np.sin(x * 0.9) * np.sin(y * 0.7)
rgb = np.stack([160 * light + 10 + 50 * disc + tex + noise, 120 * light + 20 - 30 * disc + tex + noise,
                70 * light + 30 + 90 * disc + noise], axis=2)
img = np.clip(rgb, 0, 255).astype(np.uint8)
img[int(0.4 * h):int(0.6 * h), int(0.4 * w):int(0.6 * w)] = (255, 0, 255)
Image.fromarray(img, "RGB").save(sys.argv[1], quality=90)
PY

env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" GT_REGISTRY_FILE="$home/registry.json" \
  RUNS="${RUNS:-10}" \
  xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash -c '
    openbox >/dev/null 2>&1 & wm=$!
    sleep 0.5
    export QT_QPA_PLATFORM=xcb
    one="/usr/bin/python3 bench/compare_open.py"
    rc=0
    hyperfine --warmup 1 --runs "$RUNS" -N --export-json "$HOME/open.json" \
      -n ours "$one $1 $2 $HOME/peak-ours" -n peer "$one lximage-qt $2 $HOME/peak-peer" >/dev/null 2>&1 || rc=$?
    kill $wm
    exit $rc' _ "$dir/app/gimro-tal" "$home/camera.jpg" || { echo "a side never showed the picture"; exit 1; }

/usr/bin/python3 - "$home" <<'PY'
import json, statistics, sys
home = sys.argv[1]
r = {x["command"]: x for x in json.load(open(home + "/open.json"))["results"]}
def peak(side):
    # The warm-up run is the first line.
    v = [int(l) for l in open("%s/peak-%s" % (home, side)).read().split()][1:]
    return statistics.median(v) / 1024 if v else 0
ours, peer = r["ours"]["median"], r["peer"]["median"]
print("%-44s %9s %9s %7s" % ("24 MP JPEG, start to shown fitted", "ours ms", "peer ms", "ratio"))
print("%-44s %9.0f %9.0f %7.2f" % ("median of %d runs" % len(r["ours"]["times"]), ours * 1000, peer * 1000,
                                     ours / peer))
print("%-44s %9.0f %9.0f %7.2f" % ("peak resident set, MiB (median)", peak("ours"), peak("peer"),
                                     peak("ours") / max(peak("peer"), 1e-9)))
PY
load end
