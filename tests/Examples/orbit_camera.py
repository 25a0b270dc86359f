"""The vector helpers and the orbit camera of the example's scene definitions, shared by the capture checks.

The camera is the orbit camera of a definition's "ExtraData"/"Orbit" (the controller's placement: target + distance *
(cos pitch sin yaw, sin pitch, cos pitch cos yaw), facing the target, world up +Y), with the engine camera's default
lens: a vertical field of view of 2 atan(12 / 13.096) (a 36 mm sensor of aspect 2:3 behind a 13.096 mm focal length).
"""
import math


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


class OrbitCamera:
    """The orbit camera over a capture of width x height pixels."""

    def __init__(self, orbit, width, height):
        self.target = orbit["Target"]
        yaw, pitch, distance = orbit["Yaw"], orbit["Pitch"], orbit["Distance"]
        self.eye = add(self.target, scaled([math.cos(pitch) * math.sin(yaw), math.sin(pitch), math.cos(pitch) * math.cos(yaw)], distance))
        self.backward = normalized(sub(self.eye, self.target))
        self.right = normalized(cross([0.0, 1.0, 0.0], self.backward))
        self.up = cross(self.backward, self.right)
        self.cotangent = 1.0 / math.tan(math.atan(12.0 / 13.096))
        self.width, self.height = width, height
        self.aspect = width / height

    def depth(self, point):
        """The distance of a world point in front of the camera (0 or less behind it)."""
        return -dot(sub(point, self.eye), self.backward)

    def project(self, point):
        """The pixel a world point in front of the camera lands on."""
        v = sub(point, self.eye)
        depth = -dot(v, self.backward)
        x = dot(v, self.right) / depth * self.cotangent / self.aspect
        y = dot(v, self.up) / depth * self.cotangent
        return int((x + 1.0) / 2.0 * self.width), int((1.0 - y) / 2.0 * self.height)
