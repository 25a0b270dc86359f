#!/usr/bin/env bash
# Runs the example host as a user types a switch before a file: "-W box.obj" runs window-less with the model opened (a
# switch keeps its meaning with an item after it, the engine's and the host's alike), "-W nothere.obj" ends with 1
# naming the file, as the file alone does. Then without a display and without -W: the start-up is refused with 97, the
# status the help gives, naming -W as the way to run without a window.
#   switch_file_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh"
export HOME="$home"
unset DISPLAY WAYLAND_DISPLAY

box=/usr/share/assimp/models/OBJ/box.obj
[ -f "$box" ] || fail "$box is missing: scripts/setup.sh installs assimp-testmodels"
cp "$box" "$home/box.obj"
cd "$home"

# The items | the status | a line the run says.
while IFS='|' read -r items expected said; do
    status=0
    # shellcheck disable=SC2086 # the items are words
    timeout 120 "$host" --disable-audio $items >"$home/run.txt" 2>&1 || status=$?
    [ "$status" = "$expected" ] || fail "'$items' ended with $status, not $expected"
    grep -q -F -- "$said" "$home/run.txt" || fail "'$items' did not say '$said'"
    if [ "$expected" = 0 ]; then
        grep -q -F "(window-less)" "$home/run.txt" || fail "'$items' did not run window-less"
        grep -q -F "Unknown option" "$home/run.txt" && fail "'$items' met an unknown option"
    fi
done <<'CASES'
-W box.obj --run-for 1|0|Opened 1 of the 1 file(s) given.
--run-for 1 --window-less box.obj|0|Opened 1 of the 1 file(s) given.
-W --no-wake-up box.obj --run-for 1|0|Opened 1 of the 1 file(s) given.
--run-for 1 -W --video-pattern box.obj|0|Opened 1 of the 1 file(s) given.
-W nothere.obj --run-for 1|1|The file 'nothere.obj' does not exist or is not a regular file !
-W --run-for 1 nothere.obj|1|None of the 1 file(s) given could be opened
CASES

"$host" --help >"$home/help.txt" 2>&1 || fail "help"
grep -q -F "An option shown without one is a switch: it takes no value" "$home/help.txt" || fail "the help does not say that a switch takes no value"
grep -q -F "97 when the start-up is refused (no Vulkan" "$home/help.txt" || fail "the help does not give the status of a refused start-up"

# No display: DISPLAY unset, then naming a server that does not answer.
for display in "" ":7391"; do
    status=0
    if [ -n "$display" ]; then
        DISPLAY="$display" timeout 120 "$host" --disable-audio --run-for 1 box.obj </dev/null >"$home/run.txt" 2>&1 || status=$?
        reason="the X server '$display' does not answer"
    else
        timeout 120 "$host" --disable-audio --run-for 1 box.obj </dev/null >"$home/run.txt" 2>&1 || status=$?
        reason="DISPLAY is not set"
    fi
    [ "$status" = 97 ] || fail "a run with a window and no display ($reason) ended with $status, not 97"
    grep -q -F "[Fatal][Core] Startup refused (Display required): " "$home/run.txt" || fail "the refusal for want of a display was not said ($reason)"
    grep -q -F "($reason)" "$home/run.txt" || fail "the refusal did not say '$reason'"
    grep -q -F -- "-W (--window-less)" "$home/run.txt" || fail "the refusal does not name -W ($reason)"
    grep -q -x -F "Example host report: did not run (with a window, the start-up was refused), 0 main-loop cycles, 0 logic cycles, exit code 97." "$home/run.txt" \
        || fail "the report does not say the start-up was refused ($reason)"
done
echo "switch file runs: -W FILE runs window-less with the file, a missing display is refused with 97 naming -W"
