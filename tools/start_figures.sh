#!/bin/bash
# The start's figures of the README, taken by hand: `perf stat` task-clock (every thread and
# child), wall time and page faults of whole processes under one Xvfb with SDL's software
# renderer, `BUILD/bare_window --software` of the first build and each build's start to the first
# frame (`--frames 1`) taken in turn, one of each a round.
#
#   tools/start_figures.sh OUT_DIR RUNS BUILD_DIR [BUILD_DIR...]
#
# Each build starts on a new data folder every run and on its own sprite cache, filled by one run
# of 120 frames beforehand, so the figures are of a second start, not a first. Everything runs on
# cores 10-12 (QT_CORES to change). Prints the means and medians, and keeps each run in
# OUT_DIR/results.csv (who, CPU ms, page faults, wall ms).
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 OUT_DIR RUNS BUILD_DIR [BUILD_DIR...]" >&2; exit 2; }
if [ -z "${QT_START_FIGURES_IN_X:-}" ]; then
    QT_START_FIGURES_IN_X=1 exec xvfb-run -a -s "-screen 0 540x960x24" "$0" "$@"
fi
out=$(realpath -m "$1"); runs=$2; shift 2
builds=(); for b in "$@"; do builds+=("$(realpath "$b")"); done
cores=${QT_CORES:-10-12}
mkdir -p "$out"

fresh() { rm -rf "$out/data"; mkdir -p "$out/data"; echo "$out/data"; }
counted() {  # counted WHO CMD...: one process under perf stat, a line of results.csv
    local who=$1; shift
    taskset -c "$cores" perf stat -e task-clock,page-faults -o "$out/stat" "$@" >/dev/null 2>&1 || true
    awk -v who="$who" '/task-clock/{t=$1} /page-faults/{p=$1} /time elapsed/{e=$1*1000}
        END{gsub(",","",t); gsub(",","",p); print who","t","p","e}' "$out/stat" >> "$out/results.csv"
}

for i in "${!builds[@]}"; do
    mkdir -p "$out/cache$i"
    XDG_CACHE_HOME="$out/cache$i" taskset -c "$cores" "${builds[$i]}/quarterturn" --window 540x960 --frames 120 \
        --data-dir "$(fresh)" >/dev/null 2>&1 || true
done
: > "$out/results.csv"
for r in $(seq 1 "$runs"); do
    counted bare "${builds[0]}/bare_window" --software
    for i in "${!builds[@]}"; do
        XDG_CACHE_HOME="$out/cache$i" counted "${builds[$i]}" "${builds[$i]}/quarterturn" --window 540x960 --frames 1 \
            --data-dir "$(fresh)"
    done
done

python3 - "$out/results.csv" <<'PY'
import collections, statistics as st, sys
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    who, cpu, faults, wall = line.strip().split(",")
    runs[who].append((float(cpu), float(faults), float(wall)))
bare_cpu = st.mean(r[0] for r in runs["bare"])
bare_wall = st.mean(r[2] for r in runs["bare"])
for who, rs in runs.items():
    cpu, faults, wall = zip(*rs)
    print(f"{who}: CPU {st.mean(cpu):.1f} ms (median {st.median(cpu):.1f}, {st.mean(cpu) / bare_cpu:.2f} times the bare window), "
          f"wall {st.mean(wall):.1f} ms (median {st.median(wall):.1f}, {st.mean(wall) / bare_wall:.2f} times), "
          f"{st.mean(faults):.0f} page faults, {len(rs)} runs")
PY
