#!/usr/bin/env python3
"""How long one hostile command holds up a Redis store: a watcher sends PING every millisecond on a
connection of its own while an attacker (logged in as the game's user) sends the command; the
longest wait for a PONG is the stall. Also times the attacker's own answer.

  store_stall.py --port P --user U --password W CASE

CASE: value100m    a write call whose value is 100 MB
      children12m  a write call whose value is an object of 1.2M children
      stuffed12m   a unit stuffed with 1.2M fields by raw HSET, then read as the game reads a unit
      stuffedgetall  the same unit read whole (HGETALL), as clients read a unit before
Run against a server prepared by `quarterturn-sim store-setup` (with --no-bulk-limit for the
figures without the server's 1 MB limit). By hand only; the figures go in docs/store.md.
"""
import argparse
import socket
import threading
import time


def resp(*args):
    out = [b"*%d\r\n" % len(args)]
    for a in args:
        a = a if isinstance(a, bytes) else str(a).encode()
        out.append(b"$%d\r\n%s\r\n" % (len(a), a))
    return b"".join(out)


class Conn:
    def __init__(self, port, user=None, password=None):
        self.s = socket.create_connection(("127.0.0.1", port))
        self.f = self.s.makefile("rb", buffering=1 << 20)
        if password:
            self.call("AUTH", user, password)

    def send(self, data):
        self.s.sendall(data)

    def reply(self):
        line = self.f.readline()
        if not line:
            raise ConnectionError("closed")
        t, rest = line[:1], line[1:-2]
        if t in (b"+", b"-", b":"):
            return (t + rest).decode(errors="replace")
        if t == b"$":
            n = int(rest)
            if n < 0:
                return None
            data = self.f.read(n + 2)
            return data[:-2]
        if t == b"*":
            n = int(rest)
            return [self.reply() for _ in range(max(n, 0))]
        raise ValueError(line)

    def call(self, *args):
        self.send(resp(*args))
        return self.reply()


def watch(port, stop, out):
    c = Conn(port)
    worst = 0.0
    while not stop.is_set():
        t = time.perf_counter()
        c.call("PING")
        worst = max(worst, time.perf_counter() - t)
        time.sleep(0.001)
    out.append(worst)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--user", default="qtgame")
    ap.add_argument("--password", required=True)
    ap.add_argument("case")
    a = ap.parse_args()
    attacker = Conn(a.port, a.user, a.password)
    part = "qt:{Groups/per}:v"

    def write(value):
        return resp("FCALL", "qt_write", 1, part, "qt", "set", 0, 0, value, "", 0, "", "", "Groups", "per", "5grp", "x")

    unit = "qt:{Groups/per}:d:6grp"
    if a.case.startswith("stuffed"):
        if attacker.call("HLEN", unit) != ":1200000":
            attacker.call("DEL", unit)
            for start in range(0, 1200000, 100000):
                args = ["HSET", unit]
                for i in range(start, start + 100000):
                    args += ["j%d" % i, "1"]
                attacker.call(*args)
    if a.case == "value100m":
        payload = write(b"1" * 100_000_000)
    elif a.case == "children12m":
        payload = write(("{" + ",".join('"c%d":1' % i for i in range(1_200_000)) + "}").encode())
    elif a.case == "stuffed12m":
        payload = resp("HSCAN", unit, 0, "COUNT", 10001)
    elif a.case == "stuffedgetall":
        payload = resp("HGETALL", unit)
    else:
        raise SystemExit("unknown case " + a.case)
    stop, worst = threading.Event(), []
    w = threading.Thread(target=watch, args=(a.port, stop, worst))
    w.start()
    time.sleep(0.2)
    t = time.perf_counter()
    try:
        attacker.send(payload)
        answer = attacker.reply()
    except (ConnectionError, BrokenPipeError, ConnectionResetError) as e:
        answer = "connection dropped: %s" % e
    took = time.perf_counter() - t
    time.sleep(0.2)
    stop.set()
    w.join()
    shown = answer if isinstance(answer, str) else ("%d elements" % len(answer) if isinstance(answer, list) else repr(answer)[:80])
    print('{"case": "%s", "payload_bytes": %d, "answer": "%s", "attacker_s": %.3f, "server_stall_ms": %.1f}'
          % (a.case, len(payload), str(shown)[:80].replace('"', "'"), took, worst[0] * 1000))


if __name__ == "__main__":
    main()
