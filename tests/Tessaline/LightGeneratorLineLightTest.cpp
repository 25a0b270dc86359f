/*
 * Compares the generated GLSL line light integrals with a quadrature computed on the CPU. The
 * generator declares its functions into a fragment stage, which serves only as their source: they
 * are copied into a compute stage that evaluates every segment in one run. Each segment fills one
 * vec4 with four variants of the same integral, so all four are held to a single reference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "LightEvaluation.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/LightGenerator.hpp"

namespace Ovl::Tessaline
{
	namespace
	{
		using Point = std::array< double, 3 >;

		struct SegmentCase
		{
			const char * what;
			Point a;
			Point b;
		};

		// The order matters: the exact-zero checks at the end of the test address entries 6 and 8
		// by position, so a new segment belongs after them.
		const std::vector< SegmentCase > Segments{
			{"above the horizon", {-1.0, 0.5, 1.0}, {1.0, 0.3, 0.8}},
			{"above, far and long", {-10.0, 1.0, 2.0}, {10.0, 1.0, 2.0}},
			{"above, short and near", {0.1, 0.0, 0.2}, {0.1, 0.05, 0.2}},
			{"above, towards the normal", {0.2, 0.1, 0.3}, {0.25, 0.1, 2.0}},
			{"across, falling", {-1.0, 0.2, 0.5}, {1.0, -0.3, -0.5}},
			{"across, rising", {0.5, -1.0, -0.25}, {0.3, 1.0, 0.75}},
			{"below the horizon", {-1.0, 0.0, -0.5}, {1.0, 0.0, -0.2}},
			{"on and below the horizon", {-1.0, 0.3, 0.0}, {1.0, 0.3, -0.4}},
			{"degenerate", {0.3, 0.2, 1.0}, {0.3, 0.2, 1.0}},
		};

		using LightGeneratorLineLightGPU = Tests::LightEvaluationTest;

		/* The diffuse line integral against the quadrature; through the LTC path with the identity, and with a uniform scale (the cofactor undoes it). */
		TEST_F(LightGeneratorLineLightGPU, LineDiffuseMatchesTheQuadrature)
		{
			FragmentShader fragment{"Line", "460", "core"};
			ASSERT_TRUE(LightGenerator::generateLineLightFunctions(fragment));

			std::vector< std::string > names;

			for ( const auto & function : fragment.functions() )
			{
				names.emplace_back(function.name());
			}

			// The vector comparison pins the declaration order as well as the names.
			EXPECT_EQ(names, (std::vector< std::string >{"ltcFpo", "ltcFwt", "ltcLineDiffuse", "ltcLineIntegral"}));

			/* A second time the stage keeps its first declarations. */
			LightGenerator::generateLineLightFunctions(fragment);
			EXPECT_EQ(fragment.functions().size(), 4U);

			// Declared once ahead of the segment lines, which all read them; for a scale of 2.5
			// the inverse transpose has 0.4 on its diagonal.
			std::string body = "\tconst mat3 scaled = mat3(2.5);\n\tconst mat3 scaledCofactor = inverse(transpose(scaled));\n";

			for ( size_t index = 0; index < Segments.size(); ++index )
			{
				const auto a = Tests::exactGLSLVec3(Segments[index].a);
				const auto b = Tests::exactGLSLVec3(Segments[index].b);

				body += "\tresults.values[" + std::to_string(index) + "] = vec4(ltcLineDiffuse(" + a + ", " + b + "), ltcLineIntegral(mat3(1.0), mat3(1.0), " + a + ", " + b + "), "
					"ltcLineIntegral(scaled, scaledCofactor, " + a + ", " + b + "), ltcLineDiffuse(" + b + ", " + a + "));\n";
			}

			const auto values = this->evaluate([&fragment] (ComputeShader & stage) {
				for ( const auto & function : fragment.functions() )
				{
					stage.declare(function);
				}
			}, body, static_cast< uint32_t >(Segments.size()));
			// Stops here on a failed evaluation, since the loop below dereferences the optional.
			ASSERT_TRUE(values.has_value());

			for ( size_t index = 0; index < Segments.size(); ++index )
			{
				SCOPED_TRACE(Segments[index].what);
				const auto reference = Tests::lineDiffuseQuadrature(Segments[index].a, Segments[index].b);
				// The names follow the component order of the vec4 written in the body: x, y, z,
				// w.
				const auto & [diffuse, identity, scaled, reversed] = (*values)[index];

				// The tolerance is absolute up to a reference of 1 and relative above it: 0.2
				// allows 1.0e-4, 3.0 allows 3.0e-4.
				EXPECT_NEAR(diffuse, reference, 1.0e-4 * std::max(1.0, reference));
				/* The integral does not depend on the direction of travel. */
				EXPECT_NEAR(reversed, reference, 1.0e-4 * std::max(1.0, reference));
				EXPECT_NEAR(identity, reference, 1.0e-4 * std::max(1.0, reference));
				EXPECT_NEAR(scaled, reference, 1.0e-4 * std::max(1.0, reference));
			}

			/* Below the horizon and degenerate: exactly nothing. */
			EXPECT_EQ((*values)[6][0], 0.0F);
			EXPECT_EQ((*values)[8][0], 0.0F);
			// Component 1 is the identity LTC path, which must also give an exact zero for
			// coinciding ends.
			EXPECT_EQ((*values)[8][1], 0.0F);
		}
	}
}
