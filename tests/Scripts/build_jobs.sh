#!/usr/bin/env bash
# Runs scripts/build.sh with a stand-in cmake that records its arguments, and checks the line that says how many jobs
# the build runs and why: the count the memory allows, or the one OVALIS_BUILD_JOBS sets, the same count as the one
# handed to the build.
#   build_jobs.sh [REPOSITORY_ROOT]   (default: the checkout holding this script)
set -euo pipefail
root="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../..}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

mkdir "$scratch/bin"
cat >"$scratch/bin/cmake" <<'STUB'
#!/usr/bin/env bash
printf '%s\n' "$*" >>"$OVALIS_TEST_CMAKE_LOG"
STUB
chmod +x "$scratch/bin/cmake"

failures=0
fail () {
    echo "FAIL: $1" >&2
    failures=$((failures + 1))
}

# run NAME [VAR=VALUE...] -- [build.sh arguments...]: the build's stderr in $said, the parallel count in $parallel.
run () {
    local name="$1"
    shift
    local environment=()
    while [[ "$1" != -- ]]; do
        environment+=("$1")
        shift
    done
    shift
    : >"$scratch/cmake.log"
    said="$(env -u OVALIS_BUILD_JOBS "${environment[@]}" PATH="$scratch/bin:$PATH" OVALIS_TEST_CMAKE_LOG="$scratch/cmake.log" \
        bash "$root/scripts/build.sh" "$scratch/build" "$@" 2>&1 >/dev/null)" || fail "$name: build.sh failed"
    parallel="$(sed -n 's/.*--parallel \([0-9]*\).*/\1/p' "$scratch/cmake.log")"
    [[ -n "$parallel" ]] || fail "$name: no --parallel handed to cmake"
}

run 'the count set by OVALIS_BUILD_JOBS' OVALIS_BUILD_JOBS=3 --
[[ "$said" == "build.sh: 3 jobs: set by OVALIS_BUILD_JOBS." ]] || fail "OVALIS_BUILD_JOBS: said '$said'"
[[ "$parallel" == 3 ]] || fail "OVALIS_BUILD_JOBS: --parallel $parallel"

cores="$(nproc)"
pattern="^build\.sh: ([0-9]+) jobs?: ([0-9]+) GiB available, 2 GiB per job, $cores cores; set OVALIS_BUILD_JOBS to choose\.$"
run 'the count the memory allows' --
if [[ "$said" =~ $pattern ]]; then
    jobs="${BASH_REMATCH[1]}"
    [[ "$jobs" == "$parallel" ]] || fail "memory: said $jobs jobs, handed --parallel $parallel"
    (( jobs >= 1 && jobs <= cores )) || fail "memory: $jobs jobs for $cores cores"
    (( jobs == cores || jobs <= BASH_REMATCH[2] / 2 || jobs == 1 )) || fail "memory: $jobs jobs for ${BASH_REMATCH[2]} GiB"
else
    fail "memory: said '$said'"
fi

run 'a sanitized build' -- -DOVALIS_SANITIZE=address
[[ "$said" == *" GiB available, 3 GiB per job, "* ]] || fail "sanitized: said '$said'"

if (( failures > 0 )); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "every check passed"
