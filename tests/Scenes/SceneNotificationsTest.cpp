/*
 * Sends notifications to a scene, some through real changes to the node tree and some by calling
 * onNotification directly, and reads the effect back from the entities' octree links, the light
 * set and the modifiers. The fixture holds one scene with a boundary of 100 beside two recorders,
 * one for traces and one for the log. Entities are placed with rehomeEntity once their box and
 * flags are set, so that a later change of their links can be put down to the notification under
 * test.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Physics/BoxCollisionModel.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/SpotLight.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ObserverDoubles.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/SceneTesting.hpp"

using namespace Ovl;
using Scenes::AbstractEntity;
using Scenes::Node;
using Scenes::StaticEntity;
using Box = Base::Math::Space3D::AACuboid< float >;
using Frame = Node::Frame;
using Vector3 = Node::Vector3;

namespace
{
	// The tests count this exact text: it must not appear after a valid deletion, and must appear
	// once for each bad payload.
	constexpr auto PayloadError{"A notification payload is not of the expected type (or is empty): the notification is ignored."};

	class SceneNotificationsTest : public testing::Test
	{
		protected:

			/** @brief A node drawn at a place and holding a physics box: it sits in both octrees. */
			std::shared_ptr< Node >
			placedNode (const std::string & name, const Vector3 & position)
			{
				auto node = m_scene.root()->createChild(name, Frame{position}, 0);
				// The box is local: a half-size of 1 around {10, 10, 10} spans 9 to 11 on each
				// axis.
				node->setCollisionModel(std::make_unique< Physics::BoxCollisionModel >(Box{Vector3::fill(1.0F), Vector3::fill(-1.0F)}, true));
				// Set by hand, the flag makes the node count as drawn without a visual component,
				// which the rendering octree needs to take it.
				node->enableFlag(AbstractEntity::HasRenderable);
				m_scene.rehomeEntity(node);

				return node;
			}

			// Both recorders are declared before the scene, so they exist while it is built and
			// outlive its destruction.
			Tests::TraceCapture m_traces;
			/* The payload error goes through the logging layer. */
			Tests::CapturedLog m_log;
			Scenes::Scene m_scene{Tests::makeScene("Notified", 100.0F)};
	};
}

TEST_F(SceneNotificationsTest, ADeletedNodeLeavesBothOctreesWithItsSubtree)
{
	const auto parent = this->placedNode("parent", {10, 10, 10});
	const auto child = parent->createChild("child", Frame{Vector3{5, 0, 0}}, 0);
	child->setCollisionModel(std::make_unique< Physics::BoxCollisionModel >(Box{Vector3::fill(1.0F), Vector3::fill(-1.0F)}, true));
	child->enableFlag(AbstractEntity::HasRenderable);
	m_scene.rehomeEntity(child);
	const auto kept = this->placedNode("kept", {-10, 0, 0});

	// Without these preconditions the null checks below would also pass for nodes that were never
	// placed.
	for ( const auto & node : {parent, child, kept} )
	{
		ASSERT_NE(node->octreeLinks().sector< false >(), nullptr) << node->name();
		ASSERT_NE(node->octreeLinks().sector< true >(), nullptr) << node->name();
	}

	// The test's own shared pointers keep both nodes alive past their deletion, so their links can
	// still be read.
	ASSERT_TRUE(m_scene.root()->destroyChild("parent"));

	for ( const auto & node : {parent, child} )
	{
		EXPECT_EQ(node->octreeLinks().sector< false >(), nullptr) << node->name();
		EXPECT_EQ(node->octreeLinks().sector< true >(), nullptr) << node->name();
	}

	EXPECT_NE(kept->octreeLinks().sector< false >(), nullptr);
	// Three nodes were placed and two are gone, so each tree counts the kept one alone.
	EXPECT_EQ(m_scene.renderingOctree()->subtreeElementCount(), 1U);
	EXPECT_EQ(m_scene.physicsOctree()->subtreeElementCount(), 1U);
	// The deletion went through the same payload check, and what the node tree sent was accepted.
	EXPECT_EQ(m_log.count(Base::Severity::Error, "Scene", PayloadError), 0U);
}

TEST_F(SceneNotificationsTest, AnEntityExcludedFromPhysicsLeavesThePhysicsOctreeWhenItReportsTheChange)
{
	const auto entity = m_scene.createStaticEntity("crate", Frame{Vector3{20, 0, 0}});
	entity->setCollisionModel(std::make_unique< Physics::BoxCollisionModel >(Box{Vector3::fill(1.0F), Vector3::fill(-1.0F)}, true));
	m_scene.rehomeEntity(entity);
	ASSERT_NE(entity->octreeLinks().sector< true >(), nullptr);

	/* Locked by hand, the exclusion takes effect at the next content change the entity reports. */
	entity->enableFlag(AbstractEntity::PhysicsExclusionLocked);
	entity->enableFlag(AbstractEntity::PhysicsExcluded);
	// Called by hand in place of the entity's own report. The payload has to be the static
	// entity's shared pointer, since the handler tells the types apart.
	m_scene.onNotification(entity.get(), AbstractEntity::EntityContentModified, Base::Any{entity});

	EXPECT_EQ(entity->octreeLinks().sector< true >(), nullptr);
	EXPECT_EQ(m_scene.physicsOctree()->subtreeElementCount(), 0U);

	/* A node's change re-homes it: moved far away without a logic cycle, it lands in the sector of its new place. */
	const auto node = this->placedNode("runner", {0, 0, 0});
	// Around the origin the box crosses the middle planes of the cube, so only the root sector
	// holds it whole.
	const auto * before = node->octreeLinks().sector< true >();
	node->setPosition({-80, -80, -80}, Base::Math::TransformSpace::World);
	m_scene.onNotification(m_scene.root().get(), AbstractEntity::EntityContentModified, Base::Any{node});
	ASSERT_NE(node->octreeLinks().sector< true >(), nullptr);
	EXPECT_NE(node->octreeLinks().sector< true >(), before);
	// A first-level sector on the negative side ends at 0 and would fail this. The box spans -81
	// to -79, which fits the third-level sector from -100 to -75.
	EXPECT_LT(node->octreeLinks().sector< true >()->box().maximum[0], 0.0F);
}

TEST_F(SceneNotificationsTest, AWrongOrEmptyPayloadIsTracedAndChangesNothing)
{
	const auto node = this->placedNode("lamp", {0, 0, 0});
	const auto entity = m_scene.createStaticEntity("prop", Frame{});
	const auto spot = std::make_shared< Scenes::Component::SpotLight >("Spot", *node);
	const auto bulb = std::make_shared< Scenes::Component::PointLight >("Bulb", *node);
	m_scene.lightSet().add(m_scene, bulb);
	// Read after the bulb went in, so any later difference comes from a rejected notification that
	// still touched the set.
	const auto revision = m_scene.lightSet().revision();

	struct Case
	{
		const char * name;
		const Base::ObservableTrait * observable;
		int32_t code;
		Base::Any payload;
	};

	// The payload's type must match exactly. The second and fifth rows point to the right object
	// through a base class pointer and are refused all the same.
	const std::vector< Case > cases{
		{"a spot light for a point light", m_scene.root().get(), AbstractEntity::PointLightCreated, Base::Any{spot}},
		{"the base class for a point light's departure", m_scene.root().get(), AbstractEntity::PointLightDestroyed, Base::Any{std::shared_ptr< Scenes::Component::AbstractLightEmitter >{bulb}}},
		{"nothing for a directional light", entity.get(), AbstractEntity::DirectionalLightCreated, Base::Any{}},
		{"a raw pointer for a deleted node", m_scene.root().get(), Node::SubNodeDeleting, Base::Any{node.get()}},
		{"an entity for a deleted node", m_scene.root().get(), Node::SubNodeDeleting, Base::Any{std::shared_ptr< AbstractEntity >{node}}},
		{"a node for a static entity's change", entity.get(), AbstractEntity::EntityContentModified, Base::Any{node}},
		{"an integer for a node's change", m_scene.root().get(), AbstractEntity::EntityContentModified, Base::Any{42}},
		{"a light for a modifier", m_scene.root().get(), AbstractEntity::ModifierCreated, Base::Any{spot}},
		{"nothing for a modifier's departure", entity.get(), AbstractEntity::ModifierDestroyed, Base::Any{}},
	};

	const auto * renderingSector = node->octreeLinks().sector< false >();
	const auto * physicsSector = node->octreeLinks().sector< true >();
	// The move is left without a re-homing on purpose: a handler that wrongly re-homed the node
	// would change its physics sector and be caught in the loop.
	node->setPosition({-80, -80, -80}, Base::Math::TransformSpace::World);

	for ( const auto & [name, observable, code, payload] : cases )
	{
		// Cleared for each row, so the count of one below belongs to that row alone.
		m_log.clear();

		/* The subscription is kept: the notification is consumed. */
		EXPECT_TRUE(m_scene.onNotification(observable, code, payload)) << name;
		EXPECT_EQ(m_log.count(Base::Severity::Error, "Scene", PayloadError), 1U) << name;

		EXPECT_EQ(m_scene.lightSet().lightCount(), 1U) << name;
		EXPECT_EQ(m_scene.lightSet().revision(), revision) << name;
		EXPECT_EQ(node->octreeLinks().sector< false >(), renderingSector) << name;
		EXPECT_EQ(node->octreeLinks().sector< true >(), physicsSector) << name;
		EXPECT_TRUE(m_scene.modifiers().empty()) << name;
	}

	/* The same codes with their right payloads act. */
	EXPECT_TRUE(m_scene.onNotification(m_scene.root().get(), AbstractEntity::PointLightDestroyed, Base::Any{bulb}));
	// The same bulb, passed as its own class this time, is removed: the refusals above were about
	// the payload and not the code.
	EXPECT_EQ(m_scene.lightSet().lightCount(), 0U);
	EXPECT_TRUE(m_scene.onNotification(m_scene.root().get(), Node::SubNodeDeleting, Base::Any{node}));
	EXPECT_EQ(node->octreeLinks().sector< true >(), nullptr);
}

TEST_F(SceneNotificationsTest, TheSceneLeavesAnObservableOfAnotherClassAndIgnoresUnhandledCodes)
{
	Tests::TestObservable stranger;
	m_scene.observe(&stranger);
	ASSERT_TRUE(m_scene.isObserving(&stranger));

	// The scene does not know this class of observable, so handling its notification ends the
	// subscription.
	stranger.notify(0, Base::Any{1});

	EXPECT_FALSE(m_scene.isObserving(&stranger));

	/* A sound emitter's creation needs nothing of the scene; the node-tree codes are consumed. */
	for ( const auto code : {static_cast< int32_t >(AbstractEntity::SoundEmitterCreated), static_cast< int32_t >(Node::SubNodeCreating), static_cast< int32_t >(Node::SubNodeDeleted)} )
	{
		// The integer fits none of these codes, yet no error follows, because their payload is not
		// looked at.
		EXPECT_TRUE(m_scene.onNotification(m_scene.root().get(), code, Base::Any{7})) << code;
	}

	EXPECT_TRUE(m_traces.entries().empty());
	EXPECT_TRUE(m_log.entries().empty());
}
