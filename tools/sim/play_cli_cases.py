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
def check(args, code, needle):
    global failures
    r = subprocess.run([sim, "play"] + args, capture_output=True, text=True, timeout=60)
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
        print(f"FAIL play {args}: {problem}")

for args, code, needle in CASES:
    check([level] + args, code, needle)
# The level string itself is checked as strictly.
check(["--turns", "0"], 2, "level")
check(["X" * 85, "--turns", "0"], 2, "")
r = subprocess.run([sim, "play", "--help"], capture_output=True, text=True)
if r.returncode != 0 or "--turns" not in r.stdout:
    failures += 1
    print("FAIL play --help")
print(f"{len(CASES) + 3} command lines, {failures} failed")
sys.exit(1 if failures else 0)
