#pragma once

/* A small glTF document that another program writes: what the console's glTF loading reads in the tests. */

namespace Ovl::Tests
{
	/* A cube of side 1 at the origin (24 vertices with their normals, its triangles counter-clockwise seen from outside as glTF wants, no material) and a point light "Lamp" 3 m above it
	 * (KHR_lights_punctual), written by python3 as a .gltf file whose buffer is embedded.
	 * With "sunlit-orange" after the file name, the cube is of an orange dielectric (OrangeBaseColor), stands on the plane
	 * y = 0 (its centre at y 0.5), and "Lamp" is a sun of 20000 lx travelling along OrangeSunTravel, from above, in front
	 * (+Z) and to the right (+X) of the cube. With "baked" or "placed", the cube is centred at OffsetCubeCentre: its
	 * vertices moved there with its node at the origin, or its node moved there (the lamp keeps 3 m above the cube). */
	inline constexpr auto CubeScript{R"(
import base64, json, math, struct, sys
positions, normals, indices = [], [], []
for axis in range(3):
	for sign in (-1.0, 1.0):
		normal = [0.0, 0.0, 0.0]
		normal[axis] = sign
		u, v = [a for a in range(3) if a != axis]
		base = len(positions)
		for du, dv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
			point = [0.0, 0.0, 0.0]
			point[axis] = 0.5 * sign
			point[u] = 0.5 * du
			point[v] = 0.5 * dv
			positions.append(point)
			normals.append(normal)
		quad = [0, 1, 2, 0, 2, 3]
		if (sign > 0) == (axis == 1):
			quad = [0, 2, 1, 0, 3, 2]
		indices += [base + index for index in quad]
data = b"".join(struct.pack("<3f", *p) for p in positions) + b"".join(struct.pack("<3f", *n) for n in normals) + struct.pack("<%dH" % len(indices), *indices)
size = 12 * len(positions)
document = {
	"asset": {"version": "2.0"},
	"extensionsUsed": ["KHR_lights_punctual"],
	"extensions": {"KHR_lights_punctual": {"lights": [{"type": "point", "color": [1, 1, 1], "intensity": 100}]}},
	"scene": 0, "scenes": [{"nodes": [0, 1]}],
	"nodes": [{"name": "Cube", "mesh": 0}, {"name": "Lamp", "translation": [0, 3, 0], "extensions": {"KHR_lights_punctual": {"light": 0}}}],
	"meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2}]}],
}
if sys.argv[2:] == ["sunlit-orange"]:
	# A sun shines down its node's -Z: the rotation takes -Z onto the travel direction.
	travel = [-0.35, -1.0, -0.55]
	length = math.sqrt(sum(c * c for c in travel))
	travel = [c / length for c in travel]
	axis = [travel[1], -travel[0], 0.0]
	sine = math.sqrt(sum(c * c for c in axis))
	angle = math.acos(-travel[2])
	rotation = [c / sine * math.sin(angle / 2) for c in axis] + [math.cos(angle / 2)]
	document["extensions"]["KHR_lights_punctual"]["lights"] = [{"type": "directional", "color": [1, 1, 1], "intensity": 20000}]
	document["nodes"][1]["rotation"] = rotation
	document["nodes"][0]["translation"] = [0, 0.5, 0]
	document["materials"] = [{"pbrMetallicRoughness": {"baseColorFactor": [0.8, 0.25, 0.04, 1.0], "metallicFactor": 0.0, "roughnessFactor": 0.8}}]
	document["meshes"][0]["primitives"][0]["material"] = 0
offset = [1.0, 3.0, -2.0]
if sys.argv[2:] == ["baked"]:
	positions = [[p[i] + offset[i] for i in range(3)] for p in positions]
	document["nodes"][1]["translation"] = [offset[0], offset[1] + 3, offset[2]]
if sys.argv[2:] == ["placed"]:
	document["nodes"][0]["translation"] = offset
	document["nodes"][1]["translation"] = [offset[0], offset[1] + 3, offset[2]]
data = b"".join(struct.pack("<3f", *p) for p in positions) + b"".join(struct.pack("<3f", *n) for n in normals) + struct.pack("<%dH" % len(indices), *indices)
document.update({
	"buffers": [{"byteLength": len(data), "uri": "data:application/octet-stream;base64," + base64.b64encode(data).decode()}],
	"bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": size, "target": 34962}, {"buffer": 0, "byteOffset": size, "byteLength": size, "target": 34962},
		{"buffer": 0, "byteOffset": 2 * size, "byteLength": 2 * len(indices), "target": 34963}],
	"accessors": [{"bufferView": 0, "componentType": 5126, "count": len(positions), "type": "VEC3", "min": [min(p[i] for p in positions) for i in range(3)], "max": [max(p[i] for p in positions) for i in range(3)]},
		{"bufferView": 1, "componentType": 5126, "count": len(normals), "type": "VEC3"},
		{"bufferView": 2, "componentType": 5123, "count": len(indices), "type": "SCALAR"}],
})
open(sys.argv[1], "w").write(json.dumps(document))
)"};

	/* The linear base colour of the "sunlit-orange" cube, and the direction its sun travels (towards -X, down and -Z). */
	inline constexpr float OrangeBaseColor[3]{0.8F, 0.25F, 0.04F};
	inline constexpr float OrangeSunTravel[3]{-0.35F, -1.0F, -0.55F};
	/* The centre of the "baked" and "placed" cubes. */
	inline constexpr float OffsetCubeCentre[3]{1.0F, 3.0F, -2.0F};
}
