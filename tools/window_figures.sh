#!/bin/bash
# The window figures of the README, taken by hand: whole processes under Xvfb with SDL's software
# renderer, each build's runs and the bare window's taken in turn (one of each, then the next
# round), `/usr/bin/time -v` inside `xvfb-run`, medians over the runs.
#
#   tools/window_figures.sh OUT_DIR RUNS BUILD_DIR [BUILD_DIR...]
#
# For each build: the start to the first frame (`--frames 1`) against `BUILD/bare_window
# --software` of the first build, and a run of `--autoplay 5` with `--frame-times`. Both start on
# a new data folder and on that build's own sprite cache, filled by one run beforehand, so the
# figures are of a second start, not a first. Everything runs on cores 10-12 (QT_CORES to change).
# The summary is printed at the end and kept in OUT_DIR/summary.txt.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 OUT_DIR RUNS BUILD_DIR [BUILD_DIR...]" >&2; exit 2; }
out=$(realpath -m "$1"); runs=$2; shift 2
builds=(); for b in "$@"; do builds+=("$(realpath "$b")"); done
cores=${QT_CORES:-10-12}
mkdir -p "$out"
root=$(cd "$(dirname "$0")/.." && pwd)

in_x() {  # in_x TIME_FILE CMD...: one process in a new Xvfb, timed
    local tf=$1; shift
    taskset -c "$cores" xvfb-run -a -s "-screen 0 540x960x24" /usr/bin/time -v -o "$tf" "$@" >/dev/null 2>&1 || true
}

fresh() { rm -rf "$out/data"; mkdir -p "$out/data"; echo "$out/data"; }

for i in $(seq 0 $((${#builds[@]} - 1))); do
    mkdir -p "$out/cache$i"
    XDG_CACHE_HOME="$out/cache$i" in_x "$out/fill$i.time" "${builds[$i]}/quarterturn" --window 540x960 --frames 120 \
        --data-dir "$(fresh)"
done

for r in $(seq 1 "$runs"); do
    in_x "$out/bare.$r.time" "${builds[0]}/bare_window" --software
    for i in $(seq 0 $((${#builds[@]} - 1))); do
        b=${builds[$i]}
        XDG_CACHE_HOME="$out/cache$i" in_x "$out/start$i.$r.time" "$b/quarterturn" --window 540x960 --frames 1 \
            --data-dir "$(fresh)"
        XDG_CACHE_HOME="$out/cache$i" in_x "$out/play$i.$r.time" "$b/quarterturn" --window 540x960 --autoplay 5 \
            --data-dir "$(fresh)" --frame-times "$out/play$i.$r.frames"
    done
done

python3 "$root/tools/window_figures.py" "$out" "$runs" "${builds[@]}" | tee "$out/summary.txt"
