#!/usr/bin/env bash
# Runs the example host window-less as a user runs it (its command line, the shipped defaults, lavapipe, a scratch home)
# on the showroom with its lamp made eight point lights asking for 4096 px shadow cubemaps (384 MiB each, 3 GiB in all):
# the scene's shadow-map budget makes the maps past it smaller or not at all, each with a Warning naming the light, the
# size asked, what is left and the setting; the scene still runs, the run ends with 0 and the host's peak resident
# memory stays under 1.5 GB.
#   shadow_budget_runs.sh <path to OvalisExampleHost> <path to Showroom.json>
set -euo pipefail

host="$1"
showroom="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/scratch_home.sh" Xvfb python3
source "$here/virtual_display.sh"
start_virtual_display
[ -x /usr/bin/time ] || fail "GNU time (/usr/bin/time) is needed"

definition="$home/lights_8_x4096.json"
python3 - "$showroom" "$definition" <<'MAKE'
import json, sys
scene = json.load(open(sys.argv[1]))
scene["Name"] = "L8"
lights = scene["ExtraData"]["Lights"]
lamp = next(light for light in lights if light["Type"] == "Point")
lights[:] = [light for light in lights if light["Type"] != "Point"] + [dict(lamp, Name=f"P{n}", ShadowMap=4096) for n in range(8)]
json.dump(scene, open(sys.argv[2], "w"))
MAKE

status=0
HOME="$home" timeout 120 /usr/bin/time -f %M -o "$home/peak.txt" "$host" -W --disable-audio --run-for 3 --scene "$definition" >"$home/run.txt" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the host ended with $status"
grep -q -F "Scene 'L8' of " "$home/run.txt" || fail "the scene did not run"
grep -q -F "[Error][LightSet]" "$home/run.txt" && fail "a light was refused"

# The default budget (512 MiB, at most a quarter of lavapipe's heap) holds the sun's 2048 px map and at most one 4096 px
# cube: every other point light is warned about, its map made smaller or not made; the last ones get none.
budget="$home/budget.txt"
grep -F "[Warning][ShadowMapBudget] The shadow map of light '" "$home/run.txt" >"$budget" || true
grep -F "[Warning][ShadowMapBudget] The shadow map of light 'Sun'" "$budget" && fail "the sun's map was cut"
well_formed="^\[Warning\]\[ShadowMapBudget\] The shadow map of light 'P[0-7]' asks 4096 px \(384 MiB for 6 layer\(s\)\) but [0-9.]+ MiB are left of the scene's shadow-map budget of [0-9.]+ MiB \(setting \"Core/Graphics/ShadowMapping/MemoryBudget\"\): (it is made at (2048|1024|512|256) px \([0-9.]+ MiB\)\.|no map is made, the light casts no shadow\.) ?$"
warned="$(grep -E -c "$well_formed" "$budget" || true)"
[ "$warned" = "$(grep -c '' "$budget")" ] || fail "a budget warning is not of the expected form: $(grep -v -E "$well_formed" "$budget" | head -n 1)"
[ "$warned" -ge 7 ] || fail "only $warned of the 8 point lights were warned about"
[ "$(sed 's/^.*light .\(P[0-7]\).*$/\1/' "$budget" | sort -u | grep -c '')" = "$warned" ] || fail "a light was warned about twice"
grep -q -F "no map is made, the light casts no shadow." "$budget" || fail "no light was left without a map"

peak="$(tail -n 1 "$home/peak.txt")"
echo "peak resident memory: $peak KiB"
# 1.5 GB = 1.5e9 bytes.
[ "$peak" -lt 1464843 ] || fail "the host's peak memory was $peak KiB, not under 1.5 GB"
echo "Eight 4096 px point-light maps held to the scene's shadow-map budget, the scene running, the host under 1.5 GB"
