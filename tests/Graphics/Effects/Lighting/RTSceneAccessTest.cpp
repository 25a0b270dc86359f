/*
 * Checks GLSL helper functions by running them on the GPU and comparing the results with
 * references computed on the CPU. A test's inputs are printed as GLSL constants into a compute
 * program, where invocation i evaluates input i and stores one vec4. Printing rounds the inputs,
 * so vec3Array writes the rounded values back and the references are computed from those; it
 * therefore has to run before the comparison. Random inputs come from a generator with a fixed
 * starting state. The last test needs no device: it only compiles and validates a shader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "Graphics/Effects/Lighting/RTSceneAccess.hpp"
#include "Graphics/IrradianceProbes/ProbeShaders.hpp"
#include "Support/ComputeReadback.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/RendererTesting.hpp"
#include "Vulkan/Device.hpp"

/*
 * The pure helpers of the ray-traced passes run on lavapipe by a compute program (no query needed) and compared with
 * CPU references written independently in double precision: the line light's integral against a Gauss–Legendre
 * quadrature, the octahedral mapping against Cigolle's formula, the sky's rim push by its angle, the point and spot
 * falloffs, and the environment BRDF fit at its exact corner. The ray-traced programs' scene text also serves the probe
 * trace program, which must still compile.
 */

namespace Ovl::Graphics::Effects::Lighting
{
	namespace
	{
		using Vec4 = std::array< float, 4 >;
		constexpr double Pi{3.14159265358979323846};

		std::string
		vec3Text (const glm::dvec3 & v)
		{
			// std::to_string prints fixed notation with six decimals, so 1.0 becomes "1.000000",
			// which GLSL reads as a float literal.
			return "vec3(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
		}

		/** @brief The value std::to_string printed: the GPU receives exactly that. */
		glm::dvec3
		asPrinted (const glm::dvec3 & v)
		{
			// The round trip turns 0.123456789 into 0.123457. Without it the reference would
			// differ from the shader's input by up to 5e-7 per component, half of the tightest
			// tolerance used below.
			return {std::stod(std::to_string(v.x)), std::stod(std::to_string(v.y)), std::stod(std::to_string(v.z))};
		}

		/** @brief Gauss–Legendre nodes and weights on [−1, 1], by Newton's iteration on P_n. */
		std::vector< std::pair< double, double > >
		gaussLegendre (int n)
		{
			std::vector< std::pair< double, double > > rule;

			for ( int i = 1; i <= n; ++i )
			{
				// A separate starting guess close to the i-th root, from the largest down, leads
				// Newton to a different root for each i. For n = 256 and i = 1 it is about
				// 0.99996.
				double x = std::cos(Pi * (i - 0.25) / (n + 0.5));
				double derivative = 0.0;

				// The cap ends the loop even if rounding keeps the step from falling below 1e-15.
				for ( int iteration = 0; iteration < 100; ++iteration )
				{
					double p0 = 1.0;
					double p1 = x;

					for ( int k = 2; k <= n; ++k )
					{
						// Three-term recurrence: for k = 2 it gives (3x² − 1) / 2. After the loop
						// p1 holds P_n and p0 holds P_(n−1), which the derivative needs.
						const double p2 = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
						p0 = p1;
						p1 = p2;
					}

					// The roots lie strictly inside (−1, 1), so the divisor is not zero there.
					derivative = n * (x * p1 - p0) / (x * x - 1.0);
					const double step = p1 / derivative;
					x -= step;

					if ( std::abs(step) < 1e-15 )
					{
						break;
					}
				}

				// For n = 2, x² = 1/3 and the derivative squared is 3, so the weight is 2 / (2/3 ·
				// 3) = 1.
				rule.emplace_back(x, 2.0 / ((1.0 - x * x) * derivative * derivative));
			}

			return rule;
		}

		/** @brief (2d/π) ∫ p(l)·ẑ / |p(l)|⁴ dl along the part of a-b above z = 0, d the distance from the origin to the line. */
		double
		lineIntegralReference (glm::dvec3 a, glm::dvec3 b)
		{
			// Past this return at least one end is above the plane, so the divisors in the
			// clipping below cannot be zero.
			if ( a.z <= 0.0 && b.z <= 0.0 )
			{
				return 0.0;
			}

			if ( a.z < 0.0 )
			{
				// Moves the lower end onto z = 0: with a.z = −1 and b.z = 3 the fraction is 0.25,
				// and −1 + 4 · 0.25 = 0.
				a += (b - a) * (a.z / (a.z - b.z));
			}
			else if ( b.z < 0.0 )
			{
				b += (a - b) * (b.z / (b.z - a.z));
			}

			const double length = glm::length(b - a);
			const glm::dvec3 direction = (b - a) / length;
			// Removing from a its part along the line leaves the perpendicular from the origin,
			// whose length is d.
			const double d = glm::length(a - direction * glm::dot(a, direction));
			// Static, so the 256 nodes are computed once, on the first call that reaches this
			// line.
			static const auto Rule = gaussLegendre(256);
			double sum = 0.0;

			for ( const auto & [x, weight] : Rule )
			{
				// Maps a node from [−1, 1] to a distance in [0, length]; the factor 0.5 · length
				// in the return is the matching change of variable.
				const glm::dvec3 p = a + direction * (0.5 * (x + 1.0) * length);
				const double squared = glm::dot(p, p);
				sum += weight * p.z / (squared * squared);
			}

			return 2.0 * d / Pi * sum * 0.5 * length;
		}

		/** @brief A tiny deterministic generator in [−1, 1]. */
		struct Sequence
		{
			uint32_t state{12345U};

			double
			next ()
			{
				// Unsigned arithmetic wraps modulo 2³², which is the generator's modulus.
				state = state * 1664525U + 1013904223U;

				// Drops the low 8 bits, which repeat with short periods in such a generator. The
				// remaining 24 bits map 0 to −1 and 2²³ to 0; 1 itself is not reached.
				return static_cast< double >(state >> 8) / static_cast< double >(1U << 24) * 2.0 - 1.0;
			}

			// A braced list is evaluated left to right, so x, y and z take successive draws in
			// that order.
			glm::dvec3 vector () { return {this->next(), this->next(), this->next()}; }
		};

		/** @brief Runs `vec4 evaluate (uint i)` over count invocations after the helpers, on the harness's device. */
		class HelperProgramTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_harness.start());
				}

				void
				TearDown () override
				{
					// GoogleTest still calls TearDown after a fatal failure in SetUp, so there may
					// be no device here.
					if ( m_harness.renderer().device() != nullptr )
					{
						m_harness.renderer().device()->waitIdle("HelperProgramTest");
					}
				}

				std::vector< Vec4 >
				run (const std::string & evaluate, size_t count)
				{
					// The order matters: #version has to come first, and GLSL needs functions
					// declared before use, so the helpers precede evaluate and evaluate precedes
					// main. A std430 vec4 array has a stride of 16 bytes, the size of Vec4.
					const std::string source = "#version 460\nlayout(local_size_x = 1) in;\n"
						"layout(set = 0, binding = 0, std430) buffer Output { vec4 values[]; };\n" + RTSceneAccess::helpersGLSL() + IrradianceProbes::probeOctahedralGLSL() + evaluate +
						"void main () { values[gl_GlobalInvocationID.x] = evaluate(gl_GlobalInvocationID.x); }\n";

					return Tests::runComputeToVectors(m_harness.renderer().device(), source, count);
				}

				/** @brief A GLSL array constant of vec3 values named so, and the values as the GPU reads them. */
				static std::string
				vec3Array (const char * name, std::vector< glm::dvec3 > & values)
				{
					std::string list;

					for ( auto & value : values )
					{
						// Overwrites the caller's value, so that a reference computed later starts
						// from what the shader was given.
						value = asPrinted(value);
						list += (list.empty() ? "" : ", ") + vec3Text(value);
					}

					// The vector must not be empty, because GLSL has no arrays of size zero.
					return "const vec3 " + std::string{name} + "[" + std::to_string(values.size()) + "] = vec3[](" + list + ");\n";
				}

				Tests::RendererHarness m_harness{{"--window-less"}};
		};
	}

	TEST_F(HelperProgramTest, LineIntegralMatchesTheQuadratureOfTheClippedSegment)
	{
		Sequence random;
		std::vector< glm::dvec3 > starts;
		std::vector< glm::dvec3 > ends;

		for ( int index = 0; index < 50; ++index )
		{
			/* Kinds in turn: crossing the plane, wholly below, parallel to it, wholly above. */
			glm::dvec3 a = random.vector() * 2.0;
			glm::dvec3 b = random.vector() * 2.0;

			// The offsets keep the ends clear of the plane, so rounding cannot change a segment's
			// kind.
			switch ( index % 4 )
			{
				case 0:
					a.z = 0.3 + std::abs(a.z);
					b.z = -0.3 - std::abs(b.z);
					break;

				case 1:
					a.z = -0.1 - std::abs(a.z);
					b.z = -0.1 - std::abs(b.z);
					break;

				case 2:
					a.z = 0.4 + 0.5 * std::abs(a.z);
					// Equal heights also print equally, so the segment stays exactly parallel
					// after rounding.
					b.z = a.z;
					break;

				default:
					a.z = 0.2 + std::abs(a.z);
					b.z = 0.2 + std::abs(b.z);
					break;
			}

			starts.push_back(a);
			ends.push_back(b);
		}

		// vec3Array changes the values but not their number, so size() may be evaluated before or
		// after it.
		const auto values = this->run(vec3Array("Starts", starts) + vec3Array("Ends", ends) + "vec4 evaluate (uint i) { return vec4(ovRTLineIntegral(Starts[i], Ends[i])); }\n", starts.size());
		ASSERT_EQ(values.size(), starts.size());

		for ( size_t index = 0; index < starts.size(); ++index )
		{
			const double expected = lineIntegralReference(starts[index], ends[index]);

			if ( index % 4 == 1 )
			{
				// Compared exactly: a segment wholly below the plane must give zero, not a small
				// residue.
				EXPECT_EQ(values[index][0], 0.0F) << index;
			}
			else
			{
				EXPECT_GT(expected, 0.0) << index;
				// The tolerance is relative, so the check above that the reference is positive
				// also keeps it meaningful.
				EXPECT_NEAR(values[index][0], expected, 1e-4 * expected) << index;
			}
		}
	}

	TEST_F(HelperProgramTest, OctahedralMappingMatchesCigolle)
	{
		std::vector< glm::dvec3 > directions{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
		Sequence random;

		while ( directions.size() < 106 )
		{
			const auto v = random.vector();

			// Very short vectors are redrawn rather than normalized, which would be
			// ill-conditioned near zero.
			if ( glm::length(v) > 0.1 )
			{
				directions.push_back(glm::normalize(v));
			}
		}

		const auto values = this->run(vec3Array("Directions", directions) + "vec4 evaluate (uint i) { return vec4(probeOctEncode(Directions[i]) * 0.5 + 0.5, 0.0, 0.0); }\n", directions.size());
		ASSERT_EQ(values.size(), directions.size());

		// Zero counts as positive. With a sign of 0, the direction (0, 0, −1) would fold to the
		// centre, where +Z already lies, instead of the corner (1, 1).
		const auto sign = [] (double value) { return value >= 0.0 ? 1.0 : -1.0; };

		for ( size_t index = 0; index < directions.size(); ++index )
		{
			const auto & v = directions[index];
			const double l1 = std::abs(v.x) + std::abs(v.y) + std::abs(v.z);
			glm::dvec2 p{v.x / l1, v.y / l1};

			if ( v.z < 0.0 )
			{
				// Folds the lower half outwards, both components computed from the old p. For
				// (0.6, 0, −0.8), p = (0.429, 0) becomes (1, 0.571), stored as (1, 0.786).
				p = glm::dvec2{(1.0 - std::abs(p.y)) * sign(p.x), (1.0 - std::abs(p.x)) * sign(p.y)};
			}

			EXPECT_NEAR(values[index][0], p.x * 0.5 + 0.5, 1e-6) << index;
			EXPECT_NEAR(values[index][1], p.y * 0.5 + 0.5, 1e-6) << index;
		}
	}

	TEST_F(HelperProgramTest, ADirectionInsideTheBodysConeLandsOnTheRim)
	{
		const glm::dvec3 body = glm::normalize(glm::dvec3{0.3, 0.8, -0.5});
		constexpr double HalfAngle{0.2};
		constexpr double FaceSize{64.0};
		// The expected angle is the cone's half angle plus a quarter turn divided by the face
		// size: 0.2 + 0.0245 = 0.2245 radians.
		const double rim = HalfAngle + (Pi * 0.5) / FaceSize;
		Sequence random;
		// The body's own direction comes first: it has no sideways part that could tell the helper
		// which way to push.
		std::vector< glm::dvec3 > directions{body};

		while ( directions.size() < 40 )
		{
			/* Inside the cone: the body's direction tilted by less than the rim. */
			const auto tilted = glm::normalize(body + random.vector() * 0.06);

			// If rounding lifts the dot product above 1, acos gives NaN, the comparison is false
			// and another direction is drawn.
			if ( std::acos(glm::dot(tilted, body)) < rim * 0.95 )
			{
				directions.push_back(tilted);
			}
		}

		const std::string mask = "const vec4 Mask = vec4(" + vec3Text(body) + ", " + std::to_string(HalfAngle) + ");\n";
		const auto values = this->run(vec3Array("Directions", directions) + mask +
			"vec4 evaluate (uint i) { return vec4(ovRTSkyRimDirection(Directions[i], Mask, " + std::to_string(FaceSize) + "), 0.0); }\n", directions.size());
		ASSERT_EQ(values.size(), directions.size());

		// Rounding to six decimals leaves the length slightly off 1, so the vector is normalized
		// again before angles are measured.
		const auto printedBody = glm::normalize(asPrinted(body));

		for ( size_t index = 0; index < directions.size(); ++index )
		{
			const glm::dvec3 moved{values[index][0], values[index][1], values[index][2]};
			EXPECT_NEAR(glm::length(moved), 1.0, 1e-6) << index;
			// The clamp keeps acos from returning NaN when rounding pushes the cosine past 1.
			EXPECT_NEAR(std::acos(std::clamp(glm::dot(glm::normalize(moved), printedBody), -1.0, 1.0)), rim, 1e-5) << index;
		}
	}

	TEST_F(HelperProgramTest, FalloffAndSpotFactorsMatchAtAHundredPoints)
	{
		Sequence random;
		std::vector< glm::dvec3 > falloffs;
		std::vector< glm::dvec3 > towards;

		for ( int index = 0; index < 100; ++index )
		{
			/* Distance, reach (some without one), unused; a direction towards the light. */
			falloffs.emplace_back(0.05 + 6.0 * (random.next() * 0.5 + 0.5), index % 5 == 0 ? 0.0 : 0.5 + 5.0 * (random.next() * 0.5 + 0.5), 0.0);
			// Sideways parts of at most 0.3 keep the cosine to the spot's axis between about 0.90
			// and 1, which covers the ramp from Outer to Inner.
			towards.push_back(glm::normalize(glm::dvec3{0.3 * random.next(), 1.0, 0.3 * random.next()}));
		}

		const glm::dvec3 spotDirection = glm::normalize(glm::dvec3{0.0, -1.0, 0.05});
		constexpr double Inner{0.98};
		constexpr double Outer{0.9};
		const auto values = this->run(vec3Array("Falloffs", falloffs) + vec3Array("Towards", towards) +
			"vec4 evaluate (uint i) { return vec4(ovRTPointFalloff(Falloffs[i].x, Falloffs[i].y), ovRTSpotFactor(Towards[i], " + vec3Text(spotDirection) + ", " +
				std::to_string(Inner) + ", " + std::to_string(Outer) + "), 0.0, 0.0); }\n", falloffs.size());
		ASSERT_EQ(values.size(), falloffs.size());

		const auto printedSpot = glm::normalize(asPrinted(spotDirection));

		for ( size_t index = 0; index < falloffs.size(); ++index )
		{
			const double distance = falloffs[index].x;
			const double reach = falloffs[index].y;
			double window = 1.0;

			// A reach of zero means no limit: the window stays 1 and the division is avoided.
			if ( reach > 0.0 )
			{
				const double ratio = distance * distance / (reach * reach);
				// At distance 2 with reach 4 the ratio is 0.25 and the window 0.9375² ≈ 0.879,
				// giving a falloff of about 0.22. From the reach outwards the clamp gives 0.
				window = std::pow(std::clamp(1.0 - ratio * ratio, 0.0, 1.0), 2.0);
			}

			const double falloff = window / std::max(distance * distance, 1e-4);
			// The vector towards the light is negated to compare it with the direction the spot
			// shines in. A cosine of 0.94 gives 0.04 / 0.08 = 0.5.
			const double spot = std::clamp((glm::dot(-towards[index], printedSpot) - Outer) / (Inner - Outer), 0.0, 1.0);

			// Absolute below 1 and relative above, since at distance 0.05 the falloff can approach
			// 400.
			EXPECT_NEAR(values[index][0], falloff, 1e-5 * std::max(falloff, 1.0)) << index;
			EXPECT_NEAR(values[index][1], spot, 1e-4) << index;
		}
	}

	TEST_F(HelperProgramTest, EnvironmentBRDFFitIsOneForAPerfectMirrorHeadOn)
	{
		const auto values = this->run("vec4 evaluate (uint i) { return vec4(ovRTEnvironmentBRDF(vec3(1.0), 0.0, 1.0), 0.0); }\n", 1);
		ASSERT_EQ(values.size(), 1U);

		for ( size_t channel = 0; channel < 3; ++channel )
		{
			// The looser tolerance suits a fitted approximation.
			EXPECT_NEAR(values[0][channel], 1.0, 1e-3) << channel;
		}
	}

	TEST(RTSceneText, TheProbeTraceProgramSharesTheSceneTextAndStillValidates)
	{
		const auto source = IrradianceProbes::traceComputeShader();
		// Compiling alone would not show that the scene text is in the program, so one of its
		// names is looked for first.
		EXPECT_NE(source.find("rtCandidateIsSolid"), std::string::npos);

		std::string log;
		const auto words = Tests::compileGLSL(Tests::ShaderStage::Compute, source, &log);
		// Fatal, because the next line dereferences the result.
		ASSERT_TRUE(words.has_value()) << log;
		EXPECT_TRUE(Tests::validateSPIRV(*words, false, &log)) << log;
	}
}
