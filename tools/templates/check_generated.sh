#!/bin/sh
# Re-runs the template generators into a temporary folder and compares every file they write with
# the committed one under assets/: an edited script whose output was not committed fails here.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
assets="$here/../../assets"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
python3 "$here/make_boards.py" --out "$out" >/dev/null
python3 "$here/make_scene.py" --out "$out" >/dev/null
count=0; stale=0
for f in $(cd "$out" && find . -type f | sort); do
    count=$((count + 1))
    if ! cmp -s "$out/$f" "$assets/$f"; then echo "stale or missing: assets/${f#./}"; stale=$((stale + 1)); fi
done
echo "$count generated files, $stale differ from assets/"
[ "$count" -gt 0 ] && [ "$stale" -eq 0 ]
