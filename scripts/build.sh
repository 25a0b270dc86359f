#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh [BUILD_DIR] [extra CMake arguments...]
# OVALIS_BUILD_TARGETS (space-separated) limits the build to those targets; OVALIS_BUILD_JOBS sets the parallel jobs (default: every core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$root/build}"
shift || true
jobs="${OVALIS_BUILD_JOBS:-$(nproc)}"

# Let ccache share results between clones in different folders.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true

cmake -S "$root" -B "$build_dir" -G Ninja "$@" >/dev/null
targets=()
for target in ${OVALIS_BUILD_TARGETS:-}; do
    targets+=(--target "$target")
done

cmake --build "$build_dir" --parallel "$jobs" "${targets[@]}"
