#!/usr/bin/env bash
# Runs the example host on the example's showroom definition (a 320x240 window on a virtual display of its own,
# lavapipe, a scratch home) and checks what it printed and captured: the scene ran, a screenshot path was printed and
# holds a 320x240 image, the Vulkan validation said nothing, and the capture shows the shapes where the definition places
# them, lit toward the sun (showroom_capture.py projects them itself), before a blue sky brightening towards the horizon,
# on a floor that reaches the horizon and shows no shadow acne where the lamp lights it.
#   showroom_runs.sh <path to OvalisExampleHost> <path to the definition>
set -euo pipefail

host="$1"
definition="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/scratch_home.sh" Xvfb convert identify python3
source "$here/virtual_display.sh"
start_virtual_display

mkdir -p "$home/.config/example.ovalis.examplehost"
printf '{"Core":{"Video":{"Window":{"Width":320,"Height":240}}}}\n' >"$home/.config/example.ovalis.examplehost/settings.json"

HOME="$home" timeout 60 "$host" --scene "$definition" --run-for 6 --screenshot-at 4 >"$home/run.txt" 2>&1 || fail "the host failed"

grep -q -F "Scene 'Showroom' of " "$home/run.txt" || fail "the scene did not run"
! grep -q -F "[VK][VALIDATION][ERROR]" "$home/run.txt" || fail "the validation layer reported errors"
! grep -q -F "[Error][DefinitionResource]" "$home/run.txt" || fail "the definition traced errors"
! grep -q -F "[Error][ExampleScene]" "$home/run.txt" || fail "the host traced errors"
! grep -q -F "[Warning][ExampleScene]" "$home/run.txt" || fail "the host warned about the definition's extra data"
! grep -q -F "[Error][DynamicSkyResource]" "$home/run.txt" || fail "the sky traced errors"

capture="$(sed -n 's/^Screenshot at 4 s: //p' "$home/run.txt")"
[ -f "$capture" ] || fail "no capture printed"
[ "$(identify -format '%w %h' "$capture")" = "320 240" ] || fail "the capture is not 320x240"

python3 "$here/showroom_capture.py" "$definition" "$capture" || fail "the capture does not show the scene"
