#include "AerialPerspective.Shaders.hpp"

/* The GLSL 450 text of the aerial perspective's pass. */

namespace Ovl::Graphics::Effects::Atmosphere::AerialPerspectiveShaders
{
	/* The volumes spread their slices quadratically over 128 km: slice s ends at 4 km × s at the square root. The first
	 * sampled slice (half a slice, 2 km) fades to nothing at the camera; the fog response of the surface scales it all. */
	const char * const Body{R"(layout(set = 0, binding = 3) uniform sampler3D inscatterVolume;
layout(set = 0, binding = 4) uniform sampler3D transmittanceVolume;

layout(push_constant) uniform OvAerialPush
{
	mat4 invRelativeViewProj;
	vec4 parameters;
} pc;

void main ()
{
	vec4 scene = textureLod(sceneTex, vUV, 0.0);
	float depth = textureLod(depthTex, vUV, 0.0).r;

	if ( depth >= 1.0 )
	{
		outColor = vec4(scene.rgb, 1.0);

		return;
	}

	vec4 surface = pc.invRelativeViewProj * vec4(vUV * 2.0 - 1.0, depth, 1.0);
	float distanceKm = length(surface.xyz / surface.w) * 0.001;
	float slice = distanceKm / pc.parameters.y;
	float weight = 1.0;

	if ( slice < 0.5 )
	{
		weight = clamp(slice * 2.0, 0.0, 1.0);
		slice = 0.5;
	}

	uint alpha = uint(textureLod(materialPropsTex, vUV, 0.0).a * 255.0);
	weight *= float(alpha >> 4u) / 15.0;

	vec3 uvw = vec3(vUV, sqrt(slice / pc.parameters.z));
	vec3 inscatter = textureLod(inscatterVolume, uvw, 0.0).rgb * weight;
	vec3 transmittance = 1.0 - weight * (1.0 - textureLod(transmittanceVolume, uvw, 0.0).rgb);

	outColor = vec4(scene.rgb * transmittance + inscatter * pc.parameters.x, 1.0);
}
)"};
}
