#!/usr/bin/env bash
# Runs the example host window-less the way a newcomer meets its messages and checks that each says what happened, at
# the level it deserves: a log file in a missing folder is named with the reason; the report says how the run ran, or
# that a refused start-up did not run; a file given alone that does not open, or a --scene, ends the run with 1 (a file
# with a last line that says so), never with a line that the start failed; with --disable-audio the default microphone
# is no warning; the services that the shipped settings keep off are said disabled, at Info; no graphics adapter on the
# bus is not told as no device.
#   message_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh"
export HOME="$home"

# A log file in a folder that does not exist: the run goes on (0), the path and the reason are said.
"$host" --window-less --run-for 0 -l "$home/no-folder/run.log" >"$home/run.txt" 2>&1 || fail "a run logging into a missing folder"
grep -q -F "[Error][Tracer] Unable to create the log file '$home/no-folder/run.log': its folder '$home/no-folder' does not exist." "$home/run.txt" \
    || fail "the log file's path and reason were not said"
grep -q -F "[Error][Tracer] Unable to enable the tracer logger!" "$home/run.txt" || fail "the logger's refusal line is gone"

# The shipped settings keep the capture and the recorders off: no failure, said once each, at Info.
for line in "[Info][RendererService] GraphicsExternalInputService service disabled (Core/Video/Capture/Enable = false)." \
    "[Info][RendererService] GraphicsRecorderService service disabled (Core/Reelwright/EnableVideo = false)."; do
    [ "$(grep -c -F "$line" "$home/run.txt")" = 1 ] || fail "not said once: $line"
done
! grep -F "service failed or disabled at startup!" "$home/run.txt" >&2 || fail "a service off by its settings was told as a failure"
# The adapters the system lists are display hardware: none there while a processor-run device draws is said as such.
if grep -q -F "Graphics adapters (operating system): 0" "$home/run.txt"; then
    grep -q -F "Graphics adapters (operating system): 0 (no display adapter on the PCI bus; a software Vulkan device, run by the processor, may still draw)" \
        "$home/run.txt" || fail "no adapter was told as no device"
fi

# Audio off by the user's switch: the scene's default microphone is made without a warning.
printf '{"Name": "Quiet", "Nodes": [{"Name": "N", "Components": [{"Type": "Camera", "Primary": true}]}]}\n' >"$home/Quiet.json"
"$host" --window-less --run-for 0 --disable-audio "$home/Quiet.json" >"$home/run.txt" 2>&1 || fail "a scene with --disable-audio"
grep -q -F "[Info][AVConsoleManager] There is no microphone in the scene ! Creating a default microphone ... The audio layer is disabled: it stays silent." "$home/run.txt" \
    || fail "the silent default microphone was not said at Info"
! grep -F "[Warning][AVConsoleManager] There is no microphone" "$home/run.txt" >&2 || fail "the default microphone of a disabled audio layer was a warning"

# The report says what happened: a window-less run ran window-less; a start-up refused for want of a Vulkan driver (the
# status --help gives it) did not run at all.
"$host" --window-less --run-for 0 >"$home/run.txt" 2>&1 || fail "a window-less run"
grep -q -E '^Example host report: ran [0-9.e-]+ s \(window-less\), [0-9]+ main-loop cycles, [0-9]+ logic cycles, exit code 0\.$' "$home/run.txt" \
    || fail "the report of a window-less run does not say so"
status=0
env -u VK_DRIVER_FILES VK_ICD_FILENAMES="$home/no-such-driver.json" "$host" -W --run-for 2 >"$home/run.txt" 2>&1 || status=$?
[ "$status" = 97 ] || fail "a start-up without a Vulkan driver ended with $status, not 97"
grep -q -x -F "Example host report: did not run (window-less, the start-up was refused), 0 main-loop cycles, 0 logic cycles, exit code 97." "$home/run.txt" \
    || fail "the report of a refused start-up does not say it did not run"

# A file given alone that does not open (missing, or of a format the host refuses): the file is named, the last line
# says why the run ends with 1, and nothing claims that the start failed: the engine started, the file did not open.
printf 'ply\nformat ascii 1.0\nelement vertex 0\nend_header\n' >"$home/model.ply"
printf '<?xml version="1.0"?>\n<COLLADA version="1.4.1"/>\n' >"$home/model.dae"
while IFS='|' read -r file said; do
    status=0
    "$host" --window-less --run-for 0 "$home/$file" >"$home/run.txt" 2>&1 || status=$?
    [ "$status" = 1 ] || fail "$file alone ended with $status, not 1"
    grep -q -F "$said" "$home/run.txt" || fail "$file was not named: $said"
    [ "$(tail -n 1 "$home/run.txt")" = "None of the 1 file(s) given could be opened (each is said above): the run ends with exit status 1." ] \
        || fail "the run of $file did not end by saying why: $(tail -n 1 "$home/run.txt")"
    ! grep -F "failed to start" "$home/run.txt" >&2 || fail "the run of $file said that the start failed"
done <<CASES
missing.glb|The file '$home/missing.glb' does not exist or is not a regular file !
model.ply|No default behavior to open the file '$home/model.ply' !
model.dae|No default behavior to open the file '$home/model.dae' !
CASES
# The same for a --scene that does not open.
status=0
"$host" --window-less --run-for 0 --scene "$home/missing.json" >"$home/run.txt" 2>&1 || status=$?
[ "$status" = 1 ] || fail "a --scene that does not open ended with $status, not 1"
grep -q -F "Unable to read the scene definition \"$home/missing.json\" !" "$home/run.txt" || fail "the scene definition was not named"
! grep -F "failed to start" "$home/run.txt" >&2 || fail "a --scene that does not open said that the start failed"
echo "message runs: all checks passed"
