#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "SceneLitFrameTesting.hpp"
#include "Scenes/InstanceRuns.hpp"
#include "Support/ExternalTool.hpp"

/*
 * Cubes of one mesh and material in the lit frame (tests/Scenes/SceneLitFrameTesting.hpp): the lit list draws them
 * together, one instanced draw per range of their transforms, and so does the light's shadow map. Each pixel is
 * compared with a reference cast here ray by ray: the nearest cube face or the plane, the plane in the shadow of any
 * cube. Every cube must show its own top face and cast its own shadow, so an instance drawn at another's place, or
 * missing from either pass, fails.
 */

namespace Ovl::Scenes
{
	namespace
	{
		using Tests::SceneLitFrameTesting::LitCase;
		using Tests::SceneLitFrameTesting::LitCases;
		using Tests::SceneLitFrameTesting::LitEyeHeight;
		using Tests::SceneLitFrameTesting::LitTolerance;
		using Tests::SceneLitFrameTesting::referenceRadiance;
		using Tests::SceneLitFrameTesting::rayMeetsCaster;
		using Tests::SceneLitFrameTesting::unormByte;
		using Vector3 = Base::Math::Vector< 3, float >;

		/** @brief A light of the lit table over cubes of one size at their places. */
		struct RunCase
		{
			const char * name;
			LitCase light;
			float half;
			std::vector< Vector3 > positions;
		};

		void
		PrintTo (const RunCase & run, std::ostream * stream)
		{
			*stream << run.name;
		}

		/* The shadowing sun over four 1 m cubes 3 m up, the shadowing spot over four 0.6 m cubes in its cone: the shadows
		 * lie beside the cubes' images, and each cube's top face is in view. */
		const std::array< RunCase, 2 > RunCases{{
			{"ShadowingSun", LitCases[1], 0.5F, {{2.5F, 2.5F, 3.0F}, {-2.5F, 2.5F, 3.0F}, {-2.5F, -2.5F, 3.0F}, {2.5F, -2.5F, 3.0F}}},
			{"ShadowingSpot", LitCases[5], 0.3F, {{1.2F, 0.0F, 2.0F}, {0.0F, 1.2F, 2.0F}, {-1.2F, 0.0F, 2.0F}, {0.0F, -1.2F, 2.0F}}}
		}};

		/** @brief Where a ray first enters a box: its parameter and the outward normal of the face it crosses. */
		struct BoxEntry
		{
			float distance;
			Vector3 normal;
		};

		/** @brief The entry of the segment from origin to origin + direction into the box of centre and half side (slab test). */
		std::optional< BoxEntry >
		enterBox (const Vector3 & origin, const Vector3 & direction, const Vector3 & centre, float half)
		{
			float enter = 0.0F;
			float leave = 1.0F;
			Vector3 normal{0.0F, 0.0F, 0.0F};

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				const float low = centre[axis] - half;
				const float high = centre[axis] + half;

				if ( std::abs(direction[axis]) < 1.0e-9F )
				{
					if ( origin[axis] < low || origin[axis] > high )
					{
						return std::nullopt;
					}

					continue;
				}

				float near = (low - origin[axis]) / direction[axis];
				float far = (high - origin[axis]) / direction[axis];
				/* Entering through the low side faces toward -axis. */
				float side = -1.0F;

				if ( near > far )
				{
					std::swap(near, far);
					side = 1.0F;
				}

				if ( near > enter )
				{
					enter = near;
					normal = Vector3{0.0F, 0.0F, 0.0F};
					normal[axis] = side;
				}

				leave = std::min(leave, far);
			}

			if ( enter > leave )
			{
				return std::nullopt;
			}

			return BoxEntry{enter, normal};
		}

		/** @brief The nearest cube the ray meets, each grown by a margin: its index and entry. */
		struct CubeHit
		{
			size_t cube;
			BoxEntry entry;
		};

		std::optional< CubeHit >
		nearestCube (const RunCase & run, const Vector3 & origin, const Vector3 & direction, float grow)
		{
			std::optional< CubeHit > nearest;

			for ( size_t index = 0; index < run.positions.size(); ++index )
			{
				const auto entry = enterBox(origin, direction, run.positions[index], run.half + grow);

				if ( entry.has_value() && (!nearest.has_value() || entry->distance < nearest->entry.distance) )
				{
					nearest = CubeHit{index, *entry};
				}
			}

			return nearest;
		}

		class SceneInstanceRunFrameTest : public Tests::SceneLitFrameTesting::Fixture, public ::testing::WithParamInterface< RunCase >
		{
			protected:

				/** @brief The case's light with one of its cubes as its caster (for rayMeetsCaster()). */
				[[nodiscard]]
				static LitCase
				withCaster (const RunCase & run, size_t cube)
				{
					auto light = run.light;
					light.casterPosition = run.positions[cube];
					light.casterHalf = run.half;

					return light;
				}
		};
	}

	TEST_P(SceneInstanceRunFrameTest, EachCubeOfARunIsLitAndCastsItsShadowAtItsOwnPlace)
	{
		const auto & run = GetParam();
		const auto & light = run.light;
		const float margin = light.casterMargin;

		OVALIS_REQUIRE_TOOL("convert");

		this->addCasters(run.half, run.positions);
		ASSERT_FALSE(this->HasFatalFailure());
		this->addLight(light);
		ASSERT_FALSE(this->HasFatalFailure());

		const auto before = InstanceRuns::drawCounts();

		this->renderOneFrame();
		this->renderOneFrame();

		/* The cubes went through the instanced draws of runs, in the lit pass and in the map. */
		const auto after = InstanceRuns::drawCounts();
		EXPECT_GT(after.lit, before.lit);
		EXPECT_GT(after.shadow, before.shadow);

		const auto image = this->capturedImage();
		ASSERT_EQ(image.size(), static_cast< size_t >(m_width) * m_height * 4);

		const Vector3 eye{0.0F, 0.0F, LitEyeHeight};
		const auto points = this->planePoints();
		const size_t cubes = run.positions.size();
		std::vector< size_t > topPixels(cubes, 0);
		std::vector< size_t > shadowPixels(cubes, 0);
		size_t planePixels = 0;

		/* The expected 8-bit value of a pixel, or nothing where the reference may go either way (silhouettes, the edges
		 * of faces and shadows, lit sides that may shadow themselves). */
		const auto expectedByte = [&] (const Vector3 & planePoint) -> std::optional< float > {
			const Vector3 direction = planePoint - eye;
			const auto outer = nearestCube(run, eye, direction, margin);
			const auto inner = nearestCube(run, eye, direction, -margin);

			if ( outer.has_value() || inner.has_value() )
			{
				/* One face of one cube, away from its edges. */
				if ( !outer.has_value() || !inner.has_value() || outer->cube != inner->cube || outer->entry.normal != inner->entry.normal )
				{
					return std::nullopt;
				}

				const auto exact = enterBox(eye, direction, run.positions[inner->cube], run.half);

				if ( !exact.has_value() )
				{
					return std::nullopt;
				}

				const Vector3 point = eye + direction * exact->distance;
				const Vector3 toLight = light.type == Graphics::LightType::DirectionalLight ? Vector3{0.0F, 0.0F, 1.0F} : (light.position - point).normalized();

				/* Nothing stands above the tops; a face turned from the light is black whatever its map says. */
				if ( exact->normal[2] > 0.5F )
				{
					++topPixels[inner->cube];

					return unormByte(referenceRadiance(light, point, exact->normal));
				}

				return Vector3::dotProduct(exact->normal, toLight) <= 0.0F ? std::optional< float >{0.0F} : std::nullopt;
			}

			if ( offThePlane(planePoint) )
			{
				return std::nullopt;
			}

			std::optional< size_t > shadowing;

			for ( size_t cube = 0; cube < cubes; ++cube )
			{
				const auto caster = withCaster(run, cube);

				if ( rayMeetsCaster(caster, planePoint, margin) && !rayMeetsCaster(caster, planePoint, -margin) )
				{
					return std::nullopt;
				}

				if ( rayMeetsCaster(caster, planePoint, -margin) )
				{
					shadowing = cube;
				}
			}

			++planePixels;

			if ( shadowing.has_value() )
			{
				++shadowPixels[*shadowing];

				return 0.0F;
			}

			return unormByte(referenceRadiance(light, planePoint));
		};

		for ( uint32_t row = 0; row < m_height; ++row )
		{
			for ( uint32_t column = 0; column < m_width; ++column )
			{
				const size_t index = static_cast< size_t >(row) * m_width + column;
				const auto expected = expectedByte(points[index]);

				if ( !expected.has_value() )
				{
					continue;
				}

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					const float got = image[index * 4 + channel];

					ASSERT_LE(std::abs(got - *expected), LitTolerance) << "pixel (" << column << ", " << row << ") channel " << channel << ": " << got << ", expected " << *expected;
				}
			}
		}

		EXPECT_GT(planePixels, static_cast< size_t >(m_width) * m_height / 4);

		for ( size_t cube = 0; cube < cubes; ++cube )
		{
			EXPECT_GT(topPixels[cube], 20U) << "the top of cube " << cube;
			EXPECT_GT(shadowPixels[cube], 20U) << "the shadow of cube " << cube;
		}

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	INSTANTIATE_TEST_SUITE_P(Lights, SceneInstanceRunFrameTest, ::testing::ValuesIn(RunCases), [] (const ::testing::TestParamInfo< RunCase > & parameter) {
		return std::string{parameter.param.name};
	});
}
