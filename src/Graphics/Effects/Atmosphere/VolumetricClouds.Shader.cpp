/*
 * Assembles the text of the cloud fragment shader from shared GLSL fragments and defines the
 * fragments that the two variants have in common. In the shader, main rebuilds an eye-relative ray
 * and the scene distance from the depth, marchClouds walks the boxes that the ray crosses, and the
 * result is laid over the scene. The march keeps up to eight box hits sorted by entry distance,
 * dropping the farthest when a nearer one arrives. It reaches the textures through accessors that
 * it merely declares, so their bodies can follow it. The frame block carries the values that CPU
 * and shader share.
 */
#include "VolumetricClouds.hpp"

#include "Graphics/CascadedShadowGLSL.hpp"
#include "Graphics/MarchDitherGLSL.hpp"

namespace Ovl::Graphics::Effects::Atmosphere
{
	// The member order must stay that of the FrameBlock filled by fillFrame, since the block is
	// uploaded as raw bytes. The w components carry scalars: the cloud count in cameraPosition,
	// the view step count in cameraForward, the light step count in sunDirection and the shadow
	// bias in sunIlluminance. In ambient, x scales the sky light, y is the ground albedo, z the
	// cascade count and w the bits of a cubemap index. The array length 32 must agree with
	// MaxClouds in the march.
	const std::string_view VolumetricClouds::FrameMembersGLSL{
		"\tmat4 inverseRelativeViewProjection;\n"
		"\tvec4 cameraPosition;\n"
		"\tvec4 cameraForward;\n"
		"\tvec4 sunDirection;\n"
		"\tvec4 sunIlluminance;\n"
		"\tvec4 ambient;\n"
		"\tOvCloud clouds[32];\n"};

	/* The march runs in the camera's frame of reference for the ray (eye-relative directions, never world positions
	 * reconstructed from the depth), the boxes being entered from the camera's world position. All the boxes a ray
	 * crosses are one medium: every sample adds the extinction and the source of each box it lies in. */
	const std::string_view VolumetricClouds::MarchGLSL{R"(const int MaxClouds = 32;
const float MaxSkipDistance = 0.5;
const uint IrradianceCubemapSlot = 1u;
const int MaxHits = 8;
const float DetailNoiseCells = 4.0;
const float MinTransmittance = 0.01;
const float DistanceStepFactor = 0.015;
const float FarStepScale = 2.0;
const float MaxStepOpticalDepth = 0.4;
const float OvPi = 3.14159265358979;
const float OvFar = 3.0e38;

/* The accessors of the variant (or of whoever runs the march), defined after it. */
vec2 ovCloudShape (OvCloud cloud, vec3 uvw, float lod);
float ovCloudDetailNoise (vec3 p);
vec3 ovCloudSkyIrradiance ();
#ifdef OVL_CLOUDS_CASCADES
float ovCascadeVisibility (vec3 world, float viewDepth);
#endif

bool gHasSun;
float gOctavePhase[4];
vec3 gSkyRadiance;
vec3 gGroundRadiance;

float viewStep (float t, float base)
{
	return clamp(t * DistanceStepFactor, base * 0.125, base * FarStepScale);
}

float viewStepLod (float stepLength, float base)
{
	return log2(max(stepLength / base, 1.0));
}

float ovHenyeyGreenstein (float cosTheta, float g)
{
	float g2 = g * g;

	return (1.0 - g2) / (4.0 * OvPi * pow(max(1.0 + g2 - 2.0 * g * cosTheta, 1.0e-6), 1.5));
}

float cloudPhase (float cosTheta, float scale)
{
	return mix(ovHenyeyGreenstein(cosTheta, -0.3 * scale), ovHenyeyGreenstein(cosTheta, 0.8 * scale), 0.7);
}

float erodedDensity (OvCloud cloud, vec3 box, float base)
{
	vec3 n = box * cloud.shape.xyz * (cloud.look.y / (2.0 * DetailNoiseCells)) - vec3(0.0, cloud.look.z, 0.0);
	float erosion = ovCloudDetailNoise(n) * cloud.look.x;

	return clamp((base - erosion) / max(1.0 - erosion, 1.0e-3), 0.0, 1.0);
}

vec3 cloudLightRadiance (OvCloud cloud, vec3 box, vec3 world, float viewDepth)
{
	vec3 light = vec3(0.0);

	if ( gHasSun )
	{
		vec3 boxToSun = ovCloudToBoxDirection(cloud, -ovFrame.sunDirection.xyz);
		float exitDistance = max(ovCloudIntersectBox(box, boxToSun).y, 0.0);
		float lightSteps = max(ovFrame.sunDirection.w, 1.0);
		float stepLength = exitDistance / lightSteps;
		float tau = 0.0;

		for ( int i = 0; i < int(lightSteps); ++i )
		{
			vec3 p = box + boxToSun * stepLength * (float(i) + 0.5);
			tau += ovCloudShape(cloud, p * 0.5 + 0.5, 1.5).r * cloud.centerAndExtinction.w * stepLength;
		}

		float visibility = 1.0;
#ifdef OVL_CLOUDS_CASCADES
		visibility = ovCascadeVisibility(world, viewDepth);
#endif
		float scattering = 0.0;
		float w = 1.0;
		float e = 1.0;

		for ( int o = 0; o < 4; ++o )
		{
			scattering += w * exp(-tau * e) * gOctavePhase[o];
			w *= 0.5;
			e *= 0.5;
		}

		light = ovFrame.sunIlluminance.rgb * visibility * scattering;
	}

	return light + mix(gGroundRadiance, gSkyRadiance, clamp(box.y * 0.5 + 0.5, 0.0, 1.0));
}

/* The in-scattered light (rgb) and the transmittance (a) along the ray up to the scene distance. */
vec4 marchClouds (vec3 rayDirection, float sceneDistance, vec2 pixel)
{
	vec3 origin = ovFrame.cameraPosition.xyz;
	float hitEntry[MaxHits];
	float hitExit[MaxHits];
	int hitCloud[MaxHits];
	int hitCount = 0;
	int count = min(int(ovFrame.cameraPosition.w), MaxClouds);

	for ( int i = 0; i < count; ++i )
	{
		OvCloud cloud = ovFrame.clouds[i];
		vec2 hit = ovCloudIntersectBox(ovCloudToBox(cloud, origin), ovCloudToBoxDirection(cloud, rayDirection));
		float entry = max(hit.x, 0.0);
		float exitDistance = min(hit.y, sceneDistance);

		if ( exitDistance <= entry )
		{
			continue;
		}

		if ( hitCount == MaxHits )
		{
			if ( entry >= hitEntry[MaxHits - 1] )
			{
				continue;
			}

			hitCount -= 1;
		}

		int j = hitCount;

		while ( j > 0 && hitEntry[j - 1] > entry )
		{
			hitEntry[j] = hitEntry[j - 1];
			hitExit[j] = hitExit[j - 1];
			hitCloud[j] = hitCloud[j - 1];
			j -= 1;
		}

		hitEntry[j] = entry;
		hitExit[j] = exitDistance;
		hitCloud[j] = i;
		hitCount += 1;
	}

	if ( hitCount == 0 )
	{
		return vec4(0.0, 0.0, 0.0, 1.0);
	}

	gHasSun = max(max(ovFrame.sunIlluminance.r, ovFrame.sunIlluminance.g), ovFrame.sunIlluminance.b) > 0.0;
	float cosTheta = -dot(ovFrame.sunDirection.xyz, rayDirection);

	for ( int o = 0; o < 4; ++o )
	{
		gOctavePhase[o] = cloudPhase(cosTheta, pow(0.5, float(o)));
	}

	gSkyRadiance = ovFrame.ambient.x > 0.0 ? ovCloudSkyIrradiance() * ovFrame.ambient.x : vec3(0.0);
	vec3 groundIrradiance = ovFrame.sunIlluminance.rgb * max(-ovFrame.sunDirection.y, 0.0) + gSkyRadiance * OvPi;
	float skyPeak = max(max(gSkyRadiance.r, gSkyRadiance.g), gSkyRadiance.b);
	vec3 skyHue = skyPeak > 0.0 ? gSkyRadiance / skyPeak : vec3(1.0);
	gGroundRadiance = ovFrame.ambient.y * groundIrradiance / OvPi;
	float steps = max(ovFrame.cameraForward.w, 1.0);
	float viewDepthPerMetre = dot(rayDirection, ovFrame.cameraForward.xyz);
	float dither = ovInterleavedGradientNoise(pixel);

	float hitBase[MaxHits];
	float tEnd = 0.0;

	for ( int h = 0; h < hitCount; ++h )
	{
		OvCloud cloud = ovFrame.clouds[hitCloud[h]];
		hitBase[h] = 2.0 * length(vec3(cloud.axisX.w, cloud.axisY.w, cloud.axisZ.w)) / steps;
		tEnd = max(tEnd, hitExit[h]);
	}

	float t = hitEntry[0] + dither * viewStep(hitEntry[0], hitBase[0]);
	float transmittance = 1.0;
	vec3 inscatter = vec3(0.0);
	int iterations = int(steps) * 6;

	for ( int iteration = 0; iteration < iterations && t < tEnd; ++iteration )
	{
		float stepLength = OvFar;
		float sigmaT = 0.0;
		vec3 source = vec3(0.0);
		float nextEntry = OvFar;
		float nextBase = 0.0;
		bool inside = false;
		vec3 world = origin + rayDirection * t;

		for ( int h = 0; h < hitCount; ++h )
		{
			if ( t < hitEntry[h] )
			{
				if ( hitEntry[h] < nextEntry )
				{
					nextEntry = hitEntry[h];
					nextBase = hitBase[h];
				}

				continue;
			}

			if ( t >= hitExit[h] )
			{
				continue;
			}

			inside = true;
			OvCloud cloud = ovFrame.clouds[hitCloud[h]];
			vec3 box = ovCloudToBox(cloud, world);
			vec3 uvw = box * 0.5 + 0.5;
			float s = viewStep(t, hitBase[h]);
			float lod = viewStepLod(s, hitBase[h]);
			vec2 shape = ovCloudShape(cloud, uvw, lod);

			if ( shape.r <= 0.0 )
			{
				float skip = lod > 0.0 ? ovCloudShape(cloud, uvw, 0.0).g : shape.g;
				stepLength = min(stepLength, max(skip * MaxSkipDistance * cloud.look.w, s));

				continue;
			}

			float density = erodedDensity(cloud, box, shape.r);

			if ( density <= 0.0 )
			{
				stepLength = min(stepLength, s);

				continue;
			}

			float sigma = density * cloud.centerAndExtinction.w;
			stepLength = min(stepLength, min(max(s, MaxStepOpticalDepth / sigma), max(s, hitBase[h])));
			sigmaT += sigma;
			source += sigma * cloud.albedo.rgb * mix(vec3(1.0), skyHue, cloud.albedo.w) * cloudLightRadiance(cloud, box, world, t * viewDepthPerMetre);
		}

		if ( !inside )
		{
			if ( nextEntry >= OvFar )
			{
				break;
			}

			t = nextEntry + dither * viewStep(nextEntry, nextBase);

			continue;
		}

		if ( nextEntry < t + stepLength )
		{
			stepLength = min(stepLength, max(nextEntry - t + dither * viewStep(nextEntry, nextBase), 1.0e-3));
		}

		if ( sigmaT > 0.0 )
		{
			float stepTransmittance = exp(-sigmaT * stepLength);
			inscatter += transmittance * (source / sigmaT) * (1.0 - stepTransmittance);
			transmittance *= stepTransmittance;

			if ( transmittance <= MinTransmittance )
			{
				break;
			}
		}

		t += stepLength;
	}

	return vec4(inscatter, transmittance);
}
)"};

	// The matrix has no camera translation, so the unprojected point is relative to the eye and
	// its length is directly the distance at which the march must stop. A depth of 1.0 means that
	// nothing was drawn there, and the ray then runs to OvFar. The scene is dimmed by the
	// transmittance before the in-scattered light is added: a scene value of 10 with a
	// transmittance of 0.25 and an in-scatter of 2 gives 4.5. The second output repeats the
	// transmittance in all four channels.
	const std::string_view VolumetricClouds::MainGLSL{R"(layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outTransmittance;

void main ()
{
	vec2 ndc = vUV * 2.0 - 1.0;
	vec4 far = ovFrame.inverseRelativeViewProjection * vec4(ndc, 1.0, 1.0);
	vec3 rayDirection = normalize(far.xyz / far.w);
	float depth = textureLod(depthTex, vUV, 0.0).r;
	float sceneDistance = OvFar;

	if ( depth < 1.0 )
	{
		vec4 point = ovFrame.inverseRelativeViewProjection * vec4(ndc, depth, 1.0);
		sceneDistance = length(point.xyz / point.w);
	}

	vec4 clouds = marchClouds(rayDirection, sceneDistance, gl_FragCoord.xy);
	vec4 scene = textureLod(sceneTex, vUV, 0.0);
	outColor = vec4(scene.rgb * clouds.a + clouds.rgb, 1.0);
	outTransmittance = vec4(clouds.a);
}
)"};

	// Concatenation order is the contract here: GLSL needs a type, block or function declared
	// before its first use. Both variants share the same march; the cascade one adds a define, the
	// shadow code and one more accessor.
	std::string
	VolumetricClouds::fragmentShaderSource (bool cascades)
	{
		// GLSL wants the version directive ahead of everything else. The extension provides
		// nonuniformEXT, used below to index the shape textures.
		std::string source{"#version 450\n#extension GL_EXT_nonuniform_qualifier : require\n"};
		// The shadow map takes a sampler binding in the cascade variant, which moves the frame
		// block from 3 to 4. These numbers must equal PlainFrameBinding and CascadeFrameBinding,
		// which execute() writes to.
		source += cascades ? "#define OVL_CLOUDS_CASCADES 1\n#define OVL_CLOUDS_FRAME_BINDING 4\n" : "#define OVL_CLOUDS_FRAME_BINDING 3\n";

		// Set 0 holds the inputs of the effect, written in execute() in this same order: scene,
		// depth, detail noise. Set 1 is the bindless table, whose arrays are unsized because the
		// slots are known at run time, from the cloud block or the frame block.
		source += R"(
layout(set = 0, binding = 0) uniform sampler2D sceneTex;
layout(set = 0, binding = 1) uniform sampler2D depthTex;
layout(set = 0, binding = 2) uniform sampler3D detailNoiseTex;
layout(set = 1, binding = 2) uniform sampler3D textures3D[];
layout(set = 1, binding = 3) uniform samplerCube texturesCube[];

)";
		if ( cascades )
		{
			// Must come before the accessor appended at the end, which calls ovCSMVisibility.
			source += CascadedShadowGLSL::sourceGLSL(0, CascadeShadowMapBinding, CascadeBlockBinding);
		}

		// Goes before the frame block, whose last member is an array of OvCloud.
		source += CloudBlockGLSL;
		source += "layout(std140, set = 0, binding = OVL_CLOUDS_FRAME_BINDING) uniform OvCloudFrame\n{\n";
		// The instance name closing this block, ovFrame, is the one through which the march, main
		// and the accessors read every member.
		source += FrameMembersGLSL;
		source += "} ovFrame;\n\n";
		// Supplies ovInterleavedGradientNoise, which the march calls to offset its first sample in
		// a box and so trade banding for noise.
		source += MarchDitherGLSL;
		// The step grows with distance but stays between an eighth and twice a base length, the
		// box diagonal divided by the step count. With a base of 10, a sample at distance 100
		// steps 1.5, one at 10 is raised to 1.25 and one at 5000 is cut to 20, where the shape is
		// read at mip level 1. Empty space is skipped using the second shape channel. The loop
		// ends past the last exit, at a transmittance of 0.01 or after six times the step count.
		source += MarchGLSL;
		source += MainGLSL;
		// Bodies of the accessors declared at the top of the march; they come last because they
		// need the samplers and ovFrame. The shape slot travels as a float, so 0.5 is added before
		// truncation: 7.0 becomes 7, and so would 6.9999. The index is marked non-uniform because
		// neighbouring pixels may march different clouds. The sky irradiance is read once per ray,
		// straight up.
		source += R"(
vec2 ovCloudShape (OvCloud cloud, vec3 uvw, float lod)
{
	return textureLod(textures3D[nonuniformEXT(uint(cloud.shape.w + 0.5))], uvw, lod).rg;
}

float ovCloudDetailNoise (vec3 p)
{
	return textureLod(detailNoiseTex, p, 0.0).r;
}

vec3 ovCloudSkyIrradiance ()
{
	return textureLod(texturesCube[floatBitsToUint(ovFrame.ambient.w) + IrradianceCubemapSlot], vec3(0.0, 1.0, 0.0), 0.0).rgb;
}

)";

		// The prototype in the march is under the same condition, so the define and this body must
		// be switched together.
		if ( cascades )
		{
			/* The cascade count and the sun's shadow bias ride in the frame block. */
			source += R"(float ovCascadeVisibility (vec3 world, float viewDepth)
{
	return ovCSMVisibility(world, viewDepth, ovFrame.ambient.z, ovFrame.sunIlluminance.w);
}

)";
		}

		return source;
	}
}
