#!/usr/bin/env bash
# Runs the example host window-less with --scene on scene definitions whose values a user got wrong: each value is told
# once with its file, its JSON pointer and the value used in its place (negative intensities, reaches and distances, a
# colour out of 0..1, a vector of four numbers, a shape type in the wrong letter case with the one meant, an atmosphere
# value out of range, a material's unusable roughness), nothing carries an address or a dump of the document, and the
# document runs (exit 0). A sky's planet in the wrong letter case names the presets; a missing file is said to be
# missing; a scene name of invalid UTF-8 is escaped; lights without "Lighting" name the key that lights them.
#   definition_value_runs.sh <path to OvalisExampleHost> <path to the shipped Showroom.json>
set -euo pipefail

host="$1"
showroom="$2"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" jq
export HOME="$home"

jq '.Boundary = -5 | .Nodes[0].Position = [1, 2, 3, 4] | .StaticEntities[0].Position = "here" | .Lighting.Ambient.Color = [2, -1, 0.5]
    | .ExtraData.Lights[0].Intensity = -5 | .ExtraData.Lights[0].ShadowBias = -1 | .ExtraData.Lights[1].Reach = -3 | .ExtraData.Lights[1].Color = [2, -1, 0.5]
    | .ExtraData.Orbit.Distance = -4 | .ExtraData.Shapes[1].Shape = "sphere" | .ExtraData.Sky.Definition.Atmosphere = {"TopRadius": -5}
    | .Stores.Materials[0].Data.Roughness.Data = "rough"' "$showroom" >"$home/Values.json"

# Tag | message after "[Warning][Tag] ". Each once.
expected="$(cat <<'CASES'
ExampleScene|The key '/ExtraData/Shapes/1/Shape' @FILE@ must be 'Sphere' or 'Cube', not 'sphere' (did you mean 'Sphere' ?) ! Using no shape: the mesh 'GlossyGreenSphere' is not made, nor the visuals that show it.
DefinitionResource|The key '/Boundary' @DEFINITION@ must be a finite number greater than 0 ! Using the default (1000).
MaterialStandardResource|The key 'Roughness/Data' of the material 'ShowroomFloor' must be a finite number ! Using the material's default: no 'Roughness' component.
DefinitionResource|The key '/Lighting/Ambient/Color' @DEFINITION@ must be an array of three or four numbers from 0 to 1 ! Using the colour within that range ([1, 0, 0.5, 1]).
DefinitionResource|The key '/Nodes/0/Position' @DEFINITION@ must be an array of three finite numbers, not of 4 ! Using the first three ([1, 2, 3]).
DefinitionResource|The key '/StaticEntities/0/Position' @DEFINITION@ must be an array of three finite numbers ! Ignored. The origin ([0, 0, 0]) stands.
DefinitionResource|The key '/StaticEntities/1/Components/0/Mesh' @DEFINITION@ must be the name of a mesh, not 'GlossyGreenSphere' ! Using no mesh: the visual 'GlossySphereVisual' is skipped.
ExampleScene|The key '/ExtraData/Lights/0/Intensity' @FILE@ must be a finite number of at least 0 ! Using the default (1).
ExampleScene|The key '/ExtraData/Lights/0/ShadowBias' @FILE@ must be a finite number of at least 0 ! Using the light's default (0.005).
ExampleScene|The key '/ExtraData/Lights/1/Color' @FILE@ must be an array of three or four numbers from 0 to 1 ! Using the colour within that range ([1, 0, 0.5, 1]).
ExampleScene|The key '/ExtraData/Lights/1/Reach' @FILE@ must be a finite number of at least 0 ! Using the default (0).
DynamicSkyResource|The atmosphere override 'TopRadius' of dynamic sky 'ShowroomSky' must be finite and above 0 ! The key '/ExtraData/Sky/Definition/Atmosphere/TopRadius' holds -5: using the preset's (6460).
ExampleScene|The key '/ExtraData/Orbit/Distance' @FILE@ must be a finite number greater than 0 ! Using the default (10).
CASES
)"

run () {
    local status=0
    "$host" --window-less --run-for 0 "$@" >"$home/run.txt" 2>&1 || status=$?
    echo "$status"
}

status="$(run --scene "$home/Values.json")"
[ "$status" = 0 ] || fail "the definition of wrong values ended with $status, not 0"
grep -q -F "Scene 'Showroom' of \"$home/Values.json\" is running." "$home/run.txt" || fail "the definition of wrong values did not run"
file="in \"$home/Values.json\""
definition="in the scene definition 'Values' of \"$home/Values.json\""
while IFS='|' read -r tag message; do
    line="[Warning][$tag] ${message//@FILE@/$file}"
    line="${line//@DEFINITION@/$definition}"
    count="$(grep -c -F -- "$line" "$home/run.txt" || true)"
    [ "$count" = 1 ] || fail "said $count times, not once: $line"
done <<<"$expected"
# Nothing fails on the way: no material, mesh or sky refused, no container's follow-on, no address, no dump.
! grep -E -e "^\[Error\]" -e "doesn't exist ! Use Resource::create\(\)" -e "\(0x[0-9a-f]+\)" -e "^Data : " "$home/run.txt" >&2 \
    || fail "a value of the definition failed a resource, or an address or a dump was told"

# A planet in the wrong letter case names the presets and the one meant.
jq '.ExtraData.Sky.Definition.Planet = "earth"' "$showroom" >"$home/Earth.json"
status="$(run --scene "$home/Earth.json")"
[ "$status" = 0 ] || fail "the definition of planet 'earth' ended with $status, not 0"
grep -q -F "[Error][DynamicSkyResource] The planet 'earth' of dynamic sky 'ShowroomSky' is not a known atmosphere preset ! The key '/ExtraData/Sky/Definition/Planet' names one of 'Earth' or 'Mars' (letter case counts): did you mean 'Earth' ?" "$home/run.txt" \
    || fail "the planet 'earth' was not refused naming the presets"

# A file that is not there is said to be missing, not unparsable.
status="$(run --scene "$home/Nowhere.json")"
[ "$status" = 1 ] || fail "a missing definition ended with $status, not 1"
grep -q -F "[Error][DefinitionResource] The scene definition file \"$home/Nowhere.json\" does not exist !" "$home/run.txt" || fail "a missing definition was not said to be missing"
! grep -q -F "Unable to parse the resource file" "$home/run.txt" || fail "a missing definition was said to be unparsable"

# A scene name of invalid UTF-8 reaches the log escaped.
printf '{"Name": "Caf\xe9", "Boundary": 10}' >"$home/Latin.json"
status="$(run --scene "$home/Latin.json")"
[ "$status" = 0 ] || fail "the definition named in Latin-1 ended with $status, not 0"
grep -q -F "The key '/Name' in the scene definition 'Latin' of \"$home/Latin.json\" must be a string of valid UTF-8 ! Using it with its other bytes escaped ('Caf\\xE9')." "$home/run.txt" \
    || fail "the invalid UTF-8 name was not told"
! LC_ALL=C grep -q -a $'\xe9' "$home/run.txt" || fail "the invalid UTF-8 byte reached the log"

# Lights without "Lighting": the warning names the key that lights them.
jq 'del(.Lighting)' "$showroom" >"$home/Unlit.json"
status="$(run --scene "$home/Unlit.json")"
[ "$status" = 0 ] || fail "the unlit definition ended with $status, not 0"
grep -q -F "they will light nothing ! Enable the light set (LightSet::enable()) before the scene is enabled. A scene definition enables it with its \"Lighting\" key" "$home/run.txt" \
    || fail "the unlit definition's writer was not told which key lights it"
echo "definition value runs: all checks passed"
