/*
 * Builds GLSL functions for light shading as Function objects: microfacet distribution, geometry
 * and visibility terms, Fresnel, a spot cone and a distance falloff. The file-local builders hold
 * the GLSL bodies, and two LightGenerator methods consume them: one declares them into a fragment
 * shader and adds sheen, anisotropy and iridescence by surface flag, the other returns the four
 * base ones as plain source. Since GLSL needs a function declared before its call,
 * geometrySchlickGGX must come ahead of geometrySmith in both. The spot and falloff builders hand
 * their Function back to the caller.
 */
#include "LightGenerator.hpp"

#include <array>
#include <cstdio>
#include <string>

#include "FragmentShader.hpp"

namespace Ovl::Tessaline
{
	using Declaration::Function;

	namespace
	{
		/** @brief A float constant as GLSL text. */
		std::string
		literal (float value)
		{
			std::array< char, 32 > buffer{};
			std::snprintf(buffer.data(), buffer.size(), "%.6g", static_cast< double >(value));

			std::string text{buffer.data()};

			// A bare digit string is an int in GLSL, so 1.0f, printed as "1", becomes "1.0". Text
			// such as "0.5" or "1e-05" is already a float literal and passes unchanged.
			return text.find_first_of(".e") == std::string::npos ? text + ".0" : text;
		}

		// Rises from F0 when cosTheta is 1 to white when it is 0; F0 = 0.04 with cosTheta = 0.5
		// gives 0.04 + 0.96 * 0.03125 = 0.07. The clamp keeps the base of pow from going negative,
		// where GLSL leaves pow undefined.
		Function
		fresnelSchlick ()
		{
			Function function{"fresnelSchlick", "vec3"};
			function.addInParameter("float", "cosTheta");
			function.addInParameter("vec3", "F0");
			function.addInstruction("\treturn F0 + (1.0 - F0) * pow(clamp(1.0 - cosTheta, 0.0, 1.0), 5.0);\n");

			return function;
		}

		// Expects unit N and H. The cross product also vanishes at H = -N, so sin2h is forced to
		// 1.0 on the back side; otherwise denom would be 0 there. At N = H the result is 1 / (pi *
		// a2), about 5.09 for roughness 0.5.
		Function
		distributionGGX ()
		{
			Function function{"distributionGGX", "float"};
			function.addInParameter("vec3", "N");
			function.addInParameter("vec3", "H");
			function.addInParameter("float", "roughness");
			/* At roughness 0 the lobe is a Dirac: a2 / (pi * denom²) is 0/0 where N = H. The denominator
			 * NdotH² (a2 - 1) + 1 is written (1 - NdotH²) + NdotH² a2 with 1 - NdotH² = |N × H|²: in float32 the
			 * first form cancels near N = H (1 % off at the roughness floor). */
			function.addInstruction(
				"\tconst float a = max(roughness, " + literal(LightGenerator::MinimalRoughness) + ") * max(roughness, " + literal(LightGenerator::MinimalRoughness) + ");\n"
				"\tconst float a2 = a * a;\n"
				"\tconst float NdotH = max(dot(N, H), 0.0);\n"
				"\tconst vec3 NxH = cross(N, H);\n"
				"\tconst float sin2h = dot(N, H) > 0.0 ? dot(NxH, NxH) : 1.0;\n"
				"\tconst float denom = sin2h + NdotH * NdotH * a2;\n"
				"\treturn a2 / (3.14159265 * denom * denom);\n");

			return function;
		}

		// k runs from 0.125 at roughness 0 to 0.5 at roughness 1, so the denominator stays
		// positive and NdotV = 0 yields 0.
		Function
		geometrySchlickGGX ()
		{
			Function function{"geometrySchlickGGX", "float"};
			function.addInParameter("float", "NdotV");
			function.addInParameter("float", "roughness");
			function.addInstruction(
				"\tconst float r = roughness + 1.0;\n"
				"\tconst float k = (r * r) / 8.0;\n"
				"\treturn NdotV / (NdotV * (1.0 - k) + k);\n");

			return function;
		}

		// Returns the bare geometry term, 0 once V or L drops below the surface. Unlike the
		// visibility functions, it leaves the division by 4 * NdotV * NdotL to the caller.
		Function
		geometrySmith ()
		{
			Function function{"geometrySmith", "float"};
			function.addInParameter("vec3", "N");
			function.addInParameter("vec3", "V");
			function.addInParameter("vec3", "L");
			function.addInParameter("float", "roughness");
			function.addInstruction(
				"\tconst float NdotV = max(dot(N, V), 0.0);\n"
				"\tconst float NdotL = max(dot(N, L), 0.0);\n"
				"\treturn geometrySchlickGGX(NdotV, roughness) * geometrySchlickGGX(NdotL, roughness);\n");

			return function;
		}

		// The exponent is halved because the base is a squared sine. Its floor keeps the base
		// above 0 at N = H. For roughness 0.5, invAlpha is 2 and the peak, at H perpendicular to
		// N, is 4 / (2 * pi) = 0.637.
		Function
		distributionCharlie ()
		{
			Function function{"distributionCharlie", "float"};
			function.addInParameter("vec3", "N");
			function.addInParameter("vec3", "H");
			function.addInParameter("float", "roughness");
			/* The sheen roughness is the alpha; 0 (glTF's default) would divide by zero. */
			function.addInstruction(
				"\tconst float NdotH = max(dot(N, H), 0.0);\n"
				"\tconst float invAlpha = 1.0 / max(roughness, " + literal(LightGenerator::MinimalSheenRoughness) + ");\n"
				"\tconst float cos2h = NdotH * NdotH;\n"
				"\tconst float sin2h = max(1.0 - cos2h, 0.0078125);\n"
				"\treturn (2.0 + invAlpha) * pow(sin2h, invAlpha * 0.5) / (2.0 * 3.14159265);\n");

			return function;
		}

		// Already includes the microfacet denominator, so it multiplies the distribution directly.
		// The two cosines must not both be 0; with both at 0.5 the result is 1 / 3.
		Function
		visibilityAshikhmin ()
		{
			Function function{"visibilityAshikhmin", "float"};
			function.addInParameter("float", "NdotV");
			function.addInParameter("float", "NdotL");
			function.addInstruction("\treturn 1.0 / (4.0 * (NdotL + NdotV - NdotL * NdotV));\n");

			return function;
		}

		// T, B and N must be orthonormal, and at and ab must be above 0 since they are divisors.
		// They are alphas, not roughness: with at = ab = a this matches distributionGGX, whose a
		// is roughness squared.
		Function
		distributionGGXAniso ()
		{
			Function function{"distributionGGXAniso", "float"};
			function.addInParameter("vec3", "N");
			function.addInParameter("vec3", "H");
			function.addInParameter("vec3", "T");
			function.addInParameter("vec3", "B");
			function.addInParameter("float", "at");
			function.addInParameter("float", "ab");
			function.addInstruction(
				"\tconst float TdotH = dot(T, H);\n"
				"\tconst float BdotH = dot(B, H);\n"
				"\tconst float NdotH = max(dot(N, H), 0.0);\n"
				"\tconst float f = TdotH * TdotH / (at * at) + BdotH * BdotH / (ab * ab) + NdotH * NdotH;\n"
				"\treturn 1.0 / (3.14159265 * at * ab * f * f);\n");

			return function;
		}

		// The microfacet denominator is folded in: V = L = N gives 0.5 / 2.0001, about 0.25. The
		// cosine floors keep grazing angles finite, but also mean the result is not 0 for L below
		// the surface.
		Function
		visibilityAniso ()
		{
			Function function{"visibilityAniso", "float"};
			function.addInParameter("vec3", "T");
			function.addInParameter("vec3", "B");
			function.addInParameter("vec3", "N");
			function.addInParameter("vec3", "V");
			function.addInParameter("vec3", "L");
			function.addInParameter("float", "at");
			function.addInParameter("float", "ab");
			function.addInstruction(
				"\tconst float TdotV = dot(T, V);\n"
				"\tconst float BdotV = dot(B, V);\n"
				"\tconst float NdotV = max(dot(N, V), 0.001);\n"
				"\tconst float TdotL = dot(T, L);\n"
				"\tconst float BdotL = dot(B, L);\n"
				"\tconst float NdotL = max(dot(N, L), 0.001);\n"
				"\tconst float lambdaV = NdotL * sqrt(at * at * TdotV * TdotV + ab * ab * BdotV * BdotV + NdotV * NdotV);\n"
				"\tconst float lambdaL = NdotV * sqrt(at * at * TdotL * TdotL + ab * ab * BdotL * BdotL + NdotL * NdotL);\n"
				"\treturn 0.5 / (lambdaV + lambdaL + 0.0001);\n");

			return function;
		}
	}

	void
	LightGenerator::generatePBRBRDFFunctions (FragmentShader & fragmentShader) const
	{
		/* A stage that already holds a function keeps its first declaration. */
		static_cast< void >(fragmentShader.declare(fresnelSchlick()));
		static_cast< void >(fragmentShader.declare(distributionGGX()));
		static_cast< void >(fragmentShader.declare(geometrySchlickGGX()));
		// Its body calls geometrySchlickGGX, so this declaration has to stay after that one.
		static_cast< void >(fragmentShader.declare(geometrySmith()));

		if ( this->isDeclared(SurfaceFlag::Sheen) )
		{
			static_cast< void >(fragmentShader.declare(distributionCharlie()));
			static_cast< void >(fragmentShader.declare(visibilityAshikhmin()));
		}

		if ( this->isDeclared(SurfaceFlag::Anisotropy) )
		{
			static_cast< void >(fragmentShader.declare(distributionGGXAniso()));
			static_cast< void >(fragmentShader.declare(visibilityAniso()));
		}

		if ( this->isDeclared(SurfaceFlag::Iridescence) )
		{
			declareIridescenceFunctions(fragmentShader);
		}
	}

	// Same four functions and order as the unconditional part of generatePBRBRDFFunctions; a
	// change to one list belongs in the other.
	std::string
	LightGenerator::baseBRDFFunctionsSource ()
	{
		return fresnelSchlick().sourceCode() + distributionGGX().sourceCode() + geometrySchlickGGX().sourceCode() + geometrySmith().sourceCode();
	}

	// theta is a cosine, like both limits. With inner 0.9 and outer 0.8, theta = 0.85 gives 0.5.
	// The epsilon floor turns equal limits into a very narrow ramp instead of a division by 0.
	Function
	LightGenerator::generateSpotConeFunction ()
	{
		Function function{"ovSpotConeFactor", "float"};
		function.addInParameter("float", "theta");
		function.addInParameter("float", "innerCosAngle");
		function.addInParameter("float", "outerCosAngle");
		function.addInstruction(
			"\tconst float epsilon = max(innerCosAngle - outerCosAngle, 0.0001);\n"
			"\treturn clamp((theta - outerCosAngle) / epsilon, 0.0, 1.0);\n");

		return function;
	}

	// Inverse-square falloff, windowed to reach exactly 0 at lightRadius; a radius of 0 or less
	// disables the window. Radius 10 at distance 5 gives 0.9375² / 25, about 0.035. Below distance
	// 0.01 the divisor floor caps the result at 10000.
	Function
	LightGenerator::generateLightFalloffFunction ()
	{
		Function function{"ovLightFalloff", "float"};
		function.addInParameter("float", "lightDistance");
		function.addInParameter("float", "lightRadius");
		function.addInstruction(
			"\tconst float distanceSquared = lightDistance * lightDistance;\n"
			"\tfloat window = 1.0;\n\n"
			"\tif ( lightRadius > 0.0 )\n"
			"\t{\n"
			"\t\tconst float ratioSquared = distanceSquared / (lightRadius * lightRadius);\n"
			"\t\twindow = clamp(1.0 - ratioSquared * ratioSquared, 0.0, 1.0);\n"
			"\t\twindow *= window;\n"
			"\t}\n\n"
			"\treturn window / max(distanceSquared, 1.0e-4);\n");

		return function;
	}
}
