#!/usr/bin/env python3
"""The game killed right after each of its settings commits over the first levels, then started
again: the saved progress always equals the state after some whole win, never a mix of two."""
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile

game, sim = sys.argv[1], sys.argv[2]
LEVELS = 3
# The coins a win pays vary a little from run to run (the demonstration's taps meet the coin
# animation at slightly different frames), so for them only presence is compared: a whole win
# saves them with the rest.
KEYS = ["levelupNum", "LevelNum", "SceneNum", "coins", "Star", "Score", "OpenButton"]
COINS = KEYS.index("coins")
work = tempfile.mkdtemp(prefix="qt-progress-crash-")


def run_game(folder, levels, kill_after=None):
    env = dict(os.environ)
    env.pop("QT_SETTINGS_KILL_AFTER_COMMITS", None)
    if kill_after is not None:
        env["QT_SETTINGS_KILL_AFTER_COMMITS"] = str(kill_after)
    return subprocess.run([game, "--headless", "--fps", "30", "--autoplay", str(levels), "--data-dir", folder],
                          env=env, capture_output=True, text=True, timeout=600).returncode


def progress(folder):
    r = subprocess.run([sim, "prefs", "--data-dir", folder], capture_output=True, text=True)
    keys = json.loads(r.stdout) if r.returncode == 0 else {}
    state = [keys.get(k) for k in KEYS]
    state[COINS] = state[COINS] is not None
    return tuple(state)


def whole_win_state(k):
    folder = os.path.join(work, f"ref{k}")
    if k == 0:
        return tuple(False if i == COINS else None for i in range(len(KEYS)))
    assert run_game(folder, k) == 0, f"the game did not play {k} levels"
    return progress(folder)


def killed_state(n):
    folder = os.path.join(work, f"kill{n}")
    rc = run_game(folder, LEVELS, n)
    left = progress(folder)
    # Started again as a player would: it must go on from there and play.
    restarted = run_game(folder, 1, None)
    shutil.rmtree(folder, ignore_errors=True)
    return rc, left, restarted


try:
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        wins = list(pool.map(whole_win_state, range(LEVELS + 2)))
    valid = set(wins)
    failures, kills, n = 0, 0, 1
    batch = max(2, os.cpu_count() or 2)
    done = False
    while not done:
        with concurrent.futures.ThreadPoolExecutor(max_workers=batch) as pool:
            results = list(pool.map(killed_state, range(n, n + batch)))
        for i, (rc, state, restarted) in enumerate(results):
            if rc == 0:
                done = True  # fewer commits than this: the run ended by itself
                continue
            kills += 1
            if rc != -9:
                failures += 1
                print(f"FAIL commit {n + i}: the game exited {rc}, not killed")
            elif state not in valid:
                failures += 1
                print(f"FAIL killed after commit {n + i}: {dict(zip(KEYS, state))} is no whole win")
            elif restarted != 0:
                failures += 1
                print(f"FAIL killed after commit {n + i}: the game exited {restarted} when started again")
        n += batch
    print(f"{kills} kills after a settings commit over {LEVELS} levels, {failures} damaged")
    if kills < LEVELS:
        print("FAIL too few commits were seen; the kill hook may not work")
        failures += 1
    sys.exit(1 if failures else 0)
finally:
    shutil.rmtree(work, ignore_errors=True)
