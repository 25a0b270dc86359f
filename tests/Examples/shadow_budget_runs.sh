#!/usr/bin/env bash
# Runs the example host window-less as a user runs it (its command line, the shipped defaults, lavapipe, a scratch home)
# on the showroom with its lamp made eight point lights asking for 4096 px shadow cubemaps (384 MiB each, 3 GiB in all):
# the scene's shadow-map budget makes the maps past it smaller or not at all, each with a Warning naming the light, the
# size asked, what is left and the setting; the scene still runs, the run ends with 0 and the host's peak resident
# memory stays under 1.5 GB. Then with the setting in the settings file: far above what the device gives, said once
# with what is used, which the lights' lines name; 0 (no shadow maps), said once at Info and no light warned about.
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

# The same scene with the budget written in the settings file, as a user sets it.
config="$home/.config/example.ovalis.examplehost"
mkdir -p "$config"
run_with_budget () {
    printf '{"Core": {"Graphics": {"ShadowMapping": {"MemoryBudget": %s}}}}\n' "$1" >"$config/settings.json"
    status=0
    HOME="$home" timeout 120 "$host" -W --disable-audio --run-for 3 --scene "$definition" >"$home/run.txt" 2>&1 || status=$?
    [ "$status" = 0 ] || fail "the host with a budget of $1 MiB ended with $status"
    grep -q -F "Scene 'L8' of " "$home/run.txt" || fail "the scene did not run with a budget of $1 MiB"
}

# Far above the device's share: what was asked and what is used, once; the cuts name the budget used.
run_with_budget 100000
capped="$(grep -F "[Info][ShadowMapBudget] The shadow maps of scene 'L8' share " "$home/run.txt" || true)"
[ "$(printf '%s' "$capped" | grep -c '')" = 1 ] || fail "a budget above the device's share was not said once: '$capped'"
used="$(printf '%s\n' "$capped" | sed -n 's/^.* share \([0-9.]*\) MiB: the setting "Core\/Graphics\/ShadowMapping\/MemoryBudget" asks 100000 MiB, more than the device gives them (a quarter of its largest memory heap)\. \?$/\1/p')"
[ -n "$used" ] || fail "the capped budget's line is not of the expected form: $capped"
grep -F "[Warning][ShadowMapBudget] The shadow map of light '" "$home/run.txt" | grep -v -q -F "of the scene's shadow-map budget of $used MiB " \
    && fail "a light's line names another budget than the $used MiB used"
grep -q -F "of the scene's shadow-map budget of $used MiB " "$home/run.txt" || fail "no light's map was cut under the $used MiB used"

# 0, no shadow maps: the user's choice, said once at Info; no light is warned about.
run_with_budget 0
[ "$(grep -c -F "[Info][ShadowMapBudget] Scene 'L8' makes no shadow map: the setting \"Core/Graphics/ShadowMapping/MemoryBudget\" is 0 (no shadow maps), its lights cast no shadow." "$home/run.txt")" = 1 ] \
    || fail "a budget of 0 was not said once at Info"
grep -F "[Warning][ShadowMapBudget]" "$home/run.txt" && fail "a budget of 0 warned about a light"
grep -q -F "[Error]" "$home/run.txt" && fail "a budget of 0 traced an error: $(grep -F "[Error]" "$home/run.txt" | head -n 1)"

echo "Eight 4096 px point-light maps held to the scene's shadow-map budget, the scene running, the host under 1.5 GB; a capped budget and a budget of 0 said once"
