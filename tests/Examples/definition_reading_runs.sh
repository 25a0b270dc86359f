#!/usr/bin/env bash
# Runs the example host window-less on an 8 MB scene definition given as a file, then given to --scene: the showroom
# with 3.9 million numbers in its host's data, which cost the parse and nothing else (one Warning names the key). The
# file is read and parsed once either way, so the two runs take the same time (the file's within 25 % of --scene's; the
# figures are printed; a parse more doubles it). Given beside a running scene, a definition is refused before it is
# parsed: a truncated one draws the refusal naming it, and no parse error.
#   definition_reading_runs.sh <path to OvalisExampleHost> <path to Showroom.json>
set -euo pipefail

host="$1"
showroom="$2"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" python3
export HOME="$home"

python3 - "$showroom" "$home/Heavy.json" "$home/Truncated.json" <<'MAKE'
import json, sys
d = json.load(open(sys.argv[1]))
d["Name"] = "Heavy"
d["ExtraData"]["Numbers"] = [0] * 3900000
text = json.dumps(d, separators=(",", ":"))
open(sys.argv[2], "w").write(text)
open(sys.argv[3], "w").write(text[:len(text) // 2])
MAKE
printf '{"Name": "Small", "Boundary": 50, "Nodes": [{"Name": "N"}]}\n' >"$home/Small.json"

# One run of the host on these items, in milliseconds; it must end with 0 and run the scene.
timed () {
    local start elapsed
    start="$(date +%s%N)"
    # shellcheck disable=SC2068 # the items are words
    timeout 300 "$host" -W --disable-audio --run-for 0 $@ >"$home/run.txt" 2>&1 || fail "'$*' failed"
    elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
    grep -q -F "Scene 'Heavy' of" "$home/run.txt" || fail "'$*' did not run the heavy scene"
    echo "$elapsed"
}

# The least of three runs of each, taken in turns: a machine busy with other work slows both alike.
scene=""
file=""
for round in 1 2 3; do
    elapsed="$(timed --scene "$home/Heavy.json")"
    echo "round $round: --scene $elapsed ms" >&2
    if [ -z "$scene" ] || [ "$elapsed" -lt "$scene" ]; then scene="$elapsed"; fi
    elapsed="$(timed "$home/Heavy.json")"
    echo "round $round: as a file $elapsed ms" >&2
    if [ -z "$file" ] || [ "$elapsed" -lt "$file" ]; then file="$elapsed"; fi
done
echo "the 8 MB definition: --scene $scene ms, as a file $file ms"
[ $(( file * 100 )) -le $(( scene * 125 )) ] || fail "the definition given as a file took $file ms, --scene $scene ms (more than 25 % longer)"

status=0
timeout 120 "$host" -W --disable-audio --run-for 0 --scene "$home/Small.json" "$home/Truncated.json" >"$home/run.txt" 2>&1 || status=$?
[ "$status" = 1 ] || fail "a definition refused beside a running scene ended the run with $status, not 1"
grep -q -F "[Error][ExampleScene] The scene 'Small' is active: the scene definition \"$home/Truncated.json\" is not read (disable the active scene first) !" "$home/run.txt" \
    || fail "the definition beside a running scene was not refused naming it"
grep -q -F "Unable to parse" "$home/run.txt" && fail "the definition refused beside a running scene was parsed"
echo "definition reading runs: read and parsed once, refused beside a running scene before any parse"
