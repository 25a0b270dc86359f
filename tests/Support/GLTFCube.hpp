#pragma once

/* A small glTF document that another program writes: what the console's glTF loading reads in the tests. */

namespace Ovl::Tests
{
	/* A cube of side 1 at the origin (24 vertices with their normals, no material) and a point light "Lamp" 3 m above it
	 * (KHR_lights_punctual), written by python3 as a .gltf file whose buffer is embedded. */
	inline constexpr auto CubeScript{R"(
import base64, json, struct, sys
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
		if (sign > 0) != (axis == 1):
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
	"buffers": [{"byteLength": len(data), "uri": "data:application/octet-stream;base64," + base64.b64encode(data).decode()}],
	"bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": size, "target": 34962}, {"buffer": 0, "byteOffset": size, "byteLength": size, "target": 34962},
		{"buffer": 0, "byteOffset": 2 * size, "byteLength": 2 * len(indices), "target": 34963}],
	"accessors": [{"bufferView": 0, "componentType": 5126, "count": len(positions), "type": "VEC3", "min": [-0.5, -0.5, -0.5], "max": [0.5, 0.5, 0.5]},
		{"bufferView": 1, "componentType": 5126, "count": len(normals), "type": "VEC3"},
		{"bufferView": 2, "componentType": 5123, "count": len(indices), "type": "SCALAR"}],
}
open(sys.argv[1], "w").write(json.dumps(document))
)"};
}
