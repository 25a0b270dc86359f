"""Checks a capture of the example's showroom scene against the scene's own numbers, projected here.

    showroom_capture.py <definition.json> <capture.png> [--without-floor-smoothness]

The camera is the orbit camera of the definition's "ExtraData" (the controller's placement: target + distance * (cos pitch
sin yaw, sin pitch, cos pitch cos yaw), facing the target), with the engine camera's default lens: a vertical field of
view of 2 atan(12 / 13.096) (a 36 mm sensor of aspect 2:3 behind a 13.096 mm focal length). The pixels are read through
ImageMagick. Checks: each shape's centre shows the shape (its albedo's dominant channel, or a metal darker than the floor
beside it: on lavapipe nothing lights it but the lights' highlights); on each dielectric sphere the point facing both the
eye and the sun is brighter than the point facing the eye but turned away from the sun; the first dielectric sphere's
shadow darkens the floor along the sun.
What a user sees around them, with the horizon the row where the camera sees level points at infinity:
- the sky above the horizon is sky-coloured: blue-ish (blue above red by 20 levels or more, or, where the display clips
  the blue of the bright sky near the horizon that a frame wider than 4:3 reaches, red 10 levels or more below it:
  neither black nor a white sky), with a luminance of 40 levels or more, and brighter just above the horizon than at the top by 30 levels or more,
  as the physical sky gives;
- the floor reaches the horizon: from 2 rows below it, the floor's grey (channels within 16 levels) at the luminance of
  the floor 8 m behind the shapes (within 25 %), and from the top down to there no pixel darker than half that floor;
- no shadow acne where the lamp lights the floor: over the floor within its reach in front of the shapes and their
  shadows (z >= 4.5 m), neighbouring pixels differ by 2.5 levels of luminance at most (a smooth floor changes by about
  1, the acne of a shadow lookup with too small a bias by 3 to 5).
With --without-floor-smoothness the last check is left out (it walks every floor pixel: seconds on a large capture).
"""
import json
import math
import subprocess
import sys

from orbit_camera import OrbitCamera, add, dot, normalized, scaled, sub


def fail(message):
    sys.exit("FAILED: " + message)


definition = json.load(open(sys.argv[1]))
extra = definition["ExtraData"]
orbit = extra["Orbit"]

width, height = (int(value) for value in subprocess.check_output(["identify", "-format", "%w %h", sys.argv[2]]).split())
raw = subprocess.check_output(["convert", sys.argv[2], "-depth", "8", "rgb:-"])
if len(raw) != width * height * 3:
    fail("the capture holds %d bytes for %d x %d" % (len(raw), width, height))


def pixel(column, row):
    offset = (row * width + column) * 3
    return raw[offset], raw[offset + 1], raw[offset + 2]


def luminance(rgb):
    return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]


camera = OrbitCamera(orbit, width, height)
target, eye, backward, right, up = camera.target, camera.eye, camera.backward, camera.right, camera.up
cotangent, aspect = camera.cotangent, camera.aspect
project = camera.project


entities = {entity["Name"]: entity for entity in definition["StaticEntities"]}
shapes = {shape["Mesh"]: shape for shape in extra["Shapes"]}
materials = {entry["Name"]: entry["Data"] for entry in definition["Stores"]["Materials"]}
sun = next(light for light in extra["Lights"] if light["Type"] == "Directional")
to_sun = normalized(sub(sun["Position"], sun.get("LookAt", [0.0, 0.0, 0.0])))
floor = materials[definition["Ground"]["Material"]["Resource"]]

checked = 0
for name, entity in entities.items():
    mesh = entity["Components"][0]["Mesh"]
    shape = shapes[mesh]
    data = materials[shape["Material"]]
    albedo = data["Albedo"]["Data"][:3]
    centre = entity["Position"]
    column, row = project(centre)
    if not (0 <= column < width and 0 <= row < height):
        fail("%s projects outside the capture at (%d, %d)" % (name, column, row))
    seen = pixel(column, row)

    if data["Metalness"]["Data"] >= 0.5:
        # A metal mirrors a black background: darker than the floor right below it.
        floor_column, floor_row = project([centre[0], 0.0, centre[2] + shape["Size"] * 1.5])
        if not luminance(seen) < 0.7 * luminance(pixel(floor_column, floor_row)):
            fail("%s at (%d, %d) shows %s, the floor below it %s" % (name, column, row, seen, pixel(floor_column, floor_row)))
    else:
        dominant = max(range(3), key=lambda channel: albedo[channel])
        others = [seen[channel] for channel in range(3) if channel != dominant]
        if not seen[dominant] > 1.5 * max(others) + 4:
            fail("%s at (%d, %d) shows %s, not its albedo's dominant channel %d" % (name, column, row, seen, dominant))

    if shape["Shape"] == "Sphere" and data["Metalness"]["Data"] < 0.5:
        to_eye = normalized(sub(eye, centre))
        radius = shape["Size"]
        lit_normal = normalized(add(to_eye, to_sun))
        shaded_normal = normalized(sub(to_eye, to_sun))
        if dot(shaded_normal, to_sun) >= 0.0 or dot(shaded_normal, to_eye) <= 0.2:
            fail("%s: the geometry gives no visible face turned away from the sun" % name)
        lit = pixel(*project(add(centre, scaled(lit_normal, radius * 0.9))))
        shaded = pixel(*project(add(centre, scaled(shaded_normal, radius * 0.9))))
        if not luminance(lit) > 1.5 * luminance(shaded) + 4:
            fail("%s: the face toward the sun %s is not brighter than the face away from it %s" % (name, lit, shaded))
    checked += 1

if checked != len(entities) or checked == 0:
    fail("only %d shapes checked" % checked)

# The first dielectric sphere's shadow: its centre cast along the sun onto the floor (y = 0) is darker than the floor
# 2 m aside, across the sun's horizontal direction (towards the camera), where no shadow falls.
sphere = next(entity for entity in entities.values()
              if shapes[entity["Components"][0]["Mesh"]]["Shape"] == "Sphere"
              and materials[shapes[entity["Components"][0]["Mesh"]]["Material"]]["Metalness"]["Data"] < 0.5)
centre = sphere["Position"]
shadow = sub(centre, scaled(to_sun, centre[1] / to_sun[1]))
across = normalized([-to_sun[2], 0.0, to_sun[0]])
if across[2] < 0.0:
    across = scaled(across, -1.0)
beside = add(shadow, scaled(across, 2.0))
for point in (shadow, beside):
    column, row = project(point)
    if not (0 <= column < width and 0 <= row < height):
        fail("the floor point %s projects outside the capture at (%d, %d)" % (point, column, row))
shaded, lit = pixel(*project(shadow)), pixel(*project(beside))
if not luminance(shaded) < 0.6 * luminance(lit):
    fail("%s casts no shadow: the floor under it along the sun shows %s, beside it %s" % (sphere["Name"], shaded, lit))

# The sky, the horizon and the floor: the horizon is the row of a level direction far ahead (the camera has no roll).
horizon_row = project(add(eye, scaled(normalized([-backward[0], 0.0, -backward[2]]), 1.0e7)))[1]
if not (8 <= horizon_row < height - 16):
    fail("the horizon falls on row %d, outside the capture's checked rows" % horizon_row)

floor_reference = pixel(*project([target[0], 0.0, target[2] - 8.0]))
floor_luminance = luminance(floor_reference)
if not floor_luminance > 20:
    fail("the floor 8 m behind the shapes shows %s" % (floor_reference,))

for column in range(2, width - 2, 8):
    top, above = pixel(column, 0), pixel(column, horizon_row - 3)
    for row in range(0, horizon_row - 2):
        seen = pixel(column, row)
        if not ((seen[2] >= seen[0] + 20 or (seen[2] == 255 and seen[0] <= 245)) and luminance(seen) >= 40):
            fail("the sky at (%d, %d) shows %s, not a blue sky" % (column, row, seen))
    if not luminance(above) >= luminance(top) + 30:
        fail("the sky above the horizon at column %d shows %s, no brighter than at the top, %s" % (column, above, top))
    for row in range(horizon_row + 2, horizon_row + 14):
        seen = pixel(column, row)
        if max(seen) - min(seen) > 16 or abs(luminance(seen) - floor_luminance) > 0.25 * floor_luminance:
            fail("below the horizon (%d, %d) shows %s, not the floor %s: the floor ends before the horizon" % (column, row, seen, floor_reference))
    for row in range(0, horizon_row + 14):
        if luminance(pixel(column, row)) < 0.5 * floor_luminance:
            fail("a dark band at (%d, %d): %s between the sky and the floor" % (column, row, pixel(column, row)))


def floor_point(column, row):
    """Where the ray through a pixel centre meets the floor (y = 0); None above the horizon."""
    x = ((column + 0.5) / width * 2.0 - 1.0) * aspect / cotangent
    y = (1.0 - (row + 0.5) / height * 2.0) / cotangent
    direction = add(add(scaled(backward, -1.0), scaled(right, x)), scaled(up, y))
    if direction[1] >= 0.0:
        return None
    return add(eye, scaled(direction, -eye[1] / direction[1]))


if "--without-floor-smoothness" in sys.argv[3:]:
    print("The capture shows the %d shapes where they are placed, lit toward the sun, and the shadow a sphere casts; a blue sky"
          " brightening towards the horizon on row %d, and the floor up to it." % (checked, horizon_row))
    sys.exit(0)

lamp = next(light for light in extra["Lights"] if light["Type"] == "Point")
reach = lamp.get("Reach", 0.0)
smooth = [[False] * width for _ in range(height)]
for row in range(horizon_row + 2, height):
    for column in range(width):
        point = floor_point(column, row)
        smooth[row][column] = point is not None and point[2] >= 4.5 and (reach <= 0.0 or math.dist(point, lamp["Position"]) < reach)
compared = 0
worst = (0.0, None)
for row in range(height - 1):
    for column in range(width - 1):
        if not smooth[row][column]:
            continue
        here = luminance(pixel(column, row))
        for other in ((column + 1, row), (column, row + 1)):
            if smooth[other[1]][other[0]]:
                compared += 1
                step = abs(here - luminance(pixel(*other)))
                if step > worst[0]:
                    worst = (step, (column, row))
if compared < 1000:
    fail("only %d neighbouring floor pixels lie in the lamp's reach in front of the shapes" % compared)
if worst[0] > 2.5:
    fail("shadow acne on the floor the lamp lights: neighbouring pixels differ by %.1f levels at %s" % worst)

print("The capture shows the %d shapes where they are placed, lit toward the sun, and the shadow a sphere casts; a blue sky"
      " brightening towards the horizon on row %d, the floor up to it, and a smooth floor under the lamp (%d pairs, %.1f levels"
      " at most)." % (checked, horizon_row, compared, worst[0]))
