/*
 * Holds the GLSL of the ray-traced reflections: a whole fragment shader for the trace, and two
 * code pieces that shared denoise and combine shaders take in. The trace sends one mirror ray per
 * pixel, shades its hit or reads the sky, and writes colour already multiplied by a confidence
 * kept in alpha. The blur averages colour and confidence together, and the combine divides by
 * alpha to get the colour back before blending. A second image carries the reflection cone's width
 * and the hit distance from the trace to the later steps. Roughness travels in the normals' alpha,
 * with 2 added for metal.
 */
#include "RTR.hpp"

#include "RTSceneAccess.hpp"
#include "Graphics/IrradianceProbes/ProbeShaders.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	namespace
	{
		// The std140 block must match the TraceBlock that recordPreDenoisePasses() fills, member
		// by member. The matrix takes bytes 0 to 63, the three vec4 64 to 111, the four scalars
		// 112 to 127, ambient 128 to 143, and coneScale starts at 144; a scalar inserted in
		// between shifts what follows. The w parts of the three invViewCol vectors together hold
		// the camera position. The rg16f of hitData has to agree with HitDataFormat, and the
		// binding numbers with the layout declared in create().
		const std::string Inputs{R"(
layout(set = 1, binding = 0) uniform sampler2D depthTex;
layout(set = 1, binding = 1) uniform sampler2D normalsTex;
layout(set = 1, binding = 2) uniform samplerCube environmentTex;
layout(set = 1, binding = 3) uniform sampler2D albedoTex;
layout(set = 1, binding = 4, rg16f) uniform writeonly image2D hitData;

layout(set = 1, binding = 5, std140) uniform OvRTRTrace
{
	mat4 invRelativeViewProj;
	vec4 invViewCol0;
	vec4 invViewCol1;
	vec4 invViewCol2;
	float maxDistance;
	float intensity;
	float screenEdgeFade;
	uint lightCount;
	vec4 ambient;
	float coneScale;
	float preExposure;
	uint iblGroup;
} trace;
)"};

		// hitData is zeroed before the first return, because the image arrives with its old
		// contents discarded. Sky, missing normals and roughness from 0.9 up leave a zero result.
		// Normal alpha 2.5 reads as metal with roughness 0.5; alpha is then 0.25, halfTangent
		// 0.161 and coneTangent about 0.33. A hit at t = 2 seen from 8 units away gives a cone
		// width of 2 * 0.33 * 2 / 10 = 0.132 times coneScale. A hit closer than 0.05 with nearly
		// the same normal counts as the reflector itself and is dropped. On a miss, rough surfaces
		// average four visibility rays, so partly blocked sky lowers the confidence.
		const std::string TraceBody{R"(
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outReflection;

const uint RTRPrefilteredSlot = 2u;
const uint RTRIrradianceSlot = 1u;
const float RTRShadowBias = 0.01;

vec3 ovRTRSchlick (vec3 F0, float cosine)
{
	return F0 + (1.0 - F0) * pow(1.0 - clamp(cosine, 0.0, 1.0), 5.0);
}

/* A texel of a hit's texture at the ray cone's level: the hit's level plus half the log2 of the texture's texel count. */
vec4 ovRTRHitTexel (int index, vec2 coordinates, float hitLod)
{
	const vec2 size = vec2(textureSize(bindlessTextures[nonuniformEXT(index)], 0));

	return textureLod(bindlessTextures[nonuniformEXT(index)], coordinates, max(hitLod + 0.5 * log2(size.x * size.y), 0.0));
}

/* The colour a mirror ray brings back from its hit, towards V' = −R. */
vec3 ovRTRShadeHit (rayQueryEXT query, vec3 origin, vec3 R, float t, float cameraDistance, float coneTangent)
{
	const uint instance = uint(rayQueryGetIntersectionInstanceCustomIndexEXT(query, true));
	const uint geometry = uint(rayQueryGetIntersectionGeometryIndexEXT(query, true));
	const vec2 barycentrics = rayQueryGetIntersectionBarycentricsEXT(query, true);
	const uvec3 triangle = rtTriangleIndices(instance, geometry, uint(rayQueryGetIntersectionPrimitiveIndexEXT(query, true)));
	const mat4x3 objectToWorld = rayQueryGetIntersectionObjectToWorldEXT(query, true);
	const uint material = rtMaterialIndex(instance, geometry);
	const uint flags = rtMaterialFlags(material);
	const uvec4 layout1 = rtMeshes.rows[3u * instance + 1u];
	const vec2 coordinates = rtHitTexCoord(instance, triangle, barycentrics);
	const vec3 position = origin + R * t;
	vec3 N = rtHitWorldNormal(instance, triangle, barycentrics, objectToWorld, R);

	/* The ray cone's level of detail at the hit. */
	const vec3 p0 = objectToWorld * vec4(rtVertexAttribute(instance, triangle.x, 0u, 3u), 1.0);
	const vec3 p1 = objectToWorld * vec4(rtVertexAttribute(instance, triangle.y, 0u, 3u), 1.0);
	const vec3 p2 = objectToWorld * vec4(rtVertexAttribute(instance, triangle.z, 0u, 3u), 1.0);
	const vec2 t0 = rtVertexAttribute(instance, triangle.x, layout1.y, 2u).xy;
	const vec2 t1 = rtVertexAttribute(instance, triangle.y, layout1.y, 2u).xy;
	const vec2 t2 = rtVertexAttribute(instance, triangle.z, layout1.y, 2u).xy;
	const float worldArea = length(cross(p1 - p0, p2 - p0));
	const float uvArea = abs((t1.x - t0.x) * (t2.y - t0.y) - (t2.x - t0.x) * (t1.y - t0.y));
	const float width = (cameraDistance + t) / max(trace.coneScale, 1e-6) + 2.0 * coneTangent * t;
	const float hitLod = 0.5 * log2(max(uvArea, 1e-12) / max(worldArea, 1e-12)) + log2(max(width, 1e-6)) - log2(max(abs(dot(N, R)), 0.05));

	vec3 albedo = rtMaterialVector(material, 0u).rgb;
	const int albedoTexture = rtMaterialTexture(material, 5u, 0u);

	if ( (flags & RTFlagAlbedoTexture) != 0u && albedoTexture >= 0 )
	{
		albedo = ovRTRHitTexel(albedoTexture, coordinates, hitLod).rgb;
	}

	const int normalTexture = rtMaterialTexture(material, 5u, 1u);

	if ( (flags & RTFlagNormalTexture) != 0u && normalTexture >= 0 && layout1.z == 36u )
	{
		const vec2 nt = ovRTRHitTexel(normalTexture, coordinates, hitLod).rg * 2.0 - 1.0;
		const vec3 tangentNormal = normalize(vec3(nt * rtMaterialVector(material, 6u).w, sqrt(max(1.0 - dot(nt, nt), 0.0))));
		const vec3 T = normalize(mat3(objectToWorld) * rtInterpolate(instance, triangle, 12u, 3u, barycentrics));
		const vec3 B = normalize(mat3(objectToWorld) * rtInterpolate(instance, triangle, 24u, 3u, barycentrics));
		const vec3 mapped = T * tangentNormal.x + B * tangentNormal.y + N * tangentNormal.z;

		if ( dot(mapped, mapped) > 1e-12 )
		{
			N = normalize(mapped);
		}
	}

	float roughness = rtMaterialVector(material, 1u).x;
	const int roughnessTexture = rtMaterialTexture(material, 5u, 2u);

	if ( (flags & RTFlagRoughnessTexture) != 0u && roughnessTexture >= 0 )
	{
		float texel = ovRTRHitTexel(roughnessTexture, coordinates, hitLod)[(flags >> 16) & 3u];
		roughness *= (flags & RTFlagSmoothness) != 0u ? 1.0 - texel : texel;
	}

	float metalness = rtMaterialVector(material, 1u).y;
	const int metalnessTexture = rtMaterialTexture(material, 5u, 3u);

	if ( (flags & RTFlagMetalnessTexture) != 0u && metalnessTexture >= 0 )
	{
		metalness *= ovRTRHitTexel(metalnessTexture, coordinates, hitLod)[(flags >> 18) & 3u];
	}

	roughness = clamp(roughness, 0.0, 1.0);
	metalness = clamp(metalness, 0.0, 1.0);

	const vec3 V = -R;
	const vec3 F0 = mix(vec3(0.04), albedo, metalness);
	const float a = roughness * roughness;
	const float k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
	const float NdotV = max(dot(N, V), 0.0001);
	vec3 color = vec3(0.0);

	for ( uint light = 0u; light < trace.lightCount; ++light )
	{
		vec3 L;
		vec3 incoming;
		float NdotL;
		bool line;

		if ( !ovRTEvaluateLight(light, position, N, RTRShadowBias, L, incoming, NdotL, line) )
		{
			continue;
		}

		if ( line )
		{
			NdotL = max(NdotL, 0.05);
		}

		const vec3 H = normalize(L + V);
		const float NdotH = max(dot(N, H), 0.0);
		const float D = (a * a) / max(OvRTPi * pow(NdotH * NdotH * (a * a - 1.0) + 1.0, 2.0), 0.0001);
		const float G = (NdotV / (NdotV * (1.0 - k) + k)) * (NdotL / (NdotL * (1.0 - k) + k));
		const vec3 F = ovRTRSchlick(F0, max(dot(V, H), 0.0));
		const vec3 specular = D * G * F / max(4.0 * NdotV * NdotL, 0.0001);
		const vec3 diffuse = albedo * (1.0 - metalness) * (1.0 - F) / OvRTPi;

		/* A line light's incoming light is its illuminance already; the others are weighed by the cosine. */
		color += (diffuse + specular) * incoming * (line ? 1.0 : NdotL);
	}

	const uint group = trace.iblGroup;
	const vec3 prefiltered = textureLod(bindlessCubemaps[nonuniformEXT(group + RTRPrefilteredSlot)], reflect(R, N), roughness * 5.0).rgb;
	const vec3 skySpecular = prefiltered * ovRTRSchlick(F0, max(dot(N, V), 0.0001)) * trace.ambient.w;
	const float coverage = probeVolume.skyAmbient.y * probeVolumeWeight(position);
	const vec3 diffuseAlbedo = albedo * (1.0 - metalness);
	const vec3 probeDiffuse = diffuseAlbedo * probeIrradiance(position, N, V) * probeVolume.ambientColor.w;
	const vec3 skyDiffuse = diffuseAlbedo * textureLod(bindlessCubemaps[nonuniformEXT(group + RTRIrradianceSlot)], N, 0.0).rgb * trace.ambient.w * (1.0 - coverage);

	color += albedo * trace.ambient.rgb / OvRTPi + probeDiffuse + skyDiffuse + skySpecular;

	if ( (flags & RTFlagEmissive) != 0u )
	{
		vec3 emission = rtMaterialVector(material, 3u).rgb * rtMaterialVector(material, 4u).x;
		const int emissionTexture = rtMaterialTexture(material, 6u, 0u);

		if ( (flags & RTFlagEmissionTexture) != 0u && emissionTexture >= 0 )
		{
			emission *= ovRTRHitTexel(emissionTexture, coordinates, hitLod).rgb;
		}

		color += emission;
	}

	return color;
}

void main ()
{
	const ivec2 tracePixel = ivec2(gl_FragCoord.xy);
	imageStore(hitData, tracePixel, vec4(0.0));

	const vec2 size = vec2(textureSize(depthTex, 0));
	const ivec2 texel = ivec2(vUV * size);
	const float depth = texelFetch(depthTex, texel, 0).r;
	outReflection = vec4(0.0);

	if ( depth >= 1.0 )
	{
		return;
	}

	const vec4 normalTexel = texelFetch(normalsTex, texel, 0);
	const float metal = normalTexel.a >= 2.0 ? 1.0 : 0.0;
	const float roughness = normalTexel.a - 2.0 * metal;

	if ( dot(normalTexel.rgb, normalTexel.rgb) < 0.0001 )
	{
		return;
	}

	const float roughnessFade = 1.0 - smoothstep(0.6, 0.9, roughness);

	if ( roughnessFade <= 0.0 )
	{
		return;
	}

	const vec3 relative = ovRTSurfacePoint(trace.invRelativeViewProj, (vec2(texel) + 0.5) / size, depth);
	const vec3 world = vec3(trace.invViewCol0.w, trace.invViewCol1.w, trace.invViewCol2.w) + relative;
	const vec3 N = ovRTWorldNormal(mat3(trace.invViewCol0.xyz, trace.invViewCol1.xyz, trace.invViewCol2.xyz), normalTexel.rgb);
	const vec3 V = normalize(relative);
	const vec3 R = reflect(V, N);

	const vec3 F0 = mix(vec3(0.04), texelFetch(albedoTex, texel, 0).rgb, metal);
	const vec3 environment = ovRTEnvironmentBRDF(F0, roughness, max(dot(N, -V), 0.0));
	const float fresnel = max(environment.r, max(environment.g, environment.b));
	const vec3 tint = environment / max(fresnel, 0.001);

	const vec3 origin = world + N * 0.01;
	const float alpha = roughness * roughness;
	const float halfTangent = 0.6436 * alpha;
	const float coneTangent = 2.0 * halfTangent / max(1.0 - halfTangent * halfTangent, 0.001);
	const float cameraDistance = length(relative);

	rayQueryEXT query;
	rayQueryInitializeEXT(query, sceneTLAS, gl_RayFlagsNoneEXT, RTCullMask, origin, 0.001, R, trace.maxDistance);
	OV_RT_RESOLVE_CANDIDATES(query)

	if ( rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionTriangleEXT )
	{
		const float t = rayQueryGetIntersectionTEXT(query, true);
		const uint instance = uint(rayQueryGetIntersectionInstanceCustomIndexEXT(query, true));
		const uint geometry = uint(rayQueryGetIntersectionGeometryIndexEXT(query, true));
		const uvec3 triangle = rtTriangleIndices(instance, geometry, uint(rayQueryGetIntersectionPrimitiveIndexEXT(query, true)));
		const vec3 hitNormal = rtHitWorldNormal(instance, triangle, rayQueryGetIntersectionBarycentricsEXT(query, true), rayQueryGetIntersectionObjectToWorldEXT(query, true), R);

		/* The ray found the reflector itself again. */
		if ( dot(hitNormal, N) > 0.99 && t < 0.05 )
		{
			return;
		}

		const vec3 color = ovRTRShadeHit(query, origin, R, t, cameraDistance, coneTangent);
		const float confidence = (1.0 - clamp(t / trace.maxDistance, 0.0, 1.0)) * fresnel * roughnessFade;
		const float coneWidth = 2.0 * coneTangent * t * trace.coneScale / max(cameraDistance + t, 0.001);

		imageStore(hitData, tracePixel, vec4(coneWidth, t, 0.0, 0.0));
		outReflection = vec4(color * tint * confidence * trace.preExposure, confidence);

		return;
	}

	const vec3 sky = textureLod(bindlessCubemaps[nonuniformEXT(trace.iblGroup + RTRPrefilteredSlot)], R, clamp(roughness, 0.0, 1.0) * 5.0).rgb * trace.ambient.w;
	float lobe = 1.0;

	if ( coneTangent > 1e-4 )
	{
		const vec3 reference = abs(R.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
		const vec3 T = normalize(cross(reference, R));
		const vec3 B = cross(R, T);
		const float seed = 6.28318530718 * fract(sin(dot(vec2(tracePixel), vec2(12.9898, 78.233))) * 43758.5453);
		lobe = 0.0;

		for ( int k = 0; k < 4; ++k )
		{
			const float theta = seed + float(k) * 2.39996323;
			const vec3 direction = normalize(R + (T * cos(theta) + B * sin(theta)) * sqrt((float(k) + 0.5) / 4.0) * coneTangent);
			lobe += rtShadowVisibility(origin, direction, trace.maxDistance);
		}

		lobe *= 0.25;
	}

	const float confidence = fresnel * roughnessFade * lobe;

	imageStore(hitData, tracePixel, vec4(0.0, trace.maxDistance, 0.0, 0.0));
	outReflection = vec4(sky * tint * confidence * trace.preExposure, confidence);
}
)"};
	}

	// Builds "RTR_Trace_FS" for create(). A hit is shaded inside this one shader: ovRTRShadeHit()
	// picks texture levels from the cone's footprint, adds up the scene's lights, then adds
	// ambient, probe, sky and emitted light. Sky diffuse is scaled by one minus the probes'
	// coverage, so the two do not light the same point twice: at coverage 0.75 the sky adds a
	// quarter of its diffuse term.
	std::string
	RTR::traceShaderSource ()
	{
		// The scene access text declares the ray and material helpers, and the probe block the
		// irradiance functions; TraceBody calls both, so it must stay last.
		return RTSceneAccess::traceProgramGLSL() + Inputs + IrradianceProbes::probeBlockGLSL(RTSceneAccess::ProbeSet) + TraceBody;
	}

	// One direction of a separable blur: ovDenoiseDir sets the axis, and the two targets in
	// denoiseContribution() hold the two directions. The radius grows with the square of the
	// roughness and is full from 0.7 on. With a radius setting of 10, roughness 0.35 gives 0.1225
	// / 0.49 = 0.25, so 2.5, cut to 2 texels. The minimum of 1 keeps sigma at 0.5 or more, so the
	// Gaussian never divides by zero. Sky pixels keep their centre value.
	std::string
	RTR::denoiseCode ()
	{
		// Each tap is weighted by distance, depth difference and normal agreement, so the blur
		// stops at edges. rtrDynamics0 holds depth sigma in x, normal sigma in y and radius in z,
		// as denoiseContribution() packs them. A normal sigma of 0.1 raises the cosine to the
		// power 10, so normals with a dot product of 0.9 keep about 0.35 of their weight. If every
		// weight is zero, as with an empty centre normal, the centre value is kept instead of
		// dividing by zero.
		return
			"\tvec4 centre = texture(rtrSrc, vUV);\n"
			"\tfloat z = texture(ovDepth, vUV).r;\n"
			"\tvec4 centreNormal = texture(ovNormals, vUV);\n"
			"\tvec4 rtrResult = centre;\n"
			"\tif ( z < 1.0 )\n"
			"\t{\n"
			"\t\tfloat roughness = centreNormal.a >= 2.0 ? centreNormal.a - 2.0 : centreNormal.a;\n"
			"\t\tfloat scale = clamp(roughness * roughness / 0.49, 0.0, 1.0);\n"
			"\t\tint radius = max(1, int(ovDyn.rtrDynamics0.z * scale));\n"
			"\t\tfloat sigma = float(radius) * 0.5;\n"
			"\t\tvec2 texelStep = ovDenoiseDir / vec2(textureSize(rtrSrc, 0));\n"
			"\t\tvec4 sum = vec4(0.0);\n"
			"\t\tfloat weights = 0.0;\n"
			"\t\tfor ( int k = -radius; k <= radius; ++k )\n"
			"\t\t{\n"
			"\t\t\tvec2 uv = vUV + texelStep * float(k);\n"
			"\t\t\tfloat d = texture(ovDepth, uv).r;\n"
			"\t\t\tvec3 n = texture(ovNormals, uv).rgb;\n"
			"\t\t\tfloat w = exp(-float(k * k) / (2.0 * sigma * sigma)) * exp(-(z - d) * (z - d) / (2.0 * ovDyn.rtrDynamics0.x * ovDyn.rtrDynamics0.x))\n"
			"\t\t\t\t* pow(max(dot(centreNormal.rgb, n), 0.0), 1.0 / max(ovDyn.rtrDynamics0.y, 0.001));\n"
			"\t\t\tsum += texture(rtrSrc, uv) * w;\n"
			"\t\t\tweights += w;\n"
			"\t\t}\n"
			"\t\tif ( weights > 0.0 )\n"
			"\t\t{\n"
			"\t\t\trtrResult = sum / weights;\n"
			"\t\t}\n"
			"\t}\n";
	}

	// Upsamples the smaller trace with four taps weighted by depth agreement: a depth difference
	// of 0.01 leaves exp(-5.12), about 0.006. The added 1e-4 keeps the sum above zero when no tap
	// agrees. Confidence is read before the pyramid is mixed in, so the wide blur changes the
	// reflection's colour but not how strongly it covers the surface. The last step divides by
	// alpha, since the trace stored colour times confidence, and mixes by confidence, intensity
	// and reflectivity. Reflectivity is the high four bits of the properties' red byte: 0x80 gives
	// 8 / 15.
	std::string
	RTR::combineCode ()
	{
		// The cone width is in trace texels, and exp2(rtrDynamics0.z) converts it to pyramid
		// texels. With width 16 and z = -1 the radius is 0.5 * 16 * 0.5 = 4, so the level is
		// log2(4) - 1 = 1, capped by w. Sigma is chosen so that a tap at that radius weighs one
		// half. The 24 taps follow a spiral turned per pixel by noise, which trades banding for
		// grain. Between rtrDynamics1.x and y the gathered colour fades in: with 2 and 6, width 4
		// gives half. A y of 0 in rtrDynamics0 makes the width 0 and skips the gather.
		return
			"\tvec2 traceTexel = 1.0 / vec2(textureSize(rtrTex, 0));\n"
			"\tfloat d0 = texture(ovDepth, vUV).r;\n"
			"\tvec4 data = vec4(0.0);\n"
			"\tfloat weights = 0.0;\n"
			"\tfor ( int i = 0; i < 4; ++i )\n"
			"\t{\n"
			"\t\tvec2 o = vec2((i & 1) == 0 ? -0.5 : 0.5, (i & 2) == 0 ? -0.5 : 0.5) * traceTexel;\n"
			"\t\tfloat w = exp(-abs(texture(ovDepth, vUV + o).r - d0) * 512.0) + 1e-4;\n"
			"\t\tdata += texture(rtrTex, vUV + o) * w;\n"
			"\t\tweights += w;\n"
			"\t}\n"
			"\tdata /= weights;\n"
			"\tfloat confidence = data.a;\n"
			"\tfloat width = texture(rtrCone, vUV).r * ovDyn.rtrDynamics0.y;\n"
			"\tif ( width > ovDyn.rtrDynamics1.x )\n"
			"\t{\n"
			"\t\tfloat radius = 0.5 * width * exp2(ovDyn.rtrDynamics0.z);\n"
			"\t\tfloat sigma = 0.8493 * radius;\n"
			"\t\tfloat level = clamp(log2(max(radius, 1.0)) - 1.0, 0.0, ovDyn.rtrDynamics0.w);\n"
			"\t\tvec2 texel = 1.0 / vec2(textureSize(rtrPyramid, 0));\n"
			"\t\tfloat rotation = 6.28318530718 * ovInterleavedGradientNoise(gl_FragCoord.xy);\n"
			"\t\tfloat disk = 2.5 * sigma;\n"
			"\t\tvec4 gathered = vec4(0.0);\n"
			"\t\tfloat total = 0.0;\n"
			"\t\tfor ( int k = 0; k < 24; ++k )\n"
			"\t\t{\n"
			"\t\t\tfloat r = sqrt((float(k) + 0.5) / 24.0) * disk;\n"
			"\t\t\tfloat angle = rotation + float(k) * 2.39996323;\n"
			"\t\t\tvec2 o = vec2(cos(angle), sin(angle)) * r;\n"
			"\t\t\tfloat w = exp(-dot(o, o) * 0.5 / max(sigma * sigma, 1e-4));\n"
			"\t\t\tgathered += textureLod(rtrPyramid, vUV + o * texel, level) * w;\n"
			"\t\t\ttotal += w;\n"
			"\t\t}\n"
			"\t\tgathered /= max(total, 1e-4);\n"
			"\t\tfloat blend = clamp((width - ovDyn.rtrDynamics1.x) / max(ovDyn.rtrDynamics1.y - ovDyn.rtrDynamics1.x, 0.001), 0.0, 1.0);\n"
			"\t\tdata = mix(data, gathered, blend);\n"
			"\t}\n"
			"\tfloat reflectivity = float((uint(texture(ovMaterialProps, vUV).r * 255.0 + 0.5) >> 4) & 0xFu) / 15.0;\n"
			"\tif ( confidence > 0.001 && reflectivity > 0.0 )\n"
			"\t{\n"
			"\t\tov_Color.rgb = mix(ov_Color.rgb, data.rgb / max(data.a, 0.001), confidence * ovDyn.rtrDynamics0.x * reflectivity);\n"
			"\t}\n";
	}
}
