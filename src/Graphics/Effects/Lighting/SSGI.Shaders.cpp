/*
 * Assembles the GLSL for two fragment stages: a trace that gathers indirect light along rays
 * through the depth buffer, and a horizon search that yields a mean open direction and a sky
 * visibility. Both sources are joined from the same kinds of pieces: declarations, view
 * reconstruction, push block, MarchFunctions and a main(). The pieces refer to each other by name,
 * so their order is part of the contract. With the sky term on, the trace reads horizonTex in the
 * layout the second stage writes: world direction in xyz, visibility in w.
 */
#include "SSGI.hpp"

#include <string>
#include <string_view>

#include "Graphics/ViewReconstructionGLSL.hpp"

/* The fragment stages of the trace and of the sky visibility, as GLSL 450 text. */

namespace Ovl::Graphics::Effects::Lighting
{
	namespace
	{
		/* The per-pixel ray noise (a PCG hash of the pixel, moved along the R2 sequence by a frame index ≥ 0), the
		 * texel reads of the march and the march space: view x, y and the positive distance along the view axis. */
		constexpr std::string_view MarchFunctions{R"(uint ovPCGHash (uint v)
{
	v = v * 747796405u + 2891336453u;
	uint s = ((v >> ((v >> 28u) + 4u)) ^ v) * 277803737u;

	return (s >> 22u) ^ s;
}

vec2 ovRayNoise (uvec2 pixel, float frameIndex)
{
	uint h = ovPCGHash(pixel.x + ovPCGHash(pixel.y));
	vec2 noise = vec2(float(h & 0xffffu), float((h >> 16u) & 0xffffu)) / 65535.0;

	if ( frameIndex >= 0.0 )
	{
		noise = fract(noise + frameIndex * vec2(0.7548776662, 0.5698402909));
	}

	return noise;
}

vec4 ovTexel (sampler2D image, vec2 uv)
{
	ivec2 size = textureSize(image, 0);

	return texelFetch(image, clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1), 0);
}

vec3 ovMarchPosition (vec2 uv, float depth)
{
	vec3 p = ovViewPositionFast(uv, depth);

	return vec3(p.xy, -p.z);
}

vec2 ovMarchUV (vec3 position)
{
	return ovUVFromViewFast(vec3(position.xy, -position.z));
}

float ovSceneDepth (vec2 uv)
{
	return ovViewDepthFast(ovTexel(depthTex, uv).r);
}

bool ovInsideFrame (vec2 uv)
{
	return all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0)));
}

)"};

		// Nine 4-byte scalars, so iblSlotBase sits at offset 32 and the block ends at 36. The
		// shader divides by sampleCount and stepCount, so both have to be at least 1. A negative
		// noiseFrameIndex keeps the noise fixed per pixel. skyLuminance and iblSlotBase are read
		// only when the sky term is compiled in.
		constexpr std::string_view TracePushBlock{R"(layout(push_constant) uniform OvSSGITracePush
{
	float texelSizeX;
	float texelSizeY;
	float maxDistance;
	float thickness;
	uint sampleCount;
	uint stepCount;
	float noiseFrameIndex;
	float skyLuminance;
	uint iblSlotBase;
} pc;

)"};

		// Ray directions are points on a disc lifted to the hemisphere, which makes them
		// cosine-weighted, so a plain average suffices; 4 samples give radii 0.354, 0.612, 0.791
		// and 0.935. A hit is a step from in front of the depth to behind it, narrowed by 8
		// halvings to 1/256 of a step. If it lies deeper than the thickness, the ray passes behind
		// and must come out in front before it can hit again. Misses add nothing but still count
		// in the divisor. With a range of 10, light is full up to 8 and halved at 9.
		constexpr std::string_view TraceMain{R"(/* The light of one ray's hit: the chain colour there, nothing from a light's own face, faded near the range's end and the frame's edges. */
vec3 ovHitLight (vec2 uv, float distance, out bool lightFace)
{
	lightFace = (uint(ovTexel(materialTex, uv).r * 255.0 + 0.5) & 2u) != 0u;

	if ( lightFace )
	{
		return vec3(0.0);
	}

	vec2 edges = smoothstep(vec2(0.0), vec2(0.05), uv) * smoothstep(vec2(0.0), vec2(0.05), vec2(1.0) - uv);
	float weight = (1.0 - smoothstep(0.8 * pc.maxDistance, pc.maxDistance, distance)) * edges.x * edges.y;

	return ovTexel(colorTex, uv).rgb * weight;
}

void main ()
{
	float depth = ovTexel(depthTex, vUV).r;
	vec3 n = ovTexel(normalTex, vUV).xyz;

	if ( depth >= 1.0 || dot(n, n) < 0.0001 )
	{
		outIndirect = vec4(0.0);

		return;
	}

	vec3 centre = ovMarchPosition(vUV, depth);
	vec3 normal = normalize(vec3(n.x, n.y, -n.z));
	vec2 noise = ovRayNoise(uvec2(gl_FragCoord.xy), pc.noiseFrameIndex);
	vec3 up = abs(normal.z) < 0.999 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
	vec3 tangent = normalize(cross(up, normal));
	vec3 bitangent = cross(normal, tangent);
	float stride = pc.maxDistance / float(pc.stepCount) * max(1.0, centre.z * 0.1);
	vec3 sum = vec3(0.0);

	for ( uint i = 0u; i < pc.sampleCount; ++i )
	{
		float angle = float(i) * 2.399963 + noise.x * 6.283185;
		float radius = sqrt((float(i) + 0.5) / float(pc.sampleCount));
		vec3 h = vec3(cos(angle) * radius, sin(angle) * radius, sqrt(max(1.0 - radius * radius, 0.0)));
		vec3 direction = tangent * h.x + bitangent * h.y + normal * h.z;

		if ( dot(direction, normal) < 0.0 )
		{
			direction = -direction;
		}

		vec3 previous = centre;
		float previousDiff = -1.0;

		for ( uint s = 1u; s <= pc.stepCount; ++s )
		{
			vec3 point = centre + direction * stride * float(s);
			vec2 uv = ovMarchUV(point);

			if ( !ovInsideFrame(uv) )
			{
				break;
			}

			float sceneDepth = ovSceneDepth(uv);
			float diff = point.z - sceneDepth;

			if ( previousDiff < 0.0 && diff > 0.0 )
			{
				/* The crossing from in front of the surface to behind it, refined by bisection. */
				vec3 lower = previous;
				vec3 upper = point;

				for ( int k = 0; k < 8; ++k )
				{
					vec3 middle = (lower + upper) * 0.5;

					if ( middle.z - ovSceneDepth(ovMarchUV(middle)) > 0.0 )
					{
						upper = middle;
					}
					else
					{
						lower = middle;
					}
				}

				vec2 hitUV = ovMarchUV(upper);
				float thick = pc.thickness * max(1.0, sceneDepth * 0.05);

				if ( upper.z - ovSceneDepth(hitUV) < thick )
				{
					bool lightFace;
					sum += ovHitLight(hitUV, length(upper - centre), lightFace);

					break;
				}
			}

			previous = point;
			previousDiff = diff;
		}
	}

	vec3 indirect = sum / float(pc.sampleCount);

#ifdef OVL_SSGI_SKY_VISIBILITY
	vec4 horizon = texture(horizonTex, vUV);
	indirect += texture(texturesCube[pc.iblSlotBase + IrradianceCubemapSlot], horizon.xyz).rgb * pc.skyLuminance * horizon.w;
#endif

	if ( any(isnan(indirect)) || any(isinf(indirect)) )
	{
		indirect = vec3(0.0);
	}

	outIndirect = vec4(max(indirect, vec3(0.0)), 1.0);
}
)"};

		// The vectors carry the view-to-world rotation in xyz and use their spare w for the search
		// radius, the falloff fraction and the noise frame index, in that order. The two counts
		// follow at offsets 48 and 52; both are divisors and have to be at least 1.
		constexpr std::string_view SkyVisibilityPushBlock{R"(layout(push_constant) uniform OvSSGISkyVisibilityPush
{
	vec4 invViewCol0;
	vec4 invViewCol1;
	vec4 invViewCol2;
	uint sliceCount;
	uint stepCount;
} pc;

)"};

		// Slices span half a turn because each is searched on both sides; squaring t gathers the
		// steps near the pixel. Samples fade with distance: radius 2 and fraction 0.5 give a
		// weight of 2 - d, full up to 1 and nil at 2, where the horizon stays at the hemisphere's
		// edge. An open slice facing the eye has horizons at ±90°, each side adds (1 + 1) / 4, and
		// the visibility is 1. A bent direction too short to normalise is replaced by the normal.
		// March space has z pointing away from the eye, so z is negated before the rotation to
		// world space.
		constexpr std::string_view SkyVisibilityMain{R"(const float ovPi = 3.14159265;
const float ovHalfPi = 1.57079633;

void main ()
{
	float depth = ovTexel(depthTex, vUV).r;
	vec3 n = ovTexel(normalTex, vUV).xyz;

	if ( depth >= 1.0 || dot(n, n) < 0.0001 )
	{
		outVisibility = vec4(0.0, 0.0, 0.0, 1.0);

		return;
	}

	vec3 position = ovMarchPosition(vUV, depth);
	vec3 normal = normalize(vec3(n.x, n.y, -n.z));
	vec3 view = normalize(-position);
	float radius = pc.invViewCol0.w;
	float fraction = pc.invViewCol1.w;
	float range = max(fraction * radius, 0.0001);
	float falloffMul = -1.0 / range;
	float falloffAdd = radius * (1.0 - fraction) / range + 1.0;
	vec2 noise = ovRayNoise(uvec2(gl_FragCoord.xy), pc.invViewCol2.w);
	vec2 uvToViewX = ovMarchPosition(vUV + vec2(1.0, 0.0), depth).xy - position.xy;
	vec2 uvToViewY = ovMarchPosition(vUV + vec2(0.0, 1.0), depth).xy - position.xy;
	float visibility = 0.0;
	vec3 bent = vec3(0.0);

	for ( uint k = 0u; k < pc.sliceCount; ++k )
	{
		float phi = (float(k) + noise.x) / float(pc.sliceCount) * ovPi;
		vec2 omega = vec2(cos(phi), sin(phi));
		vec2 d = omega.x * uvToViewX + omega.y * uvToViewY;
		float dLength = length(d);

		if ( dLength < 0.000001 )
		{
			continue;
		}

		vec3 direction = vec3(d / dLength, 0.0);
		float uvPerUnit = 1.0 / dLength;
		vec3 slice = direction - dot(direction, view) * view;

		if ( length(slice) < 0.0001 )
		{
			continue;
		}

		slice = normalize(slice);

		vec3 axis = cross(slice, view);
		vec3 projected = normal - axis * dot(normal, axis);
		float projectedLength = length(projected);

		if ( projectedLength < 0.0001 )
		{
			continue;
		}

		float cosN = clamp(dot(projected, view) / projectedLength, -1.0, 1.0);
		float angleN = (dot(slice, projected) < 0.0 ? -1.0 : 1.0) * acos(cosN);
		float start0 = cos(angleN + ovHalfPi);
		float start1 = cos(angleN - ovHalfPi);
		float c0 = start0;
		float c1 = start1;

		for ( uint j = 0u; j < pc.stepCount; ++j )
		{
			float t = (float(j) + noise.y) / float(pc.stepCount);
			vec2 offset = omega * radius * t * t * uvPerUnit;

			for ( int side = 0; side < 2; ++side )
			{
				vec2 uv = side == 0 ? vUV + offset : vUV - offset;

				if ( !ovInsideFrame(uv) )
				{
					continue;
				}

				vec3 delta = ovMarchPosition(uv, ovTexel(depthTex, uv).r) - position;
				float deltaLength = length(delta);

				if ( deltaLength > 0.00001 )
				{
					float w = clamp(deltaLength * falloffMul + falloffAdd, 0.0, 1.0);
					float horizon = dot(delta / deltaLength, view);

					if ( side == 0 )
					{
						c0 = max(c0, mix(start0, horizon, w));
					}
					else
					{
						c1 = max(c1, mix(start1, horizon, w));
					}
				}
			}
		}

		float h0 = angleN + clamp(-acos(clamp(c1, -1.0, 1.0)) - angleN, -ovHalfPi, ovHalfPi);
		float h1 = angleN + clamp(acos(clamp(c0, -1.0, 1.0)) - angleN, -ovHalfPi, ovHalfPi);
		float sinN = sin(angleN);
		visibility += projectedLength * ((cosN + 2.0 * h0 * sinN - cos(2.0 * h0 - angleN)) / 4.0 + (cosN + 2.0 * h1 * sinN - cos(2.0 * h1 - angleN)) / 4.0);

		float t0 = (6.0 * sin(h0 - angleN) - sin(3.0 * h0 - angleN) + 6.0 * sin(h1 - angleN) - sin(3.0 * h1 - angleN) + 16.0 * sinN - 3.0 * (sin(h0 + angleN) + sin(h1 + angleN))) / 12.0;
		float t1 = (-cos(3.0 * h0 - angleN) - cos(3.0 * h1 - angleN) + 8.0 * cos(angleN) - 3.0 * (cos(h0 + angleN) + cos(h1 + angleN))) / 12.0;
		bent += (slice * t0 + view * t1) * projectedLength;
	}

	visibility = clamp(visibility / float(pc.sliceCount), 0.0, 1.0);

	mat3 rotation = mat3(pc.invViewCol0.xyz, pc.invViewCol1.xyz, pc.invViewCol2.xyz);
	vec3 worldBent = rotation * vec3(normal.xy, -normal.z);

	if ( dot(bent, bent) > 0.00000001 )
	{
		vec3 unit = normalize(bent);
		worldBent = rotation * vec3(unit.xy, -unit.z);
	}

	if ( any(isnan(worldBent)) || any(isinf(worldBent)) || isnan(visibility) || isinf(visibility) )
	{
		outVisibility = vec4(0.0, 0.0, 0.0, 1.0);

		return;
	}

	outVisibility = vec4(worldBent, visibility);
}
)"};

		/** @brief The view reconstruction at that binding with the fast twins of the form. */
		[[nodiscard]]
		std::string
		reconstruction (uint32_t binding, bool sparse)
		{
			// MarchFunctions calls ovViewPositionFast(), ovUVFromViewFast() and ovViewDepthFast(),
			// so whichever form is chosen has to supply these names.
			return sparse ? ViewReconstructionGLSL::sparseSourceGLSL(0, binding) : ViewReconstructionGLSL::sourceGLSL(0, binding);
		}
	}

	// The two flags give four variants: skyTerm changes the declarations and the bindings, sparse
	// only the reconstruction text.
	std::string
	SSGI::traceShaderSource (bool skyTerm, bool sparse)
	{
		std::string source{"#version 450\n"};

		if ( skyTerm )
		{
			// Both directives have to stand here, after #version and before the first declaration,
			// as GLSL demands of #extension. The define switches on the #ifdef block in TraceMain.
			source += "#define OVL_SSGI_SKY_VISIBILITY 1\n#extension GL_EXT_nonuniform_qualifier : require\n";
		}

		// These names are fixed: MarchFunctions reads depthTex, and TraceMain reads all four
		// samplers and writes outIndirect.
		source +=
			"\n"
			"layout(location = 0) in vec2 vUV;\n"
			"layout(location = 0) out vec4 outIndirect;\n"
			"\n"
			"layout(set = 0, binding = 0) uniform sampler2D depthTex;\n"
			"layout(set = 0, binding = 1) uniform sampler2D normalTex;\n"
			"layout(set = 0, binding = 2) uniform sampler2D colorTex;\n"
			"layout(set = 0, binding = 3) uniform sampler2D materialTex;\n";

		if ( skyTerm )
		{
			// The cubemaps are an unsized array in set 1, indexed at run time: an iblSlotBase of 8
			// reads element 9, the irradiance map. The pipeline layout needs this second set only
			// for the sky variant.
			source +=
				"layout(set = 0, binding = 4) uniform sampler2D horizonTex;\n"
				"layout(set = 1, binding = 3) uniform samplerCube texturesCube[];\n"
				"const uint IrradianceCubemapSlot = 1u;\n";
		}

		source += "\n";
		// The reconstruction block takes the first free binding: 4, or 5 when horizonTex occupies
		// 4. The descriptor writes have to follow the same shift.
		source += reconstruction(skyTerm ? 5 : 4, sparse);
		source += TracePushBlock;
		// Goes after the samplers and the reconstruction it uses, and before TraceMain, which
		// calls it; GLSL knows no use before declaration.
		source += MarchFunctions;
		source += TraceMain;

		return source;
	}

	// Needs no colour, material or cubemap, so its one variation is the form of the
	// reconstruction.
	std::string
	SSGI::skyVisibilityShaderSource (bool sparse)
	{
		std::string source{
			"#version 450\n"
			"\n"
			"layout(location = 0) in vec2 vUV;\n"
			"layout(location = 0) out vec4 outVisibility;\n"
			"\n"
			"layout(set = 0, binding = 0) uniform sampler2D depthTex;\n"
			"layout(set = 0, binding = 1) uniform sampler2D normalTex;\n"
			"\n"};

		// Binding 2 follows the two samplers here, unlike the 4 or 5 of the trace, so the two
		// stages cannot share one set layout.
		source += reconstruction(2, sparse);
		// Named pc like the trace's block; the two never meet, because each source includes just
		// one of them.
		source += SkyVisibilityPushBlock;
		source += MarchFunctions;
		source += SkyVisibilityMain;

		return source;
	}
}
