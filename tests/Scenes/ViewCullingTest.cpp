#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Graphics/Frustum.hpp"
#include "Scenes/ViewCulling.hpp"
#include "Support/MathReference.hpp"

/* The view population's culling against the answers it stands for: the square root of the squared distance against
 * the view distance, the box's own validity and the frustum's box test, at their boundaries and over random cases. */
namespace Ovl::Scenes
{
	namespace
	{
		using Box = Base::Math::Space3D::AACuboid< float >;

		constexpr float Infinity{std::numeric_limits< float >::infinity()};
		constexpr float Largest{std::numeric_limits< float >::max()};
		const float NaN{std::numeric_limits< float >::quiet_NaN()};

		/** @brief value stepped steps floats up (or down when negative). */
		[[nodiscard]]
		float
		stepped (float value, int steps) noexcept
		{
			for ( ; steps > 0; --steps )
			{
				value = std::nextafter(value, Infinity);
			}

			for ( ; steps < 0; ++steps )
			{
				value = std::nextafter(value, -Infinity);
			}

			return value;
		}

		/** @brief A view through a projection × view matrix. */
		[[nodiscard]]
		Graphics::Frustum
		frustumOf (const glm::mat4 & projection, const glm::mat4 & view)
		{
			Graphics::Frustum frustum;
			frustum.update(Tests::fromGlm(projection * view));

			return frustum;
		}
	}

	TEST(ViewCulling, TheRangeKeepsASquaredDistanceExactlyWhenItsSquareRootIsWithinTheViewDistance)
	{
		/* Distances whose square is exact, inexact, tiny, past the largest finite square, and the odd ones. */
		const std::vector< float > viewDistances{100.0F, 37.3F, 0.7F, 1.0F, 3.0e-20F, 1.8446743e19F, 1.0e30F, Largest, 0.0F, -0.0F, -1.0F, Infinity, NaN};

		for ( const float viewDistance : viewDistances )
		{
			const ViewCulling culling{viewDistance, nullptr};
			std::vector< float > squares{0.0F, -0.0F, std::numeric_limits< float >::denorm_min(), 1.0F, Largest, Infinity, NaN};

			/* Every float about the square of the distance, where the rounding of the square decides. */
			const float square = viewDistance * viewDistance;

			for ( int step = -6; step <= 6; ++step )
			{
				squares.push_back(stepped(std::isinf(square) ? Largest : square, step));
			}

			bool keptOne = false;
			bool leftOne = false;

			for ( const float squared : squares )
			{
				const bool expected = !(std::sqrt(squared) > viewDistance);

				EXPECT_EQ(culling.isInRange(squared), expected) << "view distance " << viewDistance << ", squared distance " << squared;

				keptOne = keptOne || expected;
				leftOne = leftOne || !expected;
			}

			/* Both sides of each finite positive boundary are met. */
			if ( std::isfinite(viewDistance) && viewDistance > 0.0F && viewDistance < Largest )
			{
				EXPECT_TRUE(keptOne && leftOne) << viewDistance;
			}
		}

		/* Random distances and squares about them. */
		std::mt19937 generator{43};
		std::uniform_real_distribution< float > distances{0.01F, 5000.0F};
		std::uniform_int_distribution< int > steps{-4, 4};

		for ( int trial = 0; trial < 2000; ++trial )
		{
			const float viewDistance = distances(generator);
			const ViewCulling culling{viewDistance, nullptr};
			const float squared = stepped(viewDistance * viewDistance, steps(generator));

			ASSERT_EQ(culling.isInRange(squared), !(std::sqrt(squared) > viewDistance)) << viewDistance << ' ' << squared;
		}
	}

	TEST(ViewCulling, ABoxIsValidExactlyWhenTheBoxSaysSo)
	{
		const std::vector< Box > boxes{
			{{1.0F, 2.0F, 3.0F}, {-1.0F, -2.0F, -3.0F}},
			Box::empty(),
			{{1.0F, 1.0F, 1.0F}, {1.0F, 0.0F, 0.0F}},
			{{1.0F, 1.0F, 1.0F}, {0.0F, 0.0F, stepped(1.0F, -1)}},
			{{Infinity, 1.0F, 1.0F}, {0.0F, 0.0F, 0.0F}},
			{{1.0F, 1.0F, 1.0F}, {0.0F, -Infinity, 0.0F}},
			{{1.0F, 1.0F, Infinity}, {0.0F, 0.0F, -Infinity}},
			{{1.0F, NaN, 1.0F}, {0.0F, 0.0F, 0.0F}},
			{{1.0F, 1.0F, 1.0F}, {0.0F, 0.0F, NaN}},
			{{Largest, 1.0F, 1.0F}, {-Largest, 0.0F, 0.0F}},
			{{Largest, 1.0F, 1.0F}, {0.0F, 0.0F, 0.0F}},
			{{Largest, 1.0F, 1.0F}, {stepped(-Largest * 0.5F, 1), 0.0F, 0.0F}},
			{{1.0e-40F, 1.0F, 1.0F}, {0.0F, 0.0F, 0.0F}},
			{{-1.0F, 1.0F, 1.0F}, {1.0F, 0.0F, 0.0F}},
		};

		for ( size_t index = 0; index < boxes.size(); ++index )
		{
			EXPECT_EQ(ViewCulling::isValid(boxes[index]), boxes[index].isValid()) << "box " << index;
		}

		/* Both answers are met. */
		EXPECT_TRUE(ViewCulling::isValid(boxes[0]));
		EXPECT_FALSE(ViewCulling::isValid(boxes[1]));
	}

	TEST(ViewCulling, TheBoxTestAnswersAsTheFrustumForBoxesAcrossOnAndOffItsPlanes)
	{
		struct ViewCase
		{
			const char * name;
			Graphics::Frustum frustum;
		};

		const auto perspective = frustumOf(glm::perspectiveRH_ZO(glm::radians(90.0F), 1.0F, 1.0F, 100.0F), glm::lookAtRH(glm::vec3{10.0F, 5.0F, -3.0F}, glm::vec3{0.0F, 0.0F, 0.0F}, glm::vec3{0.0F, 1.0F, 0.0F}));
		/* Axis-aligned planes: boxes can lie exactly on them. */
		const auto orthographic = frustumOf(glm::orthoRH_ZO(-8.0F, 8.0F, -4.0F, 6.0F, 0.0F, 40.0F), glm::mat4{1.0F});
		const std::vector< ViewCase > views{
			{"perspective", perspective},
			{"the same as a shadow-caster volume", perspective.shadowCasterVolume()},
			{"orthographic", orthographic},
			{"orthographic as a shadow-caster volume", orthographic.shadowCasterVolume()},
			{"the identity volume", frustumOf(glm::mat4{1.0F}, glm::mat4{1.0F})},
		};

		/* Boxes touching the orthographic planes from either side, and straddling them. */
		const std::vector< Box > planeBoxes{
			{{-8.0F, 0.0F, -1.0F}, {-9.0F, -1.0F, -2.0F}},
			{{stepped(-8.0F, -1), 0.0F, -1.0F}, {-9.0F, -1.0F, -2.0F}},
			{{9.0F, 7.0F, -1.0F}, {8.0F, 6.0F, -2.0F}},
			{{9.0F, 7.0F, -1.0F}, {stepped(8.0F, 1), 6.0F, -2.0F}},
			{{1.0F, 1.0F, 1.0F}, {0.0F, 0.0F, 0.0F}},
			{{1.0F, 1.0F, 2.0F}, {0.0F, 0.0F, stepped(0.0F, 1)}},
			{{1.0F, 1.0F, -40.0F}, {0.0F, 0.0F, -41.0F}},
			{{1.0F, 1.0F, stepped(-40.0F, -1)}, {0.0F, 0.0F, -41.0F}},
			{{20.0F, 20.0F, 20.0F}, {-20.0F, -20.0F, -60.0F}},
		};

		std::mt19937 generator{4343};
		std::uniform_real_distribution< float > centres{-60.0F, 60.0F};
		std::uniform_real_distribution< float > halves{0.01F, 15.0F};

		for ( const auto & view : views )
		{
			const ViewCulling culling{1000.0F, &view.frustum};
			size_t seen = 0;
			size_t left = 0;

			const auto check = [&] (const Box & box, const char * kind, size_t index) {
				const bool expected = view.frustum.isSeeing(box);

				EXPECT_EQ(culling.isSeeing(box), expected) << view.name << ", " << kind << " box " << index;

				(expected ? seen : left) += 1;
			};

			for ( size_t index = 0; index < planeBoxes.size(); ++index )
			{
				check(planeBoxes[index], "plane", index);
			}

			for ( size_t index = 0; index < 3000; ++index )
			{
				const Base::Math::Vector< 3, float > centre{centres(generator), centres(generator), centres(generator)};
				const Base::Math::Vector< 3, float > half{halves(generator), halves(generator), halves(generator)};

				check(Box{centre + half, centre - half}, "random", index);
			}

			/* Both answers are met in each view. */
			EXPECT_GT(seen, 0U) << view.name;
			EXPECT_GT(left, 0U) << view.name;
		}

		/* No frustum: the distance alone decides. */
		EXPECT_FALSE(ViewCulling(10.0F, nullptr).testsFrustum());
		EXPECT_TRUE(ViewCulling(10.0F, &perspective).testsFrustum());
	}
}
