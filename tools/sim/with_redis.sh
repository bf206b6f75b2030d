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
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
redis-server --port "$port" --bind 127.0.0.1 --dir "$dir" --save '' --appendonly no --daemonize yes \
    --pidfile "$dir/redis.pid" >/dev/null
for i in $(seq 50); do redis-cli -p "$port" ping >/dev/null 2>&1 && break; sleep 0.1; done
"$sim" "$cmd" --store "redis://127.0.0.1:$port" "$@"
rc=$?
kill "$(cat "$dir/redis.pid")" 2>/dev/null
sleep 0.2
rm -rf "$dir"
exit $rc
