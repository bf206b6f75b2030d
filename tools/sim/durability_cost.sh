#!/bin/sh
# What acknowledged durability costs a join, by hand (not in ctest): store-load (100 players,
# 10 groups, joins over 3 s) against a redis-server with its append-only file, in four set-ups:
#   everysec        appendfsync everysec, the primary's answer is enough (the default)
#   always          appendfsync always: each write on the server's disk before its answer
#   replica         everysec, and each write confirmed by one replica (--wait-replicas 1)
#   always+replica  both
# Prints one JSON line per run: the set-up, the seed and store-load's figures.
#
#   tools/sim/durability_cost.sh SIM [RUNS]
set -u
sim="$1"
runs="${2:-3}"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

serve() {  # PORT DIR FSYNC [extra options]
    p="$1"; d="$2"; f="$3"; shift 3
    redis-server --port "$p" --bind 127.0.0.1 --dir "$d" --save '' --appendonly yes --appendfsync "$f" \
        --repl-diskless-sync-delay 0 --daemonize yes --pidfile "$d/redis.pid" --logfile "$d/redis.log" "$@" \
        >/dev/null 2>&1
    for i in $(seq 100); do redis-cli -p "$p" ping 2>/dev/null | grep -q PONG && return 0; sleep 0.02; done
    return 1
}

for setup in everysec always replica always+replica; do
    seed=1
    while [ "$seed" -le "$runs" ]; do
        dir=$(mktemp -d /tmp/qt-durable-XXXXXX); mkdir "$dir/p" "$dir/r"
        port=$(free_port)
        fsync=everysec; case "$setup" in always*) fsync=always ;; esac
        serve "$port" "$dir/p" "$fsync" || exit 1
        wait_opt=""
        case "$setup" in
            *replica)
                rport=$(free_port)
                serve "$rport" "$dir/r" everysec --replicaof 127.0.0.1 "$port" || exit 1
                until redis-cli -p "$rport" INFO replication | grep -q 'master_link_status:up'; do sleep 0.05; done
                wait_opt="--wait-replicas 1 --wait-timeout 1000"
                ;;
        esac
        "$sim" store-setup --store "redis://127.0.0.1:$port" >/dev/null || exit 1
        # shellcheck disable=SC2086
        out=$("$sim" store-load --store "redis://127.0.0.1:$port" --players 100 --groups 10 --window 3000 --seed "$seed" $wait_opt)
        printf '{"setup": "%s", "seed": %d, "result": %s}\n' "$setup" "$seed" "${out:-null}"
        for pid in "$dir/r/redis.pid" "$dir/p/redis.pid"; do [ -f "$pid" ] && kill "$(cat "$pid")"; done
        sleep 0.2
        rm -rf "$dir"
        seed=$((seed + 1))
    done
done
