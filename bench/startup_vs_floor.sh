#!/usr/bin/env bash
# Whole-process start-to-exit time of the example host against a program that only links the library,
# each run ROUNDS times in turn under a scratch HOME (first runs create its directories and are not counted).
# Usage: bench/startup_vs_floor.sh BUILD_DIR [ROUNDS]
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [ROUNDS]}
rounds=${2:-10}
host="$build/examples/OvalisExampleHost"
floor="$build/bench/StartupFloor"

for program in "$host" "$floor"; do
    [ -x "$program" ] || { echo "$program is missing: build the project first"; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

HOME="$scratch" XDG_CONFIG_HOME= XDG_CACHE_HOME= XDG_DATA_HOME= python3 - "$host" "$floor" "$rounds" <<'PY'
import statistics, subprocess, sys, time

host, floor, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])

def once(program):
    start = time.perf_counter()
    result = subprocess.run([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = (time.perf_counter() - start) * 1000
    if result.returncode != 0:
        sys.exit(f"{program} exited with {result.returncode}: nothing measured")
    return elapsed

for program in (host, floor):
    once(program)

times = {host: [], floor: []}
for _ in range(rounds):
    for program in (host, floor):
        times[program].append(once(program))

h, f = statistics.median(times[host]), statistics.median(times[floor])
print(f"example host: median {h:.1f} ms (min {min(times[host]):.1f})")
print(f"link-only floor: median {f:.1f} ms (min {min(times[floor]):.1f})")
print(f"ratio of medians: {h / f:.2f}")
PY
