/*
 * Checks the GLSL that LightGenerator emits for its reflection lobes and for its distance falloff.
 * One test compares only the names of the emitted functions, in order. The two GPU tests write a
 * shader body with one call per result slot, run it through evaluate() and compare the first
 * component of each slot with the same formula computed in double on the CPU. Slot and reference
 * are matched by index alone, so the calls and the references have to be listed in the same order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "LightEvaluation.hpp"
#include "LightGeneratorTesting.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/LightGenerator.hpp"

namespace Ovl::Tessaline
{
	namespace
	{
		using Graphics::RenderPassType;

		// The cut after eight decimals is a relative error of about 1e-9, far below the 1e-4 the
		// comparisons allow.
		constexpr double Pi{3.14159265};

		/* Double references of the lobes, written from their formulas (the floors included). */

		double
		referenceGGX (double NdotH, double roughness)
		{
			// The floor keeps a at 0.002025 or more. At roughness 0 and NdotH = 1 the denominator
			// is then a2, about 4.1e-6, and the result about 77600 instead of 0 / 0.
			const auto a = std::max(roughness, 0.045) * std::max(roughness, 0.045);
			const auto a2 = a * a;
			const auto denom = NdotH * NdotH * (a2 - 1.0) + 1.0;

			return a2 / (Pi * denom * denom);
		}

		double
		referenceSchlickGGX (double NdotV, double roughness)
		{
			// The roughness is not floored here: 0.05 gives k = 0.138 and 1 gives k = 0.5. This is
			// the term of one direction; the Smith reference is the product of the view's and the
			// light's.
			const auto k = (roughness + 1.0) * (roughness + 1.0) / 8.0;

			return NdotV / (NdotV * (1.0 - k) + k);
		}

		double
		referenceCharlie (double NdotH, double roughness)
		{
			// Floored at 0.01, so the exponent below is at most 50.
			const auto invAlpha = 1.0 / std::max(roughness, 0.01);
			// The floor keeps the base of the power above 0 at N = H. With roughness 0.5 the power
			// is then 0.0078125 itself and the result 4 * 0.0078125 / (2 Pi), about 0.005.
			const auto sin2h = std::max(1.0 - NdotH * NdotH, 0.0078125);

			return (2.0 + invAlpha) * std::pow(sin2h, invAlpha * 0.5) / (2.0 * Pi);
		}

		double
		referenceFresnel (double cosTheta, double F0)
		{
			// The clamp holds a cosine just above 1 at F0. For a cosine of 0.05 and F0 = 0.04 the
			// result is 0.04 + 0.96 * 0.95^5, about 0.783.
			return F0 + (1.0 - F0) * std::pow(std::clamp(1.0 - cosTheta, 0.0, 1.0), 5.0);
		}

		using Vector = std::array< double, 3 >;

		/* With T = x, B = y, N = z. */
		double
		referenceGGXAniso (const Vector & H, double at, double ab)
		{
			// H is given in the tangent frame, so its components are already the dot products with
			// T, B and N. With at = ab the formula reduces to the isotropic GGX.
			const auto f = H[0] * H[0] / (at * at) + H[1] * H[1] / (ab * ab) + std::max(H[2], 0.0) * std::max(H[2], 0.0);

			return 1.0 / (Pi * at * ab * f * f);
		}

		double
		referenceVisibilityAniso (const Vector & V, const Vector & L, double at, double ab)
		{
			// Only the cosines are floored; x and y are used as they come, also for a vector below
			// the horizon.
			const auto NdotV = std::max(V[2], 0.001);
			const auto NdotL = std::max(L[2], 0.001);
			const auto lambdaV = NdotL * std::sqrt(at * at * V[0] * V[0] + ab * ab * V[1] * V[1] + NdotV * NdotV);
			const auto lambdaL = NdotV * std::sqrt(at * at * L[0] * L[0] + ab * ab * L[1] * L[1] + NdotL * NdotL);

			// The division by 4 NdotV NdotL is already part of this term: with V = L = N both
			// lambdas are 1 and the result is about 0.25.
			return 0.5 / (lambdaV + lambdaL + 0.0001);
		}

		double
		referenceFalloff (double distance, double radius)
		{
			// Only the square is used, so a distance of -2 gives the same value as 2.
			const auto distanceSquared = distance * distance;
			double window = 1.0;

			if ( radius > 0.0 )
			{
				const auto ratioSquared = distanceSquared / (radius * radius);
				// The clamp has to come before the squaring: at distance 6 and radius 5 the
				// bracket is -1.07, which squared would light a fragment past the radius. At
				// distance 4 the window is 0.5904^2 = 0.349 and the result 0.0218.
				window = std::clamp(1.0 - ratioSquared * ratioSquared, 0.0, 1.0);
				window *= window;
			}

			// The floor caps the falloff at 10000, reached at a distance of 0.01 and below.
			return window / std::max(distanceSquared, 1.0e-4);
		}

		/** @brief The unit vector at that cosine from z, turned by phi about z (float32, as the shader receives it). */
		std::array< float, 3 >
		unitAt (float cosine, float phi)
		{
			// The cosine has to lie in -1 to 1, or the root is NaN. A negative one gives a vector
			// below the horizon.
			const auto sine = std::sqrt(1.0F - cosine * cosine);

			return {sine * std::cos(phi), sine * std::sin(phi), cosine};
		}

		// Converts without renormalising, so the references see the rounded float32 components
		// that the shader gets.
		Vector
		widen (const std::array< float, 3 > & v)
		{
			return {v[0], v[1], v[2]};
		}

		/** @brief A light generator whose material declared the sheen and the anisotropy. */
		struct BRDFGenerator
		{
			BRDFGenerator (bool sheen, bool anisotropy) : light{services.settings(), RenderPassType::PointLightPass, "fragmentColor"}
			{
				if ( sheen )
				{
					light.declareSurfaceSheen("vec3(1.0)", "0.5");
				}

				if ( anisotropy )
				{
					light.declareSurfaceAnisotropy("0.5", "0.0");
				}
			}

			// Declared before the light because members are built in this order and the light's
			// constructor reads the settings from here.
			Tests::PrimaryServicesHarness services{Tests::lightGeneratorServices()};
			LightGenerator light;
		};

		// Keeps the order of declaration, which the comparison below checks along with the names.
		std::vector< std::string >
		functionNames (const FragmentShader & fragment)
		{
			std::vector< std::string > names;

			for ( const auto & function : fragment.functions() )
			{
				names.emplace_back(function.name());
			}

			return names;
		}

		TEST(LightGeneratorBRDF, FunctionsFollowTheDeclaredLobesOnce)
		{
			const std::vector< std::string > base{"fresnelSchlick", "distributionGGX", "geometrySchlickGGX", "geometrySmith"};
			auto sheen = base;
			sheen.insert(sheen.end(), {"distributionCharlie", "visibilityAshikhmin"});
			// With both layers declared, the sheen's functions are expected before the anisotropic
			// ones.
			auto both = sheen;
			both.insert(both.end(), {"distributionGGXAniso", "visibilityAniso"});

			struct Case
			{
				bool sheen;
				bool anisotropy;
				std::vector< std::string > expected;
			};

			auto anisotropy = base;
			anisotropy.insert(anisotropy.end(), {"distributionGGXAniso", "visibilityAniso"});

			for ( const auto & [withSheen, withAnisotropy, expected] : std::vector< Case >{{false, false, base}, {true, false, sheen}, {false, true, anisotropy}, {true, true, both}} )
			{
				// Traces as two digits: 10 is the case with the sheen alone.
				SCOPED_TRACE(std::to_string(withSheen) + std::to_string(withAnisotropy));
				const BRDFGenerator generator{withSheen, withAnisotropy};
				FragmentShader fragment{"BRDF", "460", "core"};
				generator.light.generatePBRBRDFFunctions(fragment);
				/* Twice on the same stage: one copy of each. */
				generator.light.generatePBRBRDFFunctions(fragment);
				EXPECT_EQ(functionNames(fragment), expected);
			}
		}

		using LightGeneratorBRDFGPU = Tests::LightEvaluationTest;

		/** @brief One evaluated value and its double reference. */
		struct Expected
		{
			std::string what;
			double reference;
		};

		/* The lobes in float32 on lavapipe against double references, over cosines 0.05-0.999 and roughness 0.05-1. */
		TEST_F(LightGeneratorBRDFGPU, LobesMatchDoubleReferences)
		{
			const BRDFGenerator generator{true, true};
			FragmentShader fragment{"BRDF", "460", "core"};
			generator.light.generatePBRBRDFFunctions(fragment);

			const std::vector< float > cosines{0.05F, 0.2F, 0.5F, 0.8F, 0.95F, 0.999F};
			const std::vector< float > roughnesses{0.05F, 0.1F, 0.3F, 0.6F, 1.0F};

			std::string body = "\tconst vec3 N = vec3(0.0, 0.0, 1.0);\n\tconst vec3 T = vec3(1.0, 0.0, 0.0);\n\tconst vec3 B = vec3(0.0, 1.0, 0.0);\n";
			std::vector< Expected > expected;

			// The slot number is the size of the list before the push, so the shader line has to
			// be written first. The vec4 constructor repeats the scalar in its four components.
			const auto add = [&body, &expected] (const std::string & expression, const std::string & what, double reference) {
				body += "\tresults.values[" + std::to_string(expected.size()) + "] = vec4(" + expression + ");\n";
				expected.push_back({what, reference});
			};

			for ( const auto cosine : cosines )
			{
				// The angle 0.7 gives H a part along both T and B, so at and ab both weigh in the
				// anisotropic distribution.
				const auto H = unitAt(cosine, 0.7F);
				const auto V = unitAt(cosine, 0.0F);
				// The light's cosine is capped: from a view cosine of 0.8 on it is 0.999.
				const auto L = unitAt(std::min(cosine + 0.3F, 0.999F), 3.0F);

				add("fresnelSchlick(" + Tests::exactGLSLFloat(cosine) + ", vec3(0.04)).x", "F cos " + std::to_string(cosine), referenceFresnel(cosine, 0.04));

				for ( const auto roughness : roughnesses )
				{
					const auto label = " cos " + std::to_string(cosine) + " roughness " + std::to_string(roughness);
					// For roughness 0.05, at is 0.0025 and ab 0.00125, still above the floor of
					// 0.001.
					const auto at = roughness * roughness;
					const auto ab = std::max(at * 0.5F, 0.001F);

					add("distributionGGX(N, " + Tests::exactGLSLVec3(H) + ", " + Tests::exactGLSLFloat(roughness) + ")", "D" + label, referenceGGX(H[2], roughness));
					add("geometrySmith(N, " + Tests::exactGLSLVec3(V) + ", " + Tests::exactGLSLVec3(L) + ", " + Tests::exactGLSLFloat(roughness) + ")", "G" + label,
						referenceSchlickGGX(V[2], roughness) * referenceSchlickGGX(L[2], roughness));
					add("distributionCharlie(N, " + Tests::exactGLSLVec3(H) + ", " + Tests::exactGLSLFloat(roughness) + ")", "Charlie" + label, referenceCharlie(H[2], roughness));
					add("distributionGGXAniso(N, " + Tests::exactGLSLVec3(H) + ", T, B, " + Tests::exactGLSLFloat(at) + ", " + Tests::exactGLSLFloat(ab) + ")", "D aniso" + label, referenceGGXAniso(widen(H), at, ab));
					add("visibilityAniso(T, B, N, " + Tests::exactGLSLVec3(V) + ", " + Tests::exactGLSLVec3(L) + ", " + Tests::exactGLSLFloat(at) + ", " + Tests::exactGLSLFloat(ab) + ")", "V aniso" + label,
						referenceVisibilityAniso(widen(V), widen(L), at, ab));
				}
			}

			/* The sheen floor at N = H; below the horizon the anisotropic visibility takes 0.001. */
			add("distributionCharlie(N, N, 0.5)", "Charlie at N = H", referenceCharlie(1.0, 0.5));
			add("visibilityAniso(T, B, N, " + Tests::exactGLSLVec3(unitAt(-0.3F, 0.0F)) + ", " + Tests::exactGLSLVec3(unitAt(0.6F, 1.0F)) + ", 0.09, 0.04)", "V aniso below the horizon",
				referenceVisibilityAniso(widen(unitAt(-0.3F, 0.0F)), widen(unitAt(0.6F, 1.0F)), 0.09F, 0.04F));

			/* Roughness 0, N = H: the floored lobes, finite. */
			add("distributionGGX(N, N, 0.0)", "D at roughness 0", referenceGGX(1.0, 0.0));
			// A very small value, about 9e-6: 0.75 to the power 50, times 102 / (2 Pi).
			add("distributionCharlie(N, " + Tests::exactGLSLVec3(unitAt(0.5F, 0.0F)) + ", 0.0)", "Charlie at sheen roughness 0", referenceCharlie(0.5F, 0.0));

			const auto values = this->evaluate([&fragment] (ComputeShader & stage) {
				for ( const auto & function : fragment.functions() )
				{
					stage.declare(function);
				}
			}, body, static_cast< uint32_t >(expected.size()));
			ASSERT_TRUE(values.has_value());

			for ( size_t index = 0; index < expected.size(); ++index )
			{
				const auto value = static_cast< double >((*values)[index][0]);
				const auto & [what, reference] = expected[index];

				ASSERT_TRUE(std::isfinite(value)) << what;
				// The absolute part is tiny on purpose of the small lobes: Charlie at cosine 0.999
				// and roughness 0.05 is about 3e-21 and still has to match to 1e-4 of itself.
				EXPECT_LE(std::abs(value - reference), 1.0e-4 * std::abs(reference) + 1.0e-30) << what << ": " << value << " against " << reference;
			}
		}

		/* The falloff: 0 at the radius, 10000 at distance 0, 1/d² without a radius, the window in between. */
		TEST_F(LightGeneratorBRDFGPU, FalloffWindowsTheInverseSquare)
		{
			struct FalloffCase
			{
				float distance;
				float radius;
			};

			// The checks after the loop read cases 0, 1, 2 and 7 by index, so new cases belong at
			// the end.
			const std::vector< FalloffCase > cases{
				{5.0F, 5.0F}, {12.5F, 12.5F}, {0.0F, 5.0F}, {0.0F, 0.0F}, {6.0F, 5.0F},
				{0.01F, 0.0F}, {0.5F, 0.0F}, {3.0F, 0.0F}, {250.0F, 0.0F}, {-2.0F, 0.0F},
				{1.0F, 10.0F}, {4.0F, 5.0F}, {0.2F, 3.0F},
			};

			std::string body;

			for ( size_t index = 0; index < cases.size(); ++index )
			{
				body += "\tresults.values[" + std::to_string(index) + "] = vec4(ovLightFalloff(" + Tests::exactGLSLFloat(cases[index].distance) + ", " + Tests::exactGLSLFloat(cases[index].radius) + "));\n";
			}

			const auto values = this->evaluate([] (ComputeShader & stage) { stage.declare(LightGenerator::generateLightFalloffFunction()); }, body, static_cast< uint32_t >(cases.size()));
			ASSERT_TRUE(values.has_value());

			for ( size_t index = 0; index < cases.size(); ++index )
			{
				const auto & [distance, radius] = cases[index];
				const auto value = static_cast< double >((*values)[index][0]);
				const auto reference = referenceFalloff(distance, radius);
				SCOPED_TRACE("distance " + std::to_string(distance) + ", radius " + std::to_string(radius));

				// There is no absolute part, so a reference of 0, at or past the radius, demands
				// exactly 0 from the shader.
				EXPECT_LE(std::abs(value - reference), 1.0e-4 * reference) << value << " against " << reference;
			}

			EXPECT_EQ((*values)[0][0], 0.0F) << "exactly 0 at the radius";
			EXPECT_EQ((*values)[1][0], 0.0F) << "exactly 0 at the radius";
			EXPECT_NEAR((*values)[2][0], 10000.0F, 1.0e-2F);
			EXPECT_NEAR((*values)[7][0], 1.0F / 9.0F, 1.0e-7F);
		}
	}
}
