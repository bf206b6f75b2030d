#!/bin/sh
# Instructions of one warm campaign round (bench_round's level, 60 fps) and of raw Box2D stepping
# the same bodies: the round's physics replayed (BM_RawBox2DSameBodies), and the board and card as
# they start stepped as long (BM_RawBox2DStartingBodies, the reference of the first figures),
# counted by callgrind: for each, a short run and a long one, both collecting only inside the
# round (play_round) or the raw benchmark. The warm figure is the difference over the extra rounds
# or iterations, so what a run does once (the first round's loading, the raw benchmarks playing
# the round once to record it) is left out.
#   tools/perf/round_instructions.sh [build dir] [core]
set -eu
build=${1:-build}
core=${2:-13}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
run() {  # run NAME FILTER COLLECT MIN_TIME
    taskset -c "$core" valgrind --tool=callgrind --callgrind-out-file="$out/$1" --collect-atstart=no \
        --toggle-collect="$3" "$build/bench/bench_round" --benchmark_filter="$2" \
        --benchmark_min_time="$4" >/dev/null 2>&1
}
total() { sed -n 's/^totals: //p' "$out/$1"; }
# Calls of a function: the lines after each call record naming its function number.
calls() {  # calls FILE PATTERN
    id=$(sed -n "s/^c\{0,1\}fn=(\([0-9]*\)) $2.*/\1/p" "$out/$1" | head -1)
    grep -A1 "^cfn=($id)" "$out/$1" | sed -n 's/^calls=\([0-9]*\).*/\1/p' | awk '{s += $1} END {print s + 0}'
}
warm() {  # warm SHORT LONG PATTERN: instructions a warm call, in millions
    awk -v a="$(total "$1")" -v b="$(total "$2")" -v n1="$(calls "$1" "$3")" -v n2="$(calls "$2" "$3")" \
        'BEGIN { printf "%.2fM (%d and %d)", (b - a) / (n2 - n1) / 1e6, n1, n2 }'
}
run one CampaignRound 'qt::play_round*' 0.01
run many CampaignRound 'qt::play_round*' 5
run raw_one RawBox2DSameBodies '*BM_RawBox2DSameBodies*' 0.01
run raw_many RawBox2DSameBodies '*BM_RawBox2DSameBodies*' 5
run start_one RawBox2DStartingBodies '*BM_RawBox2DStartingBodies*' 0.01
run start_many RawBox2DStartingBodies '*BM_RawBox2DStartingBodies*' 5
round=$(warm one many 'qt::play_round')
raw=$(warm raw_one raw_many 'b2World::b2World')
start=$(warm start_one start_many 'b2World::b2World')
echo "first round $(awk -v a="$(total one)" -v n="$(calls one 'qt::play_round')" 'BEGIN { printf "%.2fM", a / n / 1e6 }')," \
    "warm round $round rounds; raw Box2D, the round's bodies replayed $raw iterations;" \
    "the starting bodies $start iterations"
ratio() { echo "$1 $2" | awk '{ r = $1; w = $5; sub("M", "", r); sub("M", "", w); printf "%.2f", r / w }'; }
echo "round / raw: $(ratio "$round" "$raw") (the starting bodies: $(ratio "$round" "$start"))"
