#!/bin/bash
# Whether two builds play every round alike, taken by hand: the hash of the whole scene at the end
# of every level of the table, at every turn (0-3), at 10, 60 and 144 fps (2,448 rounds a build),
# from `quarterturn-sim play --hash`. Prints the number of rounds that differ (0 when the builds
# agree) and keeps each build's list in OUT_DIR.
#
#   tools/scene_hashes.sh OUT_DIR BUILD_DIR_A BUILD_DIR_B
#
# Runs on cores 5-7 (QT_CORES to change), three rounds at a time.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 OUT_DIR BUILD_DIR_A BUILD_DIR_B" >&2; exit 2; }
out=$(realpath -m "$1")
cores=${QT_CORES:-5-7}
mkdir -p "$out"
sweep() {  # sim list
    local sim=$1
    "$sim" table | while read -r level; do
        for turns in 0 1 2 3; do for fps in 10 60 144; do echo "$level $turns $fps"; done; done
    done | taskset -c "$cores" xargs -P 3 -L 1 sh -c \
        'echo "$0 $1 $2 $("'"$sim"'" play --turns "$1" --fps "$2" --hash "$0" 2>/dev/null)"' | sort > "$2"
}
sweep "$(realpath "$2")/quarterturn-sim" "$out/a.txt"
sweep "$(realpath "$3")/quarterturn-sim" "$out/b.txt"
echo "rounds: $(wc -l < "$out/a.txt") and $(wc -l < "$out/b.txt"); differing: $(diff "$out/a.txt" "$out/b.txt" | grep -c '^<' || true)"
