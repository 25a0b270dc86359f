#!/usr/bin/env bash
# Runs the example host as a user opening a second window or a script running side by side does: 8 hosts started
# together on one home (window-less, the shipped defaults, "--run-for 0"), 5 rounds. No run takes another's pipeline
# cache marker for a crash, no run reports an error of the pipeline cache's files, every run ends with 0, and after each
# round the stored pipeline cache is whole (its header, its size and its payload's digest) and the next round restores it.
#   shared_home_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" Xvfb python3
export HOME="$home"
source "$(dirname "${BASH_SOURCE[0]}")/virtual_display.sh"
start_virtual_display

hosts=8
rounds=5
cache="$home/.cache"

# check_cache FILE: the file is a whole stored pipeline cache ("OVPL", version 1, the payload's size and FNV-1a digest).
check_cache () {
    python3 - "$1" <<'CHECK' || fail "the stored pipeline cache $1 is not whole"
import struct, sys
data = open(sys.argv[1], "rb").read()
assert len(data) > 56, "shorter than its header"
magic, version, size, digest = struct.unpack_from("<IIQQ", data, 0)
assert magic == 0x4F56504C and version == 1, "magic or version"
assert size == len(data) - 56, "the payload's size"
value = 0xcbf29ce484222325
for byte in data[56:]:
    value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
assert value == digest, "the payload's digest"
CHECK
}

for round in $(seq "$rounds"); do
    pids=()
    for index in $(seq "$hosts"); do
        (cd "$home" && exec timeout 120 "$host" -W --disable-audio --run-for 0) >"$home/run$index.txt" 2>&1 &
        pids+=("$!")
    done
    for index in $(seq "$hosts"); do
        status=0
        wait "${pids[$((index - 1))]}" || status=$?
        cp "$home/run$index.txt" "$home/run.txt"
        print_crash_stacks "$host" "$status" "$home"
        [ "$status" = 0 ] || fail "round $round, host $index ended with $status"
        grep -q -F "The previous run crashed while loading the pipeline cache" "$home/run.txt" \
            && fail "round $round, host $index took a run beside it for a crash"
        grep -F "[Error]" "$home/run.txt" | grep -q -F "pipeline" && fail "round $round, host $index reported an error of the pipeline cache's files"
    done
    files=("$cache"/*/pipeline-cache/pipeline.cache)
    [ "${#files[@]}" = 1 ] && [ -f "${files[0]}" ] || fail "round $round left no stored pipeline cache (${files[*]})"
    check_cache "${files[0]}"
    leftovers="$(find "$cache" -path '*pipeline-cache/*' \( -name '*.writing-*' -o -name 'pipeline.cache.loading' \) | head -n 3)"
    [ -z "$leftovers" ] || fail "round $round left $leftovers"
    if [ "$round" -gt 1 ]; then
        restored="$(grep -l -F "Pipeline cache restored (" "$home"/run*.txt | wc -l)"
        [ "$restored" -gt 0 ] || fail "round $round: no host restored the stored cache"
    fi
done
echo "shared home runs: $rounds rounds of $hosts hosts, all checks passed"
