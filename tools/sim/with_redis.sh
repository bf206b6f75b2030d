#!/bin/sh
# Runs `SIM COMMAND ARGS...` with --store pointing at a private redis-server on a free loopback
# port, in a folder of its own; the server goes when the command ends. Exit 77 (skipped) without
# redis-server, or 1 when CI is set: a CI run must not pass without the Redis cases.
if ! command -v redis-server >/dev/null 2>&1; then
    if [ -n "${CI:-}" ]; then echo "redis-server is not installed (CI is set)" >&2; exit 1; fi
    echo "redis-server is not installed"; exit 77
fi
sim="$1"; shift
cmd="$1"; shift
dir=$(mktemp -d)
# A port found free can be taken by another server before this one binds it: try a few.
up=""
for attempt in 1 2 3 4 5; do
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    redis-server --port "$port" --bind 127.0.0.1 --dir "$dir" --save '' --appendonly no --daemonize yes \
        --pidfile "$dir/redis.pid" --logfile "$dir/redis.log" >/dev/null 2>&1
    for i in $(seq 50); do
        if redis-cli -p "$port" ping 2>/dev/null | grep -q PONG; then up=1; break; fi
        sleep 0.1
    done
    [ -n "$up" ] && break
    [ -f "$dir/redis.pid" ] && kill "$(cat "$dir/redis.pid")" 2>/dev/null
done
if [ -z "$up" ]; then
    echo "redis-server did not start"; cat "$dir/redis.log" 2>/dev/null; rm -rf "$dir"; exit 1
fi
# The deployment's set-up step first: game clients refuse a server without the store's functions.
"$sim" store-setup --store "redis://127.0.0.1:$port" >/dev/null &&
"$sim" "$cmd" --store "redis://127.0.0.1:$port" "$@"
rc=$?
kill "$(cat "$dir/redis.pid")" 2>/dev/null
sleep 0.2
rm -rf "$dir"
exit $rc
