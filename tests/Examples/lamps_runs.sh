#!/usr/bin/env bash
# Runs the example host as a user runs it (a 640x480 window on a virtual display of its own, lavapipe, a scratch home,
# the shipped defaults) on the showroom made a grid of point lamps over the ground seen from above (20 a row, 8 m
# apart, the reach of each ending before halfway to the next), and checks that each lamp lights its pool in the capture
# (lamps_capture.py projects them itself): 200 and 1,000 lamps with the sky taken away (nothing post-processes the
# frame), and 200 under the showroom's sky and sun (post-processed). Each run ends with 0, the validation silent, and no
# lamp is cut by the forward passes' budget (their warning absent).
#   lamps_runs.sh <path to OvalisExampleHost> <path to Showroom.json>
set -euo pipefail

host="$1"
showroom="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/scratch_home.sh" Xvfb convert identify python3
source "$here/virtual_display.sh"
start_virtual_display

mkdir -p "$home/.config/example.ovalis.examplehost"
printf '{"Core":{"Video":{"Window":{"Width":640,"Height":480}}}}\n' >"$home/.config/example.ovalis.examplehost/settings.json"

# The lamps: the showroom's shapes and lights taken away, COUNT point lamps in their place, the camera above them;
# with "sky", the showroom's sky and its sun kept.
#   make_lamps COUNT sky|nosky OUT
make_lamps () {
    python3 - "$showroom" "$1" "$2" "$3" <<'MAKE'
import json, sys
scene = json.load(open(sys.argv[1]))
count, sky = int(sys.argv[2]), sys.argv[3] == "sky"
cols, spacing = 20, 8.0
rows = (count + cols - 1) // cols
lamps = [{"Type": "Point", "Name": "L%d" % i, "Position": [(i % cols - (cols - 1) / 2) * spacing, 1.0, (i // cols - (rows - 1) / 2) * spacing],
          "Intensity": 20.0, "Reach": spacing * 0.35, "ShadowMap": 0} for i in range(count)]
sun = [light for light in scene["ExtraData"]["Lights"] if light["Name"] == scene["ExtraData"]["Sky"]["Sun"]]
if not sky:
    scene["ExtraData"].pop("Sky", None)
scene["ExtraData"]["Shapes"] = []
scene["Lighting"] = {"Ambient": {"Color": [1, 1, 1], "Intensity": 0.02}}
scene["ExtraData"]["Lights"] = (sun if sky else []) + lamps
scene["ExtraData"]["Orbit"] = {"Node": "CameraNode", "Target": [0, 0, 0], "Distance": spacing * cols * 1.05, "Yaw": 0.0, "Pitch": 1.5}
json.dump(scene, open(sys.argv[4], "w"))
MAKE
}

#   lamps_run COUNT sky|nosky LEAST_IN_VIEW
lamps_run () {
    local definition="$home/lamps_$1_$2.json" capture status=0
    make_lamps "$1" "$2" "$definition"
    HOME="$home" timeout 120 "$host" --disable-audio --scene "$definition" --run-for 9 --screenshot-at 7 >"$home/run.txt" 2>&1 || status=$?
    [ "$status" = 0 ] || fail "$1 lamps ($2): the host ended with $status"
    grep -q -F "Scene 'Showroom' of " "$home/run.txt" || fail "$1 lamps ($2): the scene did not run"
    ! grep -q -F "[VK][VALIDATION][ERROR]" "$home/run.txt" || fail "$1 lamps ($2): the validation layer reported errors"
    ! grep -q -F "[Error]" "$home/run.txt" || fail "$1 lamps ($2): an error was traced: $(grep -F "[Error]" "$home/run.txt" | head -n 1)"
    ! grep -q -F "[Warning][Scene] A frame of scene" "$home/run.txt" || fail "$1 lamps ($2): the forward passes cut lamps: $(grep -F "A frame of scene" "$home/run.txt")"
    capture="$(sed -n 's/^Screenshot at 7 s: //p' "$home/run.txt")"
    [ -f "$capture" ] || fail "$1 lamps ($2): no capture printed"
    [ "$(identify -format '%w %h' "$capture")" = "640 480" ] || fail "$1 lamps ($2): the capture is not 640x480"
    local seen
    seen="$(python3 "$here/lamps_capture.py" "$definition" "$capture" "$3" 2>&1)" || fail "$1 lamps ($2): the capture does not show every pool lit: $seen"
    echo "$1 lamps ($2): $seen"
}

lamps_run 200 nosky 200
lamps_run 1000 nosky 300
lamps_run 200 sky 200
