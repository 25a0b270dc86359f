#!/usr/bin/env bash
# Runs the example host window-less on a scene definition and a settings file whose keys are misspelt, as a user types
# them: each unknown key is warned of with its path in the document and the key it is close to, the document loads as
# before (the misspelt blocks are the ones left out), and the run ends with 0.
#   misspelt_key_runs.sh <path to OvalisExampleHost> <path to the shipped Showroom.json>
set -euo pipefail

host="$1"
showroom="$2"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" jq
export HOME="$home"

# The shipped showroom with its sun's "Intensity" misspelt, and an entity, a node's component, a block beside it and the
# keys of a mesh of its stores.
jq '.ExtraData.Lights[0] |= (.Intensty = .Intensity | del(.Intensity))
    | .StaticEntites = [{"Name": "Lost", "Components": [{"Type": "Visual", "Mesh": "SatinBlueCube"}]}]
    | .Nodes[0].Components[0].Primray = true
    | .Lighting.Ambient.Colour = [1, 1, 1]
    | .Frobnicate = 1
    | .Stores.Meshes = [{"Name": "Tall", "Source": "DirectData", "Data": {"GeometryTpye": "IndexedVertexResource", "GeometryName": "Box", "UniformScael": 2,
        "Layers": [{"MaterialName": "MatteRed", "DrawingMoed": "Line"}]}}]' "$showroom" >"$home/Misspelt.json"

config="$home/.config/example.ovalis.examplehost"
mkdir -p "$config"
printf '{"Core": {"MCP": {"Enabeld": true}, "Vidoe": {"ShowInformation": false}}}\n' >"$config/settings.json"

status=0
"$host" --window-less --run-for 0 "$home/Misspelt.json" >"$home/run.txt" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the misspelt showroom ended with $status, not 0"
grep -q -F "Scene 'Showroom' of \"$home/Misspelt.json\" is running." "$home/run.txt" || fail "the misspelt showroom did not load"

# Path | the key meant ("" when none is close).
definition="in the scene definition 'Misspelt' of \"$home/Misspelt.json\" ignored"
while IFS='|' read -r path meant; do
    if [ -n "$meant" ]; then
        line="[Warning][DefinitionResource] Unknown key '$path' $definition: did you mean '$meant' ?"
    else
        line="[Warning][DefinitionResource] Unknown key '$path' $definition."
    fi
    grep -q -F "$line" "$home/run.txt" || fail "not said: $line"
done <<'CASES'
/StaticEntites|StaticEntities
/Frobnicate|
/Lighting/Ambient/Colour|Color
/Nodes/0/Components/0/Primray|Primary
/Stores/Meshes/0/Data/GeometryTpye|GeometryType
/Stores/Meshes/0/Data/UniformScael|UniformScale
/Stores/Meshes/0/Data/Layers/0/DrawingMoed|DrawingMode
CASES
grep -q -F "[Warning][ExampleScene] Unknown key '/ExtraData/Lights/0/Intensty' in \"$home/Misspelt.json\" ignored: did you mean 'Intensity' ?" "$home/run.txt" \
    || fail "the sun's misspelt intensity was not said"
grep -q -F "[Warning][SettingsService] Unknown setting 'Core/MCP/Enabeld' in the settings file \"$config/settings.json\" ignored: did you mean 'Core/MCP/Enabled' ?" "$home/run.txt" \
    || fail "the misspelt MCP setting was not said"
grep -q -F "[Warning][SettingsService] Unknown setting 'Core/Vidoe/ShowInformation' in the settings file \"$config/settings.json\" ignored: did you mean 'Core/Video/ShowInformation' ?" "$home/run.txt" \
    || fail "the misspelt store of a setting was not said"
# Nothing else changes: the misspelt setting stays in the file, the shipped showroom warns of no key, nor does a run
# whose settings file the engine wrote itself.
jq -e '.Core.MCP.Enabeld == true and .Core.MCP.Enabled == false' "$config/settings.json" >/dev/null || fail "the settings file lost or changed a key"
jq 'del(.Core.MCP.Enabeld) | del(.Core.Vidoe)' "$config/settings.json" >"$home/settings.json"
mv "$home/settings.json" "$config/settings.json"
chmod 600 "$config/settings.json"
"$host" --window-less --run-for 0 "$showroom" >"$home/run.txt" 2>&1 || fail "the shipped showroom"
! grep -F -e "Unknown key" -e "Unknown setting" "$home/run.txt" >&2 || fail "a known key was warned of"
echo "misspelt key runs: all checks passed"
