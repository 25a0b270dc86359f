#!/usr/bin/env bash
# Runs the example host as a user first meets it: window-less, the shipped showroom definition, the shipped defaults (no
# settings file), lavapipe, a scratch home, twice (a cold home, then the same home warm). Each run captures the first
# frame presented once the scene is open ("--screenshot-at 0"), and the capture is checked against the definition's own
# numbers (showroom_capture.py projects the shapes, the sky and the floor itself; the floor's smoothness under the lamp
# is showroom_runs.sh's): the first frame shows the lit scene, never a white or a black frame drawn before the scene's
# state was there. The cold run leaves the shader binaries and the driver's shader cache in the home's cache directory
# for the warm one.
#   showroom_first_frame_runs.sh <path to OvalisExampleHost> <path to the definition>
set -euo pipefail

host="$1"
definition="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/scratch_home.sh" Xvfb convert identify python3
source "$here/virtual_display.sh"
start_virtual_display
# The driver's shader cache follows the home (the cold run starts cold), unless the user chose a place for it.
unset MESA_SHADER_CACHE_DIR
cache="$home/.cache/example.ovalis.examplehost"

for run in cold warm; do
    HOME="$home" timeout 60 "$host" --window-less --scene "$definition" --screenshot-at 0 --run-for 0 >"$home/run.txt" 2>&1 || fail "the $run run failed"

    grep -q -F "Scene 'Showroom' of " "$home/run.txt" || fail "the scene did not run ($run)"
    ! grep -q -F "[VK][VALIDATION][ERROR]" "$home/run.txt" || fail "the validation layer reported errors ($run)"
    ! grep -q -F "[Error][ExampleScene]" "$home/run.txt" || fail "the host traced errors ($run)"

    capture="$(sed -n 's/^Screenshot at 0 s: //p' "$home/run.txt")"
    [ -f "$capture" ] || fail "no first capture printed ($run)"

    python3 "$here/showroom_capture.py" "$definition" "$capture" --without-floor-smoothness || fail "the first frame of the $run run does not show the scene"

    # What the cold run compiled stays in the home's cache directory for the warm one: the stages' SPIR-V and the
    # driver's machine code for them.
    if [ "$run" = cold ]; then
        [ -n "$(find "$cache/shader-binaries" -name '*.bin' -print -quit 2>/dev/null)" ] || fail "the cold run left no shader binary"
        [ -n "$(find "$cache/driver-shaders" -type f -print -quit 2>/dev/null)" ] || fail "the cold run left no driver shader cache in $cache/driver-shaders"
    fi
done
