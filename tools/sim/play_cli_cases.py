#!/usr/bin/env python3
"""Command lines of `quarterturn-sim play`: each either plays (exit 0, one JSON line with finite
numbers) or is refused with exit 2 and one line on stderr that names the option at fault."""
import json
import math
import subprocess
import sys

sim = sys.argv[1]
level = subprocess.run([sim, "table"], capture_output=True, text=True, check=True).stdout.split()[0]

# (arguments after the level string, exit code, text the one stderr line must hold)
CASES = [
    (["--turns", "0"], 0, ""),
    (["--turns", "3", "--fps", "30", "--seed", "18446744073709551615"], 0, ""),
    (["--turns=1", "--fps=1000"], 0, ""),
    (["--turns", "0", "--fps", "inf"], 2, "--fps"),
    (["--turns", "0", "--fps", "1e308"], 2, "--fps"),
    (["--turns", "0", "--fps", "nan"], 2, "--fps"),
    (["--fps", "nan", "--turns", "0"], 2, "--fps"),
    (["--turns", "0", "--turns", "1"], 2, "--turns"),
    (["--turns", "0", "--fps", "0"], 2, "--fps"),
    (["--turns", "0", "--fps", "1000.5"], 2, "--fps"),
    (["--turns", "0", "--fps", "0x3c"], 2, "--fps"),
    (["--turns", "3.5"], 2, "--turns"),
    (["--turns", "0x3"], 2, "--turns"),
    (["--turns", " 2"], 2, "--turns"),
    (["--turns", "4"], 2, "--turns"),
    (["--turns", "-1"], 2, "--turns"),
    (["--turns", ""], 2, "--turns"),
    ([], 2, "--turns"),
    (["--fps", "60"], 2, "--turns"),
    (["--turns", "1", "--seed", "-1"], 2, "--seed"),
    (["--turns", "1", "--seed", "18446744073709551616"], 2, "--seed"),
    (["--turns", "1", "--seed", "1.0"], 2, "--seed"),
    (["--turns", "1", "--bogus"], 2, "--bogus"),
    (["--turns", "1", "--fps"], 2, "--fps"),
]

failures = 0
def check(args, code, needle, command="play"):
    global failures
    r = subprocess.run([sim, command] + args, capture_output=True, text=True, timeout=60)
    lines = [l for l in r.stderr.splitlines() if l.strip()]
    problem = None
    if r.returncode != code:
        problem = f"exit {r.returncode}, expected {code}"
    elif code == 0:
        out = json.loads(r.stdout)
        if any(isinstance(v, float) and not math.isfinite(v) for v in out.values()) or \
                "nan" in r.stdout or "inf" in r.stdout:
            problem = "output holds a non-finite number: " + r.stdout.strip()
    elif len(lines) != 1 or needle not in lines[0]:
        problem = f"stderr should be one line naming {needle}: {r.stderr!r}"
    if problem:
        failures += 1
        print(f"FAIL {command} {args}: {problem}")

for args, code, needle in CASES:
    check([level] + args, code, needle)
# The level string itself is checked as strictly.
check(["--turns", "0"], 2, "level")
check(["X" * 85, "--turns", "0"], 2, "")

# The other subcommands read their options the same way (refused before they touch any file or server).
OTHERS = [
    ("prefs", [], "--data-dir"),
    ("prefs", ["--data-dir", ""], "--data-dir"),
    ("prefs", ["--data-dir"], "--data-dir"),
    ("prefs", ["--data-dir", "/tmp", "--bogus"], "--bogus"),
    ("group-play", ["--players", "0"], "--players"),
    ("group-play", ["--players", "2.5"], "--players"),
    ("group-play", ["--seed", "-3"], "--seed"),
    ("group-play", ["--fps", "nan"], "--fps"),
    ("group-play", ["--store", "redis://"], "--store"),
    ("store-setup", [], "--store"),
    ("store-setup", ["--store", "localhost:6379"], "--store"),
    ("store-setup", ["--store", "redis://127.0.0.1:1", "--game-user", ""], "--game-user"),
    ("store-setup", ["--store", "redis://127.0.0.1:1", "extra"], "extra"),
]
for command, args, needle in OTHERS:
    check(args, 2, needle, command)

# prefs only reads: a damaged settings file is reported and left where it is, untouched.
import os, tempfile
with tempfile.TemporaryDirectory() as d:
    damaged = b"SQLite format 3\0" + b"\xff" * 4000
    with open(os.path.join(d, "settings.db"), "wb") as f:
        f.write(damaged)
    r = subprocess.run([sim, "prefs", "--data-dir", d], capture_output=True, text=True, timeout=60)
    with open(os.path.join(d, "settings.db"), "rb") as f:
        kept = f.read() == damaged
    if r.returncode != 1 or os.listdir(d) != ["settings.db"] or not kept:
        failures += 1
        print(f"FAIL prefs on a damaged file: exit {r.returncode}, folder {os.listdir(d)}, kept {kept}")

helps = [("play", "--turns"), ("prefs", "--data-dir"), ("group-play", "--players"), ("store-setup", "--store")]
for command, option in helps:
    r = subprocess.run([sim, command, "--help"], capture_output=True, text=True)
    if r.returncode != 0 or option not in r.stdout:
        failures += 1
        print(f"FAIL {command} --help")
print(f"{len(CASES) + len(OTHERS) + 2 + len(helps)} command lines, {failures} failed")
sys.exit(1 if failures else 0)
