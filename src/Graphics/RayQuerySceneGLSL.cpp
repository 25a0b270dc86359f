/*
 * Builds the GLSL text that lets a shader trace ray queries against the scene and resolve what
 * they hit. A hit's instance custom index selects mesh rows, its geometry index a sub-geometry
 * row, and that row gives the first index and the material. Candidate triangles take the same
 * path: alpha comes from the opacity texture, else the albedo texture, else the material's
 * constant, a negative texture index falling through to the next source. Triangles the
 * acceleration structure marks opaque are committed by the traversal itself and do not reach that
 * test.
 */
#include "RayQuerySceneGLSL.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		// The indices mirror the buffers' layout, so whatever fills the rows must change together
		// with this text. An instance owns three rows of rtMeshes: instance 2 reads row 6 (vertex
		// address in xy, index address in zw), row 7 (stride, texture coordinate offset, normal
		// offset, sub-geometry count) and row 8 (first sub-geometry row in x). A material owns
		// seven rows: vector 6 of material 2 is row 20. Strides and offsets are in bytes and must
		// be multiples of 4: vertex 5 with stride 32 and offset 12 starts at float 5 * 8 + 3 = 43.
		// Flag bits 20 and 21 select the opacity channel.
		const std::string SceneRecords{R"(
layout(buffer_reference, scalar, buffer_reference_align = 4) readonly buffer RTVertexFloats { float values[]; };
layout(buffer_reference, scalar, buffer_reference_align = 4) readonly buffer RTIndexWords { uint values[]; };

const float RTBlendedCutoff = 0.5;
const uint RTCullMask = 0xFFu;
const uint RTFlagAlbedoTexture = 1u << 0;
const uint RTFlagNormalTexture = 1u << 1;
const uint RTFlagRoughnessTexture = 1u << 2;
const uint RTFlagMetalnessTexture = 1u << 3;
const uint RTFlagEmissionTexture = 1u << 4;
const uint RTFlagEmissive = 1u << 6;
const uint RTFlagOpacityTexture = 1u << 7;
const uint RTFlagAlphaTested = 1u << 8;
const uint RTFlagSmoothness = 1u << 9;
const uint RTFlagBlended = 1u << 10;
const uint RTFlagLightFace = 1u << 11;

/* The sub-geometry row of a hit: a geometry index past the instance's count reads the instance's first row. */
uint rtSubGeometryRow (uint instance, uint geometry)
{
	const uint count = rtMeshes.rows[3u * instance + 1u].w;

	return rtMeshes.rows[3u * instance + 2u].x + (geometry < count ? geometry : 0u);
}

uint rtMaterialIndex (uint instance, uint geometry)
{
	return rtSubGeometries.rows[rtSubGeometryRow(instance, geometry)].y;
}

vec4 rtMaterialVector (uint material, uint vector)
{
	return rtMaterials.rows[material * 7u + vector];
}

uint rtMaterialFlags (uint material)
{
	return floatBitsToUint(rtMaterialVector(material, 4u).w);
}

int rtMaterialTexture (uint material, uint vector, uint component)
{
	return floatBitsToInt(rtMaterialVector(material, vector)[component]);
}

uvec3 rtTriangleIndices (uint instance, uint geometry, uint primitive)
{
	const uvec4 addresses = rtMeshes.rows[3u * instance];
	const uint first = rtSubGeometries.rows[rtSubGeometryRow(instance, geometry)].x + 3u * primitive;
	RTIndexWords indices = RTIndexWords(addresses.zw);

	return uvec3(indices.values[first], indices.values[first + 1u], indices.values[first + 2u]);
}

vec3 rtBarycentricWeights (vec2 barycentrics)
{
	return vec3(1.0 - barycentrics.x - barycentrics.y, barycentrics.x, barycentrics.y);
}

/* The first @p components (2 or 3) floats at @p byteOffset of one vertex of the instance. */
vec3 rtVertexAttribute (uint instance, uint vertexIndex, uint byteOffset, uint components)
{
	RTVertexFloats vertices = RTVertexFloats(rtMeshes.rows[3u * instance].xy);
	const uint base = vertexIndex * (rtMeshes.rows[3u * instance + 1u].x / 4u) + byteOffset / 4u;

	return vec3(vertices.values[base], vertices.values[base + 1u], components > 2u ? vertices.values[base + 2u] : 0.0);
}

/* An attribute of @p components floats at @p byteOffset in each vertex, interpolated over the triangle. */
vec3 rtInterpolate (uint instance, uvec3 triangle, uint byteOffset, uint components, vec2 barycentrics)
{
	const vec3 weights = rtBarycentricWeights(barycentrics);

	return rtVertexAttribute(instance, triangle.x, byteOffset, components) * weights.x + rtVertexAttribute(instance, triangle.y, byteOffset, components) * weights.y
		+ rtVertexAttribute(instance, triangle.z, byteOffset, components) * weights.z;
}

vec2 rtHitTexCoord (uint instance, uvec3 triangle, vec2 barycentrics)
{
	return rtInterpolate(instance, triangle, rtMeshes.rows[3u * instance + 1u].y, 2u, barycentrics).xy;
}

/* The shading normal in world space: zero vertex normals give minus the ray direction, never a NaN. */
vec3 rtHitWorldNormal (uint instance, uvec3 triangle, vec2 barycentrics, mat4x3 objectToWorld, vec3 rayDirection)
{
	const vec3 object = rtInterpolate(instance, triangle, rtMeshes.rows[3u * instance + 1u].z, 3u, barycentrics);

	if ( dot(object, object) <= 1e-12 )
	{
		return -rayDirection;
	}

	const vec3 world = mat3(objectToWorld) * normalize(object);

	return dot(world, world) <= 1e-12 ? -rayDirection : normalize(world);
}

/* The alpha rule: opaque materials are solid without a texture read; alpha-tested and blended ones where their alpha holds. */
bool rtCandidateIsSolid (uint instance, uint geometry, uint primitive, vec2 barycentrics)
{
	const uint material = rtMaterialIndex(instance, geometry);
	const uint flags = rtMaterialFlags(material);

	if ( (flags & (RTFlagAlphaTested | RTFlagBlended)) == 0u )
	{
		return true;
	}

	const vec2 coordinates = rtHitTexCoord(instance, rtTriangleIndices(instance, geometry, primitive), barycentrics);
	float alpha = rtMaterialVector(material, 0u).a;
	const int opacity = rtMaterialTexture(material, 6u, 1u);
	const int albedo = rtMaterialTexture(material, 5u, 0u);

	if ( (flags & RTFlagOpacityTexture) != 0u && opacity >= 0 )
	{
		alpha = textureLod(bindlessTextures[nonuniformEXT(opacity)], coordinates, 0.0)[(flags >> 20) & 3u];
	}
	else if ( (flags & RTFlagAlbedoTexture) != 0u && albedo >= 0 )
	{
		alpha = textureLod(bindlessTextures[nonuniformEXT(albedo)], coordinates, 0.0).a;
	}

	const float cutoff = (flags & RTFlagAlphaTested) != 0u ? rtMaterialVector(material, 6u).z : RTBlendedCutoff;

	return alpha >= cutoff;
}

/* Confirms exactly the solid triangle candidates of a query (a macro: a query does not cross a function boundary). */
#define OV_RT_RESOLVE_CANDIDATES(query) \
	while ( rayQueryProceedEXT(query) ) \
	{ \
		if ( rayQueryGetIntersectionTypeEXT(query, false) == gl_RayQueryCandidateIntersectionTriangleEXT \
			&& rtCandidateIsSolid(uint(rayQueryGetIntersectionInstanceCustomIndexEXT(query, false)), uint(rayQueryGetIntersectionGeometryIndexEXT(query, false)), \
				uint(rayQueryGetIntersectionPrimitiveIndexEXT(query, false)), rayQueryGetIntersectionBarycentricsEXT(query, false)) ) \
		{ \
			rayQueryConfirmIntersectionEXT(query); \
		} \
	}

/* 1 when nothing solid lies along the ray within maxT; a non-finite origin or a NaN direction issues no query. */
float rtShadowVisibility (vec3 origin, vec3 direction, float maxT)
{
	if ( any(isnan(origin)) || any(isinf(origin)) || any(isnan(direction)) )
	{
		return 1.0;
	}

	rayQueryEXT query;
	rayQueryInitializeEXT(query, sceneTLAS, gl_RayFlagsTerminateOnFirstHitEXT, RTCullMask, origin, 0.0, direction, maxT);
	OV_RT_RESOLVE_CANDIDATES(query)

	return rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionNoneEXT ? 1.0 : 0.0;
}
)"};
	}

	// The returned text has no #version or #extension line: the shader that embeds it must first
	// enable ray queries, buffer references (built from uvec2 addresses), scalar block layout and
	// the nonuniform qualifier. It must not be called from another file's static initialiser,
	// where SceneRecords may not be constructed yet.
	std::string
	rayQuerySceneGLSL (uint32_t bindlessSet)
	{
		const auto set = std::to_string(bindlessSet);

		// Set 0 is fixed, so the embedding shader must keep these five bindings free there. std430
		// matters for rtSubGeometries: its uvec2 rows lie 8 bytes apart, where std140 would space
		// them 16 apart.
		std::string source{
			"layout(set = 0, binding = 0) uniform accelerationStructureEXT sceneTLAS;\n"
			"layout(set = 0, binding = 1, std430) readonly buffer GPUMeshMetaData { uvec4 rows[]; } rtMeshes;\n"
			"layout(set = 0, binding = 2, std430) readonly buffer GPURTMaterialData { vec4 rows[]; } rtMaterials;\n"
			"layout(set = 0, binding = 3, std430) readonly buffer RTLights { vec4 texels[]; } rtLights;\n"
			"layout(set = 0, binding = 4, std430) readonly buffer RTSubGeometries { uvec2 rows[]; } rtSubGeometries;\n"};
		// The set number must differ from 0, or bindings 1 and 3 would land on those of rtMeshes
		// and rtLights. With bindlessSet 1 this line reads "layout(set = 1, binding = 1)". The
		// array has no size, so its indices are bounded only by the descriptors bound.
		source += "layout(set = " + set + ", binding = 1) uniform sampler2D bindlessTextures[];\n";
		source += "layout(set = " + set + ", binding = 3) uniform samplerCube bindlessCubemaps[];\n";
		// Appended last because GLSL needs a name declared before its use, and these functions
		// read sceneTLAS, the row buffers and bindlessTextures.
		source += SceneRecords;

		return source;
	}
}
