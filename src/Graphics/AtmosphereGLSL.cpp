/*
 * Builds the GLSL text and the uniform data that shaders need to read the atmosphere's tables. The
 * function bodies are constants: toGLSL turns one into source, and sharedFunctionsGLSL joins six
 * of them in list order. Some bodies read the instance atmosphere that uniformBlockGLSL declares,
 * so that text must come before them in a shader. packUniformBlock fills the same block by
 * position, so its float order and the declared field order have to change together.
 */
#include "AtmosphereGLSL.hpp"

#include <algorithm>
#include <sstream>

namespace Ovl::Graphics
{
	namespace
	{
		using FunctionSource = AtmosphereGLSL::FunctionSource;

		// Squeezes u toward the middle, so that 0 and 1 land about half a texel inside the edges.
		// For a resolution of 192, 0 gives 0.5 / 193 and 1 gives 192.5 / 193.
		constexpr FunctionSource FromUnitToSubUv{"float", "atmFromUnitToSubUv", {{{"float", "u"}, {"float", "resolution"}}}, 2, R"(	return (u + 0.5 / resolution) * (resolution / (resolution + 1.0));)"};

		// Solves the ray-sphere quadratic and returns the nearest distance that is not behind the
		// origin, in lengths of direction, or -1 for a miss. From inside the sphere the near root
		// is negative and the far one is returned. The a == 0 test catches a zero direction before
		// the divisions by 2a.
		constexpr FunctionSource RaySphereNearest{"float", "atmRaySphereNearest", {{{"vec3", "origin"}, {"vec3", "direction"}, {"vec3", "centre"}, {"float", "radius"}}}, 4, R"(	const vec3 offset = origin - centre;
	const float a = dot(direction, direction);
	const float b = 2.0 * dot(direction, offset);
	const float c = dot(offset, offset) - radius * radius;
	const float delta = b * b - 4.0 * a * c;

	if ( delta < 0.0 || a == 0.0 )
	{
		return -1.0;
	}

	const float root = sqrt(delta);
	const float tNear = (-b - root) / (2.0 * a);
	const float tFar = (-b + root) / (2.0 * a);

	if ( tNear < 0.0 && tFar < 0.0 )
	{
		return -1.0;
	}

	if ( tNear < 0.0 )
	{
		return max(0.0, tFar);
	}

	if ( tFar < 0.0 )
	{
		return max(0.0, tNear);
	}

	return max(0.0, min(tNear, tFar));)"};

		// u is the distance to the top, scaled between its shortest and longest value at this
		// height; v is the tangent length to the ground, scaled by H. On Earth's surface, straight
		// up gives d = dMin = 100 km and u = 0, and the horizon gives d = H and u = 1. The 1e-6
		// floors prevent 0 / 0 when both radii are equal.
		constexpr FunctionSource TransmittanceParametersToUv{"vec2", "atmTransmittanceParametersToUv", {{{"float", "viewHeight"}, {"float", "viewZenithCos"}}}, 2, R"(	const float ground = atmosphere.radii.x;
	const float top = atmosphere.radii.y;
	const float H = sqrt(max(top * top - ground * ground, 0.0));
	const float rho = sqrt(max(viewHeight * viewHeight - ground * ground, 0.0));
	const float discriminant = viewHeight * viewHeight * (viewZenithCos * viewZenithCos - 1.0) + top * top;
	const float d = max(0.0, -viewHeight * viewZenithCos + sqrt(max(discriminant, 0.0)));
	const float dMin = top - viewHeight;
	const float dMax = rho + H;

	return vec2((d - dMin) / max(dMax - dMin, 1e-6), rho / max(H, 1e-6));)"};

		// v is split at the horizon: 0 at the zenith to 0.5 for the sky, 0.5 to 1 at the nadir for
		// the ground, with square roots that spend more rows near the horizon. u runs from 0
		// facing the light to 1 facing away. The literals 192.0 and 108.0 must equal SkyViewWidth
		// and SkyViewHeight.
		constexpr FunctionSource SkyViewParametersToUv{"vec2", "atmSkyViewParametersToUv", {{{"bool", "intersectGround"}, {"float", "viewZenithCos"}, {"float", "lightViewCos"}, {"float", "viewHeight"}}}, 4, R"(	const float ground = atmosphere.radii.x;
	const float horizonDistance = sqrt(max(viewHeight * viewHeight - ground * ground, 0.0));
	const float beta = acos(clamp(horizonDistance / viewHeight, -1.0, 1.0));
	const float zenithHorizonAngle = 3.14159265358979 - beta;
	float v;

	if ( !intersectGround )
	{
		const float c = acos(clamp(viewZenithCos, -1.0, 1.0)) / zenithHorizonAngle;
		v = (1.0 - sqrt(max(1.0 - c, 0.0))) * 0.5;
	}
	else
	{
		const float c = (acos(clamp(viewZenithCos, -1.0, 1.0)) - zenithHorizonAngle) / beta;
		v = sqrt(max(c, 0.0)) * 0.5 + 0.5;
	}

	const float u = sqrt(max(-lightViewCos * 0.5 + 0.5, 0.0));

	return vec2(atmFromUnitToSubUv(u, 192.0), atmFromUnitToSubUv(v, 108.0));)"};

		// Returns the table coordinates in xy and a ground flag, 1 or 0, in z. The direction has y
		// up and must be of unit length, since direction.y serves as the zenith cosine; the sphere
		// test swaps y and z because it puts the viewer on the z axis. A vertical direction has no
		// azimuth, so the light cosine falls back to 1 instead of dividing by zero.
		constexpr FunctionSource SkyViewLookup{"vec3", "atmSkyViewLookup", {{{"vec3", "direction"}, {"vec3", "starDirection"}, {"float", "viewHeight"}}}, 3, R"(	const float lengths = length(direction.xz) * length(starDirection.xz);
	const float lightViewCos = lengths <= 1e-6 ? 1.0 : clamp(dot(direction.xz, starDirection.xz) / lengths, -1.0, 1.0);
	const vec3 planetDirection = vec3(direction.x, direction.z, direction.y);
	const bool hitsGround = atmRaySphereNearest(vec3(0.0, 0.0, viewHeight), planetDirection, vec3(0.0), atmosphere.radii.x) >= 0.0;

	return vec3(atmSkyViewParametersToUv(hitsGround, direction.y, lightViewCos, viewHeight), hitsGround ? 1.0 : 0.0);)"};

		// Saturation 0 gives grey and 1 leaves the colour as it is; above 1 a channel can fall
		// below zero, which the max removes before the tint.
		constexpr FunctionSource Grade{"vec3", "atmGrade", {{{"vec3", "radiance"}, {"vec4", "tintIntensity"}, {"float", "saturation"}}}, 3, R"(	const float luminance = dot(radiance, vec3(0.2126, 0.7152, 0.0722));

	return max(mix(vec3(luminance), radiance, saturation), vec3(0.0)) * tintIntensity.rgb * tintIntensity.w;)"};

		// With both cosines 1 and phase 0, retro is 2, scattering is 1 + 0.1 * 0.25 = 1.025 and
		// the result 0.2122066 * 2 * 1.025 / 2 = 0.2175118. That is FullPhaseLunarReflectance in
		// the header, which has to follow a change here. As p nears π/2, retro falls to 1 and so
		// joins the value used beyond it.
		constexpr FunctionSource LunarReflectance{"float", "atmLunarReflectance", {{{"float", "cosIncidence"}, {"float", "cosEmission"}, {"float", "phaseAngle"}}}, 3, R"(	if ( cosIncidence <= 0.0 || cosEmission <= 0.0 )
	{
		return 0.0;
	}

	const float p = min(abs(phaseAngle), 3.14159265);
	float retro = 1.0;

	if ( p < 1.57079633 )
	{
		const float t = tan(p);

		if ( t > 1e-6 )
		{
			const float e = exp(-0.6 / t);
			retro = 2.0 - (t / 1.2) * (1.0 - e) * (3.0 - e);
		}
		else
		{
			retro = 2.0;
		}
	}

	const float forward = 1.0 - 0.5 * cos(p);
	const float scattering = (sin(p) + (3.14159265358979 - p) * cos(p)) / 3.14159265358979 + 0.1 * forward * forward;

	return 0.2122066 * retro * scattering * cosIncidence / (cosIncidence + cosEmission);)"};

		// GLSL needs a function declared before its first call, so FromUnitToSubUv and
		// RaySphereNearest must stay ahead of the sky-view functions that use them.
		constexpr std::array SharedFunctions{&FromUnitToSubUv, &RaySphereNearest, &TransmittanceParametersToUv, &SkyViewParametersToUv, &SkyViewLookup, &Grade};
		// Repeats the shared list, so a function added to one has to be added to the other at the
		// same place.
		constexpr std::array< const FunctionSource *, 7 > SkyFunctions{&FromUnitToSubUv, &RaySphereNearest, &TransmittanceParametersToUv, &SkyViewParametersToUv, &SkyViewLookup, &Grade, &LunarReflectance};

		float
		inverseScaleHeight (float height) noexcept
		{
			// 8 km becomes -0.125, and a zero height becomes -1000 instead of an infinity.
			return -1.0F / std::max(AtmosphereParameters::MinimumScaleHeight, height);
		}
	}

	std::string
	AtmosphereGLSL::toGLSL (const FunctionSource & function)
	{
		std::ostringstream text;
		text << function.returnType << ' ' << function.name << " (";

		// A count above 4 is cut to the size of the parameters array, so the loop cannot read past
		// it.
		for ( uint32_t index = 0; index < std::min< uint32_t >(function.parameterCount, 4); ++index )
		{
			text << (index > 0 ? ", " : "") << function.parameters[index].type << ' ' << function.parameters[index].name;
		}

		text << ")\n{\n" << function.body;

		// The bodies above end without a newline; the closing brace would otherwise share their
		// last line.
		if ( !function.body.empty() && function.body.back() != '\n' )
		{
			text << '\n';
		}

		text << "}\n\n";

		return text.str();
	}

	std::string
	AtmosphereGLSL::uniformBlockGLSL (uint32_t set, uint32_t binding)
	{
		std::ostringstream text;
		// With vec4 members only, std140 adds no padding, and the 32 floats of PackedBlock map
		// straight onto the eight fields.
		text <<
			"layout(std140, set = " << set << ", binding = " << binding << ") uniform AtmosphereParameters\n"
			"{\n"
			"\tvec4 radii;\n"
			"\tvec4 rayleighScattering;\n"
			"\tvec4 mieScattering;\n"
			"\tvec4 mieExtinction;\n"
			"\tvec4 mieAbsorption;\n"
			"\tvec4 absorptionExtinction;\n"
			"\tvec4 groundAlbedo;\n"
			"\tvec4 miePhaseG;\n"
			"} atmosphere;\n\n";

		return text.str();
	}

	std::string
	AtmosphereGLSL::sharedFunctionsGLSL ()
	{
		std::string text;

		for ( const auto * function : SharedFunctions )
		{
			text += toGLSL(*function);
		}

		return text;
	}

	const std::array< const AtmosphereGLSL::FunctionSource *, 7 > &
	AtmosphereGLSL::skyFunctions () noexcept
	{
		return SkyFunctions;
	}

	const AtmosphereGLSL::FunctionSource &
	AtmosphereGLSL::lunarReflectanceFunction () noexcept
	{
		return LunarReflectance;
	}

	AtmosphereGLSL::PackedBlock
	AtmosphereGLSL::packUniformBlock (const AtmosphereParameters & parameters, const AtmosphereParameters::Vector3 & groundAlbedo) noexcept
	{
		const auto & p = parameters;
		const auto & density = p.absorptionDensity;
		const auto g = [&p] (size_t channel) {
			return std::clamp(p.miePhaseG[channel], -0.999F, 0.999F);
		};

		// The fourth lanes carry scalars: the layer width in mieScattering.w, then the four
		// density terms in the w of the next four vectors. Earth's Mie extinction is 0.003996 +
		// 0.000444 = 0.00444. The groundAlbedo argument is packed, and the one inside parameters
		// is not read.
		return {
			p.groundRadius, p.topRadius, inverseScaleHeight(p.rayleighScaleHeight), inverseScaleHeight(p.mieScaleHeight),
			p.rayleighScattering[0], p.rayleighScattering[1], p.rayleighScattering[2], 0.0F,
			p.mieScattering[0], p.mieScattering[1], p.mieScattering[2], p.absorptionLayerWidth,
			p.mieScattering[0] + p.mieAbsorption[0], p.mieScattering[1] + p.mieAbsorption[1], p.mieScattering[2] + p.mieAbsorption[2], density[0],
			p.mieAbsorption[0], p.mieAbsorption[1], p.mieAbsorption[2], density[1],
			p.absorptionExtinction[0], p.absorptionExtinction[1], p.absorptionExtinction[2], density[2],
			groundAlbedo[0], groundAlbedo[1], groundAlbedo[2], density[3],
			g(0), g(1), g(2), 0.0F
		};
	}
}
