#!/bin/sh
# Every group-mode screenshot in a real window under Xvfb. Usage: docs/screens/groups_shots.sh
# (from the repository's top folder, after a build). The saved progress comes from
# groups_setup.sh; the standings and the match from groups_redis.sh on a private redis-server.
set -e
base=$(mktemp -d)/base
docs/screens/groups_setup.sh "$base"
window() {  # window NAME SECONDS [options...]
    name=$1; at=$2; shift 2
    d=$(mktemp -d)/data && cp -r "$base" "$d"
    xvfb-run -a -s "-screen 0 720x1280x24" build/quarterturn --window 540x960 --data-dir "$d" "$@" \
        --input-script docs/screens/$name.txt --seconds "$(echo "$at + 0.3" | bc)" \
        --screenshot "$at:docs/screens/$name.png" >/dev/null 2>&1
}
window keyboard 6.0
window chooser 5.9
window offline 8.5 --store redis://127.0.0.1:1
WINDOW=1 docs/screens/groups_redis.sh "$base"
