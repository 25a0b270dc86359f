#!/usr/bin/env bash
# Runs the example host with a window and no Vulkan device (the loader pointed at a driver manifest that does not
# exist) on a virtual display, as a user's scripted run meets a machine without a graphics driver: the start-up is
# refused with exit status 97, the status --help gives for it; its dialog (zenity) is shown, and closed by the end that
# --run-for sets, never held past it; a run whose time is over before the refusal shows no dialog at all.
#   refusal_run_for_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" zenity Xvfb
source "$(dirname "${BASH_SOURCE[0]}")/virtual_display.sh"
export HOME="$home"
start_virtual_display
unset VK_DRIVER_FILES VK_ADD_DRIVER_FILES
export VK_ICD_FILENAMES="$home/no-such-driver.json"
# The real dialog program, through a stand-in that notes the arguments it is given.
real_zenity="$(command -v zenity)"
mkdir "$home/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/zenity-arguments"\nexec "%s" "$@"\n' "$home" "$real_zenity" >"$home/bin/zenity"
chmod +x "$home/bin/zenity"
export PATH="$home/bin:$PATH"

"$host" --help >"$home/help.txt" 2>&1 || fail "help"
grep -q -F "97 when the start-up is refused (no Vulkan" "$home/help.txt" || fail "the help does not give the status of a refused start-up"

# --run-for | the most milliseconds the run may take (far below the dialog's own 60 s, with room for a loaded machine) | whether
# the dialog is shown.
while IFS='|' read -r runFor bound shown; do
    status=0
    rm -f "$home/zenity-arguments"
    start=$(date +%s%N)
    # A standard input that stays open: the dialog is for a user who could answer it.
    "$host" --run-for "$runFor" </dev/zero >"$home/run.txt" 2>&1 || status=$?
    elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
    [ "$status" = 97 ] || fail "a refused start-up with --run-for $runFor ended with $status, not 97"
    grep -q -F "[Fatal][Core] Startup refused (" "$home/run.txt" || fail "the refusal was not said"
    grep -q -x -F "Example host report: did not run (with a window, the start-up was refused), 0 main-loop cycles, 0 logic cycles, exit code 97." "$home/run.txt" \
        || fail "the report of a refused start-up does not say it did not run"
    if [ "$shown" = yes ] && ! grep -q -F "is not shown : the run's time is over." "$home/run.txt"; then
        # Shown, with a time limit within the run's (the run's start came before the refusal). A machine so loaded that
        # the refusal comes within a second of the end shows none, and says so.
        timeout="$(grep -o -E -e '--timeout=[0-9]+' "$home/zenity-arguments" 2>/dev/null | cut -d= -f2)" || fail "the dialog of a run with time left was not shown"
        [ -n "$timeout" ] && [ "$timeout" -ge 1 ] && [ "$timeout" -le "$runFor" ] || fail "the dialog waited up to '$timeout' s in a run of $runFor s"
    elif [ "$shown" = no ]; then
        grep -q -F "is not shown : the run's time is over." "$home/run.txt" || fail "a dialog was shown after the run's end"
        [ ! -e "$home/zenity-arguments" ] || fail "the dialog program ran after the run's end"
    fi
    [ "$elapsed" -lt "$bound" ] || fail "--run-for $runFor took $elapsed ms (at most $bound)"
done <<'CASES'
5|25000|yes
0|15000|no
CASES
echo "refusal run-for runs: all checks passed"
