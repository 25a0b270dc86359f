#pragma once

#include <array>
#include <string_view>

namespace Ovl::Graphics
{
	/**
	 * @brief One cloud volume as the shaders read it (std140 "OvCloud", seven vec4): an oriented box filled by a cloud
	 * shape of the bindless 3D array. The volumetric-clouds pass gathers these records; the clouds' shadow map reads the
	 * same ones.
	 */
	struct CloudBlock
	{
		/** @brief xyz the world centre of the box; w the extinction at full density, 1/m. */
		std::array< float, 4 > centerAndExtinction{};
		/** @brief xyz the unit local X axis in the world; w the world half extent along it, m. */
		std::array< float, 4 > axisX{};
		std::array< float, 4 > axisY{};
		std::array< float, 4 > axisZ{};
		/** @brief xyz the shape's normalised half extents; w the shape's bindless 3D slot, as a float. */
		std::array< float, 4 > shape{};
		/** @brief x erosion, y detail cells across the width, z boiling offset, w metres per shape unit. */
		std::array< float, 4 > look{};
		/** @brief rgb the single-scattering albedo; w the sky tint. */
		std::array< float, 4 > albedo{};
	};

	static_assert(sizeof(CloudBlock) == 112, "A cloud record is seven vec4.");

	/** @brief The most clouds one pass reads. */
	inline constexpr unsigned MaxCloudBlocks{32};

	/**
	 * @brief The GLSL of the record ("OvCloud") and of the box functions its readers share, followed by an empty line:
	 * `ovCloudToBox(cloud, p)` (the world point in box units, [-1, 1] inside), `ovCloudToBoxDirection(cloud, d)` (the
	 * same without the centre: box units per metre) and `ovCloudIntersectBox(origin, direction)`, the slab test of
	 * [-1, 1]³ (entry, exit), a direction component of magnitude 1e-8 or less taken as ±1e-8 with its sign (+ for 0).
	 */
	inline constexpr std::string_view CloudBlockGLSL{
		"struct OvCloud\n"
		"{\n"
		"\tvec4 centerAndExtinction;\n"
		"\tvec4 axisX;\n"
		"\tvec4 axisY;\n"
		"\tvec4 axisZ;\n"
		"\tvec4 shape;\n"
		"\tvec4 look;\n"
		"\tvec4 albedo;\n"
		"};\n"
		"\n"
		"vec3 ovCloudToBoxDirection (OvCloud cloud, vec3 d)\n"
		"{\n"
		"\treturn vec3(dot(d, cloud.axisX.xyz) / cloud.axisX.w, dot(d, cloud.axisY.xyz) / cloud.axisY.w, dot(d, cloud.axisZ.xyz) / cloud.axisZ.w);\n"
		"}\n"
		"\n"
		"vec3 ovCloudToBox (OvCloud cloud, vec3 p)\n"
		"{\n"
		"\treturn ovCloudToBoxDirection(cloud, p - cloud.centerAndExtinction.xyz);\n"
		"}\n"
		"\n"
		"vec2 ovCloudIntersectBox (vec3 origin, vec3 direction)\n"
		"{\n"
		"\tvec3 d = mix(vec3(1.0e-8), vec3(-1.0e-8), lessThan(direction, vec3(0.0)));\n"
		"\td = mix(direction, d, lessThanEqual(abs(direction), vec3(1.0e-8)));\n"
		"\tvec3 t0 = (vec3(-1.0) - origin) / d;\n"
		"\tvec3 t1 = (vec3(1.0) - origin) / d;\n"
		"\tvec3 tMin = min(t0, t1);\n"
		"\tvec3 tMax = max(t0, t1);\n"
		"\treturn vec2(max(max(tMin.x, tMin.y), tMin.z), min(min(tMax.x, tMax.y), tMax.z));\n"
		"}\n"
		"\n"};
}
