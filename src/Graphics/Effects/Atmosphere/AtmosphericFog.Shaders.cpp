#include "AtmosphericFog.Shaders.hpp"

/* The GLSL 450 text of the atmospheric fog's pass. */

namespace Ovl::Graphics::Effects::Atmosphere::AtmosphericFogShaders
{
	/* The density falls off upward (world Y up) as exp(−falloff × (y − base)); its integral along the ray has a closed
	 * form, taken linearly where the ray keeps its height. */
	const char * const Body{R"(
layout(push_constant) uniform OvFogPush
{
	float fogDensity;
	float fogHeightFalloff;
	float fogBaseHeight;
	float fogMaxDistance;
	float fogColorR;
	float fogColorG;
	float fogColorB;
	float lightDirX;
	float lightDirY;
	float lightDirZ;
	float inscatterExponent;
	float inscatterColorR;
	float inscatterColorG;
	float inscatterColorB;
	float inscatterIntensity;
	float skyFogEnabled;
} pc;

void main ()
{
	vec4 scene = textureLod(sceneTex, vUV, 0.0);
	float depth = textureLod(depthTex, vUV, 0.0).r;
	vec3 relative = ovRelativePosition(vUV, depth);
	vec3 rayDir = normalize(relative);
	vec3 camera = ovView.cameraPosition.xyz;
	bool sky = depth >= 1.0;

	if ( sky && pc.skyFogEnabled < 0.5 )
	{
		outColor = vec4(scene.rgb, 1.0);

		return;
	}

	float rayLength = sky ? pc.fogMaxDistance : min(length(relative), pc.fogMaxDistance);
	float heightDiff = (camera + rayDir * rayLength).y - camera.y;
	float k = -pc.fogHeightFalloff;
	float cameraOffset = camera.y - pc.fogBaseHeight;
	float opticalDepth;

	if ( abs(k * heightDiff) > 0.001 )
	{
		opticalDepth = pc.fogDensity * exp(k * cameraOffset) * (exp(k * heightDiff) - 1.0) / (k * rayDir.y);
	}
	else
	{
		opticalDepth = pc.fogDensity * exp(k * cameraOffset) * rayLength;
	}

	float response = float(uint(textureLod(materialPropsTex, vUV, 0.0).a * 255.0) >> 4u) / 15.0;
	float fogAmount = (1.0 - exp(-max(opticalDepth, 0.0))) * response;

	vec3 lightDir = vec3(pc.lightDirX, pc.lightDirY, pc.lightDirZ);
	float cosAngle = dot(rayDir, -lightDir);
	float inscatter = pow(clamp((cosAngle + 1.0) * 0.5, 0.0, 1.0), pc.inscatterExponent);
	vec3 fogColor = mix(vec3(pc.fogColorR, pc.fogColorG, pc.fogColorB), vec3(pc.inscatterColorR, pc.inscatterColorG, pc.inscatterColorB) * pc.inscatterIntensity, inscatter);

	outColor = vec4(mix(scene.rgb, fogColor, fogAmount), 1.0);
}
)"};
}
