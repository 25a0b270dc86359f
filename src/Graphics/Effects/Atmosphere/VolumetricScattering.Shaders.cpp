/*
 * Marches each pixel's view ray through a medium that thins with height and lays the result over
 * the scene colour. The body uses names such as pc, ovView, sceneTex and OvCSMRay that it does not
 * declare, so it compiles only after the push block and the other GLSL pasted in front of it. Each
 * step adds light in proportion to what it absorbs, weighted by what the earlier steps let
 * through, which makes the loop's front-to-back order essential. With a density of 0.02 at the
 * camera the march stops at 6 / 0.02 = 300 units, where exp(-6) leaves about 0.25 % of the light.
 * The high four bits of the material's alpha scale the effect: 15 applies it in full, 0 keeps the
 * scene colour.
 */
#include "VolumetricScattering.Shaders.hpp"

/* The GLSL 450 text of the volumetric scattering's march. */

namespace Ovl::Graphics::Effects::Atmosphere::VolumetricScatteringShaders
{
	// Vectors are spelled out as single floats because a vec3 here would be aligned to 16 bytes:
	// the albedo would move from offset 28 to 32 and no longer match the tightly packed C++
	// PushConstants. A member added or moved here must be added or moved there too.
	const char * const PushBlock{R"(
layout(push_constant) uniform OvScatteringPush
{
	float cameraForwardX;
	float cameraForwardY;
	float cameraForwardZ;
	float mediumDensity;
	float mediumHeightFalloff;
	float mediumBaseHeight;
	float mediumMaxDistance;
	float scatteringAlbedoR;
	float scatteringAlbedoG;
	float scatteringAlbedoB;
	float phaseAnisotropy;
	float lightDirX;
	float lightDirY;
	float lightDirZ;
	float lightIlluminanceR;
	float lightIlluminanceG;
	float lightIlluminanceB;
	float sampleCount;
	float cascadeCount;
	float shadowBias;
} pc;

)"};

	/* The march: at most six extinction lengths of the medium at the camera, each step lit as the shadow map says,
	 * its origin offset by the static per-pixel dither. */
	const char * const Body{R"(
const float OvPi = 3.14159265358979323846;

float ovHenyeyGreenstein (float cosTheta, float anisotropy)
{
	float g = clamp(anisotropy, -0.95, 0.95);

	return (1.0 - g * g) / (4.0 * OvPi * pow(max(1.0 + g * g - 2.0 * g * cosTheta, 1e-4), 1.5));
}

void main ()
{
	vec4 scene = textureLod(sceneTex, vUV, 0.0);
	float depth = textureLod(depthTex, vUV, 0.0).r;
	vec3 relative = ovRelativePosition(vUV, depth);
	vec3 rayDir = normalize(relative);
	vec3 camera = ovView.cameraPosition.xyz;
	float marchLength = depth >= 1.0 ? pc.mediumMaxDistance : min(length(relative), pc.mediumMaxDistance);
	float referenceDensity = pc.mediumDensity * exp(-pc.mediumHeightFalloff * (camera.y - pc.mediumBaseHeight));

	if ( referenceDensity > 1e-6 )
	{
		marchLength = min(marchLength, 6.0 / referenceDensity);
	}

	int steps = int(max(pc.sampleCount, 1.0));
	float stepLength = marchLength / float(steps);
	float dither = ovInterleavedGradientNoise(gl_FragCoord.xy);
	vec3 lightDir = vec3(pc.lightDirX, pc.lightDirY, pc.lightDirZ);
	vec3 cameraForward = vec3(pc.cameraForwardX, pc.cameraForwardY, pc.cameraForwardZ);
	float phase = ovHenyeyGreenstein(-dot(lightDir, rayDir), pc.phaseAnisotropy);
	vec3 scattered = vec3(pc.scatteringAlbedoR, pc.scatteringAlbedoG, pc.scatteringAlbedoB) * phase * vec3(pc.lightIlluminanceR, pc.lightIlluminanceG, pc.lightIlluminanceB);
	float transmittance = 1.0;
	vec3 inscatter = vec3(0.0);
	float viewDepthPerMetre = dot(rayDir, cameraForward);
	/* The density at each step, exp(−falloff × (y − base)), taken from the first by its constant ratio along the ray. */
	float extinction = pc.mediumDensity * exp(-pc.mediumHeightFalloff * (camera.y + rayDir.y * dither * stepLength - pc.mediumBaseHeight));
	float extinctionRatio = exp(-pc.mediumHeightFalloff * rayDir.y * stepLength);

	OvCSMRay shadowRay = ovCSMRay(camera, rayDir, pc.shadowBias);

	for ( int i = 0; i < steps; ++i )
	{
		float d = (float(i) + dither) * stepLength;
		float visibility = ovCSMVisibilityAlong(shadowRay, d, d * viewDepthPerMetre, pc.cascadeCount);
		float stepTransmittance = exp(-extinction * stepLength);
		inscatter += transmittance * scattered * visibility * (1.0 - stepTransmittance);
		transmittance *= stepTransmittance;
		extinction *= extinctionRatio;
	}

	float response = float(uint(textureLod(materialPropsTex, vUV, 0.0).a * 255.0) >> 4u) / 15.0;
	transmittance = mix(1.0, transmittance, response);
	inscatter *= response;

	outColor = vec4(scene.rgb * transmittance + inscatter, 1.0);
}
)"};
}
