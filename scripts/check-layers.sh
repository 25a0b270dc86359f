#!/usr/bin/env bash
# Checks that the layers of src/ only look down: every quoted or angled include that names a file of src/
# must be an allowed edge below. Prints each back-edge and fails when there is one.
#   scripts/check-layers.sh [SOURCE_ROOT]   (default: the src/ folder of this checkout)
set -euo pipefail
src="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../src}" && pwd)"

# The allowed edges: a layer (a folder of src/) and what its files may include (paths relative to src/;
# a trailing slash means a whole folder). A layer not listed here is not checked.
declare -A allowed=(
    # The utilities and header libraries stand alone.
    [Base]="Base/"
    # The Vulkan layer sits on Base and the primary services (tracer, settings, command line, file system); it
    # knows the graphics objects, the window and the services above it only in the engine-aware parts below.
    [Vulkan]="Vulkan/ Base/ Tracer.hpp ServiceInterface.hpp PrimaryServices.hpp Settings.hpp SettingStore.hpp Arguments.hpp Identification.hpp FileSystem.hpp"
)

# The engine-aware part of a class: a source named Class.Part.cpp beside Class.hpp (as Image.Uploads.cpp) may
# include anything of the engine.
engineAwarePart() {
    local file="$1" name
    name="${file##*/}"
    [[ "$name" =~ ^([A-Za-z0-9_]+)\.[A-Za-z0-9_]+\.cpp$ ]] && [ -f "${file%/*}/${BASH_REMATCH[1]}.hpp" ]
}

# Sets target to the file of src/ an include names (relative to src/), or to nothing when it names none
# (system and package headers).
resolveInclude() {
    local directory="$1" include="$2"
    target=""
    if [ -f "$directory/$include" ]; then
        target="$directory/$include"
    elif [ -f "$src/$include" ]; then
        target="$src/$include"
    else
        return 0
    fi
    if [[ "$target" == *..* ]]; then
        target="$(realpath "$target")"
    fi
    target="${target#"$src"/}"
}

isAllowed() {
    local target="$1" entry
    for entry in $2; do
        if [[ "$entry" == */ && "$target" == "$entry"* ]] || [ "$target" == "$entry" ]; then
            return 0
        fi
    done
    return 1
}

violations=0
checked=0
for layer in "${!allowed[@]}"; do
    while IFS= read -r -d '' file; do
        checked=$((checked + 1))
        if engineAwarePart "$file"; then
            continue
        fi
        while IFS= read -r include; do
            resolveInclude "${file%/*}" "$include"
            if [ -n "$target" ] && ! isAllowed "$target" "${allowed[$layer]}"; then
                echo "Layering: src/${file#"$src"/} includes src/$target, not an allowed edge of the $layer layer (scripts/check-layers.sh)."
                violations=$((violations + 1))
            fi
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]\([^>"]*\)[>"].*/\1/p' "$file")
    done < <(find "$src/$layer" -type f \( -name '*.hpp' -o -name '*.cpp' -o -name '*.h' \) -print0)
done

if [ "$violations" -ne 0 ]; then
    echo "Layering: $violations back-edge(s) in $checked files." >&2
    exit 1
fi
echo "Layering: $checked files, no back-edge."
