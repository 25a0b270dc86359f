#!/usr/bin/env bash
# Runs the example host window-less with --scene on one scene definition that holds a value of the wrong kind at each
# place a reader takes one (the host's free data, the sky and its atmosphere, the definition itself) and a misspelt key
# in each document it nests (a store's material and its component, the stores, the sky's definition and atmosphere):
# each is warned of once with its path in the document (a value with what is used in its place, a key with the key
# meant), the document runs as before, and the run ends with 0. The shipped showroom warns of none.
# The console's openFiles tells the same, and its answer carries the first of them.
#   wrong_kind_runs.sh <path to OvalisExampleHost> <path to the shipped Showroom.json>
set -euo pipefail

host="$1"
showroom="$2"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" jq
export HOME="$home"

jq '.ExtraData.Lights[0] |= (.Color = {} | .ShadowBias = "Infinity" | .Cascades = "Infinity")
    | .ExtraData.Lights[1].Position = ["NaN", 3, 0]
    | .ExtraData.Shapes[0].Size = {} | .ExtraData.Shapes[1].Shape = [] | .ExtraData.Shapes[2].Material = 5
    | .ExtraData.Orbit.Yaw = []
    | .ExtraData.Sky.Definition |= (.Atmosphere = {"TopRadius": {}, "MiePhaseG": "1e9", "GroundRadus": 6360} | .Tint = ["NaN", 1, 1]
        | .Intensty = .Intensity | del(.Intensity))
    | .StaticEntities[3].Components[0].Mesh = 7
    | .Stores.Materials[0].Data |= (.Roughnes = .Roughness | del(.Roughness))
    | .Stores.Materials[1].Data.Albedo.AlphaTreshold = 0.5
    | .Stores.Imagse = []' "$showroom" >"$home/Wrong.json"

# Tag | message after "[Warning][Tag] ". Each once.
expected="$(cat <<'CASES'
ExampleScene|The key '/ExtraData/Lights/0/Color' @FILE@ must be an array of three or four finite numbers ! Using white.
ExampleScene|The key '/ExtraData/Lights/0/ShadowBias' @FILE@ must be a finite number of at least 0 ! Using the light's default (0.005).
ExampleScene|The key '/ExtraData/Lights/0/Cascades' @FILE@ must be an integer from 0 to 4294967295 ! Using the default (0).
ExampleScene|The key '/ExtraData/Lights/1/Position' @FILE@ must be an array of three finite numbers ! Using the default ([0, 10, 0]).
ExampleScene|The key '/ExtraData/Shapes/0/Size' @FILE@ must be a finite number greater than 0 ! Using the default (1).
ExampleScene|The key '/ExtraData/Shapes/1/Shape' @FILE@ must be a string ! Using the default (Sphere).
ExampleScene|The key '/ExtraData/Shapes/2/Material' @FILE@ must be a string ! Using the default material.
ExampleScene|The key '/ExtraData/Orbit/Yaw' @FILE@ must be a finite number ! Using the default (0).
DynamicSkyResource|The key '/ExtraData/Sky/Definition/Atmosphere/TopRadius' @SKY@ must be a finite number ! Using the preset's (6460).
DynamicSkyResource|The key '/ExtraData/Sky/Definition/Atmosphere/MiePhaseG' @SKY@ must be a finite number or an array of three finite numbers ! Using the preset's ([0.8, 0.8, 0.8]).
DynamicSkyResource|The key '/ExtraData/Sky/Definition/Tint' @SKY@ must be an array of three or four finite numbers ! Using white.
DefinitionResource|The key '/StaticEntities/3/Components/0/Mesh' @DEFINITION@ must be a string ! Using no mesh: the visual is skipped.
DefinitionResource|Unknown key '/Stores/Materials/0/Data/Roughnes' @DEFINITION@ ignored: did you mean 'Roughness' ?
DefinitionResource|Unknown key '/Stores/Materials/1/Data/Albedo/AlphaTreshold' @DEFINITION@ ignored: did you mean 'AlphaThreshold' ?
DefinitionResource|Unknown key '/Stores/Imagse' @DEFINITION@ ignored: did you mean 'Images' ?
ExampleScene|Unknown key '/ExtraData/Sky/Definition/Intensty' @FILE@ ignored: did you mean 'Intensity' ?
ExampleScene|Unknown key '/ExtraData/Sky/Definition/Atmosphere/GroundRadus' @FILE@ ignored: did you mean 'GroundRadius' ?
CASES
)"

# Checks a run's output against the table: each line once, nothing else told of a key or a value.
check_told () {
    local how="$1"
    grep -q -F "Scene 'Showroom' of \"$home/Wrong.json\" is running." "$home/run.txt" || fail "the definition of wrong values did not run ($how)"
    local file="in \"$home/Wrong.json\"" definition="in the scene definition 'Wrong' of \"$home/Wrong.json\"" sky="of dynamic sky 'ShowroomSky'"
    while IFS='|' read -r tag message; do
        line="[Warning][$tag] ${message//@FILE@/$file}"
        line="${line//@DEFINITION@/$definition}"
        line="${line//@SKY@/$sky}"
        count="$(grep -c -F -- "$line" "$home/run.txt" || true)"
        [ "$count" = 1 ] || fail "said $count times, not once ($how): $line"
    done <<<"$expected"
    # The traced lines only: the console prints openFiles' answer too, which repeats the first of them.
    told="$(grep -c -E "^\[Warning\]\[[A-Za-z]+\] (Unknown key|The key ')" "$home/run.txt" || true)"
    [ "$told" = 17 ] || fail "$told keys and values told, not the 17 of the table ($how)"
}

status=0
"$host" --window-less --run-for 0 --scene "$home/Wrong.json" >"$home/run.txt" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the definition of wrong values ended with $status, not 0"
check_told "--scene"

# The console's openFiles opens it as --scene does, and tells the same.
"$host" --window-less --run-for 0 --command "Core.openFiles($home/Wrong.json)" >"$home/run.txt" 2>&1 || fail "openFiles of the definition of wrong values"
check_told "openFiles"
# Its answer says, after its outcome, how many warnings the opening told and the first of them.
grep -A 2 -F "1 of 1 file(s) taken by the opening pipeline." "$home/run.txt" | grep -q -E "^The opening told [0-9]+ warning\(s\) or error\(s\), the first 10 follow" \
    || fail "openFiles' answer does not carry what the opening warned of"

# The shipped showroom tells of none.
"$host" --window-less --run-for 0 --scene "$showroom" >"$home/run.txt" 2>&1 || fail "the shipped showroom"
! grep -F -e "Unknown key" -e "The key '" "$home/run.txt" >&2 || fail "a key or a value of the shipped showroom was told"
echo "wrong kind runs: all checks passed"
