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

		constexpr double Pi{3.14159265358979323846};

		/**
		 * @brief The clamped-cosine integral over the segment by the midpoint rule: (2d/π)·max(p.z, 0)/|p|⁴ along it,
		 * d the distance from the origin to the segment's line.
		 */
		double
		quadrature (const Point & a, const Point & b)
		{
			const Point segment{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
			const auto length = std::sqrt(segment[0] * segment[0] + segment[1] * segment[1] + segment[2] * segment[2]);

			if ( length == 0.0 )
			{
				return 0.0;
			}

			const Point direction{segment[0] / length, segment[1] / length, segment[2] / length};
			const auto along = a[0] * direction[0] + a[1] * direction[1] + a[2] * direction[2];
			const Point foot{a[0] - along * direction[0], a[1] - along * direction[1], a[2] - along * direction[2]};
			const auto d = std::sqrt(foot[0] * foot[0] + foot[1] * foot[1] + foot[2] * foot[2]);

			constexpr int Steps{200000};
			const auto step = length / Steps;
			double sum = 0.0;

			for ( int index = 0; index < Steps; ++index )
			{
				const auto t = (index + 0.5) * step;
				const Point p{a[0] + t * direction[0], a[1] + t * direction[1], a[2] + t * direction[2]};
				const auto squared = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];

				sum += std::max(p[2], 0.0) / (squared * squared);
			}

			return 2.0 * d / Pi * sum * step;
		}

		struct SegmentCase
		{
			const char * what;
			Point a;
			Point b;
		};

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

			EXPECT_EQ(names, (std::vector< std::string >{"ltcFpo", "ltcFwt", "ltcLineDiffuse", "ltcLineIntegral"}));

			/* A second time the stage keeps its first declarations. */
			LightGenerator::generateLineLightFunctions(fragment);
			EXPECT_EQ(fragment.functions().size(), 4U);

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
			ASSERT_TRUE(values.has_value());

			for ( size_t index = 0; index < Segments.size(); ++index )
			{
				SCOPED_TRACE(Segments[index].what);
				const auto reference = quadrature(Segments[index].a, Segments[index].b);
				const auto & [diffuse, identity, scaled, reversed] = (*values)[index];

				EXPECT_NEAR(diffuse, reference, 1.0e-4 * std::max(1.0, reference));
				/* The integral does not depend on the direction of travel. */
				EXPECT_NEAR(reversed, reference, 1.0e-4 * std::max(1.0, reference));
				EXPECT_NEAR(identity, reference, 1.0e-4 * std::max(1.0, reference));
				EXPECT_NEAR(scaled, reference, 1.0e-4 * std::max(1.0, reference));
			}

			/* Below the horizon and degenerate: exactly nothing. */
			EXPECT_EQ((*values)[6][0], 0.0F);
			EXPECT_EQ((*values)[8][0], 0.0F);
			EXPECT_EQ((*values)[8][1], 0.0F);
		}
	}
}
