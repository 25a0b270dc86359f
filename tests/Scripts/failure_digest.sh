#!/usr/bin/env bash
# Runs real ctest on a scratch tree of made-up cases (a GoogleTest failure with its traces and two more, a time-out,
# a sanitizer's report, a passing case), then scripts/failure-digest.sh on it, and checks what the digest says and
# leaves out; a passing run's digest is empty.
#   failure_digest.sh [REPOSITORY_ROOT]   (default: the checkout holding this script)
set -euo pipefail
root="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../..}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# A case's output, one printf argument per line.
emit () {
    printf 'printf "%%s\\n"'
    printf " '%s'" "$@"
}

{
    echo "add_test([=[Suite.Fails]=] sh -c [=[$(emit '[ RUN      ] Suite.Fails' '[Info][Core] start-up' \
        '/src/Case.cpp:12: Failure' 'Value of: signalled' '  Actual: false' 'Expected: true' '[Info][Core] engine line' \
        '[Info][Core] engine line again' '[Info][Core] a third engine line' 'Google Test trace:' '/src/Case.cpp:5: the first moment' '/src/Case.cpp:9: reached after 12 ms' \
        '/src/Case.cpp:20: Failure' 'Value of: later' '/src/Case.cpp:21: Failure' 'Value of: later again' \
        '[  FAILED  ] Suite.Fails (5 ms)'); exit 1]=])"
    echo "add_test([=[Suite.Hangs]=] sh -c [=[$(emit '[ RUN      ] Suite.Hangs' 'opening words' 'second' 'third' 'fourth' 'the last words'); sleep 10]=])"
    echo "set_tests_properties([=[Suite.Hangs]=] PROPERTIES TIMEOUT 1)"
    echo "add_test([=[Suite.Leaks]=] sh -c [=[$(emit '[ RUN      ] Suite.Leaks' '==42==ERROR: LeakSanitizer: detected memory leaks' \
        'Direct leak of 8 byte(s)' 'SUMMARY: AddressSanitizer: 8 byte(s) leaked in 1 allocation(s).'); exit 23]=])"
    echo "add_test([=[Suite.Passes]=] sh -c [=[$(emit '[ RUN      ] Suite.Passes' '/src/Quiet.cpp:1: Failure'); exit 0]=])"
} >"$scratch/CTestTestfile.cmake"

failures=0
expect () {
    local holds="$1" text="$2"
    if { [ "$holds" = yes ] && [[ "$digest" != *"$text"* ]]; } || { [ "$holds" = no ] && [[ "$digest" == *"$text"* ]]; }; then
        echo "FAILED: the digest should $([ "$holds" = yes ] || echo 'not ')hold '$text'" >&2
        failures=$((failures + 1))
    fi
}

ctest --test-dir "$scratch" >/dev/null 2>&1 && { echo "FAILED: the scratch run should fail" >&2; exit 1; }
digest="$(bash "$root/scripts/failure-digest.sh" "$scratch")"

expect yes '* Suite.Fails (Test Failed.)'
expect yes $'  /src/Case.cpp:12: Failure\n  Value of: signalled\n    Actual: false\n  Expected: true\n  [Info][Core] engine line\n  [Info][Core] engine line again\n  /src/Case.cpp:5: the first moment\n  /src/Case.cpp:9: reached after 12 ms\n  (and 2 more failures)'
expect no 'a third engine line'
expect no 'Value of: later'
expect yes $'* Suite.Hangs (Test Failed.)\n  second\n  third\n  fourth\n  the last words'
expect no 'opening words'
expect yes $'* Suite.Leaks (Test Failed.)\n  ==42==ERROR: LeakSanitizer: detected memory leaks\n  SUMMARY: AddressSanitizer: 8 byte(s) leaked in 1 allocation(s).'
expect no 'Direct leak'
expect no 'Suite.Passes'
expect no 'Quiet.cpp'

# A run that passes leaves nothing to say, even with the last failure's logs still there.
printf 'add_test([=[Suite.Passes]=] true)\n' >"$scratch/CTestTestfile.cmake"
ctest --test-dir "$scratch" >/dev/null 2>&1 || { echo "FAILED: the passing run should pass" >&2; exit 1; }
digest="$(bash "$root/scripts/failure-digest.sh" "$scratch")"
expect no 'Suite'

if [ "$failures" -ne 0 ]; then
    echo "$failures digest check(s) failed; the last digest:" >&2
    printf '%s\n' "$digest" >&2
    exit 1
fi
echo "The failure digest says what each failed case said first."
