#!/usr/bin/env bash
# Runs the example host window-less on models whose files lie beside them, each named the way a user types it: a bare
# file name in its folder, "./", "../" from a folder below, a folder and an absolute path. The models are
# assimp-testmodels' BoxTextured.gltf (its buffer and its picture beside it), the same box whose only file beside it is
# its picture, and spider.fbx with its four textures; a scene definition is given to --scene by its bare name too.
# Each opens whole: status 0, "Opened 1 of the 1", no IO error and no resource that failed to load (a buffer refused, a
# texture fallen back to a default).
#   bare_name_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" python3
export HOME="$home"

models=/usr/share/assimp/models
for file in glTF2/BoxTextured-glTF/BoxTextured.gltf glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf FBX/spider.fbx OBJ/SpiderTex.jpg; do
    [ -f "$models/$file" ] || fail "$models/$file is missing: scripts/setup.sh installs assimp-testmodels"
done

mkdir -p "$home/models/below"
cp "$models/glTF2/BoxTextured-glTF/"* "$home/models/"
cp "$models/FBX/spider.fbx" "$models"/OBJ/{SpiderTex,drkwood2,engineflare1,wal67ar_small}.jpg "$home/models/"
# The embedded box with its picture as a file beside it: its buffer needs no file, only the texture does.
python3 - "$models/glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf" "$home/models/Pictured.gltf" <<'MAKE'
import json, sys
d = json.load(open(sys.argv[1]))
d["images"][0]["uri"] = "CesiumLogoFlat.png"
json.dump(d, open(sys.argv[2], "w"))
MAKE
printf '{"Name": "Stage", "Boundary": 50, "Nodes": [{"Name": "N"}]}\n' >"$home/models/Stage.json"

# The folder the run stands in (beneath the home) | what is given.
while IFS='|' read -r folder given; do
    status=0
    # shellcheck disable=SC2086 # "--scene FILE" is two words
    (cd "$home/$folder" && timeout 120 "$host" -W --disable-audio --run-for 2 $given) >"$home/run.txt" 2>&1 || status=$?
    [ "$status" = 0 ] || fail "'$given' in '$folder' ended with $status"
    if [ "${given#--scene }" = "$given" ]; then
        grep -q -F "Opened 1 of the 1 file(s) given." "$home/run.txt" || fail "'$given' in '$folder' was not opened"
    else
        grep -q -F "Scene 'Stage' of" "$home/run.txt" || fail "'$given' in '$folder' did not run its scene"
    fi
    if problems="$(grep -E -e '\[Error\]\[IO\]' -e 'failed to load' -e 'is missing or shorter than' -e 'looked for at' "$home/run.txt")"; then
        fail "'$given' in '$folder' did not open whole:
$problems"
    fi
done <<CASES
models|BoxTextured.gltf
models|./BoxTextured.gltf
models/below|../BoxTextured.gltf
.|models/BoxTextured.gltf
models/below|$home/models/BoxTextured.gltf
models|Pictured.gltf
models/below|../Pictured.gltf
models|spider.fbx
.|./models/spider.fbx
models|--scene Stage.json
CASES
echo "bare name runs: every form opened its model whole"
