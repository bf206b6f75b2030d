#!/usr/bin/env python3
"""Drills of the online store on a private Redis Cluster, run by hand (not in ctest).

Every node runs on free loopback ports in a folder of its own; the cluster is made with
`redis-cli --cluster create --cluster-replicas 1 --cluster-yes` and stopped at the end.

  cluster_drill.py run SIM COMMAND ARGS...     SIM COMMAND --store redis-cluster://... ARGS...
  cluster_drill.py slot-move SIM               store-load while slots move (redis-cli --cluster reshard)
  cluster_drill.py failover SIM [--runs 10]    store-load while a primary is killed (kill -9), ten times
  cluster_drill.py compare SIM [--runs 5] [--window MS] [--pin [--player-cores 5-8]] [--players 300] [--groups 30] [--results 3]
                                               the same store-load on one server and on the cluster

Each prints one JSON line per run and a summary line.
"""
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def key_slot(key):
    start = key.find("{")
    if start >= 0:
        end = key.find("}", start + 1)
        if end > start + 1:
            key = key[start + 1:end]
    return crc16(key.encode()) % 16384


def key_in_slot(slot, stem="probe"):
    i = 0
    while True:
        k = "%s:{%d}" % (stem, i)
        if key_slot(k) == slot:
            return k
        i += 1


class Resp:
    """A minimal connection to one node, enough for the drills' probes."""

    def __init__(self, port, timeout=1.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buf = b""

    def close(self):
        self.sock.close()

    def _line(self):
        while b"\r\n" not in self.buf:
            data = self.sock.recv(65536)
            if not data:
                raise ConnectionError("closed")
            self.buf += data
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line

    def _reply(self):
        line = self._line()
        kind, rest = line[:1], line[1:]
        if kind in (b"+", b"-"):
            text = rest.decode()
            return text if kind == b"+" else RuntimeError(text)
        if kind == b":":
            return int(rest)
        if kind == b"$":
            n = int(rest)
            if n < 0:
                return None
            while len(self.buf) < n + 2:
                data = self.sock.recv(65536)
                if not data:
                    raise ConnectionError("closed")
                self.buf += data
            out, self.buf = self.buf[:n], self.buf[n + 2:]
            return out.decode(errors="replace")
        if kind == b"*":
            n = int(rest)
            return None if n < 0 else [self._reply() for _ in range(n)]
        raise RuntimeError("bad reply")

    def call(self, *args):
        out = b"*%d\r\n" % len(args)
        for a in args:
            a = str(a).encode()
            out += b"$%d\r\n%s\r\n" % (len(a), a)
        self.sock.sendall(out)
        return self._reply()


def ask(port, *args, timeout=1.0):
    try:
        c = Resp(port, timeout)
        try:
            return c.call(*args)
        finally:
            c.close()
    except (OSError, ConnectionError):
        return None


class Cluster:
    def __init__(self, primaries=3, replicas=1, node_timeout=1000, pin=False):
        self.nodes = []  # dicts: port, dir, proc
        for i in range(primaries * (1 + replicas)):
            d = tempfile.mkdtemp(prefix="qt-cluster-")
            node = {"port": free_port(), "bus": free_port(), "dir": d, "proc": None, "timeout": node_timeout,
                    "cpu": ",".join(SERVER_CPUS + [REPLICA_CPUS]) if pin else None}
            self.nodes.append(node)
            self.start(node)
        for n in self.nodes:
            self.wait_ping(n)
        addrs = ["127.0.0.1:%d" % n["port"] for n in self.nodes]
        subprocess.run(["redis-cli", "--cluster", "create", *addrs, "--cluster-replicas", str(replicas), "--cluster-yes"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not self.wait_healthy(30):
            raise RuntimeError("the cluster did not become healthy")
        if pin:
            self.pin_roles()

    def pin_roles(self):
        """Each primary on a core of its own (SERVER_CPUS in order), the replicas together on
        REPLICA_CPUS: they only apply what their primaries send."""
        cores = iter(SERVER_CPUS)
        for n in self.nodes:
            repl = ask(n["port"], "INFO", "replication") or ""
            n["cpu"] = next(cores) if "role:master" in repl else REPLICA_CPUS
            subprocess.run(["taskset", "-a", "-cp", n["cpu"], str(n["proc"].pid)], check=True, stdout=subprocess.DEVNULL)

    def start(self, node):
        node["proc"] = subprocess.Popen(
            (["taskset", "-c", node["cpu"]] if node["cpu"] else []) + ["redis-server", "--port", str(node["port"]), "--bind", "127.0.0.1", "--dir", node["dir"], "--save", "",
             "--appendonly", "no", "--cluster-enabled", "yes", "--cluster-config-file", "nodes.conf",
             "--cluster-node-timeout", str(node["timeout"]), "--cluster-port", str(node["bus"]),
             "--cluster-require-full-coverage", "no", "--cluster-replica-validity-factor", "0",
             "--cluster-allow-replica-migration", "no", "--repl-diskless-sync-delay", "0", "--logfile", os.path.join(node["dir"], "redis.log")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait_ping(self, node, seconds=10):
        until = time.time() + seconds
        while time.time() < until:
            if ask(node["port"], "PING") == "PONG":
                return True
            time.sleep(0.02)
        return False

    def url(self):
        return "redis-cluster://" + ",".join("127.0.0.1:%d" % n["port"] for n in self.nodes)

    def alive(self):
        return [n for n in self.nodes if n["proc"] and n["proc"].poll() is None]

    def healthy(self):
        for n in self.alive():
            info = ask(n["port"], "CLUSTER", "INFO")
            if not isinstance(info, str) or "cluster_state:ok" not in info or "cluster_slots_ok:16384" not in info:
                return False
            repl = ask(n["port"], "INFO", "replication")
            if not isinstance(repl, str):
                return False
            if "role:slave" in repl and "master_link_status:up" not in repl:
                return False
        return True

    def wait_healthy(self, seconds):
        until = time.time() + seconds
        while time.time() < until:
            if self.healthy():
                return True
            time.sleep(0.05)
        return False

    def primaries(self):
        """(node, first slot it serves) for each running primary."""
        out = []
        for n in self.alive():
            lines = ask(n["port"], "CLUSTER", "NODES")
            if not isinstance(lines, str):
                continue
            for line in lines.splitlines():
                f = line.split()
                if "myself" in f[2] and "master" in f[2] and len(f) > 8:
                    r = f[8]
                    if not r.startswith("["):
                        out.append((n, int(r.split("-")[0])))
        return out

    def kill(self, node):
        node["proc"].send_signal(signal.SIGKILL)
        node["proc"].wait()
        node["proc"] = None

    def stop(self):
        for n in self.nodes:
            if n["proc"]:
                n["proc"].kill()
                n["proc"].wait()
            shutil.rmtree(n["dir"], ignore_errors=True)


class Server:
    """One redis-server, as tools/sim/with_redis.sh starts it."""

    def __init__(self, pin=False):
        self.dir = tempfile.mkdtemp(prefix="qt-redis-")
        self.port = free_port()
        self.proc = subprocess.Popen((["taskset", "-c", SERVER_CPUS[0]] if pin else []) + ["redis-server", "--port", str(self.port), "--bind", "127.0.0.1", "--dir", self.dir,
                                      "--save", "", "--appendonly", "no"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        until = time.time() + 10
        while ask(self.port, "PING") != "PONG":
            if time.time() > until:
                raise RuntimeError("redis-server did not start")
            time.sleep(0.02)

    def url(self):
        return "redis://127.0.0.1:%d" % self.port

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def setup(sim, url):
    pin = ["taskset", "-c", PLAYERS_CPUS] if PLAYERS_CPUS else []
    subprocess.run(pin + [sim, "store-setup", "--store", url], check=True, stdout=subprocess.DEVNULL)


# Pinned (compare --pin), on the cores this machine leaves for measurements (2-8; 0-1 carry the
# CI's own measurement): the server, or each primary, on a core of its own, the cluster's replicas
# together on the next, and the players on that core and the rest, the same for both back ends.
SERVER_CPUS = ["2", "3", "4"]
REPLICA_CPUS = "5"
PLAYERS_CPUS = None


def store_load(sim, url, *args):
    pin = ["taskset", "-c", PLAYERS_CPUS] if PLAYERS_CPUS else []
    p = subprocess.run(pin + [sim, "store-load", "--store", url, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    lines = [l for l in p.stdout.splitlines() if l.startswith("{")]
    out = json.loads(lines[-1]) if lines else {"error": p.stderr[-500:]}
    errs = [l for l in p.stderr.splitlines() if l.strip()]
    if errs:
        out["stderr"] = errs[:5]
    return out


def cmd_run(sim, command, rest):
    c = Cluster()
    try:
        setup(sim, c.url())
        return subprocess.run([sim, command, "--store", c.url(), *rest]).returncode
    finally:
        c.stop()


def cmd_slot_move(sim):
    """Slots move (a third of one primary's, thousands of keys among them) while 300 players join
    and write results for several seconds: no error may reach them, nothing may be lost."""
    c = Cluster()
    try:
        setup(sim, c.url())
        prim = c.primaries()
        src, dst = prim[0][0], prim[1][0]
        src_id, dst_id = ask(src["port"], "CLUSTER", "MYID"), ask(dst["port"], "CLUSTER", "MYID")
        result = {}
        load = threading.Thread(target=lambda: result.update(
            store_load(sim, c.url(), "--players", "300", "--groups", "30", "--window", "3000", "--wait-replicas", "1")))
        load.start()
        time.sleep(1.0)
        t0 = time.time()
        moved = subprocess.run(["redis-cli", "--cluster", "reshard", "127.0.0.1:%d" % src["port"], "--cluster-from", src_id,
                                "--cluster-to", dst_id, "--cluster-slots", "2000", "--cluster-yes", "--cluster-pipeline", "10"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        reshard_s = time.time() - t0
        load.join()
        # The moved slots are the first 2000 the source served; how many of the run's keys they hold.
        first = prim[0][1]
        conn = Resp(dst["port"])
        keys = sum(conn.call("CLUSTER", "COUNTKEYSINSLOT", s) or 0 for s in range(first, first + 2000))
        conn.close()
        result.update({"drill": "slot-move", "slots_moved": 2000, "keys_in_moved_slots": keys,
                       "reshard_ok": moved.returncode == 0, "reshard_s": round(reshard_s, 2)})
        print(json.dumps(result))
        return 0 if result.get("failed_operations") == 0 and result.get("duplicate_numbers") == 0 and \
            result.get("lost_results") == 0 else 1
    finally:
        c.stop()


def write_ok(port, key, replicas):
    """One write to `key` through the node at `port`, following MOVED; True once made (and, with
    `replicas`, confirmed by that many)."""
    for _ in range(3):
        r = ask_pair(port, key, replicas)
        if isinstance(r, tuple):
            port = r[1]
            continue
        return r is True
    return False


def ask_pair(port, key, replicas):
    try:
        c = Resp(port, 0.3)
    except OSError:
        return False
    try:
        r = c.call("SET", key, "1")
        if isinstance(r, RuntimeError):
            text = str(r)
            if text.startswith("MOVED"):
                return ("moved", int(text.split()[2].rsplit(":", 1)[1]))
            return False
        if replicas:
            w = c.call("WAIT", replicas, 200)
            return isinstance(w, int) and w >= replicas
        return True
    except (OSError, ConnectionError):
        return False
    finally:
        c.close()


def cmd_failover(sim, runs):
    """Ten times: store-load runs, a primary is killed (kill -9), its replica takes over; the time
    until writes to the lost slots are made again (and confirmed by a replica, once the killed
    node is back as a replica) is measured; the killed node is restarted with its folder."""
    c = Cluster()
    taken, confirmed, loads = [], [], []
    try:
        setup(sim, c.url())
        for run in range(runs):
            if not c.wait_healthy(60):
                raise RuntimeError("the cluster did not recover")
            victim, slot = c.primaries()[run % 3]
            key = key_in_slot(slot)
            others = [n for n in c.alive() if n is not victim]
            result = {}
            load = threading.Thread(target=lambda: result.update(
                store_load(sim, c.url(), "--players", "100", "--groups", "10", "--window", "4000", "--wait-replicas", "1",
                           "--wait-timeout", "1000")))
            load.start()
            time.sleep(1.5)
            t0 = time.time()
            c.kill(victim)
            # Made again: the replica has taken the slots over.
            while not write_ok(others[0]["port"], key, 0):
                time.sleep(0.01)
            t1 = time.time()
            # Only now may the killed node come back (without its data it would otherwise return
            # as an empty primary): it rejoins as a replica of the node that took over.
            c.start(victim)
            while not write_ok(others[0]["port"], key, 1):
                time.sleep(0.01)
            t2 = time.time()
            load.join()
            taken.append(t1 - t0)
            confirmed.append(t2 - t0)
            result.update({"drill": "failover", "run": run + 1, "writes_again_s": round(t1 - t0, 3),
                           "confirmed_again_s": round(t2 - t0, 3)})
            loads.append(result)
            print(json.dumps(result), flush=True)
        summary = {
            "drill": "failover", "runs": runs,
            "writes_again_median_s": round(statistics.median(taken), 3), "writes_again_worst_s": round(max(taken), 3),
            "confirmed_again_median_s": round(statistics.median(confirmed), 3),
            "confirmed_again_worst_s": round(max(confirmed), 3),
            "duplicate_numbers": sum(r.get("duplicate_numbers", 0) for r in loads),
            "lost_results": sum(r.get("lost_results", 0) for r in loads),
            "failed_operations": sum(r.get("failed_operations", 0) for r in loads),
            "failed_results": sum(r.get("failed_results", 0) for r in loads),
            "failed_joins": sum(r.get("failed_joins", 0) for r in loads),
        }
        print(json.dumps(summary))
        return 0
    finally:
        c.stop()


def cpu_seconds(port):
    info = ask(port, "INFO", "cpu")
    if not isinstance(info, str):
        return 0.0
    fields = dict(l.split(":", 1) for l in info.splitlines() if ":" in l)
    return float(fields.get("used_cpu_sys", 0)) + float(fields.get("used_cpu_user", 0))


def command_stats(port):
    """{command: (calls, usec)} of one node, from INFO commandstats."""
    info = ask(port, "INFO", "commandstats")
    out = {}
    for line in (info or "").splitlines():
        if line.startswith("cmdstat_"):
            name, rest = line[len("cmdstat_"):].split(":", 1)
            f = dict(kv.split("=", 1) for kv in rest.split(","))
            out[name] = (int(f.get("calls", 0)), int(f.get("usec", 0)))
    return out


def stats_delta(after, before):
    out = {}
    for name, (calls, usec) in after.items():
        c0, u0 = before.get(name, (0, 0))
        if calls - c0:
            out[name] = [calls - c0, usec - u0]
    return out


def slot_ranges(port):
    """The slot ranges a primary serves, from its own line of CLUSTER NODES."""
    lines = ask(port, "CLUSTER", "NODES")
    for line in (lines or "").splitlines():
        f = line.split()
        if len(f) > 2 and "myself" in f[2]:
            out = []
            for r in f[8:]:
                if not r.startswith("["):
                    a, _, b = r.partition("-")
                    out.append((int(a), int(b or a)))
            return out
    return []


# Commands of connecting and of the drill itself, left out of the servers' time for the joins.
SETUP_COMMANDS = {"cluster|shards", "cluster|slots", "hello", "auth", "info", "config|resetstat", "function|list"}


def primary_ports(store):
    if isinstance(store, Server):
        return [store.port]
    return [n["port"] for n, _ in store.primaries()]


def cmd_compare(sim, runs, window, pin, players=300, groups=30, extra=(), player_cores="5-8"):
    """The same burst of 300 players in 30 groups on one server and on a cluster of 3 primaries.
    With `pin`, the server (or each primary) has a core of its own, as on machines of their own,
    and the players run on the cores after the servers'."""
    global PLAYERS_CPUS
    if pin:
        PLAYERS_CPUS = player_cores
    rows = {"server": [], "cluster": []}
    for run in range(runs):
        for kind in ("server", "cluster"):
            store = Server(pin) if kind == "server" else Cluster(pin=pin)
            try:
                setup(sim, store.url())
                ports = primary_ports(store)
                before = [cpu_seconds(p) for p in ports]
                stats_before = [command_stats(p) for p in ports]
                # Both back ends meet the same burst and the same groups (names from the run's seed).
                r = store_load(sim, store.url(), "--players", str(players), "--groups", str(groups), "--window", str(window),
                               "--seed", str(2026 + run), "--names-seed", str(1 + run), *extra)
                # The servers' own processor time for the run (commands and their sockets): the
                # busiest primary bounds the rate of joins the store can sustain, whatever the
                # players' machine manages.
                used = [cpu_seconds(p) - b for p, b in zip(ports, before)]
                r["busiest_primary_cpu_ms"] = round(max(used) * 1000, 1)
                r["primaries_cpu_ms"] = [round(u * 1000, 1) for u in used]
                # Calls and microseconds per command on each primary: where the servers' time goes.
                r["primaries_commands"] = [stats_delta(command_stats(p), b) for p, b in zip(ports, stats_before)]
                r["primaries_command_ms"] = [round(sum(v[1] for k, v in c.items() if k not in SETUP_COMMANDS) / 1000, 1)
                                             for c in r["primaries_commands"]]
                # A server that spent longer in commands than on its core was taken off its core
                # in the middle of them (another process on the same core): the run is marked, and
                # its pair left out of the undisturbed medians below.
                r["disturbed"] = any(c > u for c, u in zip(r["primaries_command_ms"], r["primaries_cpu_ms"]))
                if kind == "cluster":
                    # How the run's groups fell over the primaries (by their slots): the busiest
                    # one's share bounds what the cluster can gain over one server.
                    ranges = [slot_ranges(p) for p in ports]
                    per = [sum(1 for g in r.get("group_slots", []) if any(a <= g <= b for a, b in rs)) for rs in ranges]
                    r["groups_per_primary"] = per
                    r["spread_bound"] = round(sum(per) / max(per), 2) if per and max(per) else 0
                r.pop("group_slots", None)
                r["server_bound_joins_per_s"] = round(r.get("joins", 0) / max(used), 0) if max(used) > 0 else 0
                r.update({"store": kind, "run": run + 1, "window_ms": window})
                rows[kind].append(r)
                print(json.dumps(r), flush=True)
            finally:
                store.stop()
    med = lambda kind, k: statistics.median(r.get(k, 0) for r in rows[kind])
    summary = {"compare": "%d players, %d groups" % (players, groups), "window_ms": window, "runs": runs, "pinned": pin}
    for kind in rows:
        for r in rows[kind]:
            r["busiest_command_ms"] = max(r.get("primaries_command_ms") or [0])
        for k in ("joins_per_s", "p50_ms", "p99_ms", "join_span_ms", "busiest_primary_cpu_ms", "server_bound_joins_per_s",
                  "busiest_command_ms"):
            summary["%s_%s_median" % (kind, k)] = round(med(kind, k), 3)
        summary[kind + "_duplicate_numbers"] = sum(r.get("duplicate_numbers", 0) for r in rows[kind])
        summary[kind + "_lost_results"] = sum(r.get("lost_results", 0) for r in rows[kind])
        summary[kind + "_failed_operations"] = sum(r.get("failed_operations", 0) for r in rows[kind])
    if summary["server_joins_per_s_median"]:
        summary["join_rate_ratio"] = round(summary["cluster_joins_per_s_median"] / summary["server_joins_per_s_median"], 2)
    summary["cluster_spread_bound_median"] = statistics.median(r.get("spread_bound", 0) for r in rows["cluster"])
    # The same medians over the runs whose pair (one server, cluster, same seed) was undisturbed.
    pairs = [(a, b) for a, b in zip(rows["server"], rows["cluster"]) if not a["disturbed"] and not b["disturbed"]]
    summary["undisturbed_pairs"] = len(pairs)
    if pairs:
        for k in ("joins_per_s", "p50_ms", "p99_ms"):
            for side, kind in ((0, "server"), (1, "cluster")):
                summary["undisturbed_%s_%s_median" % (kind, k)] = round(statistics.median(p[side].get(k, 0) for p in pairs), 3)
        if summary["undisturbed_server_joins_per_s_median"]:
            summary["undisturbed_join_rate_ratio"] = round(summary["undisturbed_cluster_joins_per_s_median"] /
                                                           summary["undisturbed_server_joins_per_s_median"], 2)
    if summary["cluster_busiest_command_ms_median"]:
        summary["command_time_ratio"] = round(summary["server_busiest_command_ms_median"] /
                                              summary["cluster_busiest_command_ms_median"], 2)
    if summary["server_server_bound_joins_per_s_median"]:
        summary["server_bound_ratio"] = round(summary["cluster_server_bound_joins_per_s_median"] /
                                              summary["server_server_bound_joins_per_s_median"], 2)
    print(json.dumps(summary))
    return 0


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    for tool in ("redis-server", "redis-cli"):
        if not shutil.which(tool):
            print(tool + " is not installed")
            return 77
    what, sim = argv[1], argv[2]
    opts = argv[3:]

    def opt(name, default):
        return int(opts[opts.index(name) + 1]) if name in opts else default

    if what == "run":
        return cmd_run(sim, opts[0], opts[1:])
    if what == "slot-move":
        return cmd_slot_move(sim)
    if what == "failover":
        return cmd_failover(sim, opt("--runs", 10))
    if what == "compare":
        extra = ["--results", str(opt("--results", 3))]
        cores = opts[opts.index("--player-cores") + 1] if "--player-cores" in opts else "5-8"
        return cmd_compare(sim, opt("--runs", 5), opt("--window", 100), "--pin" in opts, opt("--players", 300), opt("--groups", 30), extra,
                           cores)
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
