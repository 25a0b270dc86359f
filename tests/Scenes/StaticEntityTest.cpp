/*
 * Checks a static entity of a scene through its transforms, its animations and its render state.
 * The fixture keeps one scene per test and creates entities in it, each with a linked component
 * that records the frames it is told to move to. One table runs location operations and compares
 * the entity's world and local frames with what the recorder received, and another plays animation
 * identifiers with a value. The last test publishes the entity into numbered slots and checks that
 * each slot keeps the frame and culling box it was given.
 */
#include <functional>
#include <memory>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "Graphics/Frustum.hpp"
#include "Physics/BoxCollisionModel.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/SceneTesting.hpp"

using namespace Ovl;
using Scenes::StaticEntity;
using Frame = StaticEntity::Frame;
using Vector3 = StaticEntity::Vector3;
using Space = Base::Math::TransformSpace;

namespace
{
	// An angle in radians. Its float cosine is not exactly zero, so rotated positions can only be
	// compared within a tolerance.
	constexpr float QuarterTurn{std::numbers::pi_v< float > / 2};

	void
	expectNear (const Vector3 & actual, const Vector3 & expected)
	{
		for ( size_t axis = 0; axis < 3; ++axis )
		{
			EXPECT_NEAR(actual[axis], expected[axis], 1e-5F) << "axis " << axis << " of " << actual;
		}
	}

	class StaticEntityTest : public testing::Test
	{
		protected:

			/** @brief An entity of the scene at a position, with a recording component. */
			[[nodiscard]]
			std::shared_ptr< StaticEntity >
			entityAt (const std::string & name, const Vector3 & position)
			{
				// The scene is shared by all iterations of a table, so callers pass a different
				// name for each entity.
				auto entity = m_scene.createStaticEntity(name, Frame{position});
				// Replaces the recorder of the previous call: m_component always belongs to the
				// entity created last.
				m_component = Tests::linkRecorder(*entity, "component");

				return entity;
			}

			// Declared before the recorder, so it is destroyed after the fixture has released its
			// own reference to it.
			Scenes::Scene m_scene{Tests::makeScene("StaticEntityTest")};
			std::shared_ptr< Tests::ComponentDouble > m_component;
	};
}

TEST_F(StaticEntityTest, LocationOperationsByTransformSpaceMoveTheComponentsAtOnce)
{
	struct Case
	{
		const char * label;
		std::function< void (StaticEntity &) > operation;
		Vector3 position;
		Vector3 backward;
		Vector3 scaling;
	};

	// Every entity starts at (1, 2, 3), unrotated and unscaled. Setting Y in local space resets
	// the other axes, giving (0, 4, 0), while in world space it keeps them, giving (1, 4, 3). A
	// world scale changes neither position nor scaling, yet must still notify the component.
	const Case cases[]{
		{"setPosition Parent", [] (StaticEntity & entity) { entity.setPosition({1, 2, 3}, Space::Parent); }, {1, 2, 3}, {0, 0, 1}, {1, 1, 1}},
		{"setPosition World", [] (StaticEntity & entity) { entity.setPosition({1, 2, 3}, Space::World); }, {1, 2, 3}, {0, 0, 1}, {1, 1, 1}},
		{"setYPosition Local", [] (StaticEntity & entity) { entity.setYPosition(4, Space::Local); }, {0, 4, 0}, {0, 0, 1}, {1, 1, 1}},
		{"setYPosition World", [] (StaticEntity & entity) { entity.setYPosition(4, Space::World); }, {1, 4, 3}, {0, 0, 1}, {1, 1, 1}},
		{"moveX World", [] (StaticEntity & entity) { entity.moveX(2, Space::World); }, {3, 2, 3}, {0, 0, 1}, {1, 1, 1}},
		{"yaw World", [] (StaticEntity & entity) { entity.yaw(QuarterTurn, Space::World); }, {3, 2, -1}, {1, 0, 0}, {1, 1, 1}},
		{"yaw Local", [] (StaticEntity & entity) { entity.yaw(QuarterTurn, Space::Local); }, {1, 2, 3}, {1, 0, 0}, {1, 1, 1}},
		{"scale World", [] (StaticEntity & entity) { entity.scale(2.0F, Space::World); }, {1, 2, 3}, {0, 0, 1}, {1, 1, 1}},
		{"scale Local", [] (StaticEntity & entity) { entity.scale(2.0F, Space::Local); }, {1, 2, 3}, {0, 0, 1}, {2, 2, 2}},
		{"scaleZ Local", [] (StaticEntity & entity) { entity.scaleZ(3.0F, Space::Local); }, {1, 2, 3}, {0, 0, 1}, {1, 1, 3}},
		{"lookAt", [] (StaticEntity & entity) { entity.lookAt({1, 2, -10}, false); }, {1, 2, 3}, {0, 0, 1}, {1, 1, 1}}
	};

	for ( const auto & [label, operation, position, backward, scaling] : cases )
	{
		SCOPED_TRACE(label);

		const auto entity = entityAt(label, {1, 2, 3});

		operation(*entity);

		expectNear(entity->getWorldCoordinates().position(), position);
		expectNear(entity->getWorldCoordinates().backwardVector(), backward);
		expectNear(entity->getWorldCoordinates().scalingFactor(), scaling);
		expectNear(entity->localCoordinates().position(), position);
		// Exactly one notification per operation, and none left from creation. The assertion is
		// fatal because back() on an empty list would be undefined.
		ASSERT_EQ(m_component->moves().size(), 1U);
		expectNear(m_component->moves().back().position(), position);
	}
}

// The quarter turn carries X onto -Z: (1, 0, 0) becomes (0, 0, -1), where a turn around the entity
// itself would leave the position unchanged.
TEST_F(StaticEntityTest, YawInWorldTurnsAroundTheWorldOrigin)
{
	const auto entity = entityAt("entity", {1, 0, 0});

	entity->yaw(QuarterTurn, Space::World);

	expectNear(entity->getWorldCoordinates().position(), {0, 0, -1});
}

TEST_F(StaticEntityTest, AnimationIdentifiersOfTheWorldBlockAreRefused)
{
	struct Case
	{
		uint8_t identifier;
		Base::Variant value;
		bool accepted;
		Vector3 expected;
	};

	// Only positions are compared, so identifier 21 is accepted with no visible displacement.
	// Identifier 23 turns around the world origin: (1, 2, 3) becomes (3, 2, -1). The refused ones,
	// 25 and 36, must leave the entity where it was.
	const Case cases[]{
		{0, Base::Variant{Frame{Vector3{7, 7, 7}}}, true, {7, 7, 7}},
		{3, Base::Variant{4.0F}, true, {0, 4, 0}},
		{8, Base::Variant{1.0F}, true, {1, 2, 4}},
		{13, Base::Variant{Vector3{5, 0, 0}}, true, {5, 0, 0}},
		{16, Base::Variant{9.0F}, true, {1, 2, 9}},
		{19, Base::Variant{-2.0F}, true, {1, 0, 3}},
		{21, Base::Variant{1.0F}, true, {1, 2, 3}},
		{23, Base::Variant{QuarterTurn}, true, {3, 2, -1}},
		{25, Base::Variant{Vector3{5, 0, 0}}, false, {1, 2, 3}},
		{36, Base::Variant{1.0F}, false, {1, 2, 3}}
	};

	for ( const auto & [identifier, value, accepted, expected] : cases )
	{
		SCOPED_TRACE(static_cast< int >(identifier));

		const auto entity = entityAt("entity" + std::to_string(identifier), {1, 2, 3});

		EXPECT_EQ(entity->playAnimation(identifier, value, 0), accepted);
		expectNear(entity->getWorldCoordinates().position(), expected);
	}
}

TEST_F(StaticEntityTest, LogicNeverReportsAMoveEvenWhileAnAnimationMovesIt)
{
	const auto entity = entityAt("entity", {0, 0, 0});
	// The animation yields the same vector each cycle and it accumulates: two cycles of (1, 0, 0)
	// end at (2, 0, 0).
	entity->addAnimation(17, std::make_shared< Tests::ConstantAnimation >(Base::Variant{Vector3{1, 0, 0}}));

	EXPECT_FALSE(entity->processLogics(m_scene, 1));
	EXPECT_FALSE(entity->processLogics(m_scene, 2));

	expectNear(entity->getWorldCoordinates().position(), {2, 0, 0});
	EXPECT_FALSE(entity->hasMovableAbility());
	EXPECT_EQ(entity->getMovableTrait(), nullptr);
}

TEST_F(StaticEntityTest, RenderSlotsStartAtTheCreationFrameAndCullFromThePublishedBox)
{
	const Graphics::Frustum frustum;
	const auto entity = entityAt("entity", {0, 0, 5});
	entity->setCollisionModel(std::make_unique< Physics::BoxCollisionModel >(Base::Math::Space3D::AACuboid< float >{{1, 1, 1}, {-1, -1, -1}}, true));

	// Read before any publication, so no slot may hold a default frame.
	for ( uint32_t slot = 0; slot < 3; ++slot )
	{
		expectNear(entity->getWorldCoordinatesStateForRendering(slot).position(), {0, 0, 5});
	}

	entity->onPublishStateForRendering(0);
	// Moving between the two publications makes the slots differ: slot 0 stays at z = 5 and slot 1
	// gets z = -50.
	entity->setPosition({0, 0, -50}, Space::World);
	entity->onPublishStateForRendering(1);

	EXPECT_TRUE(entity->isVisibleToStateForRendering(frustum, 0));
	EXPECT_FALSE(entity->isVisibleToStateForRendering(frustum, 1));
	// Without a slot, the test uses the entity's current place, already moved out of view.
	EXPECT_FALSE(entity->isVisibleTo(frustum));
	expectNear(entity->getWorldCoordinatesStateForRendering(0).position(), {0, 0, 5});
	expectNear(entity->getWorldCoordinatesStateForRendering(1).position(), {0, 0, -50});
	// The model reaches 1 on each side of the entity, so the published world box ends at -50 + 1 =
	// -49.
	EXPECT_FLOAT_EQ(entity->getCullingBoxStateForRendering(1).maximum[2], -49.0F);
}
