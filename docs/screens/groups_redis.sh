#!/bin/sh
# The multiplayer screen (with its counts), the standings and match screenshots: a private redis-server, eight simulated players who join
# group 1 of today and play each other (quarterturn-sim group-play), then the game on that store.
# Usage: docs/screens/groups_redis.sh BASE_DATA_DIR (made by docs/screens/groups_setup.sh)
set -e
base="$1"
dir=$(mktemp -d)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
redis-server --port "$port" --bind 127.0.0.1 --dir "$dir" --save '' --appendonly no --daemonize yes \
    --pidfile "$dir/redis.pid" >/dev/null
sleep 0.5
build/quarterturn-sim store-setup --store "redis://127.0.0.1:$port" >/dev/null
build/quarterturn-sim group-play --store "redis://127.0.0.1:$port" --players 8 --seed 4
for shot in groups:4.2 standings:12.4 match:10.6; do
    name=${shot%%:*}; at=${shot#*:}
    rm -rf "$dir/data" && cp -r "$base" "$dir/data"
    # In a real window under Xvfb when WINDOW is set (groups_shots.sh), else off-screen.
    if [ -n "$WINDOW" ]; then run="xvfb-run -a -s '-screen 0 720x1280x24' build/quarterturn --window 540x960"
    else run="build/quarterturn --headless"; fi
    eval "$run" --data-dir "$dir/data" --store "redis://127.0.0.1:$port" \
        --input-script docs/screens/$name.txt --seconds "$(echo "$at + 0.3" | bc)" --screenshot "$at:docs/screens/$name.png" >/dev/null 2>&1
done
kill "$(cat "$dir/redis.pid")"
rm -rf "$dir"
