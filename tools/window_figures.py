#!/usr/bin/env python3
"""Summary of tools/window_figures.sh's runs: medians over the runs of each figure."""
import statistics
import sys


def time_v(path):
    """Wall and CPU seconds and peak resident MB from a `/usr/bin/time -v` file."""
    vals = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.strip().rpartition(': ')
            vals[key] = value
    wall = 0.0
    for part in vals['Elapsed (wall clock) time (h:mm:ss or m:ss)'].split(':'):
        wall = wall * 60 + float(part)
    cpu = float(vals['User time (seconds)']) + float(vals['System time (seconds)'])
    return wall, cpu, int(vals['Maximum resident set size (kbytes)']) / 1024


def frames(path):
    """Wall and CPU milliseconds of each frame from a --frame-times file."""
    wall, cpu = [], []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3:
                wall.append(float(parts[1]))
                cpu.append(float(parts[2]))
    return wall, cpu


def p99(xs):
    s = sorted(xs)
    return s[min(len(s) - 1, int(len(s) * 0.99))]


def med(xs):
    return statistics.median(xs) if xs else float('nan')


def main():
    out, runs, builds = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    bare = [time_v(f'{out}/bare.{r}.time') for r in range(1, runs + 1)]
    bw, bc = med([b[0] for b in bare]), med([b[1] for b in bare])
    print(f'bare_window --software: {bw:.3f} s wall, {bc:.3f} s CPU, {med([b[2] for b in bare]):.0f} MB')
    for i, b in enumerate(builds):
        st = [time_v(f'{out}/start{i}.{r}.time') for r in range(1, runs + 1)]
        pl = [time_v(f'{out}/play{i}.{r}.time') for r in range(1, runs + 1)]
        fr = [frames(f'{out}/play{i}.{r}.frames') for r in range(1, runs + 1)]
        sw, sc = med([s[0] for s in st]), med([s[1] for s in st])
        print(f'{b}:')
        print(f'  start: {sw:.3f} s wall ({sw / bw:.2f}x), {sc:.3f} s CPU ({sc / bc:.2f}x), '
              f'{med([s[2] for s in st]):.0f} MB at the first frame')
        # Frames after the first: the first one carries the start.
        cpu = [c[1:] for _, c in fr]
        wall = [w[1:] for w, _ in fr]
        print(f'  autoplay 5: {med([len(c) + 1 for c in cpu]):.0f} frames, CPU a frame mean '
              f'{med([statistics.mean(c) for c in cpu]):.2f} ms, median {med([statistics.median(c) for c in cpu]):.2f}, '
              f'p99 {med([p99(c) for c in cpu]):.2f}')
        print(f'    worst frame after the first: CPU {med([max(c) for c in cpu]):.1f} ms '
              f'(runs {min(max(c) for c in cpu):.1f}-{max(max(c) for c in cpu):.1f}), wall {med([max(w) for w in wall]):.1f} ms; '
              f'frames over 16.7 ms: CPU {med([sum(x > 16.7 for x in c) for c in cpu]):.0f}, '
              f'wall {med([sum(x > 16.7 for x in w) for w in wall]):.0f}')
        print(f'    process: {med([p[1] for p in pl]):.2f} s CPU, peak {med([p[2] for p in pl]):.0f} MB '
              f'(runs {min(p[2] for p in pl):.0f}-{max(p[2] for p in pl):.0f})')


main()
