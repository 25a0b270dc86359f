#!/usr/bin/env bash
# Checks that the tree builds with each OVALIS_BUILD_* option off: configures the build tree with one option off and
# the others on, builds what remains, and so on for every option; then puts the options back as they were.
# Meant for a tree that is already built with everything on (scripts/test.sh runs it after its build): only the targets
# whose commands change with the option off are built again, the rest stay up to date.
#   scripts/check-build-options.sh [BUILD_DIR]   (default: the build/ folder of this checkout)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$root/build}"

mapfile -t options < <(sed -n 's/^option(\(OVALIS_BUILD_[A-Z_]*\) .*/\1/p' "$root/CMakeLists.txt")
[ "${#options[@]}" -gt 0 ] || { echo "Build options: none found in CMakeLists.txt." >&2; exit 1; }

# The values the tree had, put back however the check ends (and built again when it passes).
declare -A before=()
restored=()
for option in "${options[@]}"; do
    before[$option]="$(sed -n "s/^$option:BOOL=//p" "$build_dir/CMakeCache.txt" 2>/dev/null || true)"
    restored+=("-D$option=${before[$option]:-ON}")
done
trap 'cmake -S "$root" -B "$build_dir" -G Ninja "${restored[@]}" >/dev/null' EXIT

for off in "${options[@]}"; do
    arguments=()
    for option in "${options[@]}"; do
        if [ "$option" == "$off" ]; then arguments+=("-D$option=OFF"); else arguments+=("-D$option=ON"); fi
    done
    start="$(date +%s%N)"
    if ! bash "$root/scripts/build.sh" "$build_dir" "${arguments[@]}" >"$build_dir/build-option-check.log" 2>&1; then
        tail -n 40 "$build_dir/build-option-check.log" >&2
        echo "Build options: the tree does not build with $off off (log: $build_dir/build-option-check.log)." >&2
        exit 1
    fi
    echo "Build options: $off off builds ($(( ($(date +%s%N) - start) / 1000000 )) ms)."
done

trap - EXIT
bash "$root/scripts/build.sh" "$build_dir" "${restored[@]}" >"$build_dir/build-option-check.log" 2>&1 \
    || { tail -n 40 "$build_dir/build-option-check.log" >&2; exit 1; }
