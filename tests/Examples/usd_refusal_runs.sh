#!/usr/bin/env bash
# Runs the example host window-less on USD stages holding numbers that are not numbers (NaN and infinite points, a NaN
# in a transform matrix, a metersPerUnit past the float range or of 0), each given alone on its command line the way a
# user gives it: each run ends with status 1, its Error naming the attribute and the prim, and no mesh is baked. Given
# beside a sound stage, the run opens that one and ends with 0.
#   usd_refusal_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh"
export HOME="$home"

triangle='def Mesh "M" { int[] faceVertexCounts = [3]  int[] faceVertexIndices = [0, 1, 2]  point3f[] points = [(0,0,0),(1,0,0),(0,1,0)] }'
stage () { printf '#usda 1.0\n(\n    upAxis = "Z"\n%s)\n%s\n' "$1" "$2" > "$home/$3"; }
stage '' 'def Mesh "M" { int[] faceVertexCounts = [3]  int[] faceVertexIndices = [0, 1, 2]  point3f[] points = [(nan,0,0),(inf,0,0),(0,-inf,0)] }' points-nan.usda
stage '' "def Xform \"X\" { matrix4d xformOp:transform = ((nan,0,0,0),(0,1,0,0),(0,0,1,0),(0,0,0,1))  uniform token[] xformOpOrder = [\"xformOp:transform\"]  $triangle }" xform-nan.usda
stage '    metersPerUnit = 1e308
' "$triangle" metersPerUnit-1e308.usda
stage '    metersPerUnit = 0
' "$triangle" metersPerUnit-0.usda
stage '' "$triangle" sound.usda

# File | the Error the run gives.
while IFS='|' read -r file refusal; do
    status=0
    "$host" -W --run-for 2 "$home/$file" >"$home/run.txt" 2>&1 || status=$?
    [ "$status" = 1 ] || fail "$file alone ended with $status, not 1"
    grep -q -F "[Error][USDLoader] Unable to load '$file' : $refusal" "$home/run.txt" || fail "$file was not refused with '$refusal'"
    grep -q -F "[Error][Core] None of the file(s) given could be opened !" "$home/run.txt" || fail "$file was not told as not opened"
    grep -q -F "baked into" "$home/run.txt" && fail "$file baked a mesh"
    grep -q -i -F "nan" <(grep -F "baked into" "$home/run.txt") && fail "$file baked NaN bounds"
done <<'CASES'
points-nan.usda|/M.points[0] is not a number
xform-nan.usda|/X.xformOp:transform is not a number
metersPerUnit-1e308.usda|the stage's metersPerUnit is not a number
metersPerUnit-0.usda|the stage's metersPerUnit is not a positive length (0)
CASES

"$host" -W --run-for 2 "$home/points-nan.usda" "$home/sound.usda" >"$home/run.txt" 2>&1 || fail "a refused stage beside a sound one failed the run"
grep -q -F "[Info][Core] Opened 1 of the 2 file(s) given." "$home/run.txt" || fail "the sound stage was not opened beside the refused one"
grep -q -F "[Info][USDLoader] Mesh 'M' baked into [0, 0, -1] .. [1, 0, 0]." "$home/run.txt" || fail "the sound stage's triangle was not baked where it lies"
echo "USD stages of numbers that are not numbers refused, each alone ending the run with 1"
