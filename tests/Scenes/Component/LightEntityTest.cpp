/*
 * Builds the four light types on one entity and checks that the state they publish takes its place
 * and direction from that entity's frame. The entity is placed first, the lights are built or
 * moved with it, then publishStateForRendering() fills a numbered slot. The rendering getters and
 * touch() read the slot they are given, so each such read comes after a publish into that same
 * slot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/LightTesting.hpp"
#include "Scenes/Component/LineLight.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/SpotLight.hpp"
#include "Scenes/Scene.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/SceneTesting.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Frame = Base::Math::CartesianFrame< float >;
		using Vector3 = Base::Math::Vector< 3, float >;

		class LightOnEntityTest : public ::testing::Test
		{
			protected:

				// Declared before the entity, which is constructed from it: members are built in
				// this order and destroyed in reverse, so the scene outlives the fixture's hold on
				// the entity.
				Scene m_scene{Tests::makeScene("Lights")};
				std::shared_ptr< Tests::EntityDouble > m_entity{std::make_shared< Tests::EntityDouble >(m_scene, "Post")};
		};

		/* A light built on an entity that already stands somewhere shines from there at once, before the entity moves again. */
		TEST_F(LightOnEntityTest, NewLightTakesItsEntityPlace)
		{
			m_entity->setLocalCoordinates(Frame{Vector3{5.0F, 6.0F, 7.0F}, Vector3{0.0F, 1.0F, 0.0F}, Vector3{-1.0F, 0.0F, 0.0F}});

			const auto point = m_entity->componentBuilder< PointLight >("Bulb").build(512U);
			const auto spot = m_entity->componentBuilder< SpotLight >("Spot").build();
			const auto sun = m_entity->componentBuilder< DirectionalLight >("Sun").build();
			const auto tube = m_entity->componentBuilder< LineLight >("Tube").build();
			ASSERT_NE(point, nullptr);
			ASSERT_NE(spot, nullptr);
			ASSERT_NE(sun, nullptr);
			ASSERT_NE(tube, nullptr);
			EXPECT_EQ(m_entity->componentCount(), 4U);
			EXPECT_EQ(point->shadowMapResolution(), 512U);

			point->publishStateForRendering(0);
			spot->publishStateForRendering(0);
			sun->publishStateForRendering(0);
			tube->publishStateForRendering(0);

			EXPECT_EQ(point->positionForRendering(0), (Vector3{5.0F, 6.0F, 7.0F}));
			EXPECT_EQ(spot->positionForRendering(0), (Vector3{5.0F, 6.0F, 7.0F}));
			// The spot shines along forward, the opposite of backward: -(-1, 0, 0) is (1, 0, 0).
			EXPECT_NEAR(spot->directionForRendering(0)[0], 1.0F, 1e-6F);

			// The sun shines from the entity's place towards the origin: the length is √110 ≈
			// 10.488, so x is about -0.477.
			const double length = std::sqrt(25.0 + 36.0 + 49.0);
			const auto direction = sun->directionForRendering(0);
			EXPECT_NEAR(direction[0], -5.0 / length, 1e-6);
			EXPECT_NEAR(direction[1], -6.0 / length, 1e-6);
			EXPECT_NEAR(direction[2], -7.0 / length, 1e-6);

			/* Up (0, 1, 0) and backward (-1, 0, 0) make the right axis (0, 0, 1): entity-space (1, 0, 0) is world (5, 6, 8). */
			const auto line = tube->publishedLine(0);
			ASSERT_EQ(line.pointCount, 2U);
			EXPECT_EQ(line.points[0], (Vector3{5.0F, 6.0F, 7.0F}));
			EXPECT_NEAR(line.points[1][0], 5.0F, 1e-6F);
			EXPECT_NEAR(line.points[1][1], 6.0F, 1e-6F);
			EXPECT_NEAR(line.points[1][2], 8.0F, 1e-6F);
		}

		/* The lights follow their entity: the slot published after a move holds the new place. */
		TEST_F(LightOnEntityTest, LightsFollowTheirEntity)
		{
			const auto point = m_entity->componentBuilder< PointLight >("Bulb").build();
			ASSERT_NE(point, nullptr);
			point->setRadius(1.0F);
			point->publishStateForRendering(0);

			// With a reach of 1 and a sphere radius of 0.5, the centres may lie 1.5 apart: from
			// the origin they are 20 apart, from z = 19 only 1.
			const Base::Math::Space3D::Sphere< float > sphere{{0.0F, 0.0F, 20.0F}, 0.5F};
			EXPECT_FALSE(point->touch(sphere, 0));

			m_entity->setLocalCoordinates(Frame{Vector3{0.0F, 0.0F, 19.0F}});
			point->publishStateForRendering(1);

			EXPECT_EQ(point->positionForRendering(1), (Vector3{0.0F, 0.0F, 19.0F}));
			EXPECT_TRUE(point->touch(sphere, 1));
			// This getter takes no slot: it answers the light's current frame, which must agree
			// with the published one.
			EXPECT_EQ(point->getWorldCoordinates().position(), (Vector3{0.0F, 0.0F, 19.0F}));
		}
	}
}
