#!/usr/bin/env bash
# Time to first frame: the whole process of the example host run window-less for one frame ("--window-less
# --run-for 0": services, Vulkan instance and device, the renderer's start-up, one frame, the stop) against
# "vkcube --c 1" at the same size (it also compiles its pipeline and uploads its texture before its one frame), both
# on the same Vulkan driver, taken in turn ROUNDS times. Cold: every host run under a new HOME (no shader binary cache,
# no pipeline cache, no settings). Warm: the host under one HOME that a first, uncounted run filled.
# Then the time from the start to the first frame that is not blank (bench/first_frame_time.py: the host opens the
# example's showroom and captures its first frame), cold and warm the same way; the host's Vulkan driver keeps its
# shader cache in the HOME's cache directory (MESA_SHADER_CACHE_DIR is unset for it). vkcube keeps its own in the warm
# HOME, filled by its uncounted first run: the figures compare with a warm vkcube.
# START_ONLY=1 leaves the first frames out: only the start to exit of the two processes, in turn (a few seconds a round).
# Usage: [START_ONLY=1] bench/first_frame_vs_vkcube.sh BUILD_DIR [ROUNDS]   (under xvfb-run -a when DISPLAY is unset)
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [ROUNDS]}
rounds=${2:-10}
host="$build/examples/OvalisExampleHost"

[ -x "$host" ] || { echo "$host is missing: build the project first"; exit 1; }
command -v vkcube >/dev/null || { echo "vkcube is missing (Debian package vulkan-tools)"; exit 1; }
command -v convert >/dev/null || { echo "convert is missing (Debian package imagemagick)"; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "DISPLAY is unset: run it under xvfb-run -a"; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

START_ONLY=${START_ONLY:-0} python3 - "$host" "$rounds" "$scratch" "$here" <<'PY'
import os, statistics, subprocess, sys, time

host, rounds, scratch, here = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
first_frames = os.environ["START_ONLY"] != "1"
sys.path.insert(0, here)
from first_frame_time import first_frame_ms

scene = os.path.join(here, "..", "examples", "scenes", "Showroom.json")
# The window-less ring is 1280x720.
vkcube = ["vkcube", "--c", "1", "--width", "1280", "--height", "720", "--suppress_popups"]

def environment_of(home, command):
    environment = {key: value for key, value in os.environ.items() if key != "MESA_SHADER_CACHE_DIR"}
    environment.update(HOME=home, XDG_CONFIG_HOME="", XDG_CACHE_HOME="", XDG_DATA_HOME="")
    # The driver reads its cache directory from XDG_CACHE_HOME, set or not: vkcube's is in the home.
    if command[0] == "vkcube":
        environment["XDG_CACHE_HOME"] = os.path.join(home, ".cache")
    return environment

def once(command, home):
    environment = environment_of(home, command)
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=environment)
    elapsed = (time.perf_counter() - start) * 1000
    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode(errors="replace")[-2000:])
        sys.exit(f"{' '.join(command)} exited with {result.returncode}: nothing measured")
    return elapsed

host_command = [host, "--window-less", "--run-for", "0"]
warm_home = os.path.join(scratch, "warm")
os.makedirs(warm_home)
once(host_command, warm_home)
if first_frames:
    first_frame_ms(host, scene, warm_home, environment_of(warm_home, [host]))
once(vkcube, warm_home)

times = {"cold": [], "warm": [], "first frame, cold": [], "first frame, warm": [], "vkcube": []}
for round_ in range(rounds):
    cold_home = os.path.join(scratch, f"cold{round_}")
    os.makedirs(cold_home)
    times["cold"].append(once(host_command, cold_home))
    times["warm"].append(once(host_command, warm_home))
    if first_frames:
        first_home = os.path.join(scratch, f"first{round_}")
        os.makedirs(first_home)
        times["first frame, cold"].append(first_frame_ms(host, scene, first_home, environment_of(first_home, [host])))
        times["first frame, warm"].append(first_frame_ms(host, scene, warm_home, environment_of(warm_home, [host])))
    times["vkcube"].append(once(vkcube, warm_home))

reference = statistics.median(times["vkcube"])
print(f"vkcube --c 1: median {reference:.1f} ms (min {min(times['vkcube']):.1f})")
def report(label, values, goal=""):
    m = statistics.median(values)
    # The ratio inside each round cancels most of a load that changes between rounds.
    ratios = [value / peer for value, peer in zip(values, times["vkcube"])]
    print(f"{label}: median {m:.1f} ms (min {min(values):.1f}), {m / reference:.2f}x vkcube; "
          f"ratio inside the rounds: median {statistics.median(ratios):.2f}x (min {min(ratios):.2f}x, max {max(ratios):.2f}x){goal}")

for name in ("cold", "warm"):
    report(f"example host --window-less --run-for 0, {name}", times[name])
if not first_frames:
    sys.exit(0)
for name in ("cold", "warm"):
    report(f"example host, start to the first frame that is not blank (showroom), {name}", times[f"first frame, {name}"],
           "; goal: warm within 3x vkcube and clearly below cold" if name == "warm" else "")
cold_first, warm_first = (statistics.median(times[f"first frame, {name}"]) for name in ("cold", "warm"))
print(f"first frame, warm against cold: {warm_first / cold_first:.2f}x")
PY
