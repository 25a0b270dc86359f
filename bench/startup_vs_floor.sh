#!/usr/bin/env bash
# Whole-process start-to-exit time of the example host against a program that only links the library,
# each run ROUNDS times in turn under a scratch HOME (first runs create its directories and are not counted).
# The host is measured twice: "--help" (construction, the base level with every primary service, the lexicon, the
# stop: what the goal compares with the floor) and, when DISPLAY is set, "--window-less --run-for 0" (the core level
# too: platform, Vulkan instance, window-less window and input, then the stop). With DISPLAY set it also times the start
# to the first frame that is not blank (bench/first_frame_time.py: the host opens the example's showroom and captures
# its first frame), cold (a new HOME each round) and warm (the scratch HOME, its caches filled by the uncounted runs).
# Usage: bench/startup_vs_floor.sh BUILD_DIR [ROUNDS]   (run it under xvfb-run -a for the second and third figures)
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

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

HOME="$scratch" XDG_CONFIG_HOME= XDG_CACHE_HOME= XDG_DATA_HOME= python3 - "$host" "$floor" "$rounds" "$here" <<'PY'
import statistics, subprocess, sys, time

host, floor, rounds, here = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

import os

sys.path.insert(0, here)
from first_frame_time import first_frame_ms

scene = os.path.join(here, "..", "examples", "scenes", "Showroom.json")
# The host's Vulkan driver keeps its shader cache in the HOME's cache directory, as a user's would.
host_environment = {key: value for key, value in os.environ.items() if key != "MESA_SHADER_CACHE_DIR"}

def once(command):
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = (time.perf_counter() - start) * 1000
    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode(errors="replace")[-2000:])
        sys.exit(f"{' '.join(command)} exited with {result.returncode}: nothing measured")
    return elapsed

commands = {"example host --help": [host, "--help"], "link-only floor": [floor]}
if os.environ.get("DISPLAY"):
    commands["example host --window-less --run-for 0"] = [host, "--window-less", "--run-for", "0"]

for command in commands.values():
    once(command)

first_frames = os.environ.get("DISPLAY") and subprocess.run(["convert", "-version"], stdout=subprocess.DEVNULL).returncode == 0
if first_frames:
    first_frame_ms(host, scene, os.environ["HOME"], host_environment)

times = {name: [] for name in commands}
if first_frames:
    times.update({"example host, start to the first frame that is not blank (showroom), cold": [], "example host, start to the first frame that is not blank (showroom), warm": []})
for round_ in range(rounds):
    for name, command in commands.items():
        times[name].append(once(command))
    if first_frames:
        cold_home = os.path.join(os.environ["HOME"], f"cold{round_}")
        os.makedirs(cold_home)
        times["example host, start to the first frame that is not blank (showroom), cold"].append(first_frame_ms(host, scene, cold_home, dict(host_environment, HOME=cold_home)))
        times["example host, start to the first frame that is not blank (showroom), warm"].append(first_frame_ms(host, scene, os.environ["HOME"], host_environment))

f = statistics.median(times["link-only floor"])
for name, values in times.items():
    m = statistics.median(values)
    print(f"{name}: median {m:.1f} ms (min {min(values):.1f}), {m / f:.2f}x the floor")
PY
