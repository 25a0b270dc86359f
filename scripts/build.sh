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
# Sets jobs and jobs_reason: the cores, fewer when the available memory holds fewer jobs.
default_jobs () {
    local cores memory_kib
    cores="$(nproc)"
    jobs="$cores"
    jobs_reason="$cores cores"
    memory_kib="$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)"
    if [[ -n "$memory_kib" ]]; then
        jobs_reason="$(( memory_kib / 1048576 )) GiB available, $(( job_memory_kib / 1048576 )) GiB per job, $cores cores"
        if (( memory_kib / job_memory_kib < cores )); then
            jobs=$(( memory_kib / job_memory_kib > 0 ? memory_kib / job_memory_kib : 1 ))
        fi
    fi
}
if [[ -n "${OVALIS_BUILD_JOBS:-}" ]]; then
    jobs="$OVALIS_BUILD_JOBS"
    jobs_reason="set by OVALIS_BUILD_JOBS"
else
    default_jobs
    jobs_reason="$jobs_reason; set OVALIS_BUILD_JOBS to choose"
fi
# The count is read once, at the start: said, so that a build started while others held the memory is not a mystery.
if [[ "$jobs" == 1 ]]; then
    echo "build.sh: 1 job: $jobs_reason." >&2
else
    echo "build.sh: $jobs jobs: $jobs_reason." >&2
fi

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
