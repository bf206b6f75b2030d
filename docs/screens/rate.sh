#!/usr/bin/env bash
# The rating panel over the dimmed screen: 24 levels by the game's own demonstration (headless),
# then level 25 by the demonstration in a window with a screenshot every 0.25 s into $2.
set -euo pipefail
d="${1:-/tmp/qt-rate}"
out="${2:-/tmp/qt-rate-shots}"
rm -rf "$d" "$out"
mkdir -p "$out"
build/quarterturn --headless --autoplay 24 --data-dir "$d" >/dev/null
shots=()
for t in $(seq 14 0.25 26); do shots+=(--screenshot "$t:$out/$t.png"); done
xvfb-run -a -s "-screen 0 720x1280x24" build/quarterturn --window 540x960 --data-dir "$d" --autoplay 1 \
    --seconds 26 "${shots[@]}" >/dev/null 2>&1
