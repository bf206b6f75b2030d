#!/bin/sh
# Saved progress for the group screenshots, made by the game itself: campaign level 6 reached,
# then the demonstration builds, tests and keeps the guided first card (slot 1 of create level 1,
# with its picture). Usage: docs/screens/groups_setup.sh DATA_DIR
set -e
dir="$1"
rm -rf "$dir" && mkdir -p "$dir"
build/quarterturn --headless --autoplay 5 --data-dir "$dir" >/dev/null 2>&1
build/quarterturn --headless --autoplay-create --data-dir "$dir" --seconds 130 >/dev/null 2>&1
rm -f "$dir/store.json"
