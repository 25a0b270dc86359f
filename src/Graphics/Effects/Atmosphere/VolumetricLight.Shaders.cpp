#include "VolumetricLight.Shaders.hpp"

/* The GLSL 450 text of the volumetric light's occlusion and radial blur, and of its combine snippet. */

namespace Ovl::Graphics::Effects::Atmosphere::VolumetricLightShaders
{
	const char * const PushBlock{R"(layout(push_constant) uniform OvVolumetricLightPush
{
	float lightScreenX;
	float lightScreenY;
	float texelSizeX;
	float texelSizeY;
	float lightColorR;
	float lightColorG;
	float lightColorB;
	float lightIntensity;
	float density;
	float decay;
	float exposure;
	float depthThreshold;
	uint numSamples;
	float lightOnScreen;
	float jitterUVX;
	float jitterUVY;
	float temporalAlpha;
	float cloudTransmittanceEnabled;
} pc;

)"};

	/* Where the sky shows, as a fraction of the 2 × 2 depths at the jittered point, blended into the history. */
	const char * const OcclusionBody{R"(layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 0) uniform sampler2D depthTex;
layout(set = 0, binding = 1) uniform sampler2D previousMaskTex;
layout(set = 0, binding = 2) uniform sampler2D cloudTransmittanceTex;

void main ()
{
	const vec2 sampleUV = vUV + vec2(pc.jitterUVX, pc.jitterUVY);
	const vec4 depths = textureGather(depthTex, sampleUV, 0);
	float isLit = dot(vec4(greaterThanEqual(depths, vec4(pc.depthThreshold))), vec4(0.25));

	if ( pc.cloudTransmittanceEnabled > 0.5 )
	{
		isLit *= texture(cloudTransmittanceTex, sampleUV).r;
	}

	const vec4 current = vec4(isLit);

	/* Without a history the previous mask is never read: its texels may hold anything. */
	outColor = pc.temporalAlpha >= 1.0 ? current : mix(texture(previousMaskTex, vUV), current, pc.temporalAlpha);
}
)"};

	/* The mask summed along the line toward the light, each step weaker by the decay. */
	const char * const RadialBody{R"(layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 0) uniform sampler2D occlusionTex;

void main ()
{
	const vec2 delta = (vUV - vec2(pc.lightScreenX, pc.lightScreenY)) * pc.density / float(pc.numSamples);
	const float dither = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
	vec2 sampleUV = vUV - delta * dither;
	vec3 color = vec3(0.0);
	float weight = 1.0;

	for ( uint i = 0u; i < pc.numSamples; ++i )
	{
		sampleUV -= delta;
		color += texture(occlusionTex, sampleUV).rgb * weight;
		weight *= pc.decay;
	}

	color *= vec3(pc.lightColorR, pc.lightColorG, pc.lightColorB) * pc.lightIntensity * (pc.exposure / float(pc.numSamples)) * pc.lightOnScreen;
	outColor = vec4(color, 1.0);
}
)"};
}
