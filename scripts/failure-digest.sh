#!/usr/bin/env bash
# Prints, for each test that failed in the last ctest run of a build tree, the first thing it said: its first
# GoogleTest failure with the lines that follow and its traces, the sanitizers' reports, or (a time-out, a crash)
# the last lines of its output. A long run's log keeps its tail: this goes there, short.
#   bash scripts/failure-digest.sh BUILD_DIR
set -euo pipefail
temporary="${1:?usage: failure-digest.sh BUILD_DIR}/Testing/Temporary"

log="$temporary/LastTest.log"

# Each case's block ends with its verdict: only the failed ones are told.
if [ ! -f "$log" ] || ! grep -q '^Test Failed' "$log"; then
    exit 0
fi

echo "----- What each failed test said first (all of it: $log) -----"
awk '
    BEGIN { Width = 200 }
    function say(text) { told = told "  " substr(text, 1, Width) "\n" }
    /^[0-9]+\/[0-9]+ Test: / {
        name = $0
        sub(/^[0-9]+\/[0-9]+ Test: /, "", name)
        next
    }
    /^Output:$/ && name != "" { inOutput = 1; told = ""; failures = 0; after = 0; tracing = 0; said = 0; tailCount = 0; next }
    inOutput && /^<end of output>$/ {
        if ( said == 0 ) {
            for ( i = (tailCount > 4 ? tailCount - 4 : 0); i < tailCount; i++ ) say(tail[i % 4])
        }
        if ( failures > 1 ) say("(and " (failures - 1) " more failures)")
        inOutput = 0
        next
    }
    inOutput {
        if ( $0 !~ /^-+$/ ) { tail[tailCount % 4] = $0; tailCount++ }
        if ( /: Failure$/ ) { failures++; if ( failures == 1 ) { say($0); said++; after = 5 }; next }
        if ( after > 0 ) { say($0); after--; next }
        if ( failures == 1 && /^Google Test trace:$/ ) { tracing = 3; next }
        if ( tracing > 0 ) {
            if ( /^[^\[].*:[0-9]+: / ) { say($0); tracing--; next }
            tracing = 0
        }
        if ( said < 12 && /^SUMMARY: |^(==[0-9]+==)?(ERROR|WARNING): [A-Za-z]+Sanitizer/ ) { say($0); said++ }
        next
    }
    /^Test Failed/ && name != "" { printf "* %s (%s)\n%s", name, $0, told }
    /^Test (Passed|Failed)/ { name = ""; told = "" }
' "$log"
