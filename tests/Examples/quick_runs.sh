#!/usr/bin/env bash
# Runs the example host as a user runs it for a glance at a file (window-less, the shipped defaults, "--run-for 0"), 8
# at a time, 3 rounds over FBX, OBJ and glTF files of assimp's test models: the stop comes while their resources load.
# Every run ends with 0 and its log holds no teardown error: no allocation alive when the memory allocator goes, no
# Vulkan object left, no other holder of the device.
#   quick_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" Xvfb xargs
export HOME="$home"
source "$(dirname "${BASH_SOURCE[0]}")/virtual_display.sh"
start_virtual_display

models=/usr/share/assimp/models
files=(
    FBX/box.fbx FBX/embedded_ascii/box.FBX FBX/embedded_ascii/box_embedded_texture_fragmented.fbx FBX/maxPbrMaterial_metalRough.fbx FBX/spider.fbx
    OBJ/box.obj OBJ/number_formats.obj OBJ/spider.obj OBJ/cube_usemtl.obj
    glTF2/BoxTextured-glTF/BoxTextured.gltf glTF2/BoxBadNormals-glTF-Binary/BoxBadNormals.glb glTF2/ClearCoat-glTF/ClearCoatTest.gltf
    glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf glTF2/textureTransform/TextureTransformTest.gltf
)
for file in "${files[@]}"; do
    [ -f "$models/$file" ] || fail "$models/$file is missing: scripts/setup.sh installs assimp-testmodels"
done

# One home per run: parallel runs would write the same settings and caches.
quick_run () {
    local index="$1" file="$2" status=0
    mkdir -p "$home/run$index"
    (cd "$home/run$index" && HOME="$home/run$index" timeout 120 "$host" -W --disable-audio --run-for 0 "$file") >"$home/run$index.txt" 2>&1 || status=$?
    echo "$status $file" >"$home/run$index.status"
    print_crash_stacks "$host" "$status" "$home/run$index" 2>"$home/run$index.stacks"
}
export -f quick_run print_crash_stacks
export host home

for round in 0 1 2; do
    for index in "${!files[@]}"; do
        echo "$((round * ${#files[@]} + index)) $models/${files[$index]}"
    done
done | xargs -P 8 -L 1 bash -c 'quick_run "$0" "$1"'

failures=0
for status_file in "$home"/run*.status; do
    read -r status file <"$status_file"
    log="${status_file%.status}.txt"
    problem=""
    if [ "$status" != 0 ]; then
        problem="ended with $status"
    elif errors="$(grep -E 'still alive|not correctly destroyed|smart pointer still have|not freed' "$log")"; then
        problem="left teardown errors: $(head -n 3 <<<"$errors")"
    fi
    if [ -n "$problem" ]; then
        echo "FAILED: the quick run of $file $problem" >&2
        tail -n 15 "$log" >&2
        cat "${status_file%.status}.stacks" >&2
        failures=$((failures + 1))
    fi
done
[ "$failures" = 0 ] || exit 1
echo "$(ls "$home"/run*.status | wc -l) quick runs ended cleanly."
