"""Checks a capture of the example's showroom scene against the scene's own numbers, projected here.

    showroom_capture.py <definition.json> <capture.png>

The camera is the orbit camera of the definition's "ExtraData" (the controller's placement: target + distance * (cos pitch
sin yaw, sin pitch, cos pitch cos yaw), facing the target), with the engine camera's default lens: a vertical field of
view of 2 atan(12 / 13.096) (a 36 mm sensor of aspect 2:3 behind a 13.096 mm focal length). The pixels are read through
ImageMagick. Checks: each shape's centre shows the shape (its albedo's dominant channel, or a metal darker than the floor
beside it); on each dielectric sphere the point facing both the eye and the sun is brighter than the point facing the
eye but turned away from the sun; the first dielectric sphere's shadow darkens the floor along the sun.
"""
import json
import math
import subprocess
import sys


def fail(message):
    sys.exit("FAILED: " + message)


def normalized(v):
    length = math.sqrt(sum(c * c for c in v))
    return [c / length for c in v]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def sub(a, b):
    return [x - y for x, y in zip(a, b)]


def add(a, b):
    return [x + y for x, y in zip(a, b)]


def scaled(a, s):
    return [x * s for x in a]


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


target = orbit["Target"]
yaw, pitch, distance = orbit["Yaw"], orbit["Pitch"], orbit["Distance"]
eye = add(target, scaled([math.cos(pitch) * math.sin(yaw), math.sin(pitch), math.cos(pitch) * math.cos(yaw)], distance))
backward = normalized(sub(eye, target))
right = normalized(cross([0.0, 1.0, 0.0], backward))
up = cross(backward, right)
cotangent = 1.0 / math.tan(math.atan(12.0 / 13.096))
aspect = width / height


def project(point):
    """The pixel a world point lands on."""
    v = sub(point, eye)
    depth = -dot(v, backward)
    x = dot(v, right) / depth * cotangent / aspect
    y = dot(v, up) / depth * cotangent
    return int((x + 1.0) / 2.0 * width), int((1.0 - y) / 2.0 * height)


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

print("The capture shows the %d shapes where they are placed, lit toward the sun, and the shadow a sphere casts." % checked)
