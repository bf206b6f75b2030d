#!/bin/sh
# Instructions of one warm campaign round (bench_round's level, 60 fps) counted by callgrind:
# a run of one round and a run of several, both collecting only inside play_round; the warm
# figure is the difference over the extra rounds, so the first round's loading is left out.
#   tools/perf/round_instructions.sh [build dir] [core]
set -eu
build=${1:-build}
core=${2:-13}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
run() {
    taskset -c "$core" valgrind --tool=callgrind --callgrind-out-file="$out/$1" --collect-atstart=no \
        --toggle-collect='qt::play_round*' "$build/bench/bench_round" --benchmark_filter=CampaignRound \
        --benchmark_min_time="$2" >/dev/null 2>&1
}
run one 0.01
run many 5
total() { sed -n 's/^totals: //p' "$out/$1"; }
# Calls of play_round: the lines after each call record naming its function number.
id=$(sed -n 's/^c\{0,1\}fn=(\([0-9]*\)) qt::play_round.*/\1/p' "$out/many" | head -1)
rounds=$(grep -A1 "^cfn=($id)" "$out/many" | sed -n 's/^calls=\([0-9]*\).*/\1/p' | awk '{s += $1} END {print s}')
awk -v one="$(total one)" -v many="$(total many)" -v n="$rounds" 'BEGIN {
    printf "first round %.2fM, warm round %.2fM instructions (%d rounds)\n", one / 1e6, (many - one) / (n - 1) / 1e6, n }'
