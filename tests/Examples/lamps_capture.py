"""Checks that each lamp of a grid of point lamps over the ground lights its pool in a capture of the example host.

    lamps_capture.py <definition.json> <capture.png> <least lamps in view>

The camera is the orbit camera of the definition's "ExtraData" (target + distance * (cos pitch sin yaw, sin pitch,
cos pitch cos yaw), facing the target), with the engine camera's default lens: a vertical field of view of
2 atan(12 / 13.096). Every point lamp of "ExtraData"/"Lights" whose pool (the ground within its reach) lies in the
frame is checked: the ground right below it is lit (a luminance of 60 levels or more, and 40 levels or more above the
ground halfway to the next lamp of its row, out of every pool's reach). The lamps so checked must be the given count or
more, so that a camera that sees nothing does not pass. The pixels are read through ImageMagick.
"""
import json
import math
import subprocess
import sys

from orbit_camera import OrbitCamera


def fail(message):
    sys.exit("FAILED: " + message)


definition = json.load(open(sys.argv[1]))
least = int(sys.argv[3])
extra = definition["ExtraData"]
orbit = extra["Orbit"]
lamps = [light for light in extra["Lights"] if light["Type"] == "Point"]

width, height = (int(value) for value in subprocess.check_output(["identify", "-format", "%w %h", sys.argv[2]]).split())
raw = subprocess.check_output(["convert", sys.argv[2], "-depth", "8", "rgb:-"])
if len(raw) != width * height * 3:
    fail("the capture holds %d bytes for %d x %d" % (len(raw), width, height))


def luminance(column, row):
    offset = (row * width + column) * 3
    return 0.2126 * raw[offset] + 0.7152 * raw[offset + 1] + 0.0722 * raw[offset + 2]


camera = OrbitCamera(orbit, width, height)


def project(point):
    """The pixel a world point lands on, None behind the camera."""
    return camera.project(point) if camera.depth(point) > 0.0 else None


def inside(pixel, margin):
    return pixel is not None and margin <= pixel[0] < width - margin and margin <= pixel[1] < height - margin


# The step of a row: the least distance between two lamps' feet along x.
feet = sorted({lamp["Position"][0] for lamp in lamps})
step = min((b - a for a, b in zip(feet, feet[1:])), default=0.0)
if step <= 0.0:
    fail("the lamps do not stand in rows")

checked = 0
dark = []
for lamp in lamps:
    x, y, z = lamp["Position"]
    reach = lamp["Reach"]
    if not (reach > y and step / 2.0 > math.sqrt(reach * reach - y * y)):
        fail("%s: its pool does not end before halfway to the next lamp" % lamp["Name"])
    foot = project([x, 0.0, z])
    between = project([x + step / 2.0, 0.0, z])
    if not inside(foot, 4) or not inside(between, 2):
        continue
    checked += 1
    lit, unlit = luminance(*foot), luminance(*between)
    if not (lit >= 60.0 and lit >= unlit + 40.0):
        dark.append("%s at (%d, %d): %.0f, halfway to the next %.0f" % (lamp["Name"], foot[0], foot[1], lit, unlit))

if dark:
    fail("%d of the %d lamps in view leave their pool dark: %s" % (len(dark), checked, "; ".join(dark[:8])))
if checked < least:
    fail("only %d lamps are in view, %d expected" % (checked, least))
print("%d lamps in view, each lighting its pool" % checked)
