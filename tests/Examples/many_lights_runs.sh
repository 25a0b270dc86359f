#!/usr/bin/env bash
# Runs the example host window-less as a user runs it (its command line, the shipped defaults, lavapipe, a scratch home)
# on the showroom with its lights made 1,100 point lights without shadow map (reach 10 m), more than a frame's deferred
# resolve (1,024) and forward passes (32 on one object) draw, each run ending with 0. Post-processed (the showroom's
# sky), the renderer's statistics, read over the remote console, have every light eligible for the resolve, which
# shades its 1,024 and warns once of the rest; with post-processing forbidden the resolve still takes them; with the
# resolve switched off every light goes to the forward passes, whose budget is told once with the count drawn and the
# count left out, and the run ends by itself.
#   many_lights_runs.sh <path to OvalisExampleHost> <path to Showroom.json>
set -euo pipefail

host="$1"
showroom="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/scratch_home.sh" Xvfb python3 socat jq
source "$here/virtual_display.sh"
start_virtual_display

definition="$home/lights_1100.json"
python3 - "$showroom" "$definition" <<'MAKE'
import json, sys
scene = json.load(open(sys.argv[1]))
scene["ExtraData"]["Lights"] = [{"Type": "Point", "Name": f"L{i}", "Position": [i % 100 - 50, 3, i // 100 - 50], "Intensity": 1.0, "Reach": 10, "ShadowMap": 0}
                                for i in range(1100)]
json.dump(scene, open(sys.argv[2], "w"))
MAKE

# Post-processed: the statistics of a prepared frame, asked until the resolve has shaded one (a loaded machine makes
# the first frame's programs for seconds), then a stop as the system asks for one.
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
HOME="$home" timeout 120 "$host" -W --disable-audio --run-for 60 --enable-remote-console "$port" --scene "$definition" >"$home/run.txt" 2>&1 &
host_pid=$!
statistics=""
for _ in $(seq 600); do
    statistics="$(printf '%s\n' 'Core.RendererService.getDeferredLightStatistics()' | socat -t 10 - "TCP:127.0.0.1:$port" 2>/dev/null | sed -n 2p | jq -r '.outputs[0].message' 2>/dev/null || true)"
    [[ "$statistics" == *" 0 resolved "* || -z "$statistics" ]] || break
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
done
kill -TERM "$host_pid" 2>/dev/null || true
status=0
wait "$host_pid" || status=$?
[ "$status" = 0 ] || fail "the post-processed run ended with $status"
grep -q -F "Scene 'Showroom' of " "$home/run.txt" || fail "the scene did not run"
echo "post-processed: $statistics"
[[ "$statistics" =~ ^Deferred\ punctual\ lights\ \(last\ prepared\ frame\):\ 1100\ eligible,\ [0-9]+\ outside\ the\ frustum,\ 0\ beyond\ their\ draw\ distance,\ 1024\ resolved\ \(max\ 1024\),\ [0-9]+\ dropped\ beyond\ the\ budget\.$ ]] \
    || fail "the resolve did not take the unshadowed lights: '$statistics'"
[ "$(grep -c -E "^\[Warning\]\[DeferredLightResolve\] [0-9]+ visible lights for a budget of 1024: the [0-9]+ farthest are not drawn\." "$home/run.txt")" = 1 ] \
    || fail "the resolve's budget was not told once"
grep -q -F "[Warning][Scene] A frame of scene" "$home/run.txt" && fail "the forward passes were given the resolved lights"

# Post-processing forbidden: the frames take the direct path no more while they have more lights than the forward
# passes take: drawn into a scene target for the resolve alone, their lights are resolved as before, its budget told
# once, none cut by the forward passes; the run ends by itself.
status=0
HOME="$home" timeout 120 "$host" -W --disable-audio --run-for 3 --command 'Core.RendererService.setPostProcessorEnabled(0)' --scene "$definition" >"$home/run.txt" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the run without post-processing ended with $status"
grep -q -F "Scene 'Showroom' of " "$home/run.txt" || fail "the scene did not run without post-processing"
[ "$(grep -c -E "^\[Warning\]\[DeferredLightResolve\] [0-9]+ visible lights for a budget of 1024: the [0-9]+ farthest are not drawn\." "$home/run.txt")" = 1 ] \
    || fail "without post-processing, the resolve did not take the lights"
grep -q -F "[Warning][Scene] A frame of scene" "$home/run.txt" && fail "without post-processing, the forward passes cut the lights"
grep -q -F "[Error]" "$home/run.txt" && fail "an error was traced: $(grep -F "[Error]" "$home/run.txt" | head -n 1)"

# The resolve switched off: every light is the forward passes', which give each object the 32 nearest to it and say so
# once, with the object and both counts; the run ends by itself.
status=0
HOME="$home" timeout 120 "$host" -W --disable-audio --run-for 3 --command 'Core.RendererService.setDeferredPunctualLights(0)' --scene "$definition" >"$home/run.txt" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the forward run ended with $status"
grep -q -F "Scene 'Showroom' of " "$home/run.txt" || fail "the scene did not run forward"
told="^\[Warning\]\[Scene\] A frame of scene 'Showroom' has an object \('[A-Za-z]+'\) that [0-9]+ point and spot lights drawn forward reach, past the 32 that the forward passes draw on one object \(one pass each\): the 32 nearest to it light it, the other [0-9]+ do not\."
[ "$(grep -c -E "$told" "$home/run.txt")" = 1 ] || fail "the forward budget was not told once: $(grep -F "A frame of scene" "$home/run.txt" | head -n 2)"
grep -q -F "[Error]" "$home/run.txt" && fail "an error was traced: $(grep -F "[Error]" "$home/run.txt" | head -n 1)"

echo "1,100 unshadowed point lights: resolved 1,024 at a time with or without post-processing, 32 per object forward with the resolve off, each run ending by itself"
