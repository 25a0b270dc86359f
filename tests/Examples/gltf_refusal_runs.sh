#!/usr/bin/env bash
# Runs the example host window-less on assimp-testmodels' BoxWithInfinites.glb (its POSITION accessor holds infinite
# coordinates) the way a user gives it, alone on its command line: the run ends with status 1, its Error naming the
# accessor and the mesh, and nothing is framed. Given beside a sound model, the run opens that one and ends with 0.
#   gltf_refusal_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh"
export HOME="$home"

models=/usr/share/assimp/models/glTF2
infinites="$models/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb"
sound="$models/BoxTextured-glTF-Binary/BoxTextured.glb"
[ -f "$infinites" ] && [ -f "$sound" ] || fail "assimp-testmodels is needed ($infinites, $sound)"

status=0
"$host" -W --run-for 2 "$infinites" >"$home/run.txt" 2>&1 || status=$?
[ "$status" = 1 ] || fail "BoxWithInfinites.glb alone ended with $status, not 1"
grep -q -F "[Error][GLTFLoader] The POSITION accessor #2 of mesh 'Mesh' holds a position that is infinite or NaN" "$home/run.txt" || fail "the infinite positions were not refused naming their accessor"
grep -q -F "[Error][Core] None of the file(s) given could be opened !" "$home/run.txt" || fail "BoxWithInfinites.glb was not told as not opened"
grep -q -F "no valid extents" "$home/run.txt" && fail "the refused model was framed"

"$host" -W --run-for 2 "$infinites" "$sound" >"$home/run.txt" 2>&1 || fail "a refused model beside a sound one failed the run"
grep -q -F "[Info][Core] Opened 1 of the 2 file(s) given." "$home/run.txt" || fail "the sound model was not opened beside the refused one"
echo "BoxWithInfinites.glb refused naming its POSITION accessor, alone ending the run with 1"
