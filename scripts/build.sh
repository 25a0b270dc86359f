#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh [BUILD_DIR] [extra CMake arguments...]
# OVALIS_BUILD_TARGETS (space-separated) limits the build to those targets; OVALIS_BUILD_JOBS sets the parallel jobs
# (default: every core, but no more than one per 2 GiB of available memory, or per 3 GiB in a sanitized build, since a
# sanitized GPU scene test file takes up to 3 GiB to compile and the kernel kills compilers that do not fit).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$root/build}"
shift || true
job_memory_kib=2097152
for argument in "$@"; do
    if [[ "$argument" == -DOVALIS_SANITIZE=* ]]; then
        job_memory_kib=3145728
    fi
done
default_jobs () {
    local cores memory_kib
    cores="$(nproc)"
    memory_kib="$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)"
    if [[ -n "$memory_kib" ]] && (( memory_kib / job_memory_kib < cores )); then
        cores=$(( memory_kib / job_memory_kib > 0 ? memory_kib / job_memory_kib : 1 ))
    fi
    echo "$cores"
}
jobs="${OVALIS_BUILD_JOBS:-$(default_jobs)}"

# Let ccache share results between clones in different folders.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
# The plain, sanitized and option-off trees together pass ccache's default 5 GiB: keep room for all of them.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-40G}"

cmake -S "$root" -B "$build_dir" -G Ninja "$@" >/dev/null
targets=()
for target in ${OVALIS_BUILD_TARGETS:-}; do
    targets+=(--target "$target")
done

cmake --build "$build_dir" --parallel "$jobs" "${targets[@]}"
