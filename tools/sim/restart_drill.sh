#!/bin/sh
# The restart drill, by hand (not in ctest): a redis-server with its append-only file, set up as a
# deployment is (store-setup, the game's user kept in an ACL file), under store-load; kill -9 of the
# server part-way through the joins, and a restart on the same port and folder. Prints one JSON line
# per run (store-load's figures with the run's number and exit code).
#
#   tools/sim/restart_drill.sh SIM [RUNS] [KILL_AFTER_S] [-- extra store-load options]
#
# RUNS defaults to 10, KILL_AFTER_S to 1.2. $APPENDFSYNC picks the server's appendfsync (default
# everysec). With $SLOW_LOAD=N the server holds N more keys in its file's snapshot and loads each
# 200 us slower after the restart, so clients meet a server that is still loading (it answers
# LOADING). Each run uses a folder of its own under /tmp, removed afterwards.
set -u
sim="$1"; shift
runs="${1:-10}"; [ $# -gt 0 ] && shift
kill_after="${1:-1.2}"; [ $# -gt 0 ] && shift
[ "${1:-}" = "--" ] && shift
fsync="${APPENDFSYNC:-everysec}"
export QT_STORE_USER=qtdrill QT_STORE_PASSWORD="drill-$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')"

start_server() {
    redis-server "$@" --port "$port" --bind 127.0.0.1 --dir "$dir" --save '' --appendonly yes \
        --appendfsync "$fsync" --aclfile "$dir/users.acl" --daemonize yes --pidfile "$dir/redis.pid" \
        --logfile "$dir/redis.log" >/dev/null 2>&1
    for i in $(seq 100); do
        redis-cli -p "$port" ping 2>/dev/null | grep -q PONG && return 0
        sleep 0.02
    done
    echo "redis-server did not start" >&2
    return 1
}

run=1
while [ "$run" -le "$runs" ]; do
    dir=$(mktemp -d /tmp/qt-drill-XXXXXX)
    : > "$dir/users.acl"
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    start_server || exit 1
    "$sim" store-setup --store "redis://127.0.0.1:$port" >/dev/null || exit 1
    slow=""
    if [ -n "${SLOW_LOAD:-}" ]; then
        redis-cli -p "$port" EVAL "for i = 1, $SLOW_LOAD do redis.call('SET', 'fill' .. i, 'x') end" 0 >/dev/null
        redis-cli -p "$port" BGREWRITEAOF >/dev/null
        while ! redis-cli -p "$port" INFO persistence | grep -q 'aof_rewrite_in_progress:0'; do sleep 0.05; done
        slow="--key-load-delay 200 --loading-process-events-interval-bytes 1024"
    fi
    "$sim" store-load --store "redis://127.0.0.1:$port" --players 100 --groups 10 --window 3000 --seed "$run" "$@" \
        > "$dir/out.json" 2> "$dir/err.txt" &
    load=$!
    sleep "$kill_after"
    kill -9 "$(cat "$dir/redis.pid")"
    sleep 0.05
    # shellcheck disable=SC2086
    start_server $slow || exit 1
    wait "$load"
    rc=$?
    printf '{"run": %d, "exit": %d, "result": %s}\n' "$run" "$rc" "$(cat "$dir/out.json" 2>/dev/null || echo null)"
    # What a failed run said, for finding its cause.
    [ "$rc" -ne 0 ] && sed 's/^/    /' "$dir/err.txt" | sort | uniq -c | sort -rn | head -8
    kill "$(cat "$dir/redis.pid")" 2>/dev/null
    sleep 0.2
    rm -rf "$dir"
    run=$((run + 1))
done
