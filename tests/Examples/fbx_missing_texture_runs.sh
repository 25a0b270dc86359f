#!/usr/bin/env bash
# Runs the example host window-less on assimp-testmodels' spider.fbx, whose four textures are written as Windows paths
# of another machine and lie in no folder beside it, the way a user gives it: the run opens the model (status 0) and
# tells each texture once, as a Warning naming the path the FBX writes and where it was looked for; no image fails
# again as it loads and no Error is told of them.
#   fbx_missing_texture_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh"
export HOME="$home"

spider=/usr/share/assimp/models/FBX/spider.fbx
[ -f "$spider" ] || fail "assimp-testmodels is needed ($spider)"

# The run's end cancels an opening still under way past it: 5 s leave the import its time on a loaded machine.
"$host" -W --run-for 5 "$spider" >"$home/run.txt" 2>&1 || fail "spider.fbx did not open"
grep -q -F "[Info][Core] Opened 1 of the 1 file(s) given." "$home/run.txt" || fail "spider.fbx was not opened"

for texture in drkwood2 wal67ar_small engineflare1 SpiderTex; do
    told="the FBX names the file 'D:/projects/assimp_int/test/models/OBJ/$texture.jpg', looked for at '/usr/share/assimp/models/FBX/$texture.jpg', which does not exist."
    [ "$(grep -c -F "$told" "$home/run.txt")" = 1 ] || fail "$texture.jpg was not told once with the paths tried"
    grep -F "$told" "$home/run.txt" | grep -q -F "[Warning][FBXLoader] Image " || fail "$texture.jpg was not told as a Warning of the FBX loader"
done

grep -F "Image/" "$home/run.txt" | grep -q -F "[Error]" && fail "an Error was told of a missing texture"
if failed="$(grep -B 3 -F "failed to load ..." "$home/run.txt")"; then
    fail "a resource failed as it loaded (an image failing again?):
$failed"
fi
echo "spider.fbx opened, each missing texture told once with the paths tried"
