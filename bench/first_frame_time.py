"""The time from the start of the example host's process to the first frame it captured that is not blank.

The host runs window-less on the example's showroom definition and captures the frames presented at the given seconds
after its start ("--screenshot-at", the first one once the scene is open); the run ends after the last. A capture is
blank when every pixel has one colour (ImageMagick's standard deviation of the picture is 0): a cleared frame, or a white
one. The time of a capture is the modification time of its file against the wall clock read just before the process
was started (both the system's real-time clock), so that it holds the frame's whole way: the engine's start-up, the
scene's opening, the frame's recording and presentation, and the copy written to disk.
Used by first_frame_vs_vkcube.sh and startup_vs_floor.sh.
"""
import glob
import os
import subprocess
import sys
import time

# The captures asked for: the first frame once the scene is open, then a few later ones in case it is blank.
STEPS = ("0", "0.25", "0.5", "1", "2")


def blank(picture):
    deviation = subprocess.check_output(["convert", picture, "-format", "%[fx:standard_deviation]", "info:"])
    return float(deviation) == 0.0


def first_frame_ms(host, scene, home, environment):
    """Milliseconds from the process start to the first capture that is not blank; exits the bench when none is."""
    captures = os.path.join(home, ".local", "share", "example.ovalis.examplehost", "captures")
    before = set(glob.glob(os.path.join(captures, "*.png")))
    command = [host, "--window-less", "--scene", scene, "--run-for", STEPS[-1]]
    for step in STEPS:
        command += ["--screenshot-at", step]
    start = time.time_ns()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)
    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode(errors="replace")[-2000:])
        sys.exit(f"{' '.join(command)} exited with {result.returncode}: nothing measured")
    # The host prints each capture's path in the order of its steps.
    printed = [line.split(": ", 1)[1] for line in result.stdout.decode(errors="replace").splitlines() if line.startswith("Screenshot at ")]
    for picture in printed:
        if picture in before or not os.path.isfile(picture):
            continue
        if not blank(picture):
            return (os.stat(picture).st_mtime_ns - start) / 1e6
    sys.exit(f"{' '.join(command)}: every capture is blank ({len(printed)} taken)")
